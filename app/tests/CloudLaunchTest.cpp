// Cloud in the launched program, against a stand-in Cloud service on loopback: a
// signed-in Mac claims a browser tab's approval request with its own nonce, and once the
// tab has revealed its nonce the ask sits on the notch; a file dragged in from another
// program and let go on the drop bay's Keep in Cloud tile goes to the keep; a kept file
// dragged out of the Cloud screen onto another program's window comes back there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

// The vault before X11, whose Status macro it would meet.
#include "app/tests/SeededVault.hpp"
#include "app/tests/PasswordsSeeds.hpp"
#include "desktop/Keychain.hpp"
#include "app/tests/ClipboardReader.hpp"
#include "app/tests/DirectSaveWindow.hpp"
#include "app/tests/FileChooserStandIn.hpp"
#include "app/tests/FileManagerStandIn.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/PeekRows.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "app/tests/SyncLaunchHomes.hpp"
#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudText.hpp"
#include "cloud/CloudWebApproval.hpp"
#include "cloud/CloudLink.hpp"
#include "cloud/tests/CloudStandIn.hpp"
#include "pager/SpacesMigration.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/crypto/P256.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "platform/DBus.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::DesktopDriver;
using test::LaunchedHalvo;
using test::DirectSaveWindow;
using test::FileChooserStandIn;

// Where the Cloud screen's first row, its footer and the export sheet's buttons sit, from
// the middle of the screen and its top edge.
constexpr int kRowY = 254, kRowNameX = -190, kRowShareX = 157, kRowMoreX = 227;
constexpr int kFooterY = 312, kFooterEverythingX = 149, kFooterTrashX = -160;
// The info card's copy button; the row menu's Delete… and the ask's Delete under the row.
constexpr int kInfoCopyX = 211, kInfoCopyY = 172;
constexpr int kMenuDeleteX = 156, kMenuDeleteY = 331, kAskYesX = 197, kAskYesY = 368;
// The footer with the deleted line over it; Put back on Recently deleted's first row.
constexpr int kDeletedFooterY = 454, kPutBackX = 95, kTrashRowY = 250;
// The search field, and Select beside it.
constexpr int kSearchX = -90, kSearchY = 178, kSelectX = 210;
// Rows on a pitch of 50; with two picked, Delete 2 items at the footer's end; the notice's
// Undo after they went.
constexpr int kRowPitch = 50, kDeleteTwoX = 187, kPickedFooterY = 362, kUndoX = 205, kUndoY = 393;
// The first row's Get back, and Show in Finder on the line under it once it is back.
constexpr int kRowGetBackX = 85, kLineShowX = 172, kRowLineY = 303;
// Recently deleted's first row: Delete now…, and its ask's Delete now under the row.
constexpr int kDeleteNowX = 215, kDeleteNowYesX = 190, kDeleteNowYesY = 370;
// With nothing kept: the footer's Add files.
constexpr int kEmptyAddX = 7, kEmptyFooterY = 394;
// The export sheet: Where's Change…, and Start once a folder was chosen (its room line shows).
constexpr int kSheetChooseY = 175, kSheetChooseX = 166, kSheetStartY = 357, kSheetStartX = 191;
// The share sheet's Copy link, over a row with its got-back line.
constexpr int kSheetCopyX = 145, kSheetCopyY = 334;
// A point inside a bay tile above its words (the tiles start 34 points down): the words
// in the tile's middle are white, which no dark probe can see.
constexpr int kTileTop = 52;
// The ask's two answers on its peek, from the notch's middle: They match, They don't match.
constexpr int kMatchX = 146, kNoMatchX = 1, kAnswersGapX = 84;
// The refused drop's pane without a door: Not now at its last row's end, from the notch's middle.
constexpr int kPaneNotNowX = 162;
// A keep's peek: Stop at its last row's end.
constexpr int kStopX = 181;
// The kept peek's last row from the notch's middle: Remove from this Mac; once removed,
// Undo and Open in Cloud on it.
constexpr int kKeptButtonsY = 137, kKeptRemoveX = 121, kKeptUndoX = 54, kKeptOpenX = 149, kKeptUndoY = 122;
// The account's Cloud record, once asked for, reaches the program's store, which shows
// nowhere on the screen: a span for it.
constexpr auto kCloudRecordLands = 500ms;

class CloudLaunch : public test::LaunchSuite {
 protected:
  test::LoopbackHttpServer service;
  std::mutex lock;
  // The browser approvals are the services' own; the account's record is scripted.
  test::CloudStandIn cloud;
  std::string requestId;  // the browser tab's ask
  bool readOnly = false;  // the account's Cloud is read-only for a review
  int meAsked = 0;
  const platform::P256PrivateKey tab = platform::P256PrivateKey::generate();
  const platform::Bytes tabNonce = randomData(32);

  // The tab's ask as the tab reads it.
  Json tabReads() {
    std::lock_guard guard(lock);
    return cloud.asBrowser("GET", "/v1/cloud/web/requests/" + requestId).second;
  }
  // The tab shows its nonce once a Mac has claimed its ask.
  ::testing::AssertionResult revealed() {
    if (!DesktopDriver::waitFor([&] { return tabReads()["state"] == "claimed"; }, kChange))
      return ::testing::AssertionFailure() << "the ask was never claimed";
    std::lock_guard guard(lock);
    auto [status, body] = cloud.asBrowser("POST", "/v1/cloud/web/requests/" + requestId + "/reveal", {{"tabNonce", base64URLEncode(tabNonce)}});
    if (status != 200) return ::testing::AssertionFailure() << body.dump();
    return ::testing::AssertionSuccess();
  }
  int lists() {
    std::lock_guard guard(lock);
    return int(cloud.count("GET", "/v1/cloud/web/approvals"));
  }
  // The island and what hangs under it (the bay, a peek), `rows` deep, at rest.
  bool notchAtRest(int rows) const {
    const int mid = desk->width() / 2;
    return settled(mid - 300, mid + 300, 0, rows - 1);
  }
  // The island's outline along its top row held still for a span (a face's wings grow in
  // slow frames on a loaded machine).
  bool outlineHeldStill() const {
    return DesktopDriver::waitFor([&] {
      const auto seen = edges(4);
      return DesktopDriver::holdsFor([&] { return edges(4) == seen; }, 300ms);
    }, kChange);
  }

  void SetUp() override {
    test::LaunchSuite::SetUp();
    if (IsSkipped()) return;
    cloud.setClock([] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    });
    const platform::Bytes tabPub(tab.publicKey().x963().begin(), tab.publicKey().x963().end());
    auto [status, asked] = cloud.asBrowser("POST", "/v1/cloud/web/requests",
                                           {{"tabPub", base64URLEncode(tabPub)},
                                            {"tabCommit", base64URLEncode(CloudWebCrypto::commitment(tabPub, tabNonce))},
                                            {"whereLine", "Firefox, Leeds, UK"}});
    ASSERT_EQ(status, 200) << asked.dump();
    requestId = asked["requestId"].get<std::string>();
    service.handleWith([this](const test::LoopbackHttpServer::Request& r) {
      std::lock_guard guard(lock);
      test::LoopbackHttpServer::Reply out;
      out.status = 200;
      out.headers.emplace_back("Content-Type", "application/json");
      const std::string path = r.path.substr(0, r.path.find('?'));
      if (r.method == "GET" && path == "/v1/cloud/me") {
        ++meAsked;
        const Json ent{{"v", 1}, {"quotaBytes", 50'000'000'000}, {"fileMaxBytes", 5'000'000'000}, {"linkDaysMax", 30},
                       {"readBytesMonth", 100'000'000'000}, {"state", "active"}, {"reason", ""}, {"linksEndNow", false}};
        const Json usage{{"keptBytes", 0}, {"trashBytes", 0}, {"uploadingBytes", 0}, {"pendingFreeBytes", 0},
                         {"reservedBytes", 0}, {"files", 0}, {"readUsed", 0}, {"readAllowance", 100'000'000'000},
                         {"readResetsAt", 4'102'444'800'000}};
        Json me{{"uid", "u-cloud"}, {"ent", ent}, {"usage", usage}, {"hold", false}};
        if (readOnly) me["readOnly"] = Json{{"why", "review"}};
        out.body = me.dump();
      } else if (path.starts_with("/v1/cloud/web/approvals")) {
        std::map<std::string, std::string> headers(r.headers.begin(), r.headers.end());
        const SyncTransportResult answer = cloud.take({r.method, r.path, headers, r.body});
        out.status = int(answer.status);
        out.body = answer.body;
      } else {
        out.status = 404;
        out.body = R"({"error":"not_found"})";
      }
      return out;
    });
    // Signed in, as a finished sign-in leaves it.
    const platform::Paths paths{home.path};
    std::filesystem::create_directories(paths.applicationSupport());
    platform::FileKeychainStore file(paths.applicationSupport() / "keychain.json");
    const std::string keychainService = Keychain::serviceFor("com.pelk27w.halvo");
    const std::string session = "sess-cloud";
    file.write(keychainService, "halvoAccountSession",
               platform::ByteView(reinterpret_cast<const std::uint8_t*>(session.data()), session.size()));
  }
};

TEST_F(CloudLaunch, ABrowserAskingToOpenCloudIsClaimedAndItsAskSitsOnTheNotch) {
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  // The program claims the waiting request with a nonce of its own.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tabReads()["state"] == "claimed"; }, kChange))
      << (halvo.endWith(SIGTERM), halvo.standardError());
  const std::string macNonce = tabReads().value("macNonce", "");
  EXPECT_EQ(base64URLDecode(macNonce).value_or(platform::Bytes()).size(), 32u);
  // The island at rest before its width is read.
  ASSERT_TRUE(outlineHeldStill() && notchAtRest(120)) << "the island never came to rest";
  const auto [restL, restR] = edges(4);
  desk->screenshot("cloud-approval-before", 120);
  const int listsBefore = lists();
  ASSERT_TRUE(revealed()) << (halvo.endWith(SIGTERM), halvo.standardError());
  // Polled every 2 s while the request is in hand: the tab's nonce is seen, and the ask
  // widens the island with its wings.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return lists() > listsBefore; }, kChange)) << "no list after the tab revealed its nonce";
  const bool widened = DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > restR - restL + 40; }, kChange);
  (void)(outlineHeldStill() && notchAtRest(120));  // the wings settle
  desk->screenshot("cloud-approval-ask", 120);
  // Resting on the notch opens the ask's peek: the words to compare and the two answers.
  desk->moveTo(desk->width() / 2, 12);
  const bool peeked = DesktopDriver::waitFor([&] { return desk->darkAt(desk->width() / 2, 100); }, kChange);
  (void)notchAtRest(260);
  desk->screenshot("cloud-approval-peek", 260);
  desk->moveTo(desk->width() / 2, 600);
  halvo.endWith(SIGTERM);
  EXPECT_TRUE(peeked) << "no peek under the ask";
  const std::string log = halvo.standardError();
  EXPECT_TRUE(widened) << "the ask never showed on the notch\n" << log;
  EXPECT_EQ(log.find("dropped (the tab's nonce does not open its commit)"), std::string::npos) << log;
  EXPECT_EQ(log.find(macNonce), std::string::npos) << "a nonce reached the log";
}

