// The shell's main road through the launched program: the idle notch-less notch shows
// its hint pill; a posted download widens the window to fit its wings; resting on it
// shows the 452-wide peek, its rows sharp once grown; a finished download sweeps cyan
// once; a click opens the page surface; a second activity's bubble brings it forward; the
// wings are back, drawn, once a peek or the open notch folds.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <cmath>
#include <cstdlib>

#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

bool cyan(unsigned rgb) {
  return std::abs(int((rgb >> 16) & 0xFF) - 100) < 45 && std::abs(int((rgb >> 8) & 0xFF) - 210) < 45 &&
         (rgb & 0xFF) > 200;
}

class ShellRoadLaunch : public test::LaunchSuite {
 protected:
  std::unique_ptr<LaunchedHalvo> launch(const std::string& activities = "") {
    std::map<std::string, std::string> env;
    if (!activities.empty()) env["HALVO_POST_ACTIVITIES"] = activities;
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path, env});
  }
  int windowWidth() const {
    const Window w = notchWindow();
    if (!w) return -1;
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    if (!XGetGeometry(desk->display(), w, &root, &x, &y, &width, &height, &border, &depth)) return -1;
    return int(width);
  }
  static bool white(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 235 && ((rgb >> 8) & 0xFF) > 235 && (rgb & 0xFF) > 235; }
};

TEST_F(ShellRoadLaunch, IdlePillDownloadWingsFitTheWindowPeekAndPageOpen) {
  IslandProbe island{*desk};
  {
    SCOPED_TRACE("idle");
    auto halvo = launch();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.pill(); }, kLaunch)) << "no hint pill on the idle notch";
    desk->screenshot("shell-idle-pill");
    // At rest the closed window is the resting island and its margins: far narrower than open.
    EXPECT_TRUE(DesktopDriver::waitFor([&] { const int w = windowWidth(); return w > 0 && w < 300; }, kChange))
        << windowWidth();
  }
  auto halvo = launch("download");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch))
      << "the download grew no wings";
  // At rest the window is 2·ceil((bounds + 28)/2) wide around the drawn island.
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        int bounds = 0;  // the widest row of the drawn island (its shoulders flare at the top)
        for (int y = 0; y < 34; ++y) bounds = std::max(bounds, edges(y).second - edges(y).first + 1);
        const int fitted = 2 * int(std::ceil((bounds + 28) / 2.0));
        return std::abs(windowWidth() - fitted) <= 2;
      },
      kChange))
      << "window " << windowWidth() << " for an island of " << (edges(0).second - edges(0).first + 1);
  desk->screenshot("shell-download-wings");

  // Resting on the island: the download's peek, 452 wide.
  desk->moveTo(desk->width() / 2, 12);
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        auto [l, r] = edges(60);
        return std::abs((r - l + 1) - 452) <= 4;
      },
      kChange))
      << "the peek is " << (edges(60).second - edges(60).first + 1) << " wide";
  EXPECT_EQ(windowWidth(), 880);
  // The rows come in from a blur while the island grows; once it has grown they settle
  // sharp: the title's and the button's white ink, in the 452-wide peek (not the page).
  const int mid = desk->width() / 2;
  auto sharp = [&](int x0, int x1, int y0, int y1) { return countIn(x0, x1, y0, y1, white); };
  const bool settled = DesktopDriver::waitFor(
      [&] {
        auto [l, r] = edges(60);
        return std::abs((r - l + 1) - 452) <= 4 && sharp(mid - 210, mid - 110, 34, 54) > 25 &&
               sharp(mid - 175, mid - 60, 110, 128) > 25;
      },
      kChange);
  desk->screenshot("shell-download-peek");
  EXPECT_TRUE(settled) << "the grown peek's rows are not drawn sharp (title ink " << sharp(mid - 210, mid - 110, 34, 54)
                       << ", button ink " << sharp(mid - 175, mid - 60, 110, 128) << ")";

  // A click opens the page surface: 530 wide, drawn below the peek's depth. Measured
  // along the gap between Home's two rows of plates, as a plate's ground may be light (the
  // weather card's sky).
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(desk->width() / 2, 12) != below; }, kChange));
  desk->clickAt(desk->width() / 2, 12);
  constexpr int kRowGap = 44 + 118 + 5;
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        auto [l, r] = edges(kRowGap);
        return island.open() && std::abs((r - l + 1) - 530) <= 4;
      },
      kChange))
      << "the click opened no page (" << (edges(kRowGap).second - edges(kRowGap).first + 1) << " wide)";
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("shell-page-open");
}

