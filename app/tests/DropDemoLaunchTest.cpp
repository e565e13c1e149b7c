// The demo Drop in the launched program: a file dragged in from another program, held on
// the drop bay's Send tile, opens the row of faces; let go on a face it starts a demo send
// that shows as the wings beside the notch. A file arriving from a friend (sent through
// the stand-in Drop service before the launch) opens the notch into its peek once, and
// waits beside the notch when the peek folds; dragged out of the peek onto another
// program's window, it is saved where it was let go.
#include <gtest/gtest.h>
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/DBus.hpp"
#include <thread>
#include <mutex>
#include <future>

#include <filesystem>
#include <fstream>

#include "app/tests/DirectSaveWindow.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "desktop/Keychain.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "drop/watch/DropThumbnails.hpp"
#include "pager/SpacesMigration.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

class DropDemoLaunch : public test::LaunchSuite {
 protected:
  // The arrival peek's slot (the picture, else the icon), from the screen's middle.
  static constexpr int kSlotFromMid = 140, kSlotY = 85;
  // Light ink on the right wing: the activity's line (white, grey or green).
  bool inkOnTheRight() const {
    const auto [l, r] = edges();
    return r - l > 200 && countIn(r - 110, r - 16, 6, 24, [](unsigned rgb) { return ((rgb >> 8) & 0xFF) > 120; }) > 15;
  }
  // Light ink in a box: text or a face drawn there.
  int lightIn(int x0, int x1, int y0, int y1) const {
    return countIn(x0, x1, y0, y1, [](unsigned rgb) { return ((rgb >> 8) & 0xFF) > 120; });
  }
};