// "They don't match" on the ask's peek: the tab's request is answered as refused for
// its words, and the ask leaves the notch.
TEST_F(CloudLaunch, TheWordsNotMatchingRefusesTheTabFromThePeek) {
  home.setDefaults({{Settings::openOnHoverKey, false}});  // a resting pointer peeks and never opens the panel
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  ASSERT_TRUE(revealed()) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  // The ask's wings widen the island once the tab's nonce is seen.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 400; }, kChange))
      << "the ask never showed on the notch\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // Resting on the notch, moving a little, until the peek shows the white "They match".
  const auto white = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 230 && ((rgb >> 8) & 0xFF) > 230 && (rgb & 0xFF) > 230; };
  // The answers: a white button with the peek's black on both sides and the other answer beside it.
  const int answersY = test::settledPeekRow(*desk, kChange, [&](int y) {
    return desk->darkAt(mid + kAnswersGapX, y) && desk->darkAt(mid + kMatchX + 64, y) && desk->darkAt(mid + kNoMatchX, y) &&
           countIn(mid + kMatchX - 50, mid + kMatchX + 50, y - 3, y + 3, white) > 400;
  });
  const bool peeked = answersY > 0;
  (void)notchAtRest(400);  // the blocks' entrance
  desk->screenshot("cloud-approval-peek-answers", 400);
  ASSERT_TRUE(peeked) << "no answers on the ask's peek\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->clickAt(mid + kNoMatchX, answersY);
  const bool answered = DesktopDriver::waitFor([&] { return tabReads()["state"] != "revealed"; }, kChange);
  desk->moveTo(mid, 600);
  const bool gone = DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l < 400; }, kChange);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(answered) << "the tab's request was never answered\n" << log;
  EXPECT_EQ(tabReads()["state"], "refused");
  EXPECT_FALSE(tabReads().contains("sealed"));
  EXPECT_TRUE(gone) << "the ask stayed on the notch\n" << log;
  EXPECT_NE(log.find("Halvo Cloud web: approval refused on this Mac (the four words did not match; no key sent)"),
            std::string::npos) << log;
}

TEST_F(CloudLaunch, AFileLetGoOnTheKeepTileGoesToTheKeep) {
  const auto file = std::filesystem::path(home.path) / "report to keep.txt";
  { std::ofstream(file) << "keep me"; }
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    std::lock_guard guard(lock);
    return meAsked > 0;
  }, kChange)) << "the account's Cloud was never asked for";
  DesktopDriver::waitFor([] { return false; }, kCloudRecordLands);
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  // Three tiles share the 540-pt bay, 10 apart: Shelf, Ask Zeruzi, Keep in Cloud.
  const int keepX = mid + 174;
  test::XdndSource source(server->display, target, {mid, 10}, {keepX, 76},
                          "file://" + std::string(file.parent_path()) + "/report%20to%20keep.txt\r\n");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kTileTop); }, kChange))
      << "no Keep tile in the bay\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange) && notchAtRest(160))
      << "the bay's tiles never came to rest under the drag";
  desk->screenshot("cloud-keep-bay", 160);
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_TRUE(source.accepted());
  // This home has no codes vault, so the keep stops at the Cloud key and says so on the
  // notch: the bay folds and the failure's wings widen the island.
  const bool shown = DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return !desk->darkAt(keepX, kTileTop) && r - l > 60; }, kChange);
  (void)(outlineHeldStill() && notchAtRest(160));
  desk->screenshot("cloud-keep-dropped", 160);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_TRUE(shown) << log;
  EXPECT_NE(log.find("Halvo Cloud: keep waits for the Cloud key ("), std::string::npos) << log;
  EXPECT_EQ(log.find("tile could not take the drop"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(file));
}


// Read-only for a review: the Keep tile says so, locked, and a file let go on it is
// refused (it slides back) with the store's line, its notice posted beside the notch;
// resting on the notch shows the refused drop's pane, and its Not now closes it.
TEST_F(CloudLaunch, AReadOnlyCloudLocksTheKeepTileAndRefusesTheDrop) {
  readOnly = true;
  home.setDefaults({{Settings::openOnHoverKey, false}});  // a resting pointer peeks and never opens the panel
  const auto file = std::filesystem::path(home.path) / "report to keep.txt";
  { std::ofstream(file) << "keep me"; }
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    std::lock_guard guard(lock);
    return meAsked > 0;
  }, kChange)) << "the account's Cloud was never asked for";
  DesktopDriver::waitFor([] { return false; }, kCloudRecordLands);
  const auto [restL, restR] = edges(4);
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  const int keepX = mid + 174;  // the third of three tiles
  test::XdndSource source(server->display, target, {mid, 10}, {keepX, 76},
                          "file://" + std::string(file.parent_path()) + "/report%20to%20keep.txt\r\n");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kTileTop); }, kChange))
      << "no Keep tile in the bay\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange) && notchAtRest(160))
      << "the bay's tiles never came to rest under the drag";
  desk->screenshot("cloud-keep-read-only", 160);
  // "Read-only" in orange under the tile's title.
  const int orange = countIn(keepX - 60, keepX + 60, 98, 116, [](unsigned rgb) {
    return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 120 && ((rgb >> 8) & 0xFF) < 190 && (rgb & 0xFF) < 80;
  });
  EXPECT_GT(orange, 10) << "no orange words on the Keep tile";
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_FALSE(source.accepted());
  // The locked notice stands beside the notch once the bay folds.
  const bool notice = DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return !desk->darkAt(keepX, kTileTop) && r - l > 260; }, kChange);
  (void)(outlineHeldStill() && notchAtRest(160));
  desk->screenshot("cloud-keep-read-only-refused", 160);
  // The pane's lowest row ends in Not now (a read-only account has no door to offer): its
  // grey fill on the peek's black.
  const auto grey = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r > 22 && r < 70 && std::abs(r - g) < 6 && std::abs(r - b) < 8;
  };
  const int rowY = test::settledPeekRow(*desk, kChange, [&](int y) {
    return desk->darkAt(mid + kPaneNotNowX - 62, y) && desk->darkAt(mid + kPaneNotNowX + 56, y) &&
           countIn(mid + kPaneNotNowX - 40, mid + kPaneNotNowX + 40, y - 3, y + 3, grey) > 200;
  });
  const bool pane = rowY > 0;
  (void)notchAtRest(200);  // the blocks' entrance
  desk->screenshot("cloud-keep-read-only-pane", 200);
  // Not now, pressed again while the pane still stands with the notice's wings beside the
  // notch (a press during its entrance may not land). The pointer stays on the button: back
  // on the notch it would enter it anew and peek, and away from it the pane would go on the
  // leave without Not now. Only Not now ends the notice this soon (its hold is 20 s), so the
  // wings going tells the press apart from a leave; the log line below says which it was.
  // The row is looked for again at each press: the one first found may have been seen
  // twice alike while the pane still grew on a loaded machine.
  const auto rowOfNotNow = [&] {
    for (int y = 400; y > 40; y -= 2)
      if (desk->darkAt(mid + kPaneNotNowX - 62, y) && desk->darkAt(mid + kPaneNotNowX + 56, y) &&
          countIn(mid + kPaneNotNowX - 40, mid + kPaneNotNowX + 40, y - 3, y + 3, grey) > 200)
        return y;
    return 0;
  };
  const auto noticeGone = [&] { auto [l, r] = edges(4); return r - l <= restR - restL + 8; };
  bool closed = false;
  for (int press = 0; pane && press < 3 && !closed; ++press) {
    const int y = rowOfNotNow();
    if (y > 0 && !noticeGone()) {
      // The row found is the lowest whose band still meets the button, at its rounded
      // edge: the press goes to the middle of its grey, measured beside the title.
      const int x = mid + kPaneNotNowX - 40;
      int bottom = y + 3;
      while (bottom > y - 40 && !grey(desk->pixelAt(x, bottom))) --bottom;
      int top = bottom;
      while (top > bottom - 40 && grey(desk->pixelAt(x, top - 1))) --top;
      desk->clickAt(mid + kPaneNotNowX, (top + bottom) / 2);
    }
    closed = DesktopDriver::waitFor([&] { return noticeGone() && rowOfNotNow() == 0 && !desk->darkAt(mid, 150); }, 4s);
  }
  desk->screenshot("cloud-keep-read-only-pane-closed", 200);
  desk->moveTo(mid, 600);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_TRUE(notice) << log;
  EXPECT_TRUE(pane) << "no pane under the refused drop\n" << log;
  EXPECT_TRUE(closed) << "Not now left the pane\n" << log;
  EXPECT_NE(log.find("Halvo Cloud: the locked Keep in Cloud pane was closed with Not now (nothing uploaded)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Cloud: a drop on Keep in Cloud was not kept (read-only, "), std::string::npos) << log;
  EXPECT_EQ(log.find("Halvo Cloud: keep waits"), std::string::npos) << log;
}

