// SSH hosts in the launched program: a host named in the user's ~/.ssh/config shows on the
// expanded panel's hosts page, and its Connect starts the desktop's terminal with ssh and
// the alias as separate arguments (a stand-in terminal on PATH records them); a host added
// in the page's editor with a password connects with its port, the password on the
// clipboard for a second client, and is in hosts.json when the program has quit.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/ClipboardReader.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>
#include <sys/stat.h>

#include <fstream>

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class HostsLaunch : public test::LaunchSuite {
 protected:
  // Longer than a loaded machine pauses between the wheel's notches: a strip that looks the
  // same for this long has stopped.
  static constexpr std::chrono::milliseconds kWheelStill{800};
  fs::path bin() const { return home.path / "bin"; }
  fs::path recorded() const { return home.path / "terminal-argv"; }
  // x-terminal-emulator on PATH: writes each argument it was given on a line of its own.
  void recordingTerminal() const {
    fs::create_directories(bin());
    const auto script = bin() / "x-terminal-emulator";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << recorded().string() << ".part'\nmv '"
                          << recorded().string() << ".part' '" << recorded().string() << "'\n";
    ::chmod(script.c_str(), 0755);
  }
  // `onTheWelcome`: a first launch, whose welcome is the road to the stage.
  std::unique_ptr<LaunchedHalvo> launch(bool onTheWelcome = false) {
    const char* path = std::getenv("PATH");
    LaunchedHalvo::Options o{server->display, home.path, {{"PATH", bin().string() + ":" + (path ? path : "/usr/bin:/bin")}}};
    if (onTheWelcome) o = LaunchSuite::onTheWelcome(std::move(o));
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  std::string recordedArgs() const {
    std::ifstream in(recorded());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A rectangle of the screen, from its left to its right and its top to its bottom edge.
  struct Area {
    int x0, x1, y0, y1;
  };
  std::size_t printIn(const Area& a) const { return printOf(a.x0, a.x1, a.y0, a.y1); }
  bool still(const Area& a) const { return settled(a.x0, a.x1, a.y0, a.y1); }
  // The open panel to a depth, about the middle of the screen.
  Area panel(int rows = 420) const { return {desk->width() / 2 - 380, desk->width() / 2 + 380, 0, rows}; }
  // A click that changes `next` (where the next press lands), then `next` at rest.
  bool clickChanges(int x, int y, const Area& next) {
    const auto before = printIn(next);
    desk->clickAt(x, y);
    return DesktopDriver::waitFor([&] { return printIn(next) != before; }, kChange) && still(next);
  }
  // A click on a field, then its text typed once its row shows the field has the keys (its
  // caret drawn), at a typist's pace.
  void typeInto(int x, int y, const std::string& text) {
    ASSERT_TRUE(clickChanges(x, y, {desk->width() / 2 - 370, desk->width() / 2 + 370, y - 14, y + 14}))
        << "the field at " << x << "," << y << " took no focus";
    for (char c : text) {
      desk->chord({c >= '0' && c <= '9' ? KeySym(XK_0 + (c - '0')) : KeySym(XK_a + (c - 'a'))});
      rest(80ms);
    }
  }
  int stageX() const { return desk->width() / 2 - 362; }
  static constexpr int kStageY = 44;
  // The first Connect pill from `fromY` down on the zoomed hosts page, at its trailing
  // edge: where its first light pixel is, or y -1.
  std::pair<int, int> firstConnectPill(int fromY = kStageY + 40) const {
    for (int y = fromY; y < kStageY + 160; ++y)
      for (int x = stageX() + 724 - 20; x > stageX() + 560; --x)
        if ((desk->pixelAt(x, y) & 0xFF) > 0xD0) return {x, y};
    return {-1, -1};
  }
  // Home's rack with the hosts tile first, the panel not opened by hover.
  void hostsOnHome() {
    home.setDefaults({{"mode.manual", "home"},
                      {Settings::openOnHoverKey, false},
                      {HomeGridStore::key("home"),
                       platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::hosts, {2, 1}}, {NotchTab::notes, {1, 1}}}))}});
  }
};

