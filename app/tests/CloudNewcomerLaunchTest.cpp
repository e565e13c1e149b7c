// The Cloud screen in the launched program from an empty home, reached as a newcomer
// reaches it: the Cloud tile added to Home from the gallery (Edit Home, the header's +,
// the strip's last tile, Done) and opened from its plate. Signed out first; then signed
// in by the sign-in link the browser hands back, with the codes set up on the notch (the
// vault); against the Cloud stand-in the screen asks, then shows the empty list, and a
// file dropped on the page goes to the keep, which waits for the account's first Cloud
// key until sync is turned on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cloud/CloudWebApproval.hpp"
#include "cloud/tests/CloudStandIn.hpp"
#include "platform/Paths.hpp"
#include "platform/crypto/P256.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "vault/VaultBytes.hpp"
// Xlib's macros last.
#include "app/tests/FileChooserStandIn.hpp"
#include "app/tests/FileManagerStandIn.hpp"
#include "app/tests/SettledPanelLaunch.hpp"
#include "app/tests/PeekRows.hpp"
#include "app/tests/SyncLaunchHomes.hpp"
#include "app/tests/XdndTestSource.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::FileChooserStandIn;
using test::IslandProbe;
using test::LaunchedHalvo;
using Json = nlohmann::json;

class CloudNewcomer : public test::SettledPanelLaunch {
 protected:
  test::LoopbackHttpServer service;
  std::mutex lock;
  std::condition_variable released;
  bool holdMe = false;  // the account's Cloud record is not answered yet
  bool holdParts = false;  // a part sent waits at the service
  bool holdDownloads = false;  // a part asked for waits at the service
  int partsAsked = 0;
  test::CloudStandIn cloud;
  // The account's vault service, where the codes set up on the notch go and the recovery
  // key the first Cloud key is sealed to comes from.
  testing::SyncStandIn sync;
  test::LoopbackHttpServer syncService;

