#include "kit/IslandFrame.hpp"

#include <gtest/gtest.h>

#include "kit/NotchSilhouette.hpp"

namespace halvo {
namespace {

IslandFrame hangingFrame(double height = 32, double radius = 10) {
  IslandFrame f;
  f.isEmpty = false;
  f.width = 186;
  f.height = height;
  f.bodyHeight = height;
  f.radius = radius;
  f.xl = -93;
  f.xr = 93;
  f.housingHeight = 32;
  f.shoulder = 7;
  return f;
}

void putCircle(IslandFrame& f, IslandSide side, double radius, double gap) {
  auto& e = f.sides[side == IslandSide::left ? 0 : 1];
  e.radius = radius;
  e.gap = gap;
  e.centre = {side == IslandSide::left ? f.xl - gap : f.xr + gap, f.housingHeight / 2 + f.top};
}

TEST(IslandGeometryTest, ContinuousCornerSqueezedByItsLimit) {
  struct Case {
    double r, limit, extent, handle;
  };
  for (auto c : {Case{10, 100, 13, 3.38}, Case{10, 10, 10, 4.477}, Case{10, 11.5, 11.5, 4.069275},
                 Case{10, 8, 8, 3.5816}, Case{-1, 5, 0, 0}, Case{0, 5, 0, 0}}) {
    const auto k = IslandGeometry::corner(c.r, c.limit);
    EXPECT_NEAR(k.extent, c.extent, 1e-9) << c.r << " " << c.limit;
    EXPECT_NEAR(k.handle, c.handle, 1e-6) << c.r << " " << c.limit;
  }
}

TEST(IslandGeometryTest, HangingCornerExtentFollowsItsLimit) {
  // Height 32: extent 13; height 12: the limit 12 - 7 - 0.5 gives 4.5.
  for (auto [h, extent] : {std::pair{32.0, 13.0}, std::pair{12.0, 4.5}}) {
    const auto p = hangingFrame(h).bodyPath();
    EXPECT_EQ(p.elements()[2].p[0], (ui::Point{-93, h - extent})) << h;
  }
}

TEST(IslandGeometryTest, ShoulderThresholdPicksTheShape) {
  auto f = hangingFrame();
  f.shoulder = 0.05;
  f.topRadius = 0;
  EXPECT_GE(f.bodyPath().bounds().minX(), -93 - 1e-9);  // floating: no flares
  f.shoulder = 0.0501;
  EXPECT_LT(f.bodyPath().bounds().minX(), -93);
}

TEST(IslandGeometryTest, SideCircleAndBridgeThresholds) {
  auto f = hangingFrame();
  putCircle(f, IslandSide::left, 0.4, 2);
  EXPECT_FALSE(f.circlePath(IslandSide::left));
  EXPECT_FALSE(f.bridgePath(IslandSide::left));
  putCircle(f, IslandSide::left, 6, 4);
  EXPECT_TRUE(f.circlePath(IslandSide::left));
  EXPECT_TRUE(f.bridgePath(IslandSide::left));
  // Centres 1.32 side radii plus the cap radius apart (24 > 23.92): no neck.
  putCircle(f, IslandSide::left, 6, 8);
  EXPECT_FALSE(f.bridgePath(IslandSide::left));
  // Far away: the circle stands alone.
  putCircle(f, IslandSide::left, 6, 40);
  EXPECT_TRUE(f.circlePath(IslandSide::left));
  EXPECT_FALSE(f.bridgePath(IslandSide::left));
  // Inside the end cap: no bridge.
  putCircle(f, IslandSide::right, 4, -16);
  EXPECT_TRUE(f.circlePath(IslandSide::right));
  EXPECT_FALSE(f.bridgePath(IslandSide::right));
  // A tall island draws no necks.
  auto tall = hangingFrame(60);
  putCircle(tall, IslandSide::left, 6, 4);
  EXPECT_FALSE(tall.bridgePath(IslandSide::left));
}

TEST(IslandGeometryTest, SweepShowsWhileTheDashOverlapsTheHalf) {
  EXPECT_FALSE(IslandFrame::sweepShows(1, 0.26));
  EXPECT_FALSE(IslandFrame::sweepShows(1, -1));
  EXPECT_TRUE(IslandFrame::sweepShows(0.1, 0));
  EXPECT_FALSE(IslandFrame::sweepShows(0, 0));
}

TEST(IslandGeometryTest, SweepHalvesRunFromTheBottomCentreToTheTop) {
  const auto halves = hangingFrame().sweepPaths();
  for (int i = 0; i < 2; ++i) {
    const auto& e = halves[i].elements();
    EXPECT_EQ(e.front().p[0], (ui::Point{0, 32}));
    const auto end = e.back().p[2];
    EXPECT_EQ(end, (ui::Point{i == 0 ? -100.0 : 100.0, 0}));
  }
}

TEST(IslandGeometryTest, DrawnBoundsCoverTheGlowBand) {
  EXPECT_EQ(IslandFrame{}.drawnBounds(), ui::Rect{});
  auto f = hangingFrame();
  f.glow = {Palette::ink, 0.6, 300, 0, 20};
  const auto b = f.drawnBounds();
  EXPECT_EQ(b.minX(), -150 - 45.0);
  EXPECT_EQ(b.maxX(), 150 + 45.0);
  EXPECT_EQ(b.minY(), 0);
  EXPECT_EQ(b.maxY(), 20 + 36 + 45.0);
  f.glow.level = 0.0005;
  EXPECT_NEAR(f.drawnBounds().maxX(), 100, 1e-9);  // the shoulders' reach
}

TEST(IslandGeometryTest, BodyShapeInsetKeepsTheTopEdge) {
  auto f = hangingFrame();
  f.shoulder = 0;
  IslandBodyShape shape{f, 4};
  const auto b = shape.path({0, 0, 400, 100}).bounds();
  EXPECT_NEAR(b.minX(), 200 - 93 + 4, 1e-9);
  EXPECT_NEAR(b.maxX(), 200 + 93 - 4, 1e-9);
  EXPECT_NEAR(b.minY(), 0, 1e-9);
  EXPECT_NEAR(b.maxY(), 28, 1e-9);
  const IslandBodyShape tooThin{f, 100};
  EXPECT_TRUE(tooThin.path({0, 0, 400, 100}).empty());
}

// The notch's outline: square where it meets the screen's edge, and at the bottom the
// same continuous corners as the kit's rounded rectangles of that radius.
TEST(NotchSilhouette, SquareAtTheTopWithContinuousCornersAtTheBottom) {
  struct Case {
    ui::Rect box;
    double radius;
  } cases[] = {
      {{0, 0, 100, 40}, 12},  // the tour's open island, roughly
      {{10, 5, 56, 15}, 6},   // the music style preview's notch
      {{0, 0, 17, 7}, 4},     // a radius above half the height: held to it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const ui::Path notch = notchSilhouette(c.radius).path(c.box);
    ui::Path rounded;
    rounded.addRoundedRect(c.box, c.radius, true);
    // Just inside the top corners: the outline is square there.
    EXPECT_TRUE(notch.contains({c.box.minX() + 0.2, c.box.minY() + 0.2}));
    EXPECT_TRUE(notch.contains({c.box.maxX() - 0.2, c.box.minY() + 0.2}));
    // Over the bottom half, every point lies in the notch exactly when it lies in the
    // continuous rounded rectangle.
    const double step = 0.25;
    int differ = 0;
    for (double y = c.box.midY() + step / 2; y < c.box.maxY(); y += step)
      for (double x = c.box.minX() + step / 2; x < c.box.maxX(); x += step)
        if (notch.contains({x, y}) != rounded.contains({x, y})) ++differ;
    EXPECT_EQ(differ, 0);
  }
  // A quadratic corner with its control point at the corner would fill this point: on the
  // diagonal, 0.27 of the radius in from the corner; the continuous corner leaves it out.
  const ui::Rect box{0, 0, 100, 40};
  EXPECT_FALSE(notchSilhouette(12).path(box).contains({0.27 * 12, 40 - 0.27 * 12}));
}

}  // namespace
}  // namespace halvo