TEST_F(ShellRoadLaunch, AFinishedDownloadSweepsCyanOnce) {
  auto halvo = launch("downloaded");
  // The sweep runs along the island's rim for 0.9 s soon after the wings come, from the
  // bottom's middle out and up the sides: cyan above the bottom edge, where the cyan glow
  // below the island (rows 31 and down) never reaches.
  const auto rimCyan = [&] {
    return anyIn(desk->width() / 2 - 300, desk->width() / 2 + 300, 0, 26, [](unsigned c) { return cyan(c); });
  };
  const bool swept = DesktopDriver::waitFor(rimCyan, kLaunch);
  desk->screenshot("shell-done-sweep", 120);
  ASSERT_TRUE(swept) << "no cyan sweep";
  // Once: it ends and does not come back. The wings grow out of the idle pill while it
  // runs, so its path may dip below the rows looked at for a moment before it climbs the
  // sides: it has ended when none is seen for a while.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return DesktopDriver::holdsFor([&] { return !rimCyan(); }, 400ms); },
                                     kChange))
      << "the sweep never ended";
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return !rimCyan(); }, 1500ms)) << "the sweep ran again";
}

// The idle island of a notch-less screen lets the menu bar have its events; with a
// download on it the island takes them, and a wheel there turns the volume: the output
// (a simulated one at 50 %) is set higher, and the volume comes to the island.
TEST_F(ShellRoadLaunch, AWheelOnTheClosedIslandTurnsTheVolumeUpAndShowsIt) {
  home.setDefaults({{Settings::replaceSystemHUD.key, platform::PlistValue(true)}});
  auto halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{
      server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}, {"HALVO_SIMULATED_SOUND", "50"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("shell-before-wheel", 120);
  const int before = edges(4).second - edges(4).first;
  const int x = edges(4).first + 20;
  desk->moveTo(x, 10);
  for (int i = 0; i < 3; ++i) {
    XTestFakeButtonEvent(desk->display(), 4, True, CurrentTime);
    XTestFakeButtonEvent(desk->display(), 4, False, CurrentTime);
  }
  XSync(desk->display(), False);
  // The volume comes to the front of the closed notch: its wings, the download beside.
  const bool changed = DesktopDriver::waitFor([&] { return std::abs((edges(4).second - edges(4).first) - before) > 6; },
                                              kChange);
  desk->screenshot("shell-volume-wings", 120);
  EXPECT_TRUE(changed) << "the wheel changed nothing on the island";
  ASSERT_TRUE(halvo->endWith(SIGTERM));
  // Three lines up from 50 % by a sixteenth each (the first may only decide whose the
  // scroll is): the last level set is above 50 % and at most 69 %.
  const std::string log = halvo->standardError();
  const std::string said = "Halvo sound: the simulated output is at ";
  const auto at = log.rfind(said);
  ASSERT_NE(at, std::string::npos) << "the wheel set no volume\n" << log;
  const int percent = std::atoi(log.c_str() + at + said.size());
  EXPECT_GT(percent, 50) << log;
  EXPECT_LE(percent, 69) << log;
  EXPECT_EQ(log.find("Halvo scroll volume: no output device"), std::string::npos) << log;
}

// Two activities: the second stands in a bubble beside the island; clicking it brings it
// to the front, and as it has a peek the notch peeks.
TEST_F(ShellRoadLaunch, ASecondActivityStandsInABubbleThatBringsItToTheFront) {
  // Resting on the notch would open it on its own; here only the click acts.
  home.setDefaults({{Settings::openOnHoverKey, platform::PlistValue(false)}, {Settings::peekOnHover.key, platform::PlistValue(false)}});
  auto halvo = launch("download,timer");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 200; }, kLaunch));
  // The bubble: ink right of the island's edge, with a gap between.
  int bubbleX = -1, y = 16;
  const auto findBubble = [&] {
    const int right = edges(4).second;
    bubbleX = -1;
    bool gap = false;
    for (int x = right + 1; x < right + 60 && x < desk->width(); ++x) {
      if (!desk->darkAt(x, y)) gap = true;
      else if (gap) {
        bubbleX = x + 12;
        break;
      }
    }
    return bubbleX > 0;
  };
  const bool shown = DesktopDriver::waitFor(findBubble, kChange);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  // The island and its bubble may still have been growing when first seen: aim at where
  // the bubble rests.
  findBubble();
  desk->screenshot("shell-bubble", 120);
  ASSERT_TRUE(shown && bubbleX > 0) << "no bubble beside the island";
  desk->clickAt(bubbleX, y);
  desk->moveTo(desk->width() / 2, 300);
  // Promoted with a peek form: the notch peeks (452 wide) for it.
  // Counted along the island's top row rather than walked out from the middle: the ring
  // flying into the peek crosses the rows below and would stop the walk.
  const bool peeked = DesktopDriver::waitFor(
      [&] { return countIn(0, desk->width() - 1, 1, 1, [](unsigned c) { return DesktopDriver::dark(c); }) > 400; },
      kChange);
  EXPECT_TRUE(peeked) << "the bubble's click did not bring its activity forward";
  // The download's peek: its words come in once the island has grown.
  const int mid = desk->width() / 2;
  const bool inked = DesktopDriver::waitFor(
      [&] { return countIn(mid - 200, mid + 200, 40, 160, [](unsigned c) { return white(c); }) > 40; }, kChange);
  DesktopDriver::waitFor([] { return false; }, 900ms);  // the rows come in sharp
  desk->screenshot("shell-bubble-promoted", 200);
  EXPECT_TRUE(inked) << "the promoted download's peek shows no words";
}

