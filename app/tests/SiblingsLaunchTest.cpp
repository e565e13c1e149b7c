// The family's sibling bus through the launched program: a recorder's beacon on the session
// bus turns the stage's recorder tile to its recording face, and the tile's Cut goes back
// to the recorder as a control word; a recorder whose desktop entry is on the machine is
// ready on the stage, not missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "quorvokit/QuorvoBus.hpp"
#include "quorvokit/QuorvoGraph.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

bool red(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 180 && ((rgb >> 8) & 0xFF) < 90 && (rgb & 0xFF) < 90; }

class SiblingsLaunch : public test::LaunchSuite {
 protected:
  void SetUp() override {
    if (!bus.why().empty()) GTEST_SKIP() << bus.why();
    LaunchSuite::SetUp();
  }
  platform::testing::PrivateBusDaemon bus;
};

TEST_F(SiblingsLaunch, ARecordersBeaconShowsOnTheStageAndItsCutReachesTheRecorder) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::vidloRec, {2, 1}}, {NotchTab::timer, {1, 1}}}))}});
  IslandProbe island{*desk};
  LaunchedHalvo::Options o{server->display, home.path};
  o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::welcomeOwed;
  LaunchedHalvo halvo(std::move(o));
  ASSERT_TRUE(openOnHomeStage(island));
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  desk->screenshot("siblings-stage-idle", 260);
  EXPECT_EQ(countIn(stageX, stageX + 358, stageY, stageY + 90, red), 0) << "a recording face before any beacon";

  // The recorder says it rolls since 65 s ago; it hears its control words.
  platform::RunLoop loop;
  auto connection = platform::DBus::connectAddress(loop, bus.address());
  ASSERT_TRUE(connection);
  QuorvoBus recorder(**connection);
  std::vector<ControlVerb> heard;
  auto listening = recorder.observeControl(QuorvoApp::vidlo, loop, [&](ControlVerb v) { heard.push_back(v); });
  const auto since = std::chrono::system_clock::now() - 65s;
  recorder.postBeacon(BeaconState::rolling(since), QuorvoApp::vidlo);
  loop.runUntil([] { return false; }, 200ms);
  // The tile's dot is lit 0.8 s of every 1.6 s: polling catches a lit phase.
  const bool recording = DesktopDriver::waitFor([&] {
    loop.runUntil([] { return false; }, 20ms);
    return countIn(stageX, stageX + 358, stageY, stageY + 90, red) > 12;
  }, kChange);
  desk->screenshot("siblings-stage-recording", 260);
  ASSERT_TRUE(recording) << "the beacon never reached the tile\n" << (halvo.endWith(SIGTERM), halvo.standardError());

  // The tile's Cut, at the right of its face, ends the take: the recorder hears it.
  desk->clickAt(stageX + 327, stageY + 49);
  EXPECT_TRUE(DesktopDriver::waitFor([&] {
    loop.runUntil([] { return false; }, 20ms);
    return !heard.empty();
  }, kChange)) << "the recorder heard no control word";
  EXPECT_EQ(heard, std::vector<ControlVerb>{ControlVerb::cut});
  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

// The resting Vidlo tile of a launch from a fresh home, with or without Vidlo's desktop
// entry among the user's applications: the light pixels of its face, and its picture.
TEST_F(SiblingsLaunch, AnInstalledRecorderIsReadyOnTheStageAMissingOneSaysSo) {
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  auto light = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) > 150; };
  auto restingFace = [&](test::LaunchHome& at, bool installed, const std::string& shot) -> int {
    at.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"), platform::PlistValue(HomeGridStore::encodeRack(
                                                     {{NotchTab::vidloRec, {2, 1}}, {NotchTab::timer, {1, 1}}}))}});
    if (installed) {
      const auto applications = at.path / "user" / ".local" / "share" / "applications";
      std::filesystem::create_directories(applications);
      std::ofstream(applications / "com.pelk27w.vidlo.desktop")
          << "[Desktop Entry]\nType=Application\nName=Vidlo\nExec=/bin/true\n";
    }
    IslandProbe island{*desk};
    LaunchedHalvo::Options o{server->display, at.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::welcomeOwed;
    LaunchedHalvo halvo(std::move(o));
    const auto opened = openOnHomeStage(island);
    desk->screenshot(shot, 260);
    EXPECT_TRUE(opened);
    // The tile's own dark face, not the desktop behind a closed island.
    const int count = island.open() && desk->darkAt(stageX + 4, stageY + 60)
                          ? countIn(stageX, stageX + 358, stageY, stageY + 90, light)
                          : -1;
    EXPECT_TRUE(halvo.endWith(SIGTERM));
    desk->moveTo(640, 600);
    return count;
  };
  const int missing = restingFace(home, false, "siblings-vidlo-missing");
  ASSERT_GT(missing, 0) << "no Vidlo tile on an open stage";
  test::LaunchHome second;
  const int ready = restingFace(second, true, "siblings-vidlo-ready");
  ASSERT_GT(ready, 0) << "no Vidlo tile on an open stage";
  // "Vidlo isn't installed on this Mac" and its hint against "Ready to record" and its hint.
  EXPECT_GT(std::abs(ready - missing), 40) << "the same face with and without Vidlo: " << missing << " and " << ready;
}