  void SetUp() override {
    SettledPanelLaunch::SetUp();
    if (IsSkipped()) return;
    folder = "screenshots/cloud-newcomer";
    home.setDefaults({{Settings::openOnHoverKey, false}});
    environment["HALVO_CLOUD_ORIGIN"] = service.origin();
    // The service reads the wall clock the program reads: a browser's ask ends on it.
    cloud.setClock([] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    });
    test::serveOnLoopback(syncService, sync);
    environment["HALVO_SYNC_ORIGIN"] = syncService.origin();
    service.handleWith([this](const test::LoopbackHttpServer::Request& r) {
      std::unique_lock guard(lock);
      if (r.method == "GET" && r.path.starts_with("/v1/cloud/me")) released.wait_for(guard, 30s, [&] { return !holdMe; });
      if (r.method == "PUT" && r.path.find("/parts/") != std::string::npos) released.wait_for(guard, 60s, [&] { return !holdParts; });
      if (r.method == "GET" && r.path.find("/parts/") != std::string::npos) {
        ++partsAsked;
        released.wait_for(guard, 60s, [&] { return !holdDownloads; });
      }
      // The stand-in reads headers as the client spells them ("X-Sha256").
      std::map<std::string, std::string> spelled;
      for (const auto& [name, value] : r.headers) {
        std::string word = name;
        for (std::size_t i = 0; i < word.size(); ++i)
          if (i == 0 || word[i - 1] == '-') word[i] = char(std::toupper(static_cast<unsigned char>(word[i])));
        spelled[word] = value;
      }
      const SyncTransportResult answer = cloud.take({r.method, r.path, spelled, r.body});
      test::LoopbackHttpServer::Reply out;
      out.status = int(answer.status);
      out.body = answer.body;
      for (const auto& [name, value] : answer.headers) out.headers.emplace_back(name, value);
      if (answer.headers.empty()) out.headers.emplace_back("Content-Type", "application/json");
      return out;
    });
  }
  void TearDown() override {
    release();
    SettledPanelLaunch::TearDown();
  }
  void release() {
    {
      std::lock_guard guard(lock);
      holdMe = false;
      holdParts = false;
      holdDownloads = false;
    }
    released.notify_all();
  }
  int seenCount(const std::string& method, const std::string& part) {
    std::lock_guard guard(lock);
    return int(cloud.count(method, part));
  }
  std::size_t kept() {
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (const auto& [id, item] : cloud.items()) n += item.state == "kept";
    return n;
  }

  int mid() const { return desk->width() / 2; }
  // The pager's grid: 14 in from the column's edge, 44 down; seats 118 on a pitch of 128.
  int grid() const { return mid() - 265 + 14; }
  static constexpr int kGridTop = 44;
  // The gallery's strip, 502 wide from the grid's left edge, under Home's two rows.
  static constexpr int kStripWidth = 502, kTileHalf = 47;
  static int tilesY(int rows) { return kGridTop + 128 * rows - 10 + 63 + 47; }
  // Open on Home: a click on the island.
  ::testing::AssertionResult openOnHome(LaunchedHalvo& halvo) {
    IslandProbe island{*desk};
    if (!openIslandWithClick(island)) return ::testing::AssertionFailure() << "no open notch\n" << ended(halvo);
    if (!settledAwayFrom(std::nullopt)) return ::testing::AssertionFailure() << "Home never held still\n" << ended(halvo);
    return ::testing::AssertionSuccess();
  }
  // A rectangle of the screen, [x0, x1] × [y0, y1].
  struct Area {
    int x0, x1, y0, y1;
  };
  // A click that changes a rectangle, which then comes to rest.
  bool clickChanges(int x, int y, const Area& a) {
    const std::size_t before = printOf(a.x0, a.x1, a.y0, a.y1);
    desk->clickAt(x, y);
    return changedAndAtRest(a.x0, a.x1, a.y0, a.y1, before);
  }
  // Editing, Home's widgets sway: what is watched is the page menu, the header (where Done
  // comes), the gallery's title line and its tiles' names (the Authenticator's tile counts
  // down), each held still for a span: a loaded machine moves them in slow frames.
  Area pageMenu() const { return {mid() + 265 - 12 - 260, mid() + 265 - 4, 30, 160}; }
  Area pageHeader() const { return {mid() - 265, mid() + 264, 2, 34}; }
  Area galleryTitle(int rows) const { return {mid() - 265, mid() + 35, tilesY(rows) - 80, tilesY(rows) - 56}; }
  Area galleryNames(int rows) const { return {mid() - 265, mid() + 264, tilesY(rows) + 48, tilesY(rows) + 64}; }
  bool heldStill(const Area& a) const {
    return DesktopDriver::waitFor([&] {
      const std::size_t print = printOf(a.x0, a.x1, a.y0, a.y1);
      return DesktopDriver::holdsFor([&] { return printOf(a.x0, a.x1, a.y0, a.y1) == print; }, 300ms);
    }, kChange);
  }
  // Edit Home from the page menu, the gallery from the header's +, the strip scrolled to
  // its end, where the Cloud tile is the last; Done. Each press once the last one's change
  // came to rest.
  ::testing::AssertionResult addCloudToHome() {
    const int left = mid() - 265;
    if (!clickChanges(left + 530 - 14 - 15, 18, pageMenu())) return ::testing::AssertionFailure() << "More opened no menu";
    if (!clickChanges(left + 530 - 12 - 120, 36 + 5 + 14, pageHeader()))
      return ::testing::AssertionFailure() << "Edit Home changed no header";
    if (!clickChanges(grid() + 15, 18, galleryTitle(2))) return ::testing::AssertionFailure() << "the header's + opened no gallery";
    const Area names = galleryNames(2);
    if (!heldStill(names)) return ::testing::AssertionFailure() << "the gallery never came to rest";
    const std::size_t atItsStart = printOf(names.x0, names.x1, names.y0, names.y1);
    desk->moveTo(grid() + 250, tilesY(2));
    for (int i = 0; i < 160; ++i) {
      XTestFakeButtonEvent(desk->display(), 7, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), 7, False, CurrentTime);
      XSync(desk->display(), False);
      if (i % 20 == 0) pause(20ms);
    }
    if (!changedAndAtRest(names.x0, names.x1, names.y0, names.y1, atItsStart) || !heldStill(names))
      return ::testing::AssertionFailure() << "the gallery did not scroll to its end";
    // The Cloud plate opens a third row of seats: the gallery moves down under it.
    const Area moved = galleryTitle(3);
    const std::size_t beforeMove = printOf(moved.x0, moved.x1, moved.y0, moved.y1);
    desk->clickAt(grid() + kStripWidth - kTileHalf, tilesY(2));
    if (!DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"cloud")") != std::string::npos; }, kChange))
      return ::testing::AssertionFailure() << "the Cloud tile was not added\n" << savedHome();
    if (!changedAndAtRest(moved.x0, moved.x1, moved.y0, moved.y1, beforeMove) || !heldStill(pageHeader()))
      return ::testing::AssertionFailure() << "the gallery did not move down under the Cloud plate";
    if (!clickChanges(left + 530 - 14 - 30, 18, pageHeader())) return ::testing::AssertionFailure() << "Done left Home in editing";
    if (!settled(grid(), grid() + 118, kGridTop + 256, kGridTop + 374)) return ::testing::AssertionFailure() << "the Cloud plate never came to rest";
    return ::testing::AssertionSuccess();
  }
  // The bay's Keep in Cloud tile, the last of three in the 540-point bay, and a point in it
  // above its words; the failure peek's body left of its buttons, its fix button and their
  // row, from the notch's middle.
  static constexpr int kKeepTileX = 174, kKeepTileTop = 52;
  static constexpr int kFailPeekBodyX = -200, kFixX = 150, kFailButtonsY = 113;
  // The keep's peek from the notch's middle: Stop at its last row's end while keeping; once
  // kept, the last row's Remove from this Mac.
  static constexpr int kStopX = 181, kKeptButtonsY = 137, kKeptRemoveX = 121;
  // The ask's two answers on its peek: They match, They don't match, and the gap between.
  static constexpr int kMatchX = 146, kNoMatchX = 1, kAnswersGapX = 84;
  // The codes page's foot under one code, where "Turn on sync" is.
  static constexpr int kFootY = 200;
  // The kept peek's Open in Cloud beside Remove from this Mac; the Cloud screen's first-open
  // card's Got it; with one row, the footer's Download everything; the export sheet's
  // Change… and Start; the export peek's Show in Finder at its last row's end; the running
  // sheet's Hide.
  static constexpr int kKeptOpenX = -32, kGotItX = 196, kGotItY = 121, kFooterEverythingX = 149, kFooterY = 312;
  static constexpr int kSheetChooseX = 166, kSheetChooseY = 175, kSheetStartX = 191, kSheetStartY = 357;
  static constexpr int kShowInFinderX = 150, kSheetHideX = 193, kSheetRunningButtonsY = 340;
  // The Cloud plate, the first seat of Home's third row: the screen comes, then holds still
  // (asking, it may turn a spinner: then it is taken as it is).
  ::testing::AssertionResult openCloudPlate() {
    const auto onHome = panelPrint();
    desk->clickAt(grid() + 59, kGridTop + 256 + 59);
    if (!DesktopDriver::waitFor([&] { return panelPrint() != onHome; }, kChange))
      return ::testing::AssertionFailure() << "the Cloud plate opened no screen";
    (void)settledAwayFrom(onHome);
    return ::testing::AssertionSuccess();
  }
  // The peek or bay under the closed notch, as far down as a peek reaches.
  bool peekAtRest() const { return settled(mid() - 300, mid() + 300, 0, 200); }
  // A file (given by its URL's path) let go on the closed notch's Keep in Cloud tile, which
  // ends in the failure's wings beside the notch once the bay has folded; the bay's picture
  // is saved as `bayShot`.
  ::testing::AssertionResult keepFailsOnTheBay(const std::string& urlPath, const std::string& bayShot) {
    if (!DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch))
      return ::testing::AssertionFailure() << "no island was drawn";
    if (!DesktopDriver::waitFor([&] { return seenCount("GET", "/v1/cloud/me") >= 1; }, kChange))
      return ::testing::AssertionFailure() << "the account's Cloud was never asked for";
    const auto [restL, restR] = edges(4);
    const Window notch = notchWindow();
    if (notch == 0u) return ::testing::AssertionFailure() << "no notch window";
    const int keepX = mid() + kKeepTileX;
    {
      test::XdndSource source(server->display, notch, {mid(), 10}, {keepX, 76},
                              "file://" + urlPath + "\r\n");
      if (!DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kKeepTileTop); }, kChange))
        return ::testing::AssertionFailure() << "no Keep tile in the bay";
      if (!peekAtRest()) return ::testing::AssertionFailure() << "the bay's tiles never came to rest";
      shot(bayShot);
      source.dropNow();
      if (!DesktopDriver::waitFor([&] { return source.finished(); }, kChange))
        return ::testing::AssertionFailure() << "the drop never finished";
      if (!source.accepted()) return ::testing::AssertionFailure() << "the drop was refused";
    }
    if (!DesktopDriver::waitFor([&] {
          auto [l, r] = edges(4);
          return !desk->darkAt(keepX, kKeepTileTop) && r - l > restR - restL + 40;
        }, kChange))
      return ::testing::AssertionFailure() << "no failure beside the notch";
    return ::testing::AssertionSuccess();
  }
  // The failure's peek: its body on the buttons' row, left of them, and the fix's white
  // button (its ground around the title's dark letters).
  bool failurePeekShown() const {
    const auto white = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; };
    return desk->darkAt(mid() + kFailPeekBodyX, kFailButtonsY) &&
           countIn(mid() + kFixX - 40, mid() + kFixX + 40, kFailButtonsY - 3, kFailButtonsY + 3, white) > 150;
  }
};

