// Two monitors and the launched program from an empty home: the notch shows on the main
// screen only; Settings › Notch and feel › "Show Halvo on" puts it on every screen, and
// "Shape on each screen" turns the second screen's notch into a floating island.
#include <gtest/gtest.h>

#include <X11/extensions/Xrandr.h>

#include <functional>

#include "app/tests/SettingsLaunchSupport.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;

// The test screen split in two: the main (primary) monitor wide enough for the settings
// window, the second one beside it.
constexpr int kMainWidth = 800;
constexpr int kSecondX = kMainWidth, kSecondWidth = 1280 - kMainWidth;
constexpr int kSecondMidX = kSecondX + kSecondWidth / 2;

// Where the page's controls sit in the window (pixels), found on its screenshots.
constexpr int kNotchRowY = 81 + 31 + 15;  // the sidebar's second row
constexpr int kPaneX = 560;               // a point in the page, for the wheel
// With the page at its end: "Show Halvo on"'s pop-up button, and the second screen's
// Island segment (from the window's bottom edge).
constexpr int kShowOnX = 694, kShowOnY = 91;
constexpr int kEveryScreenX = 714, kEveryScreenY = 146;  // the open menu's second entry
constexpr int kIslandX = 712, kSecondIslandFromBottom = 74;

class SettingsScreensLaunch : public test::SettingsLaunchSuite {
 protected:
  void SetUp() override {
    test::SettingsLaunchSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Display* d = desk->display();
    monitor("MAIN", 0, kMainWidth, true);
    monitor("SECOND", kSecondX, kSecondWidth, false);
    XSync(d, False);
    monitors = true;
    // The window below would fill the main monitor whole, as a full-screen app the notch
    // steps aside for: it leaves a strip of each monitor bare.
    XDestroyWindow(d, below);
    below = desk->openWindow(10, 0, 1280 - 20, desk->height());
  }
  void TearDown() override {
    // The suite's other tests expect the plain screen.
    if (monitors && desk) {
      Display* d = desk->display();
      XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "MAIN", False));
      XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "SECOND", False));
      XSync(d, False);
    }
    test::SettingsLaunchSuite::TearDown();
  }

  // Sets one monitor of the test screen.
  void monitor(const char* name, int x, int width, bool primary) {
    Display* d = desk->display();
    XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
    m->name = XInternAtom(d, name, False);
    m->primary = primary;
    m->automatic = False;
    m->x = x;
    m->y = 0;
    m->width = width;
    m->height = 800;
    m->mwidth = width / 4;
    m->mheight = 200;
    XRRSetMonitor(d, DefaultRootWindow(d), m);
    XRRFreeMonitors(m);
  }
  void shot(const std::string& name) const { desk->screenshot("settings-screens-" + name, desk->height()); }
  // A window's frame, at rest.
  bool screensWindowAtRest(Window w) const {
    const auto f = frameOf(w);
    return settled(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1);
  }
  std::size_t screensWindowPrint(Window w) const {
    const auto f = frameOf(w);
    return printOf(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1);
  }
  // Turns the wheel over the window and waits for its page to scroll and come to rest; a
  // page already at its end shows no change and is taken as it is.
  void wheel(Window w, int x, int y, int button, int turns) {
    const std::size_t before = screensWindowPrint(w);
    desk->moveTo(x, y);
    for (int i = 0; i < turns; ++i) {
      XTestFakeButtonEvent(desk->display(), unsigned(button), True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), unsigned(button), False, CurrentTime);
    }
    XSync(desk->display(), False);
    if (DesktopDriver::waitFor([&] { return screensWindowPrint(w) != before; }, kChange)) (void)screensWindowAtRest(w);
  }
  // Something of the notch's dark body across a band of rows at a screen's middle.
  int darkIn(int midX, int y0, int y1) const {
    return countIn(midX - 20, midX + 20, y0, y1, [](unsigned rgb) { return DesktopDriver::dark(rgb); });
  }
  // Hanging from the top edge, as a notch does.
  bool hangs(int midX) const { return darkIn(midX, 0, 2) > 20; }
  // Floating: the body drawn below a strip of the screen left clear under the top edge.
  bool floats(int midX) const { return darkIn(midX, 0, 2) == 0 && darkIn(midX, 4, 30) > 20; }

  std::string logOf(test::LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }

  bool monitors = false;
};