// Drop as a friend's file finds it: this Mac (Ben's) signed in and its keys registered
// before the launch, the way an earlier run leaves it, and Ada's beach.jpg, with its
// picture of sky over sand, waiting on the stand-in service to be saved by hand.
class DropArrivalLaunch : public DropDemoLaunch {
 protected:
  const std::string ada = "pidAda0000000000000000";
  const std::string ben = "pidBen0000000000000000";
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  test::DropStandIn drop;
  std::string arrivalId;
  const std::string photo = std::string(300'000, 'p');

  void SetUp() override {
    DropDemoLaunch::SetUp();
    drop.addAccount({ada, "ada", 1234, "tokAda"});
    drop.addAccount({ben, "ben", 5678, "tokBen"});
    drop.acceptRequest(drop.addRequest(ada, ben));
    for (const auto& pid : {ada, ben}) drop.setMeExtras(pid, {{"capabilities", {{"friends", true}}}});
    const fs::path support = platform::Paths(home.path).applicationSupport();
    fs::create_directories(support);
    const std::string service = Keychain::serviceFor("com.pelk27w.halvo");
    platform::FileKeychainStore keychain(support / "keychain.json");
    ASSERT_EQ(keychain.write(service, "halvoAccountSession", platform::bytesOf(std::string("tokBen"))),
              platform::KeychainStatus::success);
    std::string deviceId;
    {
      DropJournalFile journal(DropJournalFile::standardPath(support), clock);
      droptest::InProcessTransport transport{drop, loop};
      droptest::ScriptedNetwork network;
      KeychainDropSecrets secrets{keychain, service};
      platform::WorkerPool offLoop{1};
      auto env = droptest::signedInHomeEnvironment(loop, offLoop, drop.origin(), transport, "tokBen", secrets, journal,
                                                   keychain, service);
      DropEngine before(std::move(env), network, nullptr, nullptr);
      ASSERT_TRUE(droptest::finish(loop, clock, before.refresh(), 5));
      ASSERT_TRUE(before.registered());
      deviceId = before.device()->idText();
    }
    drop.setMeExtras(ben, {{"capabilities", {{"friends", true}}},
                           {"profile", {{"pid", ben}, {"name", "ben"}, {"tag", 5678}, {"receivingDeviceId", deviceId}}}});
    droptest::DropMacUnderTest adaMac(loop, drop, "tokAda");
    adaMac.tweak = [](DropEngineEnvironment& env) {
      env.thumbnail = [](const fs::path&) {
        DropImage picture{96, 72, std::vector<std::uint32_t>(96 * 72)};
        for (int y = 0; y < picture.height; ++y)
          for (int x = 0; x < picture.width; ++x)
            picture.pixels[static_cast<std::size_t>(y * picture.width + x)] =
                y < 44 ? 0xFF5AB4F0u - static_cast<std::uint32_t>(y) * 0x010100u : 0xFFE8D4A0u;
        return dropJpegDataURL(picture);
      };
    };
    adaMac.make();
    ASSERT_TRUE(droptest::finish(loop, clock, adaMac.engine->refresh(), 5));
    const fs::path file = adaMac.home.path() / "beach.jpg";
    std::ofstream(file, std::ios::binary) << photo;
    auto sent = droptest::finish(loop, clock, adaMac.engine->send({file}, DropRecipient::toFriend(ben)), 5);
    ASSERT_TRUE(sent && *sent);
    arrivalId = **sent;
    ASSERT_TRUE(loop.runUntil([&] { return drop.drop(arrivalId) && drop.drop(arrivalId)->state == "ready"; }, 20s));
  }
  LaunchedHalvo::Options launch(std::map<std::string, std::string> more = {}) {
    more["HALVO_DROP_ORIGIN"] = drop.url();
    return {server->display, home.path, std::move(more)};
  }
  static std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(DropDemoLaunch, AFileLetGoOnAFaceOfTheSendRowStartsADemoSend) {
  // A big file, sparse on disk, so the demo send is still going up when it is looked at.
  const auto file = fs::path(home.path) / "plan for ada.pdf";
  { std::ofstream(file) << "plan"; }
  fs::resize_file(file, 300'000'000);
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_DROP_FAKE", "1"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  DesktopDriver::waitFor([] { return false; }, 800ms);  // the demo's people reach the store
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  // Three tiles share the 540-pt bay, 10 apart: Shelf, Ask Zeruzi, Send.
  const int sendX = mid + 174;
  // Five faces in 64-pt cells 26 apart, centred: the first is 180 points left of the middle.
  const int faceX = mid - 180;
  test::XdndSource source(server->display, target, {mid, 10}, {faceX, 72},
                          "file://" + std::string(file.parent_path()) + "/plan%20for%20ada.pdf\r\n");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(sendX, 100); }, kChange))
      << "no drop bay\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  source.hoverAt({sendX, 76});
  DesktopDriver::waitFor([] { return false; }, 250ms);
  desk->screenshot("drop-demo-bay", 180);
  // Held on Send, the tile opens into the faces: one is drawn where the first cell sits.
  const bool opened = DesktopDriver::waitFor([&] { return lightIn(faceX - 20, faceX + 20, 50, 95) > 150; }, kChange);
  DesktopDriver::waitFor([] { return false; }, 400ms);
  desk->screenshot("drop-demo-faces", 180);
  ASSERT_TRUE(opened) << "Send never opened into the faces\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_TRUE(source.accepted());
  // The bay folds and the send's wings widen the island, the line on the right.
  const bool wings = DesktopDriver::waitFor([&] { return !desk->darkAt(mid, 100) && inkOnTheRight(); }, kChange);
  // Once the island has settled from the bay into the wings, they are equal (read above
  // the face's ring, which reaches 2 points from the top).
  const bool equal = DesktopDriver::waitFor(
      [&] {
        const auto [l, r] = edges(1);
        return std::abs(l + r - (desk->width() - 1)) <= 3;
      },
      3s);
  DesktopDriver::waitFor([] { return false; }, 300ms);
  desk->screenshot("drop-demo-sending", 120);
  const auto [l, r] = edges(1);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_TRUE(wings) << log;
  EXPECT_TRUE(equal) << "the wings are not equal: " << l << " " << r;
  EXPECT_NE(log.find("Halvo Drop: Send opened in the drop bay (4 recent friends and groups, and Copy link)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Drop: sending \u2039plan for ada.pdf\u203A (300 MB) to "), std::string::npos) << log;
  EXPECT_NE(log.find(" from the drop bay"), std::string::npos) << log;
  EXPECT_EQ(log.find("before it opened"), std::string::npos) << log;
}