// The stand-in Cloud service of the unit tests behind a loopback server, for the
// launched program: it keeps what the program keeps and gives it back.
class CloudKeepAndGetBack : public test::LaunchSuite {
 protected:
  test::LoopbackHttpServer service;
  std::mutex lock;
  test::CloudStandIn cloud;
  int linkAsks = 0, trashes = 0, restores = 0;
  int confirmedMoves = 0, deletedForGood = 0;
  bool silent = false;  // parts go unanswered, as from a Mac that went offline
  std::vector<std::size_t> moved;  // how many items each trash or restore moved
  const CloudKey cloudKey{1, platform::Bytes(32, 0x5A)};

  void SetUp() override {
    test::LaunchSuite::SetUp();
    if (IsSkipped()) return;
    serveCloud();
    // A codes vault holding the account's Cloud key (as a sync would have brought it),
    // the service's record of that key, and a Home page showing only Cloud.
    const std::string seeded = test::seededVault(home, {}, [&](LiveCodesVault& vault, platform::RunLoop&) {
      auto stored = vault.store()->storeCloudKey(cloudKey);
      return stored ? std::string() : "the Cloud key was not stored: " + stored.error().description();
    });
    ASSERT_TRUE(seeded.empty()) << seeded;
    cloud.setKey({{"epoch", 1}, {"keyCheck", base64URLEncode(cloudKeyCheck(cloudKey, cloud.accountUid()))}, {"recoveryEnv", "AAAA"}});
    platform::RunLoop loop;
    const platform::Paths paths{home.path};
    auto defaults = platform::UserDefaults::standard(paths, loop);
    defaults->set(SpacesMigration::key("home"), SpacesMigration::encode({{WidgetKind::cloud, WidgetSize::small}}));
    // The screen's first-open card was answered on an earlier day.
    defaults->set("halvo.screenIntro.cloud.answered", true);
    // Link pages live where the service answers.
    defaults->set(std::string(kCloudLinkOriginKey), service.origin());
    // The writes are made at once; what they set off on the loop is let run out.
    loop.runUntilIdle();
  }
  // Add files on the empty screen, through the portal's chooser or else zenity's.
  void addFilesKeepsWhatTheChooserGave(bool portal);
  // The stand-in behind the loopback server, on the wall clock the program reads, making
  // its links on its own origin.
  void serveCloud() {
    cloud.setClock([] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    });
    cloud.setOrigin(service.origin());
    service.handleWith([this](const test::LoopbackHttpServer::Request& r) {
      std::lock_guard guard(lock);
      // The stand-in reads headers as the client spells them ("X-Sha256"); the server
      // hands them lower-cased.
      std::map<std::string, std::string> spelled;
      for (const auto& [name, value] : r.headers) {
        std::string word = name;
        for (std::size_t i = 0; i < word.size(); ++i)
          if (i == 0 || word[i - 1] == '-') word[i] = char(std::toupper(static_cast<unsigned char>(word[i])));
        spelled[word] = value;
      }
      test::CloudStandIn::Seen seen{r.method, r.path, spelled, r.body};
      if (silent && r.method == "PUT") return test::LoopbackHttpServer::Reply{0, "", {}, true};
      const SyncTransportResult answer = cloud.take(seen);
      // What the service did, as the test reads it afterwards.
      if (answer.status == 200) {
        if (r.method == "POST" && r.path.ends_with("/link")) ++linkAsks;
        if (r.method == "DELETE" && r.path.starts_with("/v1/cloud/items/")) ++deletedForGood;
        if (r.method == "POST" && (r.path.ends_with("/trash") || r.path.ends_with("/restore"))) {
          ++(r.path.ends_with("/trash") ? trashes : restores);
          moved.push_back(Json::parse(answer.body, nullptr, false).value("items", Json::array()).size());
          if (spelled.contains("X-Halvo-Confirm")) ++confirmedMoves;
        }
      }
      test::LoopbackHttpServer::Reply out;
      out.status = int(answer.status);
      out.body = answer.body;
      for (const auto& [name, value] : answer.headers) out.headers.emplace_back(name, value);
      if (answer.headers.empty()) out.headers.emplace_back("Content-Type", "application/json");
      return out;
    });
  }
  std::size_t kept() {
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (const auto& [id, item] : cloud.items()) n += item.state == "kept";
    return n;
  }
  std::string stateOfOnly() {
    std::lock_guard guard(lock);
    const auto held = cloud.items();
    return held.size() == 1 ? held.begin()->second.state : std::string();
  }
  std::string idOfOnly() {
    std::lock_guard guard(lock);
    const auto held = cloud.items();
    return held.size() == 1 ? held.begin()->first : std::string();
  }
  int seenCount(const std::string& method, const std::string& part) {
    std::lock_guard guard(lock);
    return int(cloud.count(method, part));
  }
  // The Cloud screen under the notch, as far down as its pictures show it.
  std::size_t screenPrint() const {
    const int mid = desk->width() / 2;
    return printOf(mid - 290, mid + 290, 0, 519);
  }
  bool screenAtRest() const {
    const int mid = desk->width() / 2;
    return settled(mid - 290, mid + 290, 0, 519);
  }
  bool screenHeldStill() const {
    return DesktopDriver::waitFor([&] {
      const std::size_t seen = screenPrint();
      return DesktopDriver::holdsFor([&] { return screenPrint() == seen; }, 300ms);
    }, kChange);
  }
  // The screen changed from `before`, then came to rest.
  bool screenMovedOn(std::size_t before) const {
    return DesktopDriver::waitFor([&] { return screenPrint() != before; }, kChange) && screenAtRest();
  }
  // A press on the screen that changes it (a menu, an ask, another pane), at rest after.
  bool pressChanges(int x, int y) {
    const std::size_t before = screenPrint();
    desk->clickAt(x, y);
    return screenMovedOn(before);
  }
  // Ink round a point of the panel (white or coloured), with the panel's dark margin on that row (below
  // a shorter panel lies another program's white window).
  bool inkAt(int x, int y) const {
    const int mid = desk->width() / 2;
    return desk->darkAt(mid - 285, y) && countIn(x - 40, x + 40, y - 5, y + 5, [](unsigned rgb) {
             return std::max({rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF}) > 150;
           }) > 10;
  }
  // The bay under the closed notch, and the island's top row beside it (its faces).
  bool bayAtRest() const {
    const int mid = desk->width() / 2;
    return settled(mid - 300, mid + 300, 0, 140);
  }
  // The launched program is up and has asked for the account's Cloud record.
  ::testing::AssertionResult upAndAsked() {
    if (!DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch))
      return ::testing::AssertionFailure() << "no island";
    if (!DesktopDriver::waitFor([&] { return seenCount("GET", "/v1/cloud/me") > 0; }, kChange))
      return ::testing::AssertionFailure() << "the account's Cloud was never asked for";
    DesktopDriver::waitFor([] { return false; }, kCloudRecordLands);
    return ::testing::AssertionSuccess();
  }
  // The file kept from the bay, then listed on the Cloud screen.
  ::testing::AssertionResult keptAndShown(const std::filesystem::path& file, const std::string& uri) {
    if (auto inBay = keepFromTheBay(file, uri); !inBay) return inBay;
    return openCloudScreen();
  }
  // Keeps the file from the drop bay's Keep tile and waits until the service holds it.
  ::testing::AssertionResult keepFromTheBay(const std::filesystem::path& file, const std::string& uri) {
    const Window notch = notchWindow();
    if (notch == 0u) return ::testing::AssertionFailure() << "no notch window";
    const int mid = desk->width() / 2;
    const int keepX = mid + 174;  // the third of three tiles
    {
      test::XdndSource source(server->display, notch, {mid, 10}, {keepX, 76}, "file://" + std::string(file.parent_path()) + "/" + uri + "\r\n");
      if (!DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kTileTop); }, kChange))
        return ::testing::AssertionFailure() << "no Keep tile in the bay";
      // The bay answered the drag over its Keep tile, and its tiles came to rest.
      if (!DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange) || !bayAtRest())
        return ::testing::AssertionFailure() << "the bay's tiles never came to rest under the drag";
      source.dropNow();
      if (!DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) return ::testing::AssertionFailure() << "the drop never finished";
    }
    if (!DesktopDriver::waitFor([&] { return kept() == 1; }, std::chrono::seconds(40)))
      return ::testing::AssertionFailure() << "the file was never kept";
    desk->moveTo(640, 700);
    // The bay folds, the keep's faces settle.
    if (!DesktopDriver::waitFor([&] { return !desk->darkAt(keepX, kTileTop); }, kChange))
      return ::testing::AssertionFailure() << "the bay never folded";
    (void)bayAtRest();
    return ::testing::AssertionSuccess();
  }
  // The Cloud widget on Home opens the Cloud screen; the list is asked for on the way (by
  // the widget as it comes into view, or by the screen).
  ::testing::AssertionResult openCloudScreen() {
    const int asked = seenCount("GET", "/v1/cloud/items");
    test::IslandProbe island{*desk};
    desk->moveTo(island.midX(), 12);
    if (!DesktopDriver::waitFor([&] { return island.peeking() || island.open(); }, kChange)) return ::testing::AssertionFailure() << "no peek";
    if (!island.open()) desk->clickAt(island.midX(), 12);
    if (!DesktopDriver::waitFor([&] { return island.open(); }, kChange)) return ::testing::AssertionFailure() << "the click opened no panel";
    const int left = desk->width() / 2 - 265;
    // Home's first plate, the Cloud widget, drawn at rest before it is pressed.
    if (!settled(left + 14, left + 14 + 118, 44, 44 + 118)) return ::testing::AssertionFailure() << "Home never came to rest";
    const std::size_t onHome = screenPrint();
    desk->clickAt(left + 14 + 59, 44 + 59);
    if (!DesktopDriver::waitFor([&] { return seenCount("GET", "/v1/cloud/items") > asked; }, kChange))
      return ::testing::AssertionFailure() << "the list was never asked for";
    // The list's answer draws its rows a little after the screen came: the screen holds
    // still for a span.
    if (!screenMovedOn(onHome) || !screenHeldStill()) return ::testing::AssertionFailure() << "the Cloud screen never came to rest";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(CloudKeepAndGetBack, AKeptFileDraggedOutOfTheCloudScreenComesBackWhereItIsLetGo) {
  const auto file = std::filesystem::path(home.path) / "Holiday plan.txt";
  const std::string contents = "Leave on Friday, back on Monday.\n";
  { std::ofstream(file) << contents; }
  const auto landing = std::filesystem::path(home.path) / "Dropped here";
  std::filesystem::create_directories(landing);
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());

  // Kept first, from the drop bay's Keep tile; then the Cloud screen lists it.
  ASSERT_TRUE(keptAndShown(file, "Holiday%20plan.txt")) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  desk->screenshot("cloud-screen-kept", 420);

  // Dragged from its row onto another program's window, the file is got back there.
  DirectSaveWindow receiver(server->display, landing, 80, 520);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return receiver.mapped(); }, kChange));
  const int rowX = mid + kRowNameX, rowY = kRowY;  // the first row's name
  desk->moveTo(rowX, rowY);
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  XSync(desk->display(), False);
  DesktopDriver::waitFor([] { return false; }, 200ms);
  for (int step = 1; step <= 12; ++step) {
    desk->moveTo(rowX + (200 - rowX) * step / 12, rowY + (600 - rowY) * step / 12);
    DesktopDriver::waitFor([] { return false; }, 40ms);
  }
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return receiver.entered(); }, kChange))
      << "the drag never reached the window\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // The item's icon lies in the row's 48-point-tall bounds, held where the row was pressed.
  std::optional<std::array<int, 4>> picture;
  const bool held = DesktopDriver::waitFor([&] {
    picture = dragPictureOver(200, 600);
    return picture && (*picture)[0] < 200 && (*picture)[1] < 600 && (*picture)[2] > 200 && (*picture)[3] == 48;
  }, kChange);
  desk->screenshot("cloud-screen-dragging", 700);
  EXPECT_TRUE(held) << "the drag's picture: "
                    << (picture ? std::to_string((*picture)[2]) + " x " + std::to_string((*picture)[3]) + " at " +
                                      std::to_string((*picture)[0]) + ", " + std::to_string((*picture)[1])
                                : std::string("none"));
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  // Back over the screen, as the user comes back to it.
  desk->moveTo(mid, 200);
  const bool answered = DesktopDriver::waitFor([&] { return receiver.answered(); }, std::chrono::seconds(30));
  (void)screenHeldStill();
  desk->screenshot("cloud-screen-got-back", 420);

  // Share link lays the sheet over the screen; Copy link makes the link and copies it.
  ASSERT_TRUE(pressChanges(mid + kRowShareX, kRowY)) << "Share link laid no sheet over the screen";
  desk->screenshot("cloud-share-sheet", 520);
  desk->clickAt(mid + kSheetCopyX, kSheetCopyY);
  std::string link;
  const bool copied = DesktopDriver::waitFor([&] {
    link = test::readClipboard(desk->display()).text;
    return !link.empty();
  }, kChange);
  desk->screenshot("cloud-share-copied", 520);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(answered) << log;
  EXPECT_EQ(receiver.offeredName(), "Holiday plan.txt");
  EXPECT_EQ(receiver.answer(), "S") << log;
  std::ifstream back(landing / "Holiday plan.txt");
  const std::string got((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, contents) << log;
  EXPECT_NE(log.find("began (nothing downloads until it is let go)"), std::string::npos) << log;
  EXPECT_NE(log.find("let go (to a folder a drag chose)"), std::string::npos) << log;
  // The link is the service's page and the file key after "#k=", which no log line carries.
  ASSERT_TRUE(copied) << log;
  ASSERT_TRUE(link.starts_with(service.origin() + "/c/")) << link;
  const auto key = link.find("#k=");
  ASSERT_NE(key, std::string::npos) << link;
  EXPECT_EQ(link.size(), key + 3 + 43) << link;
  EXPECT_EQ(linkAsks, 1);
  EXPECT_EQ(log.find(link.substr(key + 3)), std::string::npos) << log;
  // The page is there for a browser, with no session.
  std::lock_guard guard(lock);
  EXPECT_EQ(cloud.asBrowser("GET", link.substr(service.origin().size(), key - service.origin().size())).first, 200);
}