// The keep's failure banner's button on the Cloud screen, under the first-open card.
constexpr int kBannerFixX = 762, kBannerFixY = 221;

TEST_F(CloudNewcomer, TheCloudScreenSignedOutThenAskingThenEmptyThenADropGoesToTheKeep) {
  // Signed out: the screen says to sign in first.
  {
    auto halvo = launch();
    ASSERT_TRUE(openOnHome(*halvo));
    ASSERT_TRUE(addCloudToHome()) << ended(*halvo);
    ASSERT_TRUE(openCloudPlate()) << ended(*halvo);
    shot("1-signed-out");
    const std::string log = ended(*halvo);
    ASSERT_NE(log.find("Halvo Cloud: the Cloud screen has no account on this Mac (signed out)"), std::string::npos) << log;
    EXPECT_EQ(seenCount("GET", "/v1/cloud/items"), 0) << "signed out, nothing is listed";
  }
  // Signed in by the link the browser hands back; the codes set up on the notch. Home's
  // Cloud widget may list the new account on the way: the counts below are from here on.
  ASSERT_TRUE(signedInAndSetUp());
  const int listedBefore = seenCount("GET", "/v1/cloud/items");
  const auto listed = [&] { return seenCount("GET", "/v1/cloud/items") - listedBefore; };
  // The account's record held back: the screen asks, and lists nothing yet.
  {
    std::lock_guard guard(lock);
    holdMe = true;
  }
  auto halvo = launch();
  ASSERT_TRUE(openOnHome(*halvo));
  ASSERT_TRUE(openCloudPlate()) << ended(*halvo);
  shot("2-asking");
  EXPECT_EQ(listed(), 0) << "a list asked for before the account's record";
  const auto asking = panelPrint();
  release();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return listed() == 1; }, kChange))
      << "the record's arrival asked for no list\n" << ended(*halvo);
  EXPECT_TRUE(settledAwayFrom(asking)) << "the empty list never showed and held still";
  shot("3-empty");
  const auto empty = panelPrint();
  EXPECT_EQ(listed(), 1) << "one listing, not more";

  // Résumé.pdf dropped on the page from another program goes to the keep.
  const auto file = std::filesystem::path(home.path) / "Résumé.pdf";
  { std::ofstream(file) << "%PDF-1.4 a page about work\n"; }
  const Window notch = notchWindow();
  ASSERT_NE(notch, 0u);
  {
    test::XdndSource source(server->display, notch, {mid(), 150}, {mid(), 220},
                            "file://" + std::filesystem::path(home.path).string() + "/R%C3%A9sum%C3%A9.pdf\r\n");
    // The page answered the drag's position before the file is let go.
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the page never answered the drag";
    (void)settledAwayFrom(std::nullopt);
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished\n" << ended(*halvo);
  }
  // The keep asks for the Cloud key first. A fresh account has none, and the first one is
  // sealed to the recovery key, which comes with sync: with the codes set up on this Mac
  // only and sync off, the keep waits and names sync, and nothing is reserved on the service.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return seenCount("GET", "/v1/cloud/me") >= 2; }, kChange))
      << "the drop started no keep\n" << ended(*halvo);
  // The keep's answer shows on the open Cloud screen, above the empty list, with its fix.
  const bool answered = settledAwayFrom(empty);
  shot("4-dropped");
  EXPECT_TRUE(answered) << "the keep's failure shows nowhere on the Cloud screen";
  // Its button opens Settings at sync's switch, and the open notch stays over the window,
  // as a panel above every window does.
  desk->clickAt(kBannerFixX, kBannerFixY);
  const bool settings = DesktopDriver::waitFor([&] { return settingsWindow() != 0; }, kChange);
  EXPECT_TRUE(settings) << "the banner's button opened no settings window";
  const bool above = settings && DesktopDriver::waitFor([&] { return desk->windowAt(640, 400) == notchWindow(); }, kChange);
  (void)settledAwayFrom(std::nullopt);
  shot("4b-settings-under-the-notch");
  EXPECT_TRUE(above) << "the settings window covers the open notch";
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Cloud: keep waits for the Cloud key (Authenticator sync is not on for this Mac)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Halvo Cloud: turnOnSync pressed on the keep's failure"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo settings: opening from a link in the notch at codes"), std::string::npos) << log;
  EXPECT_EQ(kept(), 0u);
  EXPECT_EQ(seenCount("POST", "/v1/cloud/items"), 0) << "room reserved for a keep that has no key";
  EXPECT_EQ(listed(), 1) << "a keep that never reached kept listed again";
  EXPECT_EQ(log.find("Résumé"), std::string::npos) << "a log line names the item\n" << log;
}