TEST_F(DropDemoLaunch, AFileLetGoOnSendBeforeItOpensSlidesBack) {
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_DROP_FAKE", "1"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  DesktopDriver::waitFor([] { return false; }, 800ms);
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  // Straight from the face onto Send and let go there at once.
  // Send is the third of three tiles.
  test::XdndSource source(server->display, target, {mid, 10}, {mid + 174, 76});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid + 174, 100); }, kChange))
      << "no drop bay\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // Send opens 0.42 s after the file reaches it: the drop goes right behind the move, so a
  // loaded machine's slow answers cannot let the tile open first.
  source.dropOnArrival();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_FALSE(source.accepted());
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("Halvo drop bay: a file was let go on Send before it opened (no friend chosen; it slides back)"),
            std::string::npos) << log;
  EXPECT_EQ(log.find("Halvo Drop: sending"), std::string::npos) << log;
}

TEST_F(DropArrivalLaunch, AFileFromAFriendOpensThePeekThenWaitsBesideTheNotch) {
  LaunchedHalvo halvo(launch());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  const int mid = desk->width() / 2;
  // It opens the notch into its peek: who sent what, and Save.
  // The peek's ground beside the picture's slot (a photo's own light colours fill the slot).
  const auto tall = [&] { return desk->darkAt(mid + 180, 130) && desk->darkAt(mid - 218, 130); };
  const bool peeked = DesktopDriver::waitFor(tall, kChange);
  const auto peekedAt = std::chrono::steady_clock::now();
  DesktopDriver::waitFor([] { return false; }, 900ms);  // the rows enter
  desk->screenshot("drop-arrival-peek", 260);
  // Nobody on it: the peek folds after its 6 s, and the arrival waits beside the notch.
  const bool folded = DesktopDriver::waitFor([&] { return !tall() && inkOnTheRight(); }, kChange);
  const auto foldedAfter = std::chrono::steady_clock::now() - peekedAt;
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("drop-arrival", 120);
  const auto [l, r] = edges();
  // Waiting to be saved, it keeps the notch.
  const bool kept = DesktopDriver::holdsFor([&] { return inkOnTheRight(); }, 2s);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(peeked) << "the arrival never opened the notch\n" << log;
  EXPECT_TRUE(folded) << log;
  EXPECT_GT(foldedAfter, 4s) << log;
  EXPECT_TRUE(kept) << log;
  EXPECT_NEAR(l + r, desk->width() - 1, 3) << "the wings are not equal";
  EXPECT_NE(log.find("Halvo Drop: \u2039beach.jpg\u203A arrived from "), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Drop: the notch opened for \u2039beach.jpg from "), std::string::npos) << log;
}

// Save pressed in the arrival's peek saves it; the peek then says where it went.
TEST_F(DropArrivalLaunch, AnArrivalIsSavedFromItsPeek) {
  LaunchedHalvo halvo(launch());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  const int mid = desk->width() / 2;
  const auto tall = [&] { return desk->darkAt(mid + 180, 130) && desk->darkAt(mid - 218, 130); };
  ASSERT_TRUE(DesktopDriver::waitFor(tall, kChange)) << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 900ms);
  // Save sits right of the picture, under the name and the line.
  const int saveX = mid - 28, saveY = 110;
  ASSERT_FALSE(desk->darkAt(saveX, saveY)) << "no Save button where it should be";
  desk->clickAt(saveX, saveY);
  const bool saved = DesktopDriver::waitFor([&] { return desk->darkAt(saveX, saveY) && tall(); }, kChange);
  DesktopDriver::waitFor([] { return false; }, 700ms);
  desk->screenshot("drop-arrival-saved", 260);
  desk->moveTo(640, 600);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_TRUE(saved) << log;
  EXPECT_NE(log.find("Halvo Drop: saved \u2039beach.jpg\u203A from "), std::string::npos) << log;
  const fs::path savedFile = platform::Paths(home.path).downloads() / "Halvo Shared" / "ada" / "beach.jpg";
  EXPECT_EQ(readText(savedFile), photo) << "saved byte for byte";
}