// The service going silent while a file's parts go up: the keep pauses, said aloud, and
// its peek stays on the notch with "paused" over its stages and Stop.
TEST_F(CloudKeepAndGetBack, ASilentServiceMidUploadPausesTheKeepOnItsPeek) {
  home.setDefaults({{Settings::openOnHoverKey, false}});  // a resting pointer peeks and never opens the panel
  const auto file = std::filesystem::path(home.path) / "notes.txt";
  { std::ofstream(file) << "notes to keep"; }
  {
    std::lock_guard guard(lock);
    silent = true;
  }
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_CLOUD_ORIGIN", service.origin()}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  const Window notch = notchWindow();
  ASSERT_NE(notch, 0u);
  const int mid = desk->width() / 2;
  const int keepX = mid + 174;
  {
    test::XdndSource source(server->display, notch, {mid, 10}, {keepX, 76}, "file://" + file.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kTileTop); }, kChange))
        << "no Keep tile in the bay\n" << (halvo.endWith(SIGTERM), halvo.standardError());
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange) && bayAtRest())
        << "the bay's tiles never came to rest under the drag";
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  }
  // The keep peek's last row ends in Stop, grey on the peek's black.
  const auto grey = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r > 22 && r < 70 && std::abs(r - g) < 6 && std::abs(r - b) < 8;
  };
  const int rowY = test::settledPeekRow(*desk, std::chrono::seconds(40), [&](int y) {
    return desk->darkAt(mid + kStopX - 31, y) && desk->darkAt(mid + kStopX + 33, y) &&
           countIn(mid + kStopX - 20, mid + kStopX + 20, y - 3, y + 3, grey) > 150;
  });
  (void)bayAtRest();  // the blocks' entrance
  desk->screenshot("cloud-keep-paused-peek", 300);
  desk->moveTo(mid, 600);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_GT(rowY, 0) << "no keep peek with Stop under the paused keep\n" << log;
  EXPECT_NE(log.find("(this Mac is offline; resumes on its own)"), std::string::npos) << log;
  EXPECT_EQ(kept(), 0u);
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A folder of three files let go on the bay's Keep in Cloud tile: with the pointer resting
// on the notch (which holds the kept face), the keep's peek reaches "Kept in Cloud" with
// Remove from this Mac; that moves the folder to the Trash, and Undo puts it back.
TEST_F(CloudKeepAndGetBack, AFolderKeptFromTheBayGoesToTheTrashFromItsPeekAndUndoPutsItBack) {
  home.setDefaults({{Settings::openOnHoverKey, false}});  // a resting pointer peeks and never opens the panel
  const auto folder = std::filesystem::path(home.path) / "Trip notes";
  std::filesystem::create_directories(folder);
  for (const char* name : {"day one.txt", "day two.txt", "day three.txt"}) std::ofstream(folder / name) << name;
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_CLOUD_ORIGIN", service.origin()}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  const Window notch = notchWindow();
  ASSERT_NE(notch, 0u);
  const int mid = desk->width() / 2;
  const int keepX = mid + 174;
  {
    test::XdndSource source(server->display, notch, {mid, 10}, {keepX, 76}, "file://" + folder.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kTileTop); }, kChange))
        << "no Keep tile in the bay\n" << (halvo.endWith(SIGTERM), halvo.standardError());
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange) && bayAtRest())
        << "the bay's tiles never came to rest under the drag";
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_TRUE(source.accepted());
  }
  // The pointer rests on the notch, moving a little, until the kept peek shows its white
  // Remove from this Mac at the end of its last row.
  const auto whiteButtonAt = [&](int x, int y) {
    return countIn(x - 30, x + 30, y - 4, y + 4, [](unsigned rgb) {
      return ((rgb >> 16) & 0xFF) > 230 && ((rgb >> 8) & 0xFF) > 230 && (rgb & 0xFF) > 230;
    }) > 200;
  };
  int step = 0;
  const auto resting = [&] { desk->moveTo(mid + (step++ % 2 ? 3 : -3), 12); };
  const bool keptPeek = DesktopDriver::waitFor([&] {
    resting();
    return kept() == 1 && whiteButtonAt(mid + kKeptRemoveX, kKeptButtonsY);
  }, std::chrono::seconds(40));
  (void)bayAtRest();  // the blocks' entrance
  desk->screenshot("cloud-keep-peek-kept", 170);
  ASSERT_TRUE(keptPeek) << "no kept peek with Remove from this Mac (kept " << kept() << ")\n"
                        << (halvo.endWith(SIGTERM), halvo.standardError());
  const auto trashed = std::filesystem::path(home.path) / "user/.local/share/Trash/files/Trip notes";
  // Each press is made again while its button still stands (a press during the blocks'
  // entrance may not land).
  const auto pressUntil = [&](int x, int y, const std::function<bool()>& stands, const std::function<bool()>& done) {
    for (int press = 0; press < 3; ++press) {
      if (press == 0 || stands()) desk->clickAt(x, y);
      if (DesktopDriver::waitFor([&] {
            resting();
            return done();
          }, 3s))
        return true;
    }
    return false;
  };
  const bool inTrash = pressUntil(mid + kKeptRemoveX, kKeptButtonsY, [&] { return whiteButtonAt(mid + kKeptRemoveX, kKeptButtonsY); }, [&] {
    return !std::filesystem::exists(folder) && std::filesystem::exists(trashed / "day two.txt");
  });
  // Undo beside Open in Cloud, which turns white once nothing is left to remove.
  const bool undoShown = DesktopDriver::waitFor([&] {
    resting();
    return whiteButtonAt(mid + kKeptOpenX, kKeptUndoY);
  }, kChange);
  (void)bayAtRest();
  desk->screenshot("cloud-keep-peek-removed", 170);
  const bool back = pressUntil(mid + kKeptUndoX, kKeptUndoY, [&] { return whiteButtonAt(mid + kKeptOpenX, kKeptUndoY); }, [&] {
    return std::filesystem::exists(folder / "day two.txt") && !std::filesystem::exists(trashed);
  });
  desk->moveTo(mid, 600);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_TRUE(inTrash) << "Remove from this Mac did not move the folder to the Trash\n" << log;
  EXPECT_TRUE(undoShown) << "no Undo after the removal\n" << log;
  EXPECT_TRUE(back) << "Undo did not put the folder back\n" << log;
  EXPECT_NE(log.find("from this Mac (moved to the Trash; still kept in Cloud)"), std::string::npos) << log;
  EXPECT_NE(log.find("back on this Mac from the Trash (undo; still kept in Cloud)"), std::string::npos) << log;
  EXPECT_EQ(log.find("did nothing ("), std::string::npos) << log;
  EXPECT_EQ(log.find("Trip notes"), std::string::npos) << "a log line names the item";
  EXPECT_EQ(kept(), 1u);
}

