// The page widgets as a user meets them in the launched program from a fresh home: Home's
// calendar, batteries, controls and reminders widgets in their cards, the Code page's
// system widget going from "Sampling" to figures, the page being arranged (badges, grips,
// jiggle) and a focus round started from the focus widget's play, counting down on it and then
// on the closed notch.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class WidgetsLaunch : public test::LaunchSuite {
 protected:
  int left() const { return desk->width() / 2 - 265; }
  void shot(const std::string& name, int rows = 420) { desk->screenshot(name, rows, "widgets-launch"); }
  void wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      std::this_thread::sleep_for(15ms);
    }
  }
  static void rest(std::chrono::milliseconds t) { DesktopDriver::waitFor([] { return false; }, t); }
};

TEST_F(WidgetsLaunch, HomeAndCodeWidgetsInTheirCards) {
  IslandProbe island{*desk};
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_TRUE(openIslandWithClick(island));
  rest(1500ms);
  shot("home");
  desk->moveTo(island.midX(), 150);
  wheel(7, 12);
  rest(1500ms);
  shot("work");
  desk->chord({XK_Right});
  rest(800ms);
  shot("code-first");
  rest(2500ms);
  shot("code-sampled");
  // More, then Edit: the page is arranged.
  desk->clickAt(left() + 530 - 14 - 15, 18);
  rest(600ms);
  shot("code-menu");
  desk->clickAt(left() + 530 - 12 - 120, 36 + 5 + 14);
  rest(1200ms);
  shot("code-editing");
  rest(130ms);
  shot("code-editing-later");
  // Done, then the focus widget's play starts a round.
  desk->clickAt(left() + 530 - 14 - 30, 18);
  rest(1000ms);
  shot("code-done");
  // The ring's numeral: its white pixels change as the round counts down.
  auto numeral = [&] {
    std::vector<unsigned> px;
    for (int x = island.midX() + 160; x < island.midX() + 222; x += 1)
      for (int y = 222; y < 242; y += 1) px.push_back(desk->pixelAt(x, y));
    return px;
  };
  const auto idle = numeral();
  desk->clickAt(island.midX() + 226, 264);
  rest(1500ms);
  shot("code-focus-running");
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return numeral() != idle; }, kChange)) << "the play started no round";
  EXPECT_TRUE(island.open()) << "the play opened the focus screen or closed the panel";
  const auto first = numeral();
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return numeral() != first; }, kChange)) << "the round does not count down";
  desk->moveTo(640, 700);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the panel stayed open";
  // The closed notch widens for the round's countdown.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(island.midX() + 150, 10) && !island.open(); }, kChange))
      << "the round does not show on the closed notch";
  rest(800ms);
  shot("closed-after-round", 120);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