// The Drop widget on Home opens the Drop screen: the demo's request, its friends and
// groups as faces in their hues, and your handle. A file dragged in from another program
// and let go on a friend's face there is sent to that friend.
TEST_F(DropDemoLaunch, TheDropWidgetOpensTheDropScreenAndAFileLetGoOnAFaceIsSent) {
  {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths{home.path}, loop);
    defaults->set(SpacesMigration::key("home"), SpacesMigration::encode({{WidgetKind::drop, WidgetSize::small}}));
    loop.runUntil([] { return false; }, 200ms);
  }
  const auto file = fs::path(home.path) / "notes for birch.txt";
  { std::ofstream(file) << "notes"; }
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_DROP_FAKE", "1"}}});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(openIslandWithClick(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  const int left = mid - 265;
  // The plate's label, away from its friend's face (a click there opens that friend's card).
  desk->clickAt(left + 14 + 30, 44 + 16);
  // Faces in their hues: many strongly coloured pixels in the screen's upper part.
  const auto coloured = [&](int bottom) {
    return countIn(mid - 300, mid + 300, 40, bottom, [](unsigned rgb) {
      const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      return std::max({r, g, b}) - std::min({r, g, b}) > 90;
    });
  };
  // The first time, the first-open card stands above them; its Got it puts them in place.
  const bool first = DesktopDriver::waitFor([&] { return coloured(360) > 3000; }, kChange);
  DesktopDriver::waitFor([] { return false; }, 800ms);
  desk->screenshot("drop-screen-demo-intro", 420);
  ASSERT_TRUE(first) << "no faces on the Drop screen\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_LT(coloured(260), 3000) << "no first-open card above the faces";
  desk->clickAt(mid + 213, 121);
  const bool shown = DesktopDriver::waitFor([&] { return coloured(260) > 3000; }, kChange);
  DesktopDriver::waitFor([] { return false; }, 800ms);
  desk->screenshot("drop-screen-demo", 420);
  ASSERT_TRUE(shown) << "no faces on the Drop screen\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // The first face, the demo's most recent friend, sits 33 points in from the plate's left.
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int birchX = left + 33;
  {
    test::XdndSource source(server->display, target, {birchX, 216}, {birchX, 216},
                            "file://" + std::string(file.parent_path()) + "/notes%20for%20birch.txt\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the notch never answered";
    DesktopDriver::waitFor([] { return false; }, 300ms);
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_TRUE(source.accepted());
  }
  DesktopDriver::waitFor([] { return false; }, 1500ms);  // the send is made and listed under Recent
  desk->screenshot("drop-screen-demo-sent", 420);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("Halvo: the drop screen's first-open card answered (Got it)"), std::string::npos) << log;
  const auto line = log.find("Halvo Drop: sending \u2039notes for birch.txt\u203a");
  ASSERT_NE(line, std::string::npos) << log;
  const std::string said = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(said.find("to \u2039birch"), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with("from the Drop screen")) << said;
}