// A file of several parts goes out sealed as it is sent, over the program's part lanes:
// every part arrives whole (the stand-in checks its size and X-Sha256), carries what the
// program's other Cloud requests carry, and the kept file unseals equal.
TEST_F(CloudKeepAndGetBack, AFileOfSeveralPartsArrivesWholeAndUnsealsEqual) {
  const auto file = std::filesystem::path(home.path) / "long film.bin";
  constexpr std::size_t kPart = 8 * 1024 * 1024;
  std::string contents(2 * kPart + 5, '\0');
  std::uint32_t x = 0x9E3779B9u;
  for (char& c : contents) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x >> 24);
  }
  { std::ofstream(file, std::ios::binary) << contents; }
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(keepFromTheBay(file, "long%20film.bin")) << (halvo.endWith(SIGTERM), halvo.standardError());
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();

  std::lock_guard guard(lock);
  ASSERT_EQ(cloud.items().size(), 1u);
  const auto plain = cloud.unseal(cloud.items().begin()->first, cloudKey);
  ASSERT_EQ(plain.size(), 1u) << log;
  EXPECT_EQ(test::CloudStandIn::digests(plain), test::CloudStandIn::digests({{"", contents}})) << log;
  const test::CloudStandIn::Seen* asked = nullptr;
  std::vector<const test::CloudStandIn::Seen*> parts;
  for (const auto& s : cloud.seen) {
    if (s.method == "GET" && s.path.starts_with("/v1/cloud/me") && !asked) asked = &s;
    if (s.method == "PUT" && s.path.find("/parts/") != std::string::npos) parts.push_back(&s);
  }
  ASSERT_NE(asked, nullptr);
  ASSERT_EQ(parts.size(), 3u);
  for (const auto* part : parts) {
    EXPECT_EQ(part->headers.at("Authorization"), asked->headers.at("Authorization")) << part->path;
    EXPECT_EQ(part->headers.at("Halvo-Client"), asked->headers.at("Halvo-Client")) << part->path;
    EXPECT_EQ(part->headers.count("Transfer-Encoding"), 0u) << part->path;
    EXPECT_EQ(part->headers.at("Content-Length"), std::to_string(part->body.size())) << part->path;
  }
}