TEST_F(HostsLaunch, AConfiguredAliasConnectsFromTheHostsPage) {
  recordingTerminal();
  fs::create_directories(home.path / "user" / ".ssh");
  std::ofstream(home.path / "user" / ".ssh" / "config") << "Host build-box\n  HostName 10.1.2.3\n  User ci\n";
  hostsOnHome();
  IslandProbe island{*desk};
  auto halvo = launch(true);
  ASSERT_TRUE(openOnHomeStage(island));
  ASSERT_TRUE(still(panel())) << "the stage never came to rest";
  desk->screenshot("hosts-stage", 420);

  // The tile's title zooms the hosts module open: the page lists the alias.
  desk->clickAt(stageX() + 40, kStageY + 18);
  std::pair<int, int> pill{-1, -1};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (pill = firstConnectPill()).second > 0; }, kChange))
      << "no Connect pill on the hosts page";
  ASSERT_TRUE(still(panel())) << "the hosts page never came to rest";
  desk->screenshot("hosts-page", 420);

  const auto [pillX, pillY] = firstConnectPill();
  ASSERT_GT(pillY, 0) << "no Connect pill on the hosts page";
  desk->clickAt(pillX - 10, pillY + 2);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(recorded()); }, kChange))
      << "the terminal was not started";
  EXPECT_EQ(recordedArgs(), "-e\nssh\nbuild-box\n");
  EXPECT_TRUE(still(panel())) << "the hosts page never came to rest after Connect";
  desk->screenshot("hosts-page-connected", 420);

  // The header's + opens the editor: host u.example, user u, port 2222, a password.
  ASSERT_TRUE(clickChanges(stageX() + 692, 97, panel())) << "the + opened no editor";
  desk->screenshot("hosts-editor", 420);
  ASSERT_NO_FATAL_FAILURE(typeInto(360, 142, "h"));
  ASSERT_NO_FATAL_FAILURE(typeInto(862, 142, "u"));
  ASSERT_NO_FATAL_FAILURE(typeInto(955, 142, "2222"));
  ASSERT_TRUE(clickChanges(466, 170, panel())) << "the password sign-in showed no field";
  desk->screenshot("hosts-editor-password", 420);
  ASSERT_NO_FATAL_FAILURE(typeInto(400, 198, "pw"));
  ASSERT_TRUE(still(panel())) << "the filled editor never came to rest";
  desk->screenshot("hosts-editor-filled", 420);
  ASSERT_TRUE(clickChanges(951, 280, panel())) << "Save left the editor up";
  desk->screenshot("hosts-page-saved", 420);

  // Its Connect (the first row now): the password goes to the clipboard, ssh to the terminal.
  fs::remove(recorded());
  desk->clickAt(940, 132);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(recorded()); }, kChange))
      << "the saved host started no terminal";
  EXPECT_EQ(recordedArgs(), "-e\nssh\n-p\n2222\nu@h\n");
  const auto board = test::readClipboard(desk->display());
  EXPECT_EQ(board.text, "pw") << "the password is on the clipboard";
  EXPECT_TRUE(still(panel())) << "the hosts page never came to rest after Connect";
  desk->screenshot("hosts-page-password-copied", 420);

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
  std::ifstream saved(platform::Paths(home.path).applicationSupport() / "hosts.json");
  const std::string json(std::istreambuf_iterator<char>(saved), {});
  EXPECT_NE(json.find(R"("name":"h","host":"h","user":"u","port":2222,"auth":"password")"), std::string::npos) << json;
  EXPECT_EQ(json.find("pw"), std::string::npos) << "the password is not in the file";
}