// The island's dark span along one row, read from the server in one go (quick enough to
// sample a fold frame by frame): its width, 0 when nothing dark is in the middle.
int darkWidth(const DesktopDriver& desk, int y) {
  XImage* img = XGetImage(desk.display(), DefaultRootWindow(desk.display()), 0, y, unsigned(desk.width()), 1, AllPlanes,
                          ZPixmap);
  if (!img) return 0;
  const int mid = desk.width() / 2;
  auto dark = [&](int x) { return DesktopDriver::dark(unsigned(XGetPixel(img, x, 0) & 0xFFFFFF)); };
  int width = 0;
  if (dark(mid)) {
    int l = mid, r = mid;
    while (l > 0 && dark(l - 1)) --l;
    while (r < desk.width() - 1 && dark(r + 1)) ++r;
    width = r - l + 1;
  }
  XDestroyImage(img);
  return width;
}

// A row inside a download's peek (between its progress bar and its buttons) that the
// wings' glow never reaches: the glow's ellipse ends 18 below the wings' bottom edge (32)
// and its blur of 15 reaches 30 further, to row 80.
constexpr int kBelowTheWingsGlow = 96;

TEST_F(ShellRoadLaunch, TheWingsAreBackAtOnceAfterAPeekAndAfterTheNotchWasOpen) {
  // Resting on the island peeks and stays a peek; with open on hover (a fresh install's
  // default) the panel would follow on its own and the click below would close it again.
  home.setDefaults({{Settings::openOnHoverKey, false}, {"hasLaunchedBefore", platform::PlistValue(true)}});
  auto halvo = launch("download");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return darkWidth(*desk, 4) > 260; }, kLaunch)) << "the download grew no wings";
  DesktopDriver::waitFor([] { return false; }, 800ms);
  const int wings = darkWidth(*desk, 4);
  desk->screenshot("shell-faces-wings", 120);
  // Folded back, the island is as wide as the wings were and the wings' ink is drawn.
  const int mid = desk->width() / 2;
  auto ink = [&] { return countIn(mid - wings / 2, mid + wings / 2, 2, 30, white); };
  const int wingsInk = ink();
  ASSERT_GT(wingsInk, 20) << "the wings draw no ink";
  auto foldsOntoTheWings = [&](const char* what) {
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return std::abs(darkWidth(*desk, 4) - wings) <= 2 && ink() > wingsInk / 2; },
                                       kChange))
        << what << ": the island ended " << darkWidth(*desk, 4) << " wide with " << ink() << " ink, the wings were "
        << wings << " with " << wingsInk;
    // No peek is left below it: looked for under the wings' glow, which without a
    // compositor shows solid as far as its blur reaches.
    EXPECT_LT(darkWidth(*desk, kBelowTheWingsGlow), 100) << what;
  };

  // A peek, and the pointer away: the peek folds onto the wings.
  desk->moveTo(desk->width() / 2, 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::abs(darkWidth(*desk, 60) - 452) <= 4; }, kChange))
      << "no peek (" << darkWidth(*desk, 60) << " wide)";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid - 210, mid - 110, 34, 54, white) > 25; }, kChange))
      << "the peek's title is not drawn";
  // The rows below the title come in after it from a blur: the picture waits for the
  // lowest, the buttons, drawn sharp, and the peek still.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return sharpestStep(mid - 210, mid - 10, 110, 128) > kSharpStep; }, kChange))
      << "the peek's buttons are drawn blurred (step " << sharpestStep(mid - 210, mid - 10, 110, 128) << ")";
  EXPECT_TRUE(settled(mid - 230, mid + 230, 0, 135)) << "the peek never came to rest";
  desk->screenshot("shell-faces-peek");
  desk->moveTo(640, 600);
  foldsOntoTheWings("after the peek");
  desk->screenshot("shell-faces-wings-after-peek", 120);

  // Open (a click on the island), then closed again by a click elsewhere.
  desk->moveTo(desk->width() / 2, 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(desk->width() / 2, 12) != below; }, kChange));
  // The pointer resting there peeks first; the click comes once the peek has come to rest.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::abs(darkWidth(*desk, 60) - 452) <= 4; }, kChange))
      << "no peek before the click (" << darkWidth(*desk, 60) << " wide)";
  ASSERT_TRUE(settled(mid - 230, mid + 230, 0, 80));
  desk->clickAt(desk->width() / 2, 12);
  // Measured between the header and the first row of cards: lower down, a card drawn in
  // colour (the weather's night sky) cuts the dark run short.
  const bool opened = DesktopDriver::waitFor([&] { return std::abs(darkWidth(*desk, 34) - 530) <= 4; }, kChange);
  if (!opened) desk->screenshot("shell-faces-open-refused");
  ASSERT_TRUE(opened) << "the click opened no page (" << darkWidth(*desk, 34) << " wide)\n" << (halvo->endWith(SIGTERM), halvo->standardError());
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("shell-faces-open");
  desk->clickAt(640, 600);
  foldsOntoTheWings("after the open notch");
  desk->screenshot("shell-faces-wings-after-open", 120);
}

}  // namespace
}  // namespace halvo