TEST_F(CloudKeepAndGetBack, DownloadEverythingGoesIntoTheFolderTheChooserGave) {
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  const auto file = std::filesystem::path(home.path) / "Holiday plan.txt";
  const std::string contents = "Leave on Friday, back on Monday.\n";
  { std::ofstream(file) << contents; }
  const auto exports = std::filesystem::path(home.path) / "Exports";
  std::filesystem::create_directories(exports);
  FileChooserStandIn chooser(bus.address(), exports);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the chooser never got its name";
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())},
                        {"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(keptAndShown(file, "Holiday%20plan.txt")) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  desk->screenshot("cloud-everything-screen", 460);

  // The footer's Download everything lays the export sheet over the screen.
  ASSERT_TRUE(pressChanges(mid + kFooterEverythingX, kFooterY)) << "Download everything laid no sheet over the screen";
  desk->screenshot("cloud-everything-sheet", 460);
  // Its folder button runs the desktop's chooser, asking for a folder.
  const std::size_t unchosen = screenPrint();
  desk->clickAt(mid + kSheetChooseX, kSheetChooseY);
  const bool chose = DesktopDriver::waitFor([&] { return chooser.asked() > 0; }, kChange);
  // The sheet shows the folder chosen (its room line) before Start is pressed.
  (void)screenMovedOn(unchosen);
  desk->screenshot("cloud-everything-chosen", 460);
  // Then everything comes down into a new dated folder there.
  desk->clickAt(mid + kSheetStartX, kSheetStartY);
  std::filesystem::path landed;
  const bool written = DesktopDriver::waitFor([&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(exports, ec))
      if (std::filesystem::exists(entry.path() / "Holiday plan.txt")) {
        landed = entry.path() / "Holiday plan.txt";
        return true;
      }
    return false;
  }, std::chrono::seconds(40));
  (void)screenHeldStill();
  desk->screenshot("cloud-everything-done", 460);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(chose) << "the folder button asked no chooser\n" << log;
  EXPECT_EQ(chooser.title(), "Download everything goes in a new folder here.");
  EXPECT_TRUE(chooser.askedForFolders());
  EXPECT_NE(log.find("Halvo Cloud: exportAll pressed on the Cloud screen"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Cloud: download everything: destination changed ("), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Cloud: download everything started ("), std::string::npos) << log;
  ASSERT_TRUE(written) << log;
  EXPECT_TRUE(landed.parent_path().filename().string().starts_with("Halvo Cloud")) << landed;
  std::ifstream back(landed);
  const std::string got((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, contents);
}

TEST_F(CloudKeepAndGetBack, TheInfoCardCopiesTheItemsLogIdToTheClipboard) {
  const auto file = std::filesystem::path(home.path) / "Holiday plan.txt";
  { std::ofstream(file) << "Leave on Friday.\n"; }
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(keptAndShown(file, "Holiday%20plan.txt")) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  // A tap on the row opens its info card over the dimmed list.
  ASSERT_TRUE(pressChanges(mid + kRowNameX, kRowY)) << "a tap on the row opened no info card";
  desk->screenshot("cloud-info-card", 460);
  desk->clickAt(mid + kInfoCopyX, kInfoCopyY);
  std::string copied;
  const bool onClipboard = DesktopDriver::waitFor([&] {
    copied = test::readClipboard(desk->display()).text;
    return !copied.empty();
  }, kChange);
  (void)screenHeldStill();
  desk->screenshot("cloud-info-copied", 460);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(onClipboard) << "nothing reached the clipboard\n" << log;
  EXPECT_EQ(copied, cloudItemLogTag(idOfOnly())) << log;
  EXPECT_EQ(copied.size(), 4u);
  EXPECT_EQ(log.find("Holiday plan"), std::string::npos) << "a log line names the item\n" << log;
}

TEST_F(CloudKeepAndGetBack, ADeletedFileWaitsInRecentlyDeletedAndIsPutBackFromThere) {
  const auto file = std::filesystem::path(home.path) / "Holiday plan.txt";
  { std::ofstream(file) << "Leave on Friday.\n"; }
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(keptAndShown(file, "Holiday%20plan.txt")) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  // The row's menu offers Delete…, which asks in place under the row.
  ASSERT_TRUE(pressChanges(mid + kRowMoreX, kRowY)) << "the row's More opened no menu";
  desk->screenshot("cloud-row-menu", 460);
  ASSERT_TRUE(pressChanges(mid + kMenuDeleteX, kMenuDeleteY)) << "Delete… asked nothing";
  desk->screenshot("cloud-row-ask", 460);
  const int accountAsks = seenCount("GET", "/v1/cloud/me");
  desk->clickAt(mid + kAskYesX, kAskYesY);
  const bool trashed = DesktopDriver::waitFor([&] { return stateOfOnly() == "trashed"; }, kChange);
  // The account is asked for again: its usage moved with the file.
  const bool accountAgain = DesktopDriver::waitFor([&] { return seenCount("GET", "/v1/cloud/me") > accountAsks; }, kChange);
  // The footer's Recently deleted, under the deleted line, before it is pressed.
  (void)(DesktopDriver::waitFor([&] { return inkAt(mid + kFooterTrashX, kDeletedFooterY); }, kChange) && screenAtRest());
  desk->screenshot("cloud-deleted", 520);
  // Recently deleted lists it; Put back keeps it again.
  // The pane is shorter than the list: the pointer follows it up, or the notch closes
  // as the island leaves it behind.
  const std::size_t list = screenPrint();
  desk->clickAt(mid + kFooterTrashX, kDeletedFooterY);
  desk->moveTo(mid, 150);
  (void)screenMovedOn(list);
  desk->screenshot("cloud-recently-deleted", 520);
  const std::size_t deleted = screenPrint();
  desk->clickAt(mid + kPutBackX, kTrashRowY);
  const bool back = DesktopDriver::waitFor([&] { return stateOfOnly() == "kept"; }, kChange);
  (void)screenMovedOn(deleted);
  desk->screenshot("cloud-put-back", 520);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(trashed) << "the ask's Delete moved nothing\n" << log;
  EXPECT_TRUE(accountAgain) << "the account was not asked for after the delete\n" << log;
  const std::string id = cloudItemLogTag(idOfOnly());
  EXPECT_NE(log.find("Halvo Cloud: deleted item " + id + " (in Recently deleted until "), std::string::npos) << log;
  ASSERT_TRUE(back) << "Put back moved nothing\n" << log;
  EXPECT_NE(log.find("Halvo Cloud: put back item " + id + " (kept again)"), std::string::npos) << log;
  EXPECT_EQ(trashes, 1);
  EXPECT_EQ(restores, 1);
}

TEST_F(CloudKeepAndGetBack, SearchMarksTheMatchInTheNameAndSaysWhenNothingMatches) {
  const auto file = std::filesystem::path(home.path) / "Holiday plan.txt";
  { std::ofstream(file) << "Leave on Friday.\n"; }
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(keptAndShown(file, "Holiday%20plan.txt")) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  // Pixels of the first row's name that pass `test`.
  auto nameCount = [&](const std::function<bool(unsigned)>& test) {
    int n = 0;
    for (int y = kRowY - 14; y <= kRowY; ++y)
      for (int x = mid + kRowNameX - 10; x <= mid + kRowNameX + 70; x += 2) n += test(desk->pixelAt(x, y));
    return n;
  };
  auto blue = [](unsigned rgb) { return (rgb & 0xFF) > 200 && ((rgb >> 16) & 0xFF) < 90; };
  auto bright = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) > 150; };
  const int whiteBefore = nameCount(bright);
  EXPECT_EQ(nameCount(blue), 0);
  // The field takes the keyboard (its ring) before the keys.
  (void)pressChanges(mid + kSearchX, kSearchY);
  for (KeySym k : {XK_h, XK_o, XK_l, XK_i}) desk->chord({k});
  const bool marked = DesktopDriver::waitFor([&] { return nameCount(blue) > 10; }, kChange);
  desk->screenshot("cloud-search-marked", 460);
  for (KeySym k : {XK_z, XK_q}) desk->chord({k});
  const bool gone = DesktopDriver::waitFor([&] { return nameCount(bright) == 0 && nameCount(blue) == 0; }, kChange);
  desk->screenshot("cloud-search-nothing", 460);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_GT(whiteBefore, 10) << "no name to search";
  EXPECT_TRUE(marked) << "typing reached no field, or the match is not blue\n" << log;
  EXPECT_TRUE(gone) << "a name that does not match stays listed\n" << log;
}

