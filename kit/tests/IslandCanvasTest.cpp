/*
 * Draws single island frames through the canvas and reads pixels back to see which parts were
 * painted, how strongly and where. The frames come from a real model run until it rests, and tests
 * that need another height or a sweep change the frame afterwards. Most canvases have no ground
 * behind them, so a pixel's alpha is what the canvas itself painted. The harness is 400 wide and
 * the island is centred on x 200, from which the sample points are counted. The last tests, on the
 * sweep's span and the set of parts, draw nothing.
 */
#include "kit/IslandCanvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/IslandModel.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

// A resting notch island, from the model itself.
IslandFrame restingFrame(bool floating = false, double glow = 0) {
  // The loop takes ownership of the driver, so a plain pointer is kept first to step it by hand.
  // It stays valid as long as `loop` lives, which is to the end of this function.
  auto d = std::make_unique<ManualFrameDriver>();
  auto* driver = d.get();
  auto loop = MotionLoop::make(std::move(d));
  auto model = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  if (floating) model->setShape(ScreenShape::island, false);
  if (glow > 0) model->setGlow(glow, false);
  model->present(300, floating ? 120 : 32, 14);
  // 600 frames of 1/60 second are ten seconds of motion, enough to come to rest. The frame is
  // returned by value and outlives the model.
  driver->run(1.0 / 60, 600);
  return model->frame.peek();
}

// Sets up a new harness on every call, which suits a few readings. Tests that compare many points
// keep one harness of their own.
ui::Color sample(const IslandCanvas& canvas, double x, double y) {
  ui::test::Harness h(canvas.view(), {400, 200});
  return h.pixel(x, y);
}

TEST(IslandCanvasTest, SolidBodyFillsTheIslandAndNothingElse) {
  IslandCanvas canvas{restingFrame(), ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::solid(), {}};
  // A body 300 wide centred on 200 spans 50 to 350: x 52 is 2 points inside its left edge and x 30
  // is 20 points outside it.
  EXPECT_GT(sample(canvas, 200, 16).a, 0.99);   // centre of the body
  EXPECT_GT(sample(canvas, 200 - 148, 4).a, 0.99);  // near the left edge
  EXPECT_LT(sample(canvas, 200, 40).a, 0.01);   // below it
  EXPECT_LT(sample(canvas, 200 - 170, 16).a, 0.01);  // beside it
}

TEST(IslandCanvasTest, BandInkFadesTheBodyBelowItsSolidPart) {
  const auto frame = restingFrame(false);
  IslandCanvas canvas{frame, ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::band(10, 40), {}};
  EXPECT_GT(sample(canvas, 200, 5).a, 0.97);
  // Row 28 is still inside the 32 point body but between the band's 10 and 40, so it must be
  // partly faded, neither solid nor gone.
  const double lower = sample(canvas, 200, 28).a;
  EXPECT_LT(lower, 0.7);
  EXPECT_GT(lower, 0.1);
  const auto band = IslandCanvas::band(37, 63);
  // The solid part comes back as a fraction of the length, here 37 of 63. When the end lies above
  // the solid part, as with 40 and 30, the length is held to 41, so one point of fade is left.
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
  // The middle of the glow's ellipse, which is 36 high.
  const double y = frame.glow.top + 18;
  IslandCanvas glowOnly{frame, ui::Color::white(), IslandCanvas::Parts::glow(), IslandCanvas::Ink::solid(), {}};
  EXPECT_GT(sample(glowOnly, 200, y).a, 0.5);
  // The same lit frame, so only the choice of parts keeps the glow out. The reading is 10 lower to
  // be clear of the body.
  IslandCanvas bodyOnly{frame, ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::solid(), {}};
  EXPECT_LT(sample(bodyOnly, 200, y + 10).a, 0.01);
}

TEST(IslandCanvasTest, GlowIsBlurredPastItsEllipse) {
  const auto frame = restingFrame(false, 1);
  IslandCanvas glowOnly{frame, ui::Color::white(), IslandCanvas::Parts::glow(), IslandCanvas::Ink::solid(), {}};
  ui::test::Harness h(glowOnly.view(), {400, 200});
  const double x = 200 + frame.glow.centreX;
  // The ellipse spans glow.top ... glow.top + 36; its blur reaches past both ends, fading.
  const double above = h.pixel(x, frame.glow.top - 4).a, below = h.pixel(x, frame.glow.top + 40).a;
  const double further = h.pixel(x, frame.glow.top + 50).a;
  EXPECT_GT(above, 0.01);
  EXPECT_GT(below, 0.01);
  EXPECT_LT(further, below);
  EXPECT_LT(h.pixel(x, frame.glow.top + 18).a, 1.0);  // the centre softened too
}

