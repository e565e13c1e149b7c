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
  EXPECT_EQ(quartzRect({10, 900, 100, 50}, screens), (Rect{10, 32, 100, 50}));
  EXPECT_LT(quartzRect({0, 1000, 100, 50}, screens).minY(), 0);  // the upper display is negative

  // No screen at the origin: the flip is about the rectangle's own height.
  auto shifted = main;
  shifted.frame = {-10, 0, 1512, 982};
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
  EXPECT_FALSE(screenHasFullScreenWindow(screen, {window({3, 0, 1509, 982})}, screens));
  EXPECT_FALSE(screenHasFullScreenWindow(screen, {window({0, 0, 1512, 982}, 24)}, screens));
}

TEST(WindowQueriesTest, OnlyOtherAppsMenusHoldThePeek) {
  const std::vector screens{MemoryScreens::notchedBuiltIn()};
  const Rect notch{656, 950, 200, 32};
  struct Case {
    const char* what;
    int layer;
    Rect bounds;
    int ownerPid;
    std::optional<double> alpha;
    bool holds;
  };
  const Case cases[] = {
      {"a typed menu reaching into the notch", platform::WindowLayer::popUpMenu, {700, 700, 200, 270}, 7, {}, true},
      {"a typed menu over the notch", platform::WindowLayer::popUpMenu, {700, 900, 200, 100}, 7, {}, true},
      {"a typed menu elsewhere on the screen", platform::WindowLayer::popUpMenu, {0, 0, 100, 100}, 7, {}, false},
      {"a typed menu just below the notch", platform::WindowLayer::popUpMenu, {700, 700, 200, 249}, 7, {}, false},
      {"our own typed menu", platform::WindowLayer::popUpMenu, {700, 700, 200, 270}, 1, {}, false},
      {"an untyped pop-up over the notch", platform::WindowLayer::untypedPopUp, {700, 940, 200, 100}, 7, {}, true},
      {"a tool's 1x1 untyped window far away", platform::WindowLayer::untypedPopUp, {1500, 10, 1, 1}, 7, {}, false},
      {"an untyped pop-up elsewhere on the screen", platform::WindowLayer::untypedPopUp, {0, 0, 300, 300}, 7, {}, false},
      {"a transparent untyped window over the notch", platform::WindowLayer::untypedPopUp, {700, 950, 50, 20}, 7, 0.0,
       false},
      {"an empty untyped window over the notch", platform::WindowLayer::untypedPopUp, {700, 950, 0, 0}, 7, {}, false},
      {"an ordinary window over the notch", platform::WindowLayer::normal, {700, 940, 200, 100}, 7, {}, false},
  };
  for (const auto& c : cases) {
    WindowInfo w;
    w.layer = c.layer;
    w.bounds = c.bounds;
    w.ownerPid = c.ownerPid;
    w.alpha = c.alpha;
    EXPECT_EQ(menuOverlaps(notch, {w}, screens, 1), c.holds) << c.what;
  }
}

TEST(WindowQueriesTest, LogForms) {
  EXPECT_EQ(logPoint({12.9, -3.7}), "12,-3");
  EXPECT_EQ(logRect({1.5, 2.5, 100.9, 30.2}), "1,2 100x30");
  EXPECT_EQ(logRect({5, 5, 0, 10}), "none");
}

TEST(WindowQueriesTest, LastOtherAppSkipsOurOwnActivation) {
  platform::MemoryWorkspace workspace;
  AppActivationWatcher watcher(workspace, 100);
  workspace.setFrontmost(platform::RunningApp{7, "/usr/bin/term", "term"});
  workspace.setFrontmost(platform::RunningApp{100, "/opt/halvo", "halvo"});
  ASSERT_TRUE(watcher.lastOtherApp());
  EXPECT_EQ(watcher.lastOtherApp()->pid, 7);
}

}  // namespace
}  // namespace halvo