// Add files asks the desktop's one chooser: the portal's where it answers (`portal`), else
// zenity's, a stand-in on the search path of a bus with no portal. Either way the one file it
// gives is kept.
void CloudKeepAndGetBack::addFilesKeepsWhatTheChooserGave(bool portal) {
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  const auto file = std::filesystem::path(home.path) / "Packing-list.txt";
  const std::string contents = "Boots, maps, a flask.\n";
  { std::ofstream(file) << contents; }
  std::optional<FileChooserStandIn> chooser;
  std::map<std::string, std::string> environment{{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())},
                                                 {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  const auto programs = std::filesystem::path(home.path) / "programs";
  const auto zenityAsked = programs / "zenity.args";
  if (portal) {
    chooser.emplace(bus.address(), file);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser->named(); }, kChange)) << "the chooser never got its name";
  } else {
    // Writes what it was asked and answers with the file, as zenity does.
    std::filesystem::create_directories(programs);
    { std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << zenityAsked.string() << "'\n"
                                         << "printf '%s\\n' '" << file.string() << "'\n"; }
    std::filesystem::permissions(programs / "zenity", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    environment["PATH"] = programs.string() + ":" + (path ? path : "/usr/bin:/bin");
  }
  LaunchedHalvo halvo({server->display, home.path, environment});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(openCloudScreen()) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  desk->screenshot(portal ? "cloud-add-empty" : "cloud-add-empty-zenity", 460);
  const int listed = seenCount("GET", "/v1/cloud/items");
  desk->clickAt(mid + kEmptyAddX, kEmptyFooterY);
  const bool asked =
      DesktopDriver::waitFor([&] { return portal ? chooser->asked() > 0 : std::filesystem::exists(zenityAsked); }, kChange);
  const bool keptIt = DesktopDriver::waitFor([&] { return kept() == 1; }, std::chrono::seconds(40));
  // The list asks again once kept, and shows the row.
  (void)(DesktopDriver::waitFor([&] { return seenCount("GET", "/v1/cloud/items") > listed; }, kChange) && screenHeldStill());
  desk->screenshot(portal ? "cloud-add-kept" : "cloud-add-kept-zenity", 460);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(asked) << "Add files asked no chooser\n" << log;
  if (portal) {
    EXPECT_EQ(chooser->title(), "Choose files to keep in Halvo Cloud.");
    EXPECT_FALSE(chooser->askedForFolders());
  } else {
    std::ifstream in(zenityAsked);
    const std::string args{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(args.find("--title=Choose files to keep in Halvo Cloud.\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--multiple\n"), std::string::npos) << args;
    EXPECT_EQ(args.find("--directory"), std::string::npos) << args;
  }
  ASSERT_TRUE(keptIt) << "the chosen file was never kept\n" << log;
  EXPECT_EQ(log.find("Add files closed with nothing chosen"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(CloudKeepAndGetBack, AddFilesKeepsWhatTheChooserGave) { addFilesKeepsWhatTheChooserGave(true); }

TEST_F(CloudKeepAndGetBack, AddFilesWithoutAPortalKeepsWhatZenityGave) { addFilesKeepsWhatTheChooserGave(false); }

// A fresh account: no Cloud key anywhere yet. This Mac's codes are the account's synced
// vault, whose verified log gives the recovery key the first Cloud key is sealed to.
// A program that knows no direct save takes the kept file by its URI: fetched once into
// the caches, not into the folder the item is got back to, nor remembered as its copy.
// Found first by "resume", its name typed without accents.
TEST_F(CloudKeepAndGetBack, AKeptFileDraggedToAWindowWithoutDirectSaveGetsTheFileByItsURI) {
  const auto file = std::filesystem::path(home.path) / "Résumé.pdf";
  const std::string contents = "%PDF-1.4 a page about work\n";
  { std::ofstream(file) << contents; }
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(keptAndShown(file, "R%C3%A9sum%C3%A9.pdf")) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  // "resume", typed without its accents, finds it and marks it blue.
  auto blueInName = [&] {
    return anyIn(mid + kRowNameX - 10, mid + kRowNameX + 70, kRowY - 14, kRowY,
                 [](unsigned rgb) { return (rgb & 0xFF) > 200 && ((rgb >> 16) & 0xFF) < 90; });
  };
  // The field takes the keyboard (its ring) before the keys.
  (void)pressChanges(mid + kSearchX, kSearchY);
  const std::size_t empty = screenPrint();
  for (KeySym k : {XK_r, XK_e, XK_s, XK_u, XK_m, XK_e}) desk->chord({k});
  // Every key reached the field: it shows them and holds still.
  (void)(DesktopDriver::waitFor([&] { return screenPrint() != empty; }, kChange) && screenHeldStill());
  const bool found = DesktopDriver::waitFor(blueInName, kChange);
  desk->screenshot("cloud-screen-resume-found", 420);
  ASSERT_TRUE(found) << "resume did not find Résumé.pdf\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  test::DirectSaveWindow receiver(server->display, home.path, 80, 520, true);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return receiver.mapped(); }, kChange));
  const int rowX = mid + kRowNameX, rowY = kRowY;
  desk->moveTo(rowX, rowY);
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  XSync(desk->display(), False);
  DesktopDriver::waitFor([] { return false; }, 200ms);
  for (int step = 1; step <= 12; ++step) {
    desk->moveTo(rowX + (200 - rowX) * step / 12, rowY + (600 - rowY) * step / 12);
    DesktopDriver::waitFor([] { return false; }, 40ms);
  }
  const bool entered = DesktopDriver::waitFor([&] { return receiver.entered(); }, kChange);
  DesktopDriver::waitFor([] { return false; }, 300ms);
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  desk->moveTo(mid, 200);
  const bool answered = DesktopDriver::waitFor([&] { return receiver.answered(); }, std::chrono::seconds(30));
  (void)screenHeldStill();
  desk->screenshot("cloud-screen-dragged-by-uri", 420);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(entered) << "the drag offered no URI list\n" << log;
  ASSERT_TRUE(answered) << log;
  const std::string uri = receiver.answer();
  ASSERT_TRUE(uri.starts_with("file://") && uri.ends_with("\r\n")) << uri << "\n" << log;
  std::string path = uri.substr(7, uri.size() - 9);
  for (std::size_t at; (at = path.find('%')) != std::string::npos;)
    path.replace(at, 3, std::string(1, char(std::stoi(path.substr(at + 1, 2), nullptr, 16))));
  const std::filesystem::path got = path;
  EXPECT_EQ(got.filename(), "Résumé.pdf") << uri;
  EXPECT_EQ(got.parent_path().parent_path().filename(), "Dragged out") << "fetched into the caches: " << got;
  std::ifstream in(got);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), contents) << log;
  EXPECT_NE(log.find("let go on a receiver that takes its URI (fetched into the caches)"), std::string::npos) << log;
  // Nothing landed in Downloads, and no place on this computer was remembered for it.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home.path) / "user" / "Downloads" / "Résumé.pdf"));
  EXPECT_EQ(log.find("Dragged out/cloud-"), std::string::npos) << "a log line names the cache folder\n" << log;
}

// A kept item whose original is gone is got back into Downloads under a free name beside
// a file of its name, and its line's Show in Finder reaches the desktop's file manager.
TEST_F(CloudKeepAndGetBack, GetBackLandsInDownloadsUnderAFreeNameAndShowInFinderReachesTheFileManager) {
  const auto file = std::filesystem::path(home.path) / "Holiday plan.txt";
  const std::string contents = "Leave on Friday, back on Monday.\n";
  { std::ofstream(file) << contents; }
  // The program's HOME is the home's "user" folder.
  const auto downloads = std::filesystem::path(home.path) / "user" / "Downloads";
  std::filesystem::create_directories(downloads);
  { std::ofstream(downloads / "Holiday plan.txt") << "an older plan"; }
  platform::testing::PrivateBusDaemon session;
  test::FileManagerStandIn files(session.address());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return files.owned(); }, kChange));
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())},
                        {"DBUS_SESSION_BUS_ADDRESS", session.address()}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(keepFromTheBay(file, "Holiday%20plan.txt")) << (halvo.endWith(SIGTERM), halvo.standardError());
  // The original goes away: the row offers Get back instead of Show in Finder.
  std::filesystem::remove(file);
  ASSERT_TRUE(openCloudScreen()) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  desk->clickAt(mid + kRowGetBackX, kRowY);
  // Numbered after its whole name, as every clash of what Cloud writes is.
  const auto landed = downloads / "Holiday plan.txt 2";
  const bool back = DesktopDriver::waitFor([&] { return std::filesystem::exists(landed); }, std::chrono::seconds(30));
  // The line under the row with its Show in Finder, drawn at rest before it is pressed.
  (void)(DesktopDriver::waitFor([&] { return inkAt(mid + kLineShowX, kRowLineY); }, kChange) && screenHeldStill());
  desk->screenshot("cloud-got-back-to-downloads", 420);
  desk->clickAt(mid + kLineShowX, kRowLineY);
  const bool shown = DesktopDriver::waitFor([&] { return !files.shown().empty(); }, kChange);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(back) << "nothing landed in Downloads\n" << log;
  std::ifstream in(landed);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), contents);
  std::ifstream older(downloads / "Holiday plan.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(older)), std::istreambuf_iterator<char>()), "an older plan")
      << "the file already there was overwritten";
  ASSERT_TRUE(shown) << "Show in Finder reached no file manager\n" << log;
  EXPECT_EQ(files.shown(), std::vector<std::string>{"file://" + downloads.string() + "/Holiday%20plan.txt%202"});
}

// Deleting two at once and deleting for good ask the owner first: the PAM wrapper's
// service with its ask-pass answers the check, the services' confirm routes check the
// device's signature and give the token, and the Cloud service takes the move or the
// delete only with it.
class CloudConfirmedDeletes : public CloudKeepAndGetBack {
 protected:
  test::LoopbackHttpServer account;
  std::vector<std::string> confirmed;  // the actions the account confirmed

