#include "kit/Equaliser.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using namespace EqualiserMotion;

TEST(EqualiserTest, MetricsAndWidths) {
  const auto regular = Equaliser::Metrics::of(Equaliser::Size::regular);
  const auto mini = Equaliser::Metrics::of(Equaliser::Size::mini);
  EXPECT_NEAR(regular.width(Equaliser::Style::bars), 22.8, 1e-9);
  EXPECT_NEAR(mini.width(Equaliser::Style::bars), 18.7, 1e-9);
  EXPECT_EQ(regular.width(Equaliser::Style::wave), 26);
  EXPECT_NEAR(regular.width(Equaliser::Style::dots), 19.2, 1e-9);
  EXPECT_NEAR(mini.width(Equaliser::Style::dots), 14.8, 1e-9);
  EXPECT_EQ(Equaliser::styleFromString("wave"), Equaliser::Style::wave);
  EXPECT_EQ(Equaliser::styleFromString("Bars"), std::nullopt);
}

TEST(EqualiserTest, RunningFramesAtKnownTimes) {
  const auto f0 = frame(0, true);
  EXPECT_DOUBLE_EQ(f0.bars[0], 0.2);
  EXPECT_DOUBLE_EQ(f0.waveShift, 0);
  EXPECT_EQ(f0.dots[0], (Dot{2.5, 0.8, 0.5}));
  // Dots a third and two thirds ahead sit symmetrically on the tracks.
  EXPECT_NEAR(f0.dots[1].lift, f0.dots[2].lift, 1e-9);
  EXPECT_NEAR(f0.dots[1].opacity, f0.dots[2].opacity, 1e-9);
  // Bar 1 reaches the end of its track and runs back.
  EXPECT_NEAR(frame(0.74, true).bars[0], 0.45, 1e-9);
  EXPECT_NEAR(frame(1.48, true).bars[0], 0.2, 1e-9);
  // The hold pose.
  const auto hold = frame(holdTime, true);
  const double expected[] = {0.84, 0.47, 0.61, 0.77, 0.62};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(hold.bars[i], expected[i], 0.01) << i;
  EXPECT_NEAR(hold.waveShift, 1.0 / 3, 1e-9);
}

TEST(EqualiserTest, RestFrameIgnoresTimeAndNegativeTimesStayInRange) {
  for (double t : {-1e9, -3.0, 0.0, 12.5, 1e12}) {
    const auto rest = frame(t, false);
    EXPECT_EQ(rest.bars, std::vector<double>(5, 0.22));
    EXPECT_EQ(rest.dots, std::vector<Dot>(3, Dot{0, 1, 0.55}));
    EXPECT_EQ(rest.waveScale, 0.25);
  }
  for (double t : {-0.1, -0.9, -7.3}) {
    for (const auto& timing : barTimings()) {
      const double p = timing.phase(t);
      EXPECT_GE(p, 0);
      EXPECT_LE(p, 1);
    }
    const auto f = frame(t, true);
    EXPECT_GE(f.waveShift, 0);
    EXPECT_LT(f.waveShift, 1);
  }
  // Negative odd cycles run backward too.
  const LoopTiming alt{1, 0, true};
  EXPECT_NEAR(alt.phase(-0.25), 0.25, 1e-12);
}

TEST(EqualiserTest, WaveSlidesOneWidthPerLoopWithoutAVisibleWrap) {
  const ui::Rect window{0, 0, 24, 16};
  const auto at0 = EqualiserWave{0}.path(window);
  const auto at1 = EqualiserWave{1}.path(window);
  EXPECT_EQ(at0.elements().front().p[0], (ui::Point{0, 8}));
  EXPECT_EQ(at1.elements().front().p[0], (ui::Point{-24, 8}));
  // Both cross the middle line every quarter width inside the window.
  for (const auto& path : {at0, at1}) {
    for (const auto& e : path.elements())
      if (e.op == ui::Path::Op::quad) {
        EXPECT_EQ(std::fmod(e.p[1].x + 48, 6.0), 0.0);
      }
  }
  const auto& first = at0.elements()[1];
  EXPECT_EQ(first.p[0], (ui::Point{3, 1}));  // the first peak 3.5 units above the middle
}

TEST(KeyframesTest, TrackAndCurve) {
  const KeyframeTrack track({{1.0, 5}, {0, 1}}, CubicBezier{});
  EXPECT_EQ(track.stops().front().offset, 0);  // sorted
  EXPECT_EQ(track.value(-1), 1);
  EXPECT_EQ(track.value(2), 5);
  EXPECT_NEAR(track.value(0.5), 3, 1e-6);
  EXPECT_EQ(KeyframeTrack({}, CubicBezier{}).value(0.3), 0);
  EXPECT_NEAR((CubicBezier{0.42, 0, 0.58, 1}.value(0.5)), 0.5, 1e-6);
}

// Curves whose y controls equal their x controls give y = x wherever the curve parameter
// is solved; Newton's method gives up on these, so the bisection must reach 1e-9 itself.
TEST(KeyframesTest, ACurveNewtonGivesUpOnIsBisectedToItsTolerance) {
  struct Case {
    double c1, c2, x;
  } cases[] = {{0, 0, 0.1}, {1, 1, 0.9}, {0.01, 0, 0.1}, {0, 0.3, 0.001}};
  for (const auto& c : cases)
    EXPECT_NEAR((CubicBezier{c.c1, c.c1, c.c2, c.c2}.value(c.x)), c.x, 1e-9) << c.c1 << " " << c.c2 << " at " << c.x;
  EXPECT_EQ((CubicBezier{0.25, 0.1, 0.25, 1}.value(-3)), 0);
  EXPECT_EQ((CubicBezier{0.25, 0.1, 0.25, 1}.value(7)), 1);
}

}  // namespace
}  // namespace halvo