// From an empty home: Edit Home, the gallery's Hosts, its screen, a host added in the form
// with a password, and its Connect.
TEST_F(HostsLaunch, TheHostsWidgetsScreenAddsAndConnectsAHost) {
  recordingTerminal();
  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(still(panel())) << "the opened page never came to rest";
  const int left = desk->width() / 2 - 265, gx = left + 14, gy = 44;
  const int tilesY = gy + 246 + 63 + 47;
  // The page menu under the header's right end, the header, and the gallery's strip: an
  // arranging page jiggles, so each press waits for what it lands on to be still.
  const Area menu{desk->width() / 2, left + 530, 36, 130}, header{left, left + 530, 0, 36},
      strip{gx, gx + 502, tilesY - 49, tilesY + 49};
  ASSERT_TRUE(clickChanges(left + 530 - 14 - 15, 18, menu)) << "More opened no menu";
  ASSERT_TRUE(clickChanges(left + 530 - 12 - 120, 36 + 5 + 14, header)) << "Edit Home changed nothing";
  ASSERT_TRUE(clickChanges(gx + 15, 18, strip)) << "the + opened no gallery";
  auto wheel = [&](unsigned button, int notches) {
    desk->moveTo(gx + 250, tilesY);
    const auto before = printIn(strip);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      if (i % 20 == 0) rest(20ms);
    }
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return printIn(strip) != before; }, kChange)) << "the wheel moved no tiles";
    ASSERT_TRUE(DesktopDriver::waitFor(
        [&] {
          const auto now = printIn(strip);
          return DesktopDriver::holdsFor([&] { return printIn(strip) == now; }, kWheelStill);
        },
        2 * kChange))
        << "the wheeled gallery never came to rest";
  };
  // To the gallery's end, then back to Hosts (after Notifications).
  ASSERT_NO_FATAL_FAILURE(wheel(7, 160));
  ASSERT_NO_FATAL_FAILURE(wheel(6, 20));
  desk->screenshot("hosts-gallery", 640);
  desk->clickAt(644, tilesY);
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] { return savedHome().find(R"({"kind":"hosts","size":"S"})") != std::string::npos; }, kChange))
      << savedHome();
  // Done: its white pill goes from the header, and the page, no longer jiggling, comes to rest.
  desk->clickAt(left + 530 - 14 - 30, 18);  // Done
  const auto bright = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(left + 456, left + 516, 8, 28, bright) < 20; }, kChange))
      << "Done left the page arranged";
  ASSERT_TRUE(still(panel(640))) << "the page never came to rest after Done";
  desk->screenshot("hosts-home-with-widget", 640);

  // The widget's plate, first of Home's third row, opens the Hosts screen, wider than the page.
  const auto [l0, r0] = edges(40);
  desk->clickAt(gx + 59, gy + 256 + 59);
  desk->moveTo(desk->width() / 2, 120);
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        const auto [l, r] = edges(40);
        return r - l > r0 - l0 + 6;
      },
      kChange))
      << "the hosts widget opened no screen";
  ASSERT_TRUE(still(panel(640))) << "the Hosts screen never came to rest";
  desk->screenshot("hosts-screen-empty", 640);
  ASSERT_TRUE(clickChanges(640, 186, panel(640))) << "Add host showed no form";  // the empty state's Add host
  desk->screenshot("hosts-screen-form", 640);
  ASSERT_NO_FATAL_FAILURE(typeInto(528, 206, "h"));
  ASSERT_NO_FATAL_FAILURE(typeInto(718, 206, "u"));
  ASSERT_NO_FATAL_FAILURE(typeInto(830, 206, "2222"));
  ASSERT_TRUE(clickChanges(554, 269, panel(640))) << "Sign in with Password showed no field";
  desk->screenshot("hosts-screen-form-password", 640);
  ASSERT_NO_FATAL_FAILURE(typeInto(640, 332, "pw"));
  ASSERT_TRUE(still(panel(640))) << "the filled form never came to rest";
  desk->screenshot("hosts-screen-form-filled", 640);
  const auto form = printIn(panel(640));
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return printIn(panel(640)) != form; }, kChange) && still(panel(640)))
      << "Return left the form up";
  desk->screenshot("hosts-screen-list", 640);

  desk->clickAt(819, 126);  // its Connect
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(recorded()); }, kChange))
      << "the host started no terminal";
  EXPECT_EQ(recordedArgs(), "-e\nssh\n-p\n2222\nu@h\n");
  EXPECT_EQ(test::readClipboard(desk->display()).text, "pw") << "the password is on the clipboard";
  EXPECT_TRUE(still(panel(640))) << "the Hosts screen never came to rest after Connect";
  desk->screenshot("hosts-screen-connected", 640);

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
  std::ifstream saved(platform::Paths(home.path).applicationSupport() / "hosts.json");
  const std::string json(std::istreambuf_iterator<char>(saved), {});
  EXPECT_NE(json.find(R"("host":"h","user":"u","port":2222,"auth":"password")"), std::string::npos) << json;
}

