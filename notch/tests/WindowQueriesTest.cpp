/*
 * Checks the window helpers on fixed rectangles and an in-memory workspace: flipping between
 * bottom-up and top-down coordinates, spotting a full-screen window, short log forms, and
 * remembering the last app that was not our own. Apart from the activation watcher, they are plain
 * functions of their arguments.
 */
#include "notch/WindowQueries.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace halvo {
namespace {

using namespace WindowQueries;
using platform::MemoryScreens;
using platform::Rect;
using platform::WindowInfo;

TEST(WindowQueriesTest, QuartzRectFlipsAboutThePrimaryScreen) {
  auto main = MemoryScreens::notchedBuiltIn();  // 1512 x 982 at the origin
  auto above = MemoryScreens::external(0);
  above.frame = {0, 982, 1920, 1080};
  const std::vector screens{main, above};
  // The new y is the primary height less the rectangle's top: 982 - (900 + 50) = 32.
  EXPECT_EQ(quartzRect({10, 900, 100, 50}, screens), (Rect{10, 32, 100, 50}));
  EXPECT_LT(quartzRect({0, 1000, 100, 50}, screens).minY(), 0);  // the upper display is negative

  // No screen at the origin: the flip is about the rectangle's own height.
  auto shifted = main;
  shifted.frame = {-10, 0, 1512, 982};
  // Here the height is 50, so y becomes 50 - (900 + 50) = -900.
  EXPECT_EQ(quartzRect({10, 900, 100, 50}, {shifted}), (Rect{10, -900, 100, 50}));
}

TEST(WindowQueriesTest, FullScreenWindowWithinThreePoints) {
  const std::vector screens{MemoryScreens::notchedBuiltIn()};
  const Rect screen{0, 0, 1512, 982};
  auto window = [](Rect b, int layer = 0) {
    WindowInfo w;
    w.bounds = b;
    w.layer = layer;
    w.ownerPid = 42;
    return w;
  };
  EXPECT_TRUE(screenHasFullScreenWindow(screen, {window({1, 1, 1510, 980})}, screens));
  // The left edge and width are off by exactly 3, which is already too much; the limit itself is
  // excluded.
  EXPECT_FALSE(screenHasFullScreenWindow(screen, {window({3, 0, 1509, 982})}, screens));
  // An exact fit on layer 24 does not count, so the layer matters as well as the bounds.
  EXPECT_FALSE(screenHasFullScreenWindow(screen, {window({0, 0, 1512, 982}, 24)}, screens));
}

TEST(WindowQueriesTest, LogForms) {
  // Fractions are cut toward zero: -3.7 gives -3, where rounding down would give -4.
  EXPECT_EQ(logPoint({12.9, -3.7}), "12,-3");
  EXPECT_EQ(logRect({1.5, 2.5, 100.9, 30.2}), "1,2 100x30");
  EXPECT_EQ(logRect({5, 5, 0, 10}), "none");
}

TEST(WindowQueriesTest, LastOtherAppSkipsOurOwnActivation) {
  platform::MemoryWorkspace workspace;
  AppActivationWatcher watcher(workspace, 100);
  workspace.setFrontmost(platform::RunningApp{7, "/usr/bin/term", "term"});
  // Our own pid, 100, comes to the front last and must leave the remembered 7 alone.
  workspace.setFrontmost(platform::RunningApp{100, "/opt/halvo", "halvo"});
  ASSERT_TRUE(watcher.lastOtherApp());
  EXPECT_EQ(watcher.lastOtherApp()->pid, 7);
}

}  // namespace
}  // namespace halvo
