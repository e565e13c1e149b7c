/*
 * Checks the artwork placeholder, the equalizer bars, the scrolling title and the empty state by
 * rendering them and reading pixels, frames and node types. Timing formulas are called directly
 * with chosen times, so they need no running animation. Pictures of the views are also written to
 * the faces folder.
 */
#include "kit/views/MediaViews.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// The padding puts the content's top left at (8, 8), so a harness must be 16 larger than w and h
// each way.
View ground(View v, double w, double h) {
  return v.frame(w, h).padding(8).background(View(Palette::surfaceRaised));
}

TEST(ArtworkView, PlaceholderNoteOnTheGradientWithItsBorder) {
  test::Harness h(ground(View(ArtworkView{nullptr, 10, 22}), 64, 64), {80, 80});
  h.settle();
  h.writePNG(kittest::artifact("artwork-placeholder.png", "faces"));
  // Brighter at the top than at the bottom; the border brighter than the fill beside it.
  EXPECT_GT(h.pixel(40, 12).r, h.pixel(40, 68).r + 0.02);
  // The content's left edge is at x = 8: 8.5 falls on the border and 11 on the fill.
  EXPECT_GT(h.pixel(8.5, 40).r, h.pixel(11, 40).r);
  // The notes drawn in the middle.
  double brightest = 0;
  for (double x = 28; x < 52; x += 1) brightest = std::max(brightest, h.pixel(x, 46).r);
  EXPECT_GT(brightest, 0.3);
}

TEST(VisualizerBars, StillLevelsMovingRangeAndNoBars) {
  // The five resting levels repeat from index 5, and the time passed in has no effect while still.
  const double still[] = {0.45, 0.9, 0.6, 0.78, 0.5, 0.45, 0.9};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(VisualizerBars::level(i, 123.4, false), still[i]);
  for (double t = 0; t < 20; t += 0.37)
    for (int i = 0; i < 5; ++i) {
      const double l = VisualizerBars::level(i, t, true);
      EXPECT_GE(l, 0.3);
      EXPECT_LE(l, 1.0);
    }
  test::Harness h(View(VisualizerBars{false, 5, 10, Palette::ink, false}).padding(4).background(View(Color::black())),
                  {40, 20});
  h.settle();
  const auto bars = h.findAll(test::byTypeName("ShapeImpl"));
  ASSERT_GE(bars.size(), 5u);
  // The first level times the height: 0.45·10 = 4.5.
  EXPECT_NEAR(bars[0].frame().height(), 4.5, 0.01);
  for (const auto& b : bars) EXPECT_GE(b.frame().height(), 3 - 1e-9);
  // With no bars the view still takes its full height, so the layout around it does not jump.
  test::Harness none(View(VisualizerBars{true, 0, 12, Palette::ink, false}), {40, 20});
  none.settle();
  EXPECT_NEAR(none.get(test::byTypeName("VisualizerBars")).frame().height(), 12, 0.01);
  test::Harness playing(ground(View(VisualizerBars{true, 5, 16, Palette::ink, false}), 40, 16), {56, 32});
  playing.advance(0.2);
  playing.writePNG(kittest::artifact("visualizer-bars.png", "faces"));
}

TEST(MarqueeText, FitsStillOverflowsScrollsAfterItsRest) {
  const Font f = Font::system(13, Font::semibold);
  const double w = TextMeasure::runWidth("A long song title that will not fit", f);
  // The text travels its rounded-up width plus 42 points at 30 points a second, then 2 s of rest
  // are added: a width of 200 takes 242/30 + 2, about 10.07 s.
  EXPECT_NEAR(MarqueeText::cycle(w), (std::ceil(w) + 42) / 30 + 2, 1e-12);
  const double c = MarqueeText::cycle(w);
  // Each cycle opens with the rest. The samples stay just inside its 2 s, clear of rounding at the
  // boundaries.
  for (int k = 0; k < 4; ++k)
    for (double x : {0.001, 1.0, 1.99}) EXPECT_DOUBLE_EQ(MarqueeText::offset(w, k * c + x), 0) << k << " " << x;
  EXPECT_NEAR(MarqueeText::offset(w, c - 0.001), -30 * (c - 2.001), 1e-6);
  // One second past the rest the text has moved 30 points to the left.
  EXPECT_NEAR(MarqueeText::offset(w, 3), -30, 1e-9);
  // A text that fits exactly does not scroll: no timeline in it.
  const double fit = std::ceil(TextMeasure::runWidth("Fits", f));
  test::Harness still(View(MarqueeText{"Fits", f, Palette::ink}).frame(fit, std::nullopt), {100, 30});
  still.settle();
  EXPECT_FALSE(still.exists(test::byTypeName("TimelineImpl")));
  EXPECT_NEAR(still.get(test::byTypeName("MarqueeText")).frame().height(), MarqueeText::height(f), 0.01);
  test::Harness moving(ground(View(MarqueeText{"A long song title that will not fit", f, Palette::ink}), 120, 20),
                       {136, 36});
  moving.settle();
  EXPECT_TRUE(moving.exists(test::byTypeName("TimelineImpl")));
  moving.writePNG(kittest::artifact("marquee.png", "faces"));
}

TEST(EmptyStateView, UnknownNamesShowTheGrid) {
  test::Harness h(ground(View(EmptyStateView{"no.such.symbol", "No devices", "Connect a keyboard, mouse or headphones and they show here."}),
                         260, 150),
                  {276, 166});
  h.settle();
  h.writePNG(kittest::artifact("empty-state.png", "faces"));
  EXPECT_TRUE(h.exists(test::byText("No devices")));
  const auto icon = h.get(test::byTypeName("LucideIcon"));
  EXPECT_NEAR(icon.frame().width(), 22, 0.01);
  // The grid's top-left square's edge at grid (4, 4).
  const Rect f = icon.frame();
  // Grid units scale by 22/24. Grid x = 7 lies along the square's top edge, past its corner, so
  // the sample meets the stroke.
  EXPECT_GT(h.pixel(f.minX() + 22 * 7 / 24.0, f.minY() + 22 * 4 / 24.0).r, 0.2);
}

}  // namespace
}  // namespace halvo