// A file let go on the closed notch's Keep in Cloud tile, from a fresh home signed in and
// set up by the program's own doors: sync is off, so there is no recovery key to seal the
// first Cloud key to; the keep waits, its failure's peek says that sync is what is missing,
// and "Open Passwords and codes…" opens Settings there, at the switch that turns sync on.
TEST_F(CloudNewcomer, AKeepWaitingForTheFirstKeyShowsItsPeekAndItsButtonOpensSettingsWhereSyncTurnsOn) {
  ASSERT_TRUE(signedInAndSetUp());
  const auto file = std::filesystem::path(home.path) / "report to keep.txt";
  { std::ofstream(file) << "keep me"; }
  auto halvo = launch();
  ASSERT_TRUE(keepFailsOnTheBay(std::string(file.parent_path()) + "/report%20to%20keep.txt", "5-bay")) << ended(*halvo);
  // Resting on the notch opens the failure's peek; the pointer keeps moving meanwhile.
  int step = 0;
  const bool peeked = DesktopDriver::waitFor([&] {
    desk->moveTo(mid() + (step++ % 2 ? 3 : -3), 12);
    return failurePeekShown();
  }, kChange);
  (void)peekAtRest();  // the blocks' entrance
  shot("6-failure-peek");
  ASSERT_TRUE(peeked) << "no peek under the failure\n" << ended(*halvo);
  desk->clickAt(mid() + kFixX, kFailButtonsY);
  const bool settings = DesktopDriver::waitFor([&] { return settingsWindow() != 0; }, kChange);
  if (settings) {
    const auto f = frameOf(settingsWindow());
    (void)settled(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1);
  }
  shot("7-sync-settings");
  const std::string log = ended(*halvo);
  EXPECT_TRUE(settings) << "Settings did not open\n" << log;
  EXPECT_NE(log.find("Halvo Cloud: keep waits for the Cloud key (Authenticator sync is not on for this Mac)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Halvo Cloud: turnOnSync pressed on the keep's failure"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo settings: opening from a link in the notch at codes"), std::string::npos) << log;
  EXPECT_EQ(log.find("did nothing ("), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(seenCount("POST", "/v1/cloud/items"), 0) << "room reserved for a keep that has no key";
}

// With the notch opening on hover, at the shortest hover delay, a pointer that comes to rest
// on a keep's failure and stays still: the failure's peek stays under it, Home does not open
// over it, and its "Open Passwords and codes…" does what it says once pressed. The moment the hover
// would open the panel (0.09 s after the pointer came, or after the peek on a screen without
// a notch) has passed long before the peek's entrance comes to rest.
TEST_F(CloudNewcomer, WithOpenOnHoverTheFailuresPeekStaysUnderAStillPointerUntilItsButtonIsPressed) {
  ASSERT_TRUE(signedInAndSetUp());
  home.setDefaults({{Settings::openOnHoverKey, true}, {Settings::openHoverDelay.key, 0.09}});
  const auto file = std::filesystem::path(home.path) / "notes to keep.txt";
  { std::ofstream(file) << "keep me too"; }
  auto halvo = launch();
  desk->moveTo(mid(), 600);
  ASSERT_TRUE(keepFailsOnTheBay(std::string(file.parent_path()) + "/notes%20to%20keep.txt", "8-bay-hover-opens"))
      << ended(*halvo);
  // The open panel reaches far below the peek.
  const auto panelOpen = [&] { return desk->darkAt(mid(), 250); };
  ASSERT_FALSE(panelOpen()) << "the notch opened before the pointer came\n" << ended(*halvo);
  // One move onto the notch; the pointer stays where it came to rest.
  desk->moveTo(mid(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return failurePeekShown(); }, kChange))
      << "no failure's peek under the resting pointer\n" << ended(*halvo);
  ASSERT_TRUE(peekAtRest()) << "the failure's peek never came to rest\n" << ended(*halvo);
  shot("9-failure-peek-hover-opens");
  ASSERT_TRUE(failurePeekShown()) << "the failure's button went under the resting pointer\n" << ended(*halvo);
  ASSERT_FALSE(panelOpen()) << "the hover opened the panel over the failure\n" << ended(*halvo);
  desk->clickAt(mid() + kFixX, kFailButtonsY);
  const bool settings = DesktopDriver::waitFor([&] { return settingsWindow() != 0; }, kChange);
  const std::string log = ended(*halvo);
  EXPECT_TRUE(settings) << "Settings did not open\n" << log;
  EXPECT_NE(log.find("Halvo Cloud: turnOnSync pressed on the keep's failure"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo settings: opening from a link in the notch at codes"), std::string::npos) << log;
  EXPECT_EQ(log.find("did nothing ("), std::string::npos) << log;
}

// From a fresh home to a first kept item and a browser let in: signed in by the browser's
// link, the codes set up on the notch, then sync turned on from the codes page's foot (its
// recovery key saved through the portal's save panel), which brings the recovery key the
// first Cloud key is sealed to. A folder of three files let go on Keep in Cloud shows its
// peek while its parts wait at the service, then "Kept in Cloud"; its Open in Cloud shows
// the Cloud screen, whose Download everything brings it down into a folder the chooser
// gave, and the done export's peek has Show in Finder reach the file manager. At the next
// launch a browser tab asking to open Cloud is let in with "They match" once the owner
// check (PAM) has answered.
TEST_F(CloudNewcomer, WithSyncTurnedOnAFolderIsKeptDownloadedAgainAndABrowserIsLetIn) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  ASSERT_TRUE(signedInAndSetUp());
  const auto keyFile = std::filesystem::path(home.path) / "Halvo Authenticator recovery key.txt";
  FileChooserStandIn chooser(bus.address(), keyFile);
  test::FileManagerStandIn files(bus.address());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named() && files.owned(); }, kChange)) << "the stand-ins got no names";
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  // The account's owner check: a stand-in confirm service that takes any signature and
  // hands out a token the Cloud service's account side issued, which it checks.
  account.answer("POST", "/account/confirm/device/key", 200, "{}");
  account.answer("POST", "/account/confirm/device", 200,
                 Json{{"token", cloud.confirmToken("browser_approve")}, {"until", 4'102'444'800'000}}.dump());

  auto halvo = launch();
  ASSERT_TRUE(openCodes(*halvo));
  ASSERT_TRUE(showHiddenCodes()) << ended(*halvo);
  // Sync is offered once there is a code to sync: one added by a link another program copied.
  ASSERT_TRUE(pressPrimary("Scan a QR code")) << ended(*halvo);
  ASSERT_TRUE(pasteSetupLink("otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example"))
      << ended(*halvo);
  desk->moveTo(640, 120);
  ASSERT_TRUE(settledAwayFrom(std::nullopt)) << ended(*halvo);
  shot("10-a-code");
  // The foot's "Turn on sync", drawn under the one row.
  const auto light = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 110 && (rgb >> 8 & 0xFF) > 110 && (rgb & 0xFF) > 110; };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(505, 580, kFootY - 6, kFootY + 6, light) > 20; }, kChange))
      << "no \"Turn on sync\" under the code\n" << ended(*halvo);
  ASSERT_TRUE(press("the foot's Turn on sync", 542, kFootY)) << ended(*halvo);
  shot("11-sync-intro");
  ASSERT_TRUE(pressPrimary("Turn on sync")) << ended(*halvo);
  const auto bright = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; };
  const auto keyShown = [&] { return countIn(380, 900, 185, 207, bright) > 300; };
  ASSERT_TRUE(DesktopDriver::waitFor(keyShown, kChange)) << "no recovery key was shown\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  desk->clickAt(500, 238);  // Save as file
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(keyFile); }, kChange))
      << "no file was saved\n" << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyShown() && desk->windowAt(640, 200) == notchWindow(); }, kChange))
      << "the key pane did not come back\n" << ended(*halvo);
  ASSERT_TRUE(press("I saved my recovery key", 391, kSyncKeyConfirmY)) << ended(*halvo);
  ASSERT_TRUE(pressPrimary("Done")) << ended(*halvo);
  const auto green = [&](int x0, int x1, int y0, int y1) {
    return countIn(x0, x1, y0, y1, [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return g > 150 && r < 120 && b < 140;
    });
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return green(376, 412, 80, 114) > 400; }, kChange))
      << "no \"Sync is on\"\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("12-sync-is-on");
  ASSERT_TRUE(pressPrimary("Done")) << ended(*halvo);
  // Back by the band's button: the codes' search, focused again, keeps the keys through Escape.
  ASSERT_TRUE(clickBandBack()) << ended(*halvo);
  desk->moveTo(mid(), 600);
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the notch stayed open\n" << ended(*halvo);

  // A folder of three files let go on the bay's Keep in Cloud; its parts wait at the service.
  const auto trip = std::filesystem::path(home.path) / "Trip notes";
  std::filesystem::create_directories(trip);
  for (const char* name : {"day one.txt", "day two.txt", "day three.txt"}) std::ofstream(trip / name) << name;
  {
    std::lock_guard guard(lock);
    holdParts = true;
  }
  const Window notch = notchWindow();
  ASSERT_NE(notch, 0u);
  const int keepX = mid() + kKeepTileX;
  {
    test::XdndSource source(server->display, notch, {mid(), 10}, {keepX, 76}, "file://" + trip.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kKeepTileTop); }, kChange))
        << "no Keep tile in the bay\n" << ended(*halvo);
    ASSERT_TRUE(peekAtRest()) << "the bay's tiles never came to rest";
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished\n" << ended(*halvo);
    EXPECT_TRUE(source.accepted());
  }
  // While the parts wait: the keep's peek with its stages and Stop, grey on the peek's black.
  const auto grey = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r > 22 && r < 70 && std::abs(r - g) < 6 && std::abs(r - b) < 8;
  };
  const int stopY = test::settledPeekRow(*desk, std::chrono::seconds(40), [&](int y) {
    return desk->darkAt(mid() + kStopX - 31, y) && desk->darkAt(mid() + kStopX + 33, y) &&
           countIn(mid() + kStopX - 20, mid() + kStopX + 20, y - 3, y + 3, grey) > 150;
  });
  // The blocks' entrance, leaving out the stages' icons: the running stage's spinner turns
  // until the parts are let through.
  (void)settled(mid() - 300, mid() + 300, 0, 200, {mid() - 212, mid() - 176, 80, 230});
  shot("13-keep-peek-uploading");
  const bool reserved = seenCount("POST", "/v1/cloud/items") > 0;
  release();
  ASSERT_GT(stopY, 0) << "no keep peek with Stop while the parts waited\n" << ended(*halvo);
  // Then "Kept in Cloud", its last row ending in the white Remove from this Mac.
  const auto whiteButtonAt = [&](int x, int y) {
    return countIn(x - 30, x + 30, y - 4, y + 4, [](unsigned rgb) {
      return ((rgb >> 16) & 0xFF) > 230 && ((rgb >> 8) & 0xFF) > 230 && (rgb & 0xFF) > 230;
    }) > 200;
  };
  int step = 0;
  const bool keptPeek = DesktopDriver::waitFor([&] {
    desk->moveTo(mid() + (step++ % 2 ? 3 : -3), 12);
    return kept() == 1 && whiteButtonAt(mid() + kKeptRemoveX, kKeptButtonsY);
  }, std::chrono::seconds(40));
  (void)peekAtRest();
  shot("14-keep-peek-kept");
  ASSERT_TRUE(keptPeek) << "no kept peek (kept " << kept() << ")\n" << ended(*halvo);

  // Open in Cloud shows the Cloud screen; its first-open card is answered with Got it.
  desk->clickAt(mid() + kKeptOpenX, kKeptButtonsY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid(), 300); }, kChange))
      << "Open in Cloud showed no Cloud screen\n" << ended(*halvo);
  desk->moveTo(mid(), 240);
  ASSERT_TRUE(settledAwayFrom(std::nullopt)) << ended(*halvo);
  ASSERT_TRUE(press("Got it", mid() + kGotItX, kGotItY)) << ended(*halvo);
  shot("15-cloud-screen");
  // Download everything: the sheet, its folder from the chooser, Start.
  const auto exports = std::filesystem::path(home.path) / "Exports";
  std::filesystem::create_directories(exports);
  chooser.answerWith(exports);
  const int askedBefore = chooser.asked();
  ASSERT_TRUE(press("Download everything", mid() + kFooterEverythingX, kFooterY)) << ended(*halvo);
  desk->clickAt(mid() + kSheetChooseX, kSheetChooseY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() > askedBefore; }, kChange))
      << "the sheet's folder button asked no chooser\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt)) << ended(*halvo);
  shot("16-export-sheet");
  // The export's parts wait at the service until the pointer rests on the closed notch: the
  // done export's hold runs while the panel is open and waits only while the pointer is on
  // the closed notch, and a slow program takes longer than that hold to close the panel.
  {
    std::lock_guard guard(lock);
    holdDownloads = true;
  }
  desk->clickAt(mid() + kSheetStartX, kSheetStartY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    std::lock_guard guard(lock);
    return partsAsked > 0;
  }, kChange))
      << "Start asked the service for no part\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt)) << ended(*halvo);
  shot("16b-export-running");
  // The running sheet's Hide (it keeps going); then Escape goes back to Home, and again
  // closes the notch.
  ASSERT_TRUE(press("the export sheet's Hide", mid() + kSheetHideX, kSheetRunningButtonsY)) << ended(*halvo);
  desk->moveTo(mid(), 12);
  // The panel's body beside the sheet too: the sheet's own ground is lighter than dark.
  const auto panelShown = [&] { return desk->darkAt(mid(), 250) || desk->darkAt(mid() - 280, 250); };
  for (int escape = 0; escape < 3 && panelShown(); ++escape) {
    ASSERT_TRUE(settledAwayFrom(std::nullopt)) << ended(*halvo);
    const auto before = panelPrint();
    desk->chord({XK_Escape});
    DesktopDriver::waitFor([&] { return !panelShown() || panelPrint() != before; }, kChange);
  }
  ASSERT_FALSE(panelShown()) << "Escape left the notch open\n" << ended(*halvo);
  release();
  std::filesystem::path landed;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(exports, ec))
      if (std::filesystem::exists(entry.path() / "Trip notes" / "day two.txt")) landed = entry.path();
    return !landed.empty();
  }, std::chrono::seconds(40))) << "nothing came down into the folder\n" << ended(*halvo);
  // Back on the closed notch with the pointer kept on it (the done export's hold waits
  // meanwhile): its peek's Show in Finder, white, reaches the file manager.
  // Off the closed notch for a moment and back on it, which enters it anew.
  desk->moveTo(mid(), 120);
  constexpr auto kOffTheNotch = 100ms;  // the gesture's moment away
  pause(kOffTheNotch);
  const int showY = test::settledPeekRow(*desk, std::chrono::seconds(20), [&](int y) {
    return desk->darkAt(mid() + kShowInFinderX - 64, y) && desk->darkAt(mid() + kShowInFinderX + 62, y) &&
           countIn(mid() + kShowInFinderX - 40, mid() + kShowInFinderX + 40, y - 3, y + 3, [](unsigned rgb) {
             return ((rgb >> 16) & 0xFF) > 230 && ((rgb >> 8) & 0xFF) > 230 && (rgb & 0xFF) > 230;
           }) > 300;
  });
  (void)peekAtRest();
  shot("17-export-peek-done");
  ASSERT_GT(showY, 0) << "no Show in Finder on the export's peek\n" << ended(*halvo);
  for (int press = 0; press < 3 && files.shown().empty(); ++press) {
    desk->clickAt(mid() + kShowInFinderX, showY);
    DesktopDriver::waitFor([&] { return !files.shown().empty(); }, std::chrono::seconds(4));
  }
  desk->moveTo(mid(), 600);
  ASSERT_FALSE(files.shown().empty()) << "Show in Finder reached no file manager\n" << ended(*halvo);
  EXPECT_EQ(files.shown().front().rfind("file://" + exports.string() + "/", 0), 0u) << files.shown().front();

  const std::string keptLog = ended(*halvo);

  // A browser tab asks to open Cloud. At the next launch the program lists it and claims
  // it with its own nonce; the tab then reveals its nonce, and the ask shows on the notch.
  const platform::P256PrivateKey tab = platform::P256PrivateKey::generate();
  const platform::Bytes tabPub(tab.publicKey().x963().begin(), tab.publicKey().x963().end());
  const platform::Bytes tabNonce = randomData(32);
  std::string requestId;
  {
    std::lock_guard guard(lock);
    auto [status, asked] = cloud.asBrowser("POST", "/v1/cloud/web/requests",
                                           {{"tabPub", base64URLEncode(tabPub)},
                                            {"tabCommit", base64URLEncode(CloudWebCrypto::commitment(tabPub, tabNonce))},
                                            {"whereLine", "Firefox, Leeds, UK"}});
    ASSERT_EQ(status, 200) << asked.dump();
    requestId = asked["requestId"].get<std::string>();
  }
  const auto tabReads = [&] {
    std::lock_guard guard(lock);
    return cloud.asBrowser("GET", "/v1/cloud/web/requests/" + requestId).second;
  };
  halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tabReads()["state"] == "claimed"; }, kLaunch))
      << "the browser's ask was never claimed\n" << ended(*halvo);
  {
    std::lock_guard guard(lock);
    ASSERT_EQ(cloud.asBrowser("POST", "/v1/cloud/web/requests/" + requestId + "/reveal", {{"tabNonce", base64URLEncode(tabNonce)}}).first,
              200);
  }
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 400; }, kLaunch))
      << "the ask never showed on the notch\n" << ended(*halvo);
  // Resting on the notch until the ask's peek shows the white "They match" between the
  // peek's black and the other answer.
  const auto white = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 230 && ((rgb >> 8) & 0xFF) > 230 && (rgb & 0xFF) > 230; };
  const int answersY = test::settledPeekRow(*desk, std::chrono::seconds(40), [&](int y) {
    return desk->darkAt(mid() + kAnswersGapX, y) && desk->darkAt(mid() + kMatchX + 64, y) && desk->darkAt(mid() + kNoMatchX, y) &&
           countIn(mid() + kMatchX - 50, mid() + kMatchX + 50, y - 3, y + 3, white) > 400;
  });
  (void)peekAtRest();
  shot("18-approval-peek");
  ASSERT_GT(answersY, 0) << "no answers on the ask's peek\n" << ended(*halvo);
  const auto answered = [&] { return tabReads()["state"] != "revealed"; };
  // Pressed again while its answers still stand (a press during the entrance may not land).
  for (int press = 0; press < 3 && !answered(); ++press) {
    if (press == 0 || countIn(mid() + kMatchX - 50, mid() + kMatchX + 50, answersY - 3, answersY + 3, white) > 400)
      desk->clickAt(mid() + kMatchX, answersY);
    DesktopDriver::waitFor(answered, std::chrono::seconds(8));
  }
  shot("19-approval-sent");
  desk->moveTo(mid(), 600);
  const std::string log = ended(*halvo);
  ASSERT_TRUE(answered()) << "the tab was never answered\n" << log;
  const Json reply = tabReads();
  EXPECT_EQ(reply["state"], "approved") << reply.dump();
  const std::string sealed = reply.value("sealed", std::string());
  EXPECT_EQ(base64URLDecode(sealed).value_or(platform::Bytes()).size(), kCloudWebSealedBytes) << sealed;
  EXPECT_TRUE(reserved) << "the keep reserved no room before its parts";
  EXPECT_NE(keptLog.find("Halvo Codes: sync turned on (vault "), std::string::npos) << keptLog;
  EXPECT_NE(keptLog.find("Halvo Cloud: Cloud key stored (epoch 1, sealed to the recovery key)"), std::string::npos) << keptLog;
  EXPECT_EQ(keptLog.find("Halvo Cloud: keep waits for the Cloud key"), std::string::npos) << keptLog;
  EXPECT_EQ(keptLog.find("did nothing ("), std::string::npos) << keptLog;
  EXPECT_EQ(keptLog.find("Trip notes"), std::string::npos) << "a log line names the item\n" << keptLog;
  EXPECT_NE(log.find("Halvo Cloud web: browser approved on this Mac (ask "), std::string::npos) << log;
  EXPECT_EQ(log.find("did nothing ("), std::string::npos) << log;
  EXPECT_EQ(kept(), 1u);
  EXPECT_TRUE(std::filesystem::exists(trip / "day two.txt"));
}

}  // namespace
}  // namespace halvo
