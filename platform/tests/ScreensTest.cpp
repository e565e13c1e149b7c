#include "platform/Screens.hpp"

#include <gtest/gtest.h>

using namespace halvo::platform;

TEST(ScreenCoordinates, FlipsAroundTheMainScreensBottomEdge) {
  // Main screen 1920x1080 at X (0,0); a second one 1280x1024 to its right, top-aligned.
  ScreenCoordinates c{0, 1080};
  EXPECT_EQ(c.toUp(0, 0, 1920, 1080), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(c.toUp(1920, 0, 1280, 1024), (Rect{1920, 56, 1280, 1024}));
  EXPECT_EQ(c.toUp(10, 0), (Point{10, 1080}));  // top edge of the main screen
  EXPECT_EQ(c.toDown(Point{10, 1080}), (Point{10, 0}));
  // A window 100 high whose top is at y-up 1080 starts at X11 y 0.
  EXPECT_EQ(c.topLeftDown(Rect{5, 980, 50, 100}), (Point{5, 0}));

  // Main screen not at the root origin: a screen above it gets y above its height.
  ScreenCoordinates off{1280, 768 + 768};
  EXPECT_EQ(off.toUp(1280, 768, 1024, 768), (Rect{0, 0, 1024, 768}));
  EXPECT_EQ(off.toUp(0, 0, 1280, 1024), (Rect{-1280, 512, 1280, 1024}));
}

TEST(SimulatedNotch, ParsesAndPlacesTheNotchCentredOnTop) {
  EXPECT_EQ(SimulatedNotch::fromString("200x32"), (SimulatedNotch{200, 32}));
  // Named for one output, it applies there whether built in or not, and nowhere else.
  const auto named = SimulatedNotch::fromString("200x32@screen");
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, (SimulatedNotch{200, 32, "screen"}));
  EXPECT_TRUE(named->appliesTo("screen", false));
  EXPECT_FALSE(named->appliesTo("eDP-1", true));
  EXPECT_TRUE((SimulatedNotch{200, 32}.appliesTo("eDP-1", true)));
  EXPECT_FALSE((SimulatedNotch{200, 32}.appliesTo("screen", false)));
  for (auto bad : {"", "200", "x32", "200x", "-5x3", "12x3y", "axb", "200x32@", "@screen"})
    EXPECT_EQ(SimulatedNotch::fromString(bad), std::nullopt) << bad;

  Screen s;
  s.frame = {100, 50, 1000, 800};
  applySimulatedNotch(s, {200, 32});
  EXPECT_EQ(s.safeAreaInsets.top, 32);
  EXPECT_EQ(s.auxiliaryTopLeftArea, (Rect{100, 818, 400, 32}));
  EXPECT_EQ(s.auxiliaryTopRightArea, (Rect{700, 818, 400, 32}));
  // What lies between the two areas is the notch's width.
  EXPECT_EQ(s.frame.width() - s.auxiliaryTopLeftArea->width() - s.auxiliaryTopRightArea->width(), 200);

  Screen plain;
  plain.frame = {0, 0, 800, 600};
  applySimulatedNotch(plain, {});
  EXPECT_EQ(plain.safeAreaInsets.top, 0);
  EXPECT_FALSE(plain.auxiliaryTopLeftArea);
}

TEST(MemoryScreens, AnnouncesChangesAndFindsScreens) {
  MemoryScreens screens({MemoryScreens::notchedBuiltIn(), MemoryScreens::external()});
  int changes = 0;
  auto sub = screens.changed().connect([&] { ++changes; });
  EXPECT_EQ(screens.mainScreen()->outputName, "eDP-1");
  EXPECT_EQ(screens.screenAt({1600, 500})->outputName, "HDMI-1");
  EXPECT_EQ(screens.screenAt({-1, 500}), std::nullopt);
  EXPECT_TRUE(screens.screen(MemoryScreens::external().id));
  screens.set({MemoryScreens::external(0)});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(screens.screen(MemoryScreens::notchedBuiltIn().id), std::nullopt);
}