  void SetUp() override {
    CloudKeepAndGetBack::SetUp();
    if (IsSkipped()) return;
    if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"))
      GTEST_SKIP() << "libpam-wrapper is not installed";
    account.handleWith([this](const test::LoopbackHttpServer::Request& r) {
      std::lock_guard guard(lock);
      test::LoopbackHttpServer::Reply out{404, R"({"error":"not_found"})", {{"Content-Type", "application/json"}}, false};
      if (r.method != "POST" || !r.path.starts_with("/account/confirm/device")) return out;
      std::map<std::string, std::string> spelled;
      for (const auto& [name, value] : r.headers) spelled[name == "authorization" ? "Authorization" : name] = value;
      const SyncTransportResult answer = cloud.take({r.method, r.path, spelled, r.body});
      if (r.path.ends_with("/device") && answer.status == 200)
        confirmed.push_back(Json::parse(r.body, nullptr, false).value("action", std::string()));
      out.status = int(answer.status);
      out.body = answer.body;
      return out;
    });
  }
  std::unique_ptr<LaunchedHalvo> launch() {
    auto env = test::scriptedOwnerCheck(home.path);
    env["HALVO_CLOUD_ORIGIN"] = "http://127.0.0.1:" + std::to_string(service.port());
    env["HALVO_ACCOUNT_ORIGIN"] = account.origin();
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path, std::move(env), {}});
  }
  std::vector<std::string> confirmedNow() {
    std::lock_guard guard(lock);
    return confirmed;
  }
  int count(const int& figure) {
    std::lock_guard guard(lock);
    return figure;
  }
};

TEST_F(CloudConfirmedDeletes, DeletingForGoodFromRecentlyDeletedAsksTheOwnerAndTheItemIsGone) {
  const auto file = std::filesystem::path(home.path) / "Holiday plan.txt";
  { std::ofstream(file) << "Leave on Friday.\n"; }
  auto halvo = launch();
  ASSERT_TRUE(upAndAsked()) << (halvo->endWith(SIGTERM), halvo->standardError());
  ASSERT_TRUE(keptAndShown(file, "Holiday%20plan.txt")) << (halvo->endWith(SIGTERM), halvo->standardError());
  const int mid = desk->width() / 2;
  ASSERT_TRUE(screenAtRest()) << "the Cloud screen never came to rest";
  ASSERT_TRUE(pressChanges(mid + kRowMoreX, kRowY)) << "the row's More opened no menu";
  ASSERT_TRUE(pressChanges(mid + kMenuDeleteX, kMenuDeleteY)) << "Delete… asked nothing";
  desk->clickAt(mid + kAskYesX, kAskYesY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return stateOfOnly() == "trashed"; }, kChange)) << (halvo->endWith(SIGTERM), halvo->standardError());
  // The footer's Recently deleted, under the deleted line.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return inkAt(mid + kFooterTrashX, kDeletedFooterY); }, kChange) && screenAtRest())
      << "no Recently deleted under the deleted line";
  const std::size_t list = screenPrint();
  desk->clickAt(mid + kFooterTrashX, kDeletedFooterY);
  desk->moveTo(mid, 150);
  ASSERT_TRUE(screenMovedOn(list)) << "Recently deleted did not open";
  desk->screenshot("cloud-recently-deleted", 520);
  ASSERT_TRUE(pressChanges(mid + kDeleteNowX, kTrashRowY)) << "Delete now… asked nothing";
  desk->screenshot("cloud-delete-now-ask", 520);
  const std::size_t asking = screenPrint();
  desk->clickAt(mid + kDeleteNowYesX, kDeleteNowYesY);
  const bool gone = DesktopDriver::waitFor([&] { return count(deletedForGood) == 1; }, kChange);
  (void)screenMovedOn(asking);
  desk->screenshot("cloud-deleted-for-good", 520);
  halvo->endWith(SIGTERM);
  const std::string log = halvo->standardError();
  ASSERT_TRUE(gone) << "Delete now deleted nothing\n" << log;
  EXPECT_EQ(confirmedNow(), std::vector<std::string>{"delete_now"}) << log;
  EXPECT_EQ(count(confirmedMoves), 0) << "a single delete asks in place, not the owner";
  EXPECT_EQ(kept(), 0u);
  EXPECT_EQ(stateOfOnly(), "") << "the item is still with the service";
}

TEST_F(CloudConfirmedDeletes, TwoPickedAndDeletedAskTheOwnerOnceAndUndoPutsBothBackInOneRequest) {
  const auto dir = std::filesystem::path(home.path);
  { std::ofstream(dir / "Budget.txt") << "rent, food\n"; }
  { std::ofstream(dir / "Plan.txt") << "Leave on Friday.\n"; }
  auto halvo = launch();
  ASSERT_TRUE(upAndAsked()) << (halvo->endWith(SIGTERM), halvo->standardError());
  // Both from one drop on the bay's Keep tile.
  ASSERT_TRUE(keepFromTheBay(dir / "Budget.txt", "Budget.txt\r\nfile://" + dir.string() + "/Plan.txt"))
      << (halvo->endWith(SIGTERM), halvo->standardError());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return kept() == 2; }, 40s)) << (halvo->endWith(SIGTERM), halvo->standardError());
  ASSERT_TRUE(openCloudScreen()) << (halvo->endWith(SIGTERM), halvo->standardError());
  const int mid = desk->width() / 2;
  ASSERT_TRUE(screenAtRest()) << "the Cloud screen never came to rest";
  ASSERT_TRUE(pressChanges(mid + kSelectX, kSearchY)) << "Select changed nothing";
  const std::size_t unpicked = screenPrint();
  desk->clickAt(mid + kRowNameX, kRowY);
  desk->clickAt(mid + kRowNameX, kRowY + kRowPitch);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return inkAt(mid + kDeleteTwoX, kPickedFooterY); }, kChange) &&
              screenMovedOn(unpicked))
      << "picking two rows showed no Delete 2 items";
  desk->screenshot("cloud-two-picked", 520);
  desk->clickAt(mid + kDeleteTwoX, kPickedFooterY);
  const bool trashed = DesktopDriver::waitFor([&] { return count(trashes) == 1; }, kChange);
  // The notice with its Undo, once the two went.
  const bool undoShown = DesktopDriver::waitFor([&] { return inkAt(mid + kUndoX, kUndoY); }, kChange) && screenAtRest();
  desk->screenshot("cloud-two-deleted", 520);
  const std::size_t deleted = screenPrint();
  desk->clickAt(mid + kUndoX, kUndoY);
  const bool back = DesktopDriver::waitFor([&] { return count(restores) == 1; }, kChange);
  (void)screenMovedOn(deleted);
  desk->screenshot("cloud-two-put-back", 520);
  halvo->endWith(SIGTERM);
  const std::string log = halvo->standardError();
  ASSERT_TRUE(trashed) << "Delete 2 items moved nothing\n" << log;
  EXPECT_TRUE(undoShown) << "no Undo on the notice after the two went";
  EXPECT_EQ(confirmedNow(), std::vector<std::string>{"delete_items"}) << log;
  EXPECT_EQ(count(confirmedMoves), 1) << "the move went without the owner's token";
  ASSERT_TRUE(back) << "Undo put nothing back\n" << log;
  EXPECT_EQ(moved, (std::vector<std::size_t>{2, 2})) << "one request each, both items in it";
  EXPECT_EQ(kept(), 2u);
}

class CloudFirstKey : public CloudKeepAndGetBack {
 protected:
  testing::SyncStandIn sync;
  test::LoopbackHttpServer syncService;
  platform::RunLoop syncLoop;
  test::SyncMacHome mac;

  void SetUp() override {
    test::LaunchSuite::SetUp();
    if (IsSkipped()) return;
    serveCloud();
    test::serveOnLoopback(syncService, sync);
    test::makeAccountVaultOn(mac, sync, syncLoop, {"Example Bank"});
    ASSERT_FALSE(HasFatalFailure());
    mac.close(syncLoop);
    mac.signIn();
  }
};

TEST_F(CloudFirstKey, TheFirstKeepOfAFreshAccountStoresTheCloudKeySealedToTheRecoveryKey) {
  const auto file = mac.home.path / "first note.txt";
  { std::ofstream(file) << "the first thing kept"; }
  LaunchedHalvo halvo({server->display,
                       mac.home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())},
                        {"HALVO_SYNC_ORIGIN", "http://127.0.0.1:" + std::to_string(syncService.port())}}});
  ASSERT_TRUE(upAndAsked()) << (halvo.endWith(SIGTERM), halvo.standardError());
  // The codes' sync has run once: the code waiting on this Mac is with the service.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return sync.rowCount() == 1; }, 30s)) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(keepFromTheBay(file, "first%20note.txt")) << (halvo.endWith(SIGTERM), halvo.standardError());
  {
    std::lock_guard guard(lock);
    const auto stored = cloud.key();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("epoch", 0), 1);
    // 84 bytes sealed to the recovery key, in unpadded base64url.
    EXPECT_EQ(stored->value("recoveryEnv", std::string()).size(), 112u);
  }
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("Halvo Cloud: Cloud key stored (epoch 1, sealed to the recovery key)"), std::string::npos) << log;
  EXPECT_EQ(log.find("keep waits for the Cloud key"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