// The arrival's slot dragged out of the peek onto another program's window that saves by
// direct save: the receiver is offered the file's name, names a place in its own folder,
// and the arrival is saved there (not in Halvo Shared).
TEST_F(DropArrivalLaunch, AnArrivalDraggedOutOfThePeekIsSavedWhereItIsLetGo) {
  const auto landing = fs::path(home.path) / "Dropped here";
  fs::create_directories(landing);
  // Opening on hover (the fresh-install default) would trade the peek for the panel.
  home.setDefaults({{Settings::openOnHoverKey, false}});
  LaunchedHalvo halvo(launch());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  const int mid = desk->width() / 2;
  const auto tall = [&] { return desk->darkAt(mid + 180, 130) && desk->darkAt(mid - 218, 130); };
  ASSERT_TRUE(DesktopDriver::waitFor(tall, kChange)) << (halvo.endWith(SIGTERM), halvo.standardError());
  test::DirectSaveWindow receiver(server->display, landing, 80, 520);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return receiver.mapped(); }, kChange));
  // The pointer on the peek keeps it open while the rows enter.
  const int slotX = mid - kSlotFromMid, slotY = kSlotY;
  desk->moveTo(slotX, slotY);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("drop-arrival-drag-out-before", 260);
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  XSync(desk->display(), False);
  DesktopDriver::waitFor([] { return false; }, 200ms);
  for (int step = 1; step <= 12; ++step) {
    desk->moveTo(slotX + (200 - slotX) * step / 12, slotY + (600 - slotY) * step / 12);
    DesktopDriver::waitFor([] { return false; }, 40ms);
  }
  const bool entered = DesktopDriver::waitFor([&] { return receiver.entered(); }, kChange);
  // The photo lies in the slot's 132 by 99 points under the pointer, held where the slot was
  // pressed (inside it, not beside the pointer).
  std::optional<std::array<int, 4>> picture;
  const bool held = DesktopDriver::waitFor([&] {
    picture = dragPictureOver(200, 600);
    return picture && (*picture)[0] < 200 && (*picture)[1] < 600 && (*picture)[2] == 132 && (*picture)[3] == 99;
  }, kChange);
  desk->screenshot("drop-arrival-drag-out-over", 700);
  // The arrival's picture follows the pointer: its sand, over the receiver's blue.
  const int sand = countIn(150, 250, 560, 650, [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && (rgb & 0xFF) < 200; });
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  const bool answered = DesktopDriver::waitFor([&] { return receiver.answered(); }, std::chrono::seconds(20));
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("drop-arrival-drag-out-saved", 260);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(entered) << "the drag never reached the window as a direct save\n" << log;
  ASSERT_TRUE(answered) << log;
  EXPECT_EQ(receiver.offeredName(), "beach.jpg");
  EXPECT_GT(sand, 20) << "no drag image under the pointer";
  EXPECT_TRUE(held) << "the drag's picture: "
                    << (picture ? std::to_string((*picture)[2]) + " x " + std::to_string((*picture)[3]) + " at " +
                                      std::to_string((*picture)[0]) + ", " + std::to_string((*picture)[1])
                                : std::string("none"));
  EXPECT_EQ(receiver.answer(), "S") << log;
  EXPECT_NE(log.find("dragged out to the \u2039Dropped here\u203A (saved there, not in Halvo Shared)"), std::string::npos)
      << log;
}

// A program that knows no direct save still gets the arrival: fetched into the caches
// first, then handed over by its URI.
TEST_F(DropArrivalLaunch, AnArrivalDraggedToAWindowWithoutDirectSaveGetsTheFileByItsURI) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  LaunchedHalvo halvo(launch());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  const int mid = desk->width() / 2;
  const auto tall = [&] { return desk->darkAt(mid + 180, 130) && desk->darkAt(mid - 218, 130); };
  ASSERT_TRUE(DesktopDriver::waitFor(tall, kChange)) << (halvo.endWith(SIGTERM), halvo.standardError());
  test::DirectSaveWindow receiver(server->display, home.path, 80, 520, true);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return receiver.mapped(); }, kChange));
  const int slotX = mid - kSlotFromMid, slotY = kSlotY;
  desk->moveTo(slotX, slotY);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  XSync(desk->display(), False);
  DesktopDriver::waitFor([] { return false; }, 200ms);
  for (int step = 1; step <= 12; ++step) {
    desk->moveTo(slotX + (200 - slotX) * step / 12, slotY + (600 - slotY) * step / 12);
    DesktopDriver::waitFor([] { return false; }, 40ms);
  }
  const bool entered = DesktopDriver::waitFor([&] { return receiver.entered(); }, kChange);
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  const bool answered = DesktopDriver::waitFor([&] { return receiver.answered(); }, std::chrono::seconds(20));
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  ASSERT_TRUE(entered) << "the drag offered no URI list\n" << log;
  ASSERT_TRUE(answered) << log;
  const std::string uri = receiver.answer();
  ASSERT_TRUE(uri.starts_with("file://")) << uri << "\n" << log;
  ASSERT_TRUE(uri.ends_with("/beach.jpg\r\n")) << uri;
  std::string decoded = uri.substr(7, uri.size() - 9);
  for (std::size_t at; (at = decoded.find("%20")) != std::string::npos;) decoded.replace(at, 3, " ");
  const auto path = fs::path(decoded);
  // Fetched into the caches, in a folder of the arrival's own, and handed over from there.
  EXPECT_EQ(path.parent_path().parent_path().filename(), "Dragged out") << "fetched into the caches: " << path;
  EXPECT_EQ(readText(path), photo);
  EXPECT_NE(log.find("dragged out to the \u2039" + arrivalId + "\u203A (saved there, not in Halvo Shared)"),
            std::string::npos)
      << log;
}