TEST_F(SettingsScreensLaunch, EveryScreenThenAnIslandOnTheSecond) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  const int mainMidX = kMainWidth / 2;
  const bool drawn = DesktopDriver::waitFor([&] { return hangs(mainMidX); }, kLaunch);
  shot("1-main-only");
  ASSERT_TRUE(drawn) << logOf(*halvo);
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return darkIn(kSecondMidX, 0, 30) == 0; }, 1500ms))
      << "an empty home shows the notch on the second screen too";

  ASSERT_TRUE(menu.click("Settings\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << logOf(*halvo);
  const Window w = settingsWindow();
  DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange);
  auto f = frameOf(w);
  desk->clickAt(f[0] + test::kRowX, f[1] + kNotchRowY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, kNotchRowY); }, kChange)) << "not at Notch";
  ASSERT_TRUE(screensWindowAtRest(w)) << "the Notch page never came to rest";
  shot("2-notch-and-feel");
  // The screens' rows close the page: the wheel takes it to its end.
  wheel(w, f[0] + kPaneX, f[1] + 300, 5, 80);
  shot("3-screens");
  desk->clickAt(f[0] + kShowOnX, f[1] + kShowOnY);
  // The menu is a window of its own right under the button.
  const bool listed = DesktopDriver::waitFor(
      [&] { return desk->windowAt(f[0] + kEveryScreenX, f[1] + kEveryScreenY) != w; }, kChange);
  if (listed) {
    EXPECT_TRUE(screensWindowAtRest(desk->windowAt(f[0] + kEveryScreenX, f[1] + kEveryScreenY)))
        << "the menu never came to rest";
  }
  shot("4-show-on-menu");
  ASSERT_TRUE(listed) << "no menu under the pop-up button";
  desk->clickAt(f[0] + kEveryScreenX, f[1] + kEveryScreenY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return hangs(kSecondMidX); }, kChange))
      << "Every screen put no notch on the second screen";
  EXPECT_TRUE(hangs(mainMidX));
  EXPECT_TRUE(settled(0, desk->width() - 1, 0, desk->height() - 1)) << "the screens never came to rest";
  shot("5-every-screen");

  // The caption above may have changed its lines: the page is taken to its end again.
  wheel(w, f[0] + kPaneX, f[1] + 300, 5, 40);
  f = frameOf(w);
  desk->clickAt(f[0] + kIslandX, f[1] + f[3] - kSecondIslandFromBottom);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return floats(kSecondMidX); }, kChange))
      << "the second screen's notch did not become a floating island";
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return hangs(mainMidX); }, 1s)) << "the main screen's notch changed too";
  shot("6-second-island");
  const std::string log = logOf(*halvo);
  EXPECT_NE(log.find("\u2039SECOND\u203A' draws Island (changed in Settings"), std::string::npos) << log;
  EXPECT_EQ(log.find("\u2039MAIN\u203A' draws Island"), std::string::npos) << log;
}

// The main monitor takes a new width and keeps its name and origin, so its id: the notch is
// placed again and hangs at the middle of the narrower screen.
TEST_F(SettingsScreensLaunch, ANewSizeOfTheMainScreenPlacesItsNotchAgain) {
  auto halvo = launch();
  constexpr int kNarrowWidth = 500;
  const bool drawn = DesktopDriver::waitFor([&] { return hangs(kMainWidth / 2); }, kLaunch);
  ASSERT_TRUE(drawn) << logOf(*halvo);
  ASSERT_TRUE(settled(0, desk->width() - 1, 0, 40)) << "the notch never came to rest";
  Display* d = desk->display();
  XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "SECOND", False));
  XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "MAIN", False));
  monitor("MAIN", 0, kNarrowWidth, true);
  monitor("SECOND", kNarrowWidth, 1280 - kNarrowWidth, false);
  XSync(d, False);
  const bool moved = DesktopDriver::waitFor(
      [&] { return hangs(kNarrowWidth / 2) && darkIn(kMainWidth / 2, 0, 30) == 0; }, kChange);
  shot("narrower-main");
  const std::string log = logOf(*halvo);
  EXPECT_TRUE(moved) << "the notch kept the old screen's middle\n" << log;
  std::size_t placed = 0;
  for (auto at = log.find("Halvo display: showing on \u2039MAIN\u203A"); at != std::string::npos;
       at = log.find("Halvo display: showing on \u2039MAIN\u203A", at + 1))
    ++placed;
  EXPECT_GE(placed, 2u) << log;
}

}  // namespace
}  // namespace halvo
