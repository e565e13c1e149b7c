// The notch on a private Xvfb, driven with XTest from another client: the closed island
// shows, a resting pointer peeks, a click opens, moving away closes, and a click beside
// the island reaches the window below. Each state is written as a PNG screenshot.
#include <cstdlib>
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <filesystem>

#include "notch/DesktopNotchServices.hpp"
#include "notch/WindowManager.hpp"
#include "notch/tests/NotchDesktopTest.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/tests/XvfbServer.hpp"
#include <X11/extensions/XTest.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using State = NotchViewModel::PanelState;

test::Xvfb* server = nullptr;
test::SuiteXvfb suite;

class NotchEndToEnd : public test::NotchDesktopTest {
 protected:
  static void SetUpTestSuite() { server = suite.start("the notch cannot be shown end to end"); }
  static void TearDownTestSuite() {
    suite.stop();
    server = nullptr;
  }

  void SetUp() override {
    if (!server) GTEST_SKIP() << suite.skipReason;
    // A white window of another program under nearly all the screen (all of it would be
    // a full-screen app, which the notch of a screen without one steps aside for).
    startDesktop(server->display, {0, 0, 1270, 800, 0xFFFFFF});
  }
  void TearDown() override { stopDesktop(); }

  void screenshot(const std::string& name) { client.screenshot("notch-" + name + ".png", 1280, 0, 400); }
  // The hint pill: 52 × 7 at the top (without a compositor its 0.62 black draws solid).
  bool pillShows() {
    bool pill = false;
    for (int y = 1; y < 9; ++y) pill = pill || (dark(pixelAt(640, y)) && !dark(pixelAt(640 + 40, y)));
    return pill && !dark(pixelAt(640, 14));
  }
  static bool dark(unsigned rgb) { return ((rgb >> 16) & 0xFF) < 40 && ((rgb >> 8) & 0xFF) < 40 && (rgb & 0xFF) < 40; }
  NotchViewModel& vm() { return *controller().vm(); }
};

TEST_F(NotchEndToEnd, IslandPeeksOpensClosesAndLetsClicksBesideItThrough) {
  // The screen is 1280 wide: the island hangs from the middle of its top edge.
  EXPECT_TRUE(wm->anyPanelVisible());
  moveTo(640, 600);
  // A screen without a notch: the idle island shows only its hint pill.
  EXPECT_TRUE(screenShows([&] { return pillShows() && !dark(pixelAt(640, 20)); })) << "no hint pill";
  settle(300ms);
  screenshot("closed");
  EXPECT_FALSE(dark(pixelAt(300, 10)));

  moveTo(640, 12);
  ASSERT_TRUE(pump([&] { return vm().state() == State::peek; }));
  // The peek is wider than the notch.
  EXPECT_TRUE(screenShows([&] { return dark(pixelAt(640 + 120, 10)); })) << "the peek was not drawn";
  settle(800ms);
  screenshot("peek");

  ASSERT_TRUE(screenShows([&] { return windowAt(640, 12) != below; })) << "the peek takes no clicks";
  clickAt(640, 12);
  ASSERT_TRUE(pump([&] { return vm().state() == State::open; }));
  EXPECT_TRUE(screenShows([&] { return dark(pixelAt(640, 150)); })) << "the open panel was not drawn";
  settle(1200ms);
  screenshot("open");

  moveTo(640, 700);
  ASSERT_TRUE(pump([&] { return vm().state() == State::closed; }));
  EXPECT_TRUE(screenShows([&] { return !dark(pixelAt(640, 150)); })) << "the closed panel was not drawn";
  settle(1200ms);
  screenshot("closed-again");

  // Beside the island, inside the notch's panel: the window below gets the click.
  ASSERT_TRUE(screenShows([&] { return windowAt(300, 10) == below; })) << "the island takes the clicks beside it";
  drainOther();
  clickAt(300, 10);
  EXPECT_TRUE(otherGets([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == below; }));
  EXPECT_EQ(vm().state(), State::closed);
}

// This screen has no notch, so its idle island lies over the menu bar, whose clicks
// they stay: a click on it reaches the window below and ends the hover.
TEST_F(NotchEndToEnd, AClickOnTheIdleIslandOfAScreenWithoutANotchReachesWhatIsBelow) {
  moveTo(640, 600);
  settle(200ms);
  ASSERT_TRUE(screenShows([&] { return pillShows(); })) << "no hint pill";
  drainOther();
  clickAt(640, 10);
  EXPECT_TRUE(otherGets([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == below; }));
  settle(600ms);
  EXPECT_EQ(vm().state(), State::closed);  // the click ended the hover: no peek
  EXPECT_TRUE(wm->controllers()[0]->clickPolicy() && !wm->controllers()[0]->clickPolicy()->takes());
}

TEST_F(NotchEndToEnd, AClickInAnotherWindowClosesTheOpenPanelAtOnce) {
  moveTo(640, 600);
  settle(200ms);
  moveTo(640, 12);
  ASSERT_TRUE(pump([&] { return vm().state() == State::peek; }));
  // The peeking window has grown to its open frame before the click.
  ASSERT_TRUE(screenShows([&] { return windowAt(640, 12) != below; }));
  clickAt(640, 12);
  ASSERT_TRUE(pump([&] { return vm().state() == State::open; }));
  settle(800ms);
  drainOther();
  // The leave's close waits 0.7 s from when the loop reads the move, which is after the
  // click is sent: closed within 0.65 s is the click's doing.
  clickAt(100, 500);
  EXPECT_TRUE(pump([&] { return vm().state() == State::closed; }, 650ms));
  EXPECT_TRUE(otherGets([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == below; }));
}

}  // namespace
}  // namespace halvo