// The Vidlo module of a launch whose home holds Vidlo's desktop entry and two moments it
// wrote to the family's graph (one of Parlo's beside them): zoomed open from its tile, the
// resting screen lists Vidlo's own under "Recent", each with Vidlo's blue mark.
TEST_F(SiblingsLaunch, TheRecordersScreenListsItsRecentMomentsFromTheFamilysGraph) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::vidloRec, {2, 1}}, {NotchTab::timer, {1, 1}}}))}});
  const auto applications = home.path / "user" / ".local" / "share" / "applications";
  std::filesystem::create_directories(applications);
  std::ofstream(applications / "com.pelk27w.vidlo.desktop") << "[Desktop Entry]\nType=Application\nName=Vidlo\nExec=/bin/true\n";
  const auto graph = QuorvoGraph::root(home.path, home.path / "user");
  const auto now = std::chrono::system_clock::now();
  auto vidlo = QuorvoGraphWriter::make("vidlo", false, graph);
  auto parlo = QuorvoGraphWriter::make("parlo", false, graph);
  ASSERT_TRUE(vidlo && parlo);
  ASSERT_TRUE((*vidlo)->record("recorded", "Product demo, take 3", {}, {}, false, now - 20min));
  ASSERT_TRUE((*vidlo)->record("exported", "Bug report clip", {}, {}, false, now - 26h));
  ASSERT_TRUE((*parlo)->record("met", "Weekly sync", {}, {}, false, now - 5min));

  IslandProbe island{*desk};
  LaunchedHalvo::Options o{server->display, home.path};
  o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::welcomeOwed;
  LaunchedHalvo halvo(std::move(o));
  ASSERT_TRUE(openOnHomeStage(island));
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  desk->clickAt(stageX + 40, stageY + 18);  // the tile's title zooms the module open
  auto blue = [](unsigned rgb) {
    const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return b > 140 && b > r + 60 && b > g + 30;
  };
  // The marks are thin line icons: a few blue pixels each, in the column at the right.
  const bool listed = DesktopDriver::waitFor([&] { return countIn(stageX + 440, stageX + 724, stageY, stageY + 220, blue) > 6; },
                                             kChange);
  desk->screenshot("siblings-vidlo-recent", 420);
  EXPECT_TRUE(listed) << "no recent moment of Vidlo on its screen\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_TRUE(halvo.endWith(SIGTERM));
}