// A thousand hosts in ~/.ssh/config: the page opens on the first of them and its Connect
// starts that alias; wheeled far down, the rows built on the way connect their own.
TEST_F(HostsLaunch, AThousandConfiguredHostsListAndConnectAfterAScroll) {
  recordingTerminal();
  constexpr int kHosts = 1000;
  fs::create_directories(home.path / "user" / ".ssh");
  {
    std::ofstream config(home.path / "user" / ".ssh" / "config");
    for (int i = 0; i < kHosts; ++i) config << "Host box-" << (1000 + i) << "\n  HostName 10.1." << i / 250 << "." << i % 250 << "\n";
  }
  hostsOnHome();
  IslandProbe island{*desk};
  auto halvo = launch(true);
  ASSERT_TRUE(openOnHomeStage(island));
  desk->clickAt(stageX() + 40, kStageY + 18);
  std::pair<int, int> pill{-1, -1};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (pill = firstConnectPill()).second > 0; }, kChange))
      << "no Connect pill on the hosts page";
  ASSERT_TRUE(settled(stageX() + 10, stageX() + 714, kStageY + 30, kStageY + 200));
  desk->screenshot("hosts-page-thousand", 420);
  pill = firstConnectPill();
  desk->clickAt(pill.first - 10, pill.second + 2);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(recorded()); }, kChange)) << "the terminal was not started";
  const std::string first = recordedArgs();
  ASSERT_EQ(first.rfind("-e\nssh\nbox-", 0), 0u) << first;

  // Far down the list, then a row there clear of the list's top edge.
  fs::remove(recorded());
  desk->moveTo(stageX() + 300, pill.second + 30);
  for (int i = 0; i < 60; ++i) {
    XTestFakeButtonEvent(desk->display(), 5, True, CurrentTime);
    XTestFakeButtonEvent(desk->display(), 5, False, CurrentTime);
    XSync(desk->display(), False);
  }
  // At rest once the list looks the same for longer than a loaded machine pauses between
  // the wheel's notches.
  const auto list = [&] { return printOf(stageX() + 10, stageX() + 714, kStageY + 60, kStageY + 190); };
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        const auto now = list();
        return DesktopDriver::holdsFor([&] { return list() == now; }, 800ms);
      },
      2 * kChange));
  desk->screenshot("hosts-page-thousand-scrolled", 420);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (pill = firstConnectPill(kStageY + 80)).second > 0; }, kChange))
      << "no Connect pill after the scroll";
  desk->clickAt(pill.first - 10, pill.second + 2);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(recorded()); }, kChange))
      << "the scrolled-to host started no terminal";
  const std::string later = recordedArgs();
  ASSERT_EQ(later.rfind("-e\nssh\nbox-", 0), 0u) << later;
  const auto number = [](const std::string& args) { return std::stoi(args.substr(args.rfind('-') + 1)); };
  EXPECT_GT(number(later), number(first) + 10) << "the wheel moved the list far down: " << later;

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