TEST(IslandCanvasTest, FloatingIslandCastsOneSoftShadowThatDeepensWithItsLift) {
  const auto frame = restingFrame(true);
  // Up to a shoulder of 0.05 the body is drawn in its floating shape, without flares.
  ASSERT_LE(frame.shoulder, 0.05);
  // Lift is the height beyond the housing, full at 120 points: 30 points more give 0.25. Without
  // some lift the shadow checks below would have nothing to measure.
  const double depth = std::min(1.0, (frame.height - frame.housingHeight) / 120);
  ASSERT_GT(depth, 0.01);
  IslandCanvas canvas{frame, ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::solid(), {}};
  ui::test::Harness h(canvas.view(), {400, 200});
  const double bottom = frame.top + frame.height;
  const auto near = h.pixel(200, bottom + 6);
  EXPECT_GT(near.a, 0.05);
  EXPECT_LT(near.r, 0.1);  // the shadow is black
  // One shadow 12 below, blurred by 13: it fades on past where a hard copy would end and
  // never reaches the lift colour's own alpha.
  double last = 1;
  // Each reading must be lower than the one before. Starting `last` at 1 asks of the first only
  // that it is not opaque.
  for (double dy : {6.0, 10.0, 14.0, 18.0, 22.0}) {
    const double a = h.pixel(200, bottom + dy).a;
    EXPECT_LE(a, 0.5 * depth + 0.02) << dy;
    EXPECT_LT(a, last) << dy;
    last = a;
  }
  EXPECT_GT(h.pixel(200, bottom + 16).a, 0.01);
  // A lower island casts a fainter shadow.
  auto shallow = frame;
  shallow.height = frame.housingHeight + 30;  // depth 0.25
  IslandCanvas low{shallow, ui::Color::white(), IslandCanvas::Parts::body(), IslandCanvas::Ink::solid(), {}};
  ui::test::Harness lh(low.view(), {400, 200});
  const double lowBottom = shallow.top + shallow.height;
  // Measured 6 points under the new bottom edge, the same distance as `near`, so only the lift
  // differs.
  EXPECT_LT(lh.pixel(200, lowBottom + 6).a, near.a * 0.5);
  EXPECT_GT(lh.pixel(200, lowBottom + 6).a, 0.005);

  // The whole lifted island, with its glow and a sweep, kept to look at on a light ground.
  auto lit = restingFrame(true, 1);
  lit.sweep = IslandFrame::Sweep{ui::Color::white(), 0, 1, -0.3};
  IslandCanvas whole{lit, Palette::islandGrey08, IslandCanvas::Parts::all(), IslandCanvas::Ink::solid(), {}};
  ui::test::Harness shot(ui::ZStack({ui::View(ui::Color{0.78, 0.8, 0.84, 1}), whole.view()}), {400, 200});
  shot.writePNG(kittest::artifact("island-lifted.png"));
}

TEST(IslandCanvasTest, SweepHaloIsABlurOfTheLineFadingAwayFromIt) {
  auto frame = restingFrame(true);
  frame.sweep = IslandFrame::Sweep{ui::Color::white(), 0, 1, 0};  // from the bottom centre leftwards
  IslandCanvas canvas{frame, ui::Color::white(), IslandCanvas::Parts::sweep(), IslandCanvas::Ink::solid(), {}};
  ui::test::Harness h(canvas.view(), {400, 200});
  // The sweep leaves the bottom centre leftwards, so 20 points left of the middle lies on its
  // line, at the body's bottom edge.
  const double x = 200 + (frame.xl + frame.xr) / 2 - 20, y = frame.top + frame.height;
  EXPECT_GT(h.pixel(x, y).a, 0.9);  // on the line
  // Rows below the line's row (centres 1.5, 2.5 and 5.5 points from it).
  const double at1 = h.pixel(x, y + 1).a, at2 = h.pixel(x, y + 2).a, at5 = h.pixel(x, y + 5).a;
  EXPECT_GT(at2, 0.05);
  EXPECT_GT(at1, 2 * at2);  // falls off, not a flat wider pass
  EXPECT_LT(at5, 0.01);
  // The halo goes with the sweep's opacity.
  frame.sweep->opacity = 0.5;
  IslandCanvas faint{frame, ui::Color::white(), IslandCanvas::Parts::sweep(), IslandCanvas::Ink::solid(), {}};
  ui::test::Harness fh(faint.view(), {400, 200});
  // `at2` was read at full opacity before the frame was changed. The geometry is the same, so the
  // point still fits and the halo alone should halve.
  EXPECT_NEAR(fh.pixel(x, y + 2).a, at2 * 0.5, 0.03);
}

TEST(IslandCanvasTest, SweepSpanForDashOffsets) {
  struct Case {
    double d;
    std::optional<std::pair<double, double>> span;
  };
  // The dash is 0.26 long, starts at minus the offset and is cut to 0 to 1. Offset 0.1 runs from
  // -0.1 to 0.16 and keeps 0 to 0.16; -0.9 runs from 0.9 to 1.16 and keeps 0.9 to 1. Offsets 0.3
  // and -1 leave nothing inside, so there is no span.
  for (auto c : {Case{0, std::pair{0.0, 0.26}}, Case{-0.9, std::pair{0.9, 1.0}}, Case{0.3, std::nullopt},
                 Case{-1, std::nullopt}, Case{0.1, std::pair{0.0, 0.16}}}) {
    const auto span = IslandCanvas::sweepSpan(c.d);
    // Both sides must agree on having a span before either is dereferenced; the cases without one
    // end here.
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
  // Changes `p` in place, so the checks after it see the sweep alone.
  p.remove(P::glow());
  EXPECT_EQ(p, P::sweep());
  EXPECT_TRUE(P::body().isDisjoint(p));
  EXPECT_TRUE(p.isSubset(P::all()));
  // Flipping the body out of the full set must leave the other two, which also pins the full set
  // to these three parts.
  EXPECT_EQ((P::all() ^ P::body()), (P::glow() | P::sweep()));
  EXPECT_TRUE((P::glow() & P::body()).isEmpty());
}

}  // namespace
}  // namespace halvo