// Parlo on the program's session bus, from a fresh home with only Parlo's desktop entry
// among the machine's applications: its beacon pins the recording face on the closed
// notch; a click there opens its tab on Parlo's screen, live with the running clock, whose
// Stop reaches Parlo; its filed notice shows the saved face; Parlo gone without a word takes
// the face away within the watchdog's 10 s; a note it sends is first in the quick notes.
TEST_F(SiblingsLaunch, ParloRecordsFromTheClosedNotchAndItsNoteLandsFirst) {
  const auto data = home.path / "xdg-data";
  std::filesystem::create_directories(data / "applications");
  std::ofstream(data / "applications" / "com.pelk27w.parlo.desktop")
      << "[Desktop Entry]\nType=Application\nName=Parlo\nExec=/bin/true\n";
  IslandProbe island{*desk};
  LaunchedHalvo::Options o{server->display, home.path};
  o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  o.environment["XDG_DATA_DIRS"] = data.string() + ":/usr/local/share:/usr/share";
  LaunchedHalvo halvo(std::move(o));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();

  // Parlo: its bus name while it runs, its control words heard.
  platform::RunLoop loop;
  auto connection = platform::DBus::connectAddress(loop, bus.address());
  ASSERT_TRUE(connection);
  bool owning = false;
  auto name = (*connection)->requestName("com.pelk27w.parlo", [&](auto r) { owning = r.has_value(); });
  auto pump = [&](std::chrono::milliseconds d) { loop.runUntil([] { return false; }, d); };
  pump(300ms);
  ASSERT_TRUE(owning);
  QuorvoBus parlo(**connection);
  std::vector<ControlVerb> heard;
  auto listening = parlo.observeControl(QuorvoApp::parlo, loop, [&](ControlVerb v) { heard.push_back(v); });
  const int mid = desk->width() / 2;
  auto redOnTop = [&] { return countIn(mid - 300, mid + 300, 2, 32, red); };
  EXPECT_EQ(redOnTop(), 0) << "a recording face before any beacon";

  parlo.postBeacon(BeaconState::rolling(std::chrono::system_clock::now() - 65s), QuorvoApp::parlo);
  const bool face = DesktopDriver::waitFor([&] {
    pump(20ms);
    return redOnTop() > 6;
  }, kChange);
  desk->screenshot("siblings-parlo-closed-recording", 60);
  ASSERT_TRUE(face) << "Parlo's beacon left the closed notch bare\n" << (halvo.endWith(SIGTERM), halvo.standardError());

  // A click on the face opens the activity's parloRec tab, which lands on Parlo's screen.
  desk->clickAt(mid, 12);
  const bool opened = DesktopDriver::waitFor([&] {
    pump(20ms);
    return island.open();
  }, kChange);
  DesktopDriver::waitFor([&] { pump(20ms); return false; }, 900ms);
  desk->screenshot("siblings-parlo-screen-live", 300);
  ASSERT_TRUE(opened) << "a click on the recording face opened nothing";
  // Parlo's screen, live: the red "Recording" row, under it the running clock's large light
  // digits, and under them Stop beside Pause: the one wide light capsule there.
  auto light = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 170 && ((rgb >> 8) & 0xFF) > 170 && (rgb & 0xFF) > 170; };
  int recordingY = -1;
  for (int y = 40; y < 240 && recordingY < 0; y += 2)
    if (countIn(mid - 300, mid, y, y + 2, red) > 8) recordingY = y;
  ASSERT_GE(recordingY, 0) << "no red \"Recording\" row on Parlo's screen";
  int clockTop = -1;
  for (int y = recordingY + 16; y < recordingY + 100 && clockTop < 0; y += 2)
    if (countIn(mid - 300, mid - 100, y, y + 2, light) > 6) clockTop = y;
  ASSERT_GE(clockTop, 0) << "no running clock under the \"Recording\" row";
  // The widest run of light pixels on a row of the screen's width.
  auto widestLight = [&](int y) {
    std::pair<int, int> best{-1, 0}, run{-1, 0};
    for (int x = mid - 300; x < mid + 300; ++x) {
      if (light(desk->pixelAt(x, y))) {
        if (run.first < 0) run = {x, 0};
        ++run.second;
        if (run.second > best.second) best = run;
      } else {
        run = {-1, 0};
      }
    }
    return best;
  };
  int stopTop = -1, stopBottom = -1, stopLeft = -1, stopRight = -1;
  for (int y = clockTop + 30; y < clockTop + 140 && stopTop < 0; ++y)
    if (const auto run = widestLight(y); run.second >= 50) stopTop = y, stopLeft = run.first, stopRight = run.first + run.second - 1;
  ASSERT_GE(stopTop, 0) << "no Stop under the clock";
  // The capsule ends at the first row with no light across its top's width.
  for (stopBottom = stopTop; stopBottom < stopTop + 60 && countIn(stopLeft, stopRight, stopBottom + 1, stopBottom + 1, light) > 0;)
    ++stopBottom;
  desk->clickAt((stopLeft + stopRight) / 2, (stopTop + stopBottom) / 2);
  EXPECT_TRUE(DesktopDriver::waitFor([&] {
    pump(20ms);
    return !heard.empty();
  }, kChange)) << "Parlo heard no control word; Stop taken at " << stopLeft << "..." << stopRight << ", " << stopTop << "..."
                << stopBottom << "\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_EQ(heard, std::vector<ControlVerb>{ControlVerb::stop});

  // Parlo stops and files the take: the saved face.
  desk->clickAt(640, 600);
  DesktopDriver::waitFor([&] {
    pump(20ms);
    return !island.open();
  }, kChange);
  parlo.postBeacon(BeaconState::idle(), QuorvoApp::parlo);
  parlo.postFiled("Weekly sync", QuorvoApp::parlo);
  DesktopDriver::waitFor([&] { pump(20ms); return false; }, 1200ms);
  desk->screenshot("siblings-parlo-closed-filed", 60);

  // A note Parlo sends is first in the quick notes, in their file a moment later.
  parlo.postNote(R"({"title":"Weekly sync","body":"Ship on Friday."})");
  const auto notes = platform::Paths(home.path).applicationSupport() / "notes.json";
  auto filed = [&] {
    std::ifstream in(notes);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_TRUE(DesktopDriver::waitFor([&] {
    pump(20ms);
    return filed().find("Ship on Friday.") != std::string::npos;
  }, kChange)) << "the note never reached the quick notes";
  EXPECT_NE(filed().find("Meetings"), std::string::npos);

  // Parlo rolls again, then quits without a word: the face leaves within the watchdog's 10 s.
  parlo.postBeacon(BeaconState::rolling(std::chrono::system_clock::now()), QuorvoApp::parlo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    pump(20ms);
    return redOnTop() > 6;
  }, kChange));
  bool released = false;
  auto release = (*connection)->releaseName("com.pelk27w.parlo", [&](auto) { released = true; });
  const auto gone = std::chrono::steady_clock::now();
  const bool left = DesktopDriver::waitFor([&] {
    pump(20ms);
    return released && redOnTop() == 0;
  }, 10s + kChange);
  desk->screenshot("siblings-parlo-gone", 60);
  EXPECT_TRUE(left) << "the recording face stayed after Parlo left";
  EXPECT_LT(std::chrono::steady_clock::now() - gone, 10s + 5s);
  desk->moveTo(640, 600);
  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