// The desktop's file manager on a private session bus, on a loop of its own thread: it
// notes the items each ShowItems call names.
class FileManagerStandIn {
 public:
  explicit FileManagerStandIn(const std::string& address) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] {
      platform::RunLoop loop;
      loop_ = &loop;
      if (auto bus = platform::DBus::connectAddress(loop, address)) {
        bus_ = std::move(*bus);
        name_ = bus_->requestName("org.freedesktop.FileManager1", [this](auto r) { named_ = bool(r); });
        served_ = bus_->serve("/org/freedesktop/FileManager1", [this](const platform::DBusMessage& call) {
          if (call.member == "ShowItems" && !call.args.empty())
            if (const auto* items = call.args[0].as<platform::DBusValue::Array>()) {
              std::lock_guard guard(lock_);
              for (const auto& item : items->items) shown_.push_back(item.text().value_or(""));
            }
          return platform::Result<std::vector<platform::DBusValue>, platform::DBusError>(std::vector<platform::DBusValue>{});
        });
      }
      ready.set_value();
      loop.run();
      served_ = {};
      name_ = {};
      bus_.reset();
    });
    started.wait();
  }
  ~FileManagerStandIn() {
    loop_->post([this] { loop_->quit(); });
    thread_.join();
  }
  bool named() const { return named_; }
  std::vector<std::string> shown() const {
    std::lock_guard guard(lock_);
    return shown_;
  }

 private:
  std::thread thread_;
  platform::RunLoop* loop_ = nullptr;
  std::unique_ptr<platform::DBus> bus_;
  platform::Subscription name_, served_;
  std::atomic<bool> named_{false};
  mutable std::mutex lock_;
  std::vector<std::string> shown_;
};

// Saved from its peek, the arrival's Show in Finder asks the desktop's file manager to
// show the saved file.
TEST_F(DropArrivalLaunch, ShowInFinderOnASavedArrivalReachesTheFileManager) {
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  FileManagerStandIn files(bus.address());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return files.named(); }, kChange)) << "the file manager never got its name";
  LaunchedHalvo halvo(launch({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  const int mid = desk->width() / 2;
  const auto tall = [&] { return desk->darkAt(mid + 180, 130) && desk->darkAt(mid - 218, 130); };
  ASSERT_TRUE(DesktopDriver::waitFor(tall, kChange)) << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 900ms);
  const int saveX = mid - 28, saveY = 110;
  desk->clickAt(saveX, saveY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(saveX, saveY) && tall(); }, kChange));
  // Show in Finder sits at the peek's bottom right; the saved peek's rows enter after Save
  // went, slowly on a loaded machine, so the press waits for the button to stand there.
  const int showX = mid + 146, showY = 159;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !desk->darkAt(showX, showY); }, kChange))
      << "no Show in Finder where it should be";
  ASSERT_TRUE(settled(showX - 40, showX + 40, showY - 10, showY + 10)) << "Show in Finder never came to rest";
  desk->clickAt(showX, showY);
  const bool shown = DesktopDriver::waitFor([&] { return !files.shown().empty(); }, kChange);
  desk->screenshot("drop-arrival-show-in-finder", 260);
  desk->moveTo(640, 600);
  halvo.endWith(SIGTERM);
  ASSERT_TRUE(shown) << halvo.standardError();
  const auto items = files.shown();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].starts_with("file://")) << items[0];
  EXPECT_TRUE(items[0].ends_with("beach.jpg")) << items[0];
}

}  // namespace
}  // namespace halvo
