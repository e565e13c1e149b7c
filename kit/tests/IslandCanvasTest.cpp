#include "kit/IslandCanvas.hpp"

#include <gtest/gtest.h>

#include "kit/IslandModel.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

// A resting notch island, from the model itself.
IslandFrame restingFrame(bool floating = false, double glow = 0) {
  auto d = std::make_unique<ManualFrameDriver>();
  auto* driver = d.get();
  auto loop = MotionLoop::make(std::move(d));
  auto model = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  if (floating) model->setShape(ScreenShape::island, false);
  if (glow > 0) model->setGlow(glow, false);
  model->present(300, floating ? 120 : 32, 14);
  driver->run(1.0 / 60, 600);
  return model->frame.peek();
}

ui::Color sample(const IslandCanvas& canvas, double x, double y) {
  ui::test::Harness h(canvas.view(), {400, 200});
  return h.pixel(x, y);
}

TEST(IslandCanvasTest, SolidBodyFillsTheIslandAndNothingElse) {
  IslandCanvas canvas{restingFrame(), ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::solid(), {}};
  EXPECT_GT(sample(canvas, 200, 16).a, 0.99);   // centre of the body
  EXPECT_GT(sample(canvas, 200 - 148, 4).a, 0.99);  // near the left edge
  EXPECT_LT(sample(canvas, 200, 40).a, 0.01);   // below it
  EXPECT_LT(sample(canvas, 200 - 170, 16).a, 0.01);  // beside it
}

TEST(IslandCanvasTest, BandInkFadesTheBodyBelowItsSolidPart) {
  const auto frame = restingFrame(false);
  IslandCanvas canvas{frame, ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::band(10, 40), {}};
  EXPECT_GT(sample(canvas, 200, 5).a, 0.97);
  const double lower = sample(canvas, 200, 28).a;
  EXPECT_LT(lower, 0.7);
  EXPECT_GT(lower, 0.1);
  const auto band = IslandCanvas::band(37, 63);
  EXPECT_EQ(band.length, 63);
  EXPECT_DOUBLE_EQ(band.solidUntil, 37.0 / 63);
  EXPECT_EQ(IslandCanvas::band(40, 30).length, 41);
}

TEST(IslandCanvasTest, ClearInkLeavesTheBodyToTheGlass) {
  IslandCanvas canvas{restingFrame(), ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::clear(), {}};
  EXPECT_LT(sample(canvas, 200, 16).a, 0.01);
}

TEST(IslandCanvasTest, GlowShowsBelowTheBodyOnlyWhenAsked) {
  const auto frame = restingFrame(false, 1);
  const double y = frame.glow.top + 18;
  IslandCanvas glowOnly{frame, ui::Color::white(), IslandCanvas::Parts::glow(), IslandCanvas::Ink::solid(), {}};
  EXPECT_GT(sample(glowOnly, 200, y).a, 0.5);
  IslandCanvas bodyOnly{frame, ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::solid(), {}};
  EXPECT_LT(sample(bodyOnly, 200, y + 10).a, 0.01);
}

TEST(IslandCanvasTest, FloatingIslandCastsItsLiftShadow) {
  const auto frame = restingFrame(true);
  ASSERT_LE(frame.shoulder, 0.05);
  IslandCanvas canvas{frame, ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::solid(), {}};
  const double below = frame.top + frame.height + 6;
  const auto c = sample(canvas, 200, below);
  EXPECT_GT(c.a, 0.05);
  EXPECT_LT(c.r, 0.1);  // the shadow is black
}

TEST(IslandCanvasTest, SweepSpanForDashOffsets) {
  struct Case {
    double d;
    std::optional<std::pair<double, double>> span;
  };
  for (auto c : {Case{0, std::pair{0.0, 0.26}}, Case{-0.9, std::pair{0.9, 1.0}}, Case{0.3, std::nullopt},
                 Case{-1, std::nullopt}, Case{0.1, std::pair{0.0, 0.16}}}) {
    const auto span = IslandCanvas::sweepSpan(c.d);
    ASSERT_EQ(span.has_value(), c.span.has_value()) << c.d;
    if (span) {
      EXPECT_NEAR(span->first, c.span->first, 1e-12) << c.d;
      EXPECT_NEAR(span->second, c.span->second, 1e-12) << c.d;
    }
  }
}

TEST(IslandCanvasTest, PartsAreAnOptionSet) {
  using P = IslandCanvas::Parts;
  auto p = P::glow() | P::sweep();
  EXPECT_TRUE(p.contains(P::sweep()));
  EXPECT_FALSE(p.contains(P::body()));
  p.remove(P::glow());
  EXPECT_EQ(p, P::sweep());
  EXPECT_TRUE(P::body().isDisjoint(p));
  EXPECT_TRUE(p.isSubset(P::all()));
  EXPECT_EQ((P::all() ^ P::body()), (P::glow() | P::sweep()));
  EXPECT_TRUE((P::glow() & P::body()).isEmpty());
}

}  // namespace
}  // namespace halvo
