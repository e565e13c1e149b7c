/*
 * Checks the play/pause glyph twice: the corner positions its shape computes for a given progress,
 * then the pixels drawn while a published flag switches it from play to pause. Time moves only
 * when the test advances the harness.
 */
#include "kit/controls/PlayPauseGlyph.hpp"

#include <gtest/gtest.h>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/Observation.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(PlayPauseShape, CornersBlendAndExtrapolate) {
  auto half = PlayPauseShape::corners(0.5);
  EXPECT_NEAR(half[0][0].x, 6.9, 1e-12);
  EXPECT_NEAR(half[0][0].y, 5.05, 1e-12);
  EXPECT_NEAR(PlayPauseShape::corners(0)[1][1].x, 19.2, 1e-12);
  EXPECT_NEAR(PlayPauseShape::corners(1)[1][1].x, 17.4, 1e-12);
  // Progress is not clamped: 12.8 - 2.8 × 1.2 = 9.44, past the end value of 10, so a spring that
  // overshoots shows in the shape.
  EXPECT_NEAR(PlayPauseShape::corners(1.2)[0][1].x, 12.8 + (10.0 - 12.8) * 1.2, 1e-12);  // overshoot
}

TEST(PlayPauseGlyph, MorphsWithTheDirectionsSpring) {
  auto playing = std::make_shared<platform::Published<bool>>(false);
  struct Holder {
    std::shared_ptr<platform::Published<bool>> playing;
    View body(Ctx&) const {
      // The 48-point glyph and 6 points of padding on each side fill the 60-point harness exactly.
      return View(PlayPauseGlyph{playing->get(), 48}).foregroundColor(Palette::ink).padding(6).background(View(Palette::black));
    }
  };
  test::Harness h(Holder{playing}, {60, 60});
  h.advance(0.5);
  // Play: the triangle's tip region is drawn, the gap between the pause bars too.
  EXPECT_GT(h.pixel(30, 30).r, 0.9);
  h.writePNG(kittest::artifact("play-pause-play.png"));
  playing->set(true);
  h.advance(0.1);
  h.writePNG(kittest::artifact("play-pause-mid-morph.png"));
  h.advance(1.5);
  h.writePNG(kittest::artifact("play-pause-pause.png"));
  // Pause: the gap between the bars (x 10...14 of 24, here 26...34) is empty.
  EXPECT_LT(h.pixel(30, 30).r, 0.1);
  // Pixel 22 is (22 - 6) / 2 = 8 on the 24-unit grid, inside the left bar.
  EXPECT_GT(h.pixel(22, 30).r, 0.9);
}

}  // namespace
}  // namespace halvo
