#include "kit/controls/CircleButton.hpp"

#include <gtest/gtest.h>

#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// A red circle on black: its rim (away from the glyph) shows the fill; the frame's corners,
// outside the circle, show the black behind.
struct CircleButtonHarness {
  int taps = 0;
  test::Harness h;
  Rect frame;
  explicit CircleButtonHarness(CircleButton button)
      : h((button.action = [this] { ++taps; }, View(button).padding(10).background(View(Palette::black))), {44, 44}) {
    h.settle();
    frame = h.get(test::byLabel(button.label)).frame();
  }
  Color rim() { return h.pixel(frame.midX(), frame.minY() + 2.5); }
  Color corner() { return h.pixel(frame.minX() + 1, frame.minY() + 1); }
};

CircleButton circleButtonTestRed() {
  return CircleButton{.diameter = 24, .fill = Color(1, 0, 0, 1), .glyph = Glyph::play, .glyphSize = 11,
                      .ink = Color(0, 0, 0, 1), .label = "Play"};
}

TEST(CircleButton, TheCircleIsTheFillAndThePointerLeavesItAsItIs) {
  CircleButtonHarness b(circleButtonTestRed());
  EXPECT_NEAR(b.frame.width(), 24, 0.01);
  EXPECT_NEAR(b.frame.height(), 24, 0.01);
  EXPECT_NEAR(b.rim().r, 1, 0.05);
  EXPECT_NEAR(b.corner().r, 0, 0.05) << "outside the circle is what is behind";
  const Color before = b.rim();
  b.h.moveTo({b.frame.midX(), b.frame.midY()});
  b.h.advance(1);
  EXPECT_NEAR(b.rim().r, before.r, 0.001) << "no hover wash";
  EXPECT_NEAR(b.rim().g, before.g, 0.001);
  EXPECT_NEAR(b.rim().b, before.b, 0.001);
  b.h.tapAt({b.frame.minX() + 1, b.frame.minY() + 1});
  EXPECT_EQ(b.taps, 0) << "the frame's corner is outside the circle";
  b.h.tapAt({b.frame.midX(), b.frame.minY() + 2.5});
  EXPECT_EQ(b.taps, 1);
}

// A press scale shrinks the circle while it is held, so its rim shows what is behind;
// without one a press shows nothing.
TEST(CircleButton, APressShrinksTheCircleOnlyWithAPressScale) {
  for (const std::optional<double> scale : {std::optional<double>(0.85), std::optional<double>()}) {
    SCOPED_TRACE(scale ? "with a press scale" : "without");
    CircleButton button = circleButtonTestRed();
    button.pressScale = scale;
    CircleButtonHarness b(button);
    const Point rimEdge{b.frame.midX(), b.frame.minY() + 0.5};
    EXPECT_NEAR(b.h.pixel(rimEdge.x, rimEdge.y).r, 1, 0.1);
    b.h.pressAt({b.frame.midX(), b.frame.midY()});
    b.h.advance(1);
    EXPECT_NEAR(b.h.pixel(rimEdge.x, rimEdge.y).r, scale ? 0 : 1, 0.1);
    b.h.release();
    b.h.advance(1);
    EXPECT_EQ(b.taps, 1);
    EXPECT_NEAR(b.h.pixel(rimEdge.x, rimEdge.y).r, 1, 0.1) << "it springs back";
  }
}

// The tooltip is the help when there is one and none otherwise; the label is spoken either way.
TEST(CircleButton, TheHelpIsTheTooltipAndTheLabelIsSpoken) {
  for (const std::optional<std::string>& help : {std::optional<std::string>("Start the focus timer"),
                                                std::optional<std::string>()}) {
    SCOPED_TRACE(help ? *help : "no help");
    CircleButton button = circleButtonTestRed();
    button.help = help;
    test::Harness h(View(button), {24, 24});
    h.settle();
    ASSERT_TRUE(h.exists(test::byLabel("Play")));
    EXPECT_EQ(h.get(test::byLabel("Play")).helpText(), help.value_or(""));
  }
}

// A face of the caller's is drawn in place of the glyph, over the fill.
TEST(CircleButton, AFaceTakesTheGlyphsPlace) {
  CircleButton button = circleButtonTestRed();
  button.face = View(Palette::ink).frame(8, 8);
  CircleButtonHarness b(button);
  const Color middle = b.h.pixel(b.frame.midX(), b.frame.midY());
  EXPECT_NEAR(middle.g, 1, 0.05) << "the white face, not the black glyph";
  EXPECT_NEAR(b.rim().r, 1, 0.05);
  EXPECT_NEAR(b.rim().g, 0, 0.05);
}

// A circle that turns from red to blue when clicked, on a spring or at once.
struct CircleButtonTestToggle {
  std::optional<Animation> animation;
  View body(Ctx& ctx) const {
    auto on = ctx.state("on", false);
    CircleButton button = circleButtonTestRed();
    button.fill = on.get() ? Color(0, 0, 1, 1) : Color(1, 0, 0, 1);
    button.fillAnimation = animation;
    button.action = [on] { on.set(!on.get()); };
    return View(button);
  }
};

TEST(CircleButton, AFillAnimationCarriesTheCircleToItsNewFill) {
  for (const std::optional<Animation>& animation : {std::optional<Animation>(Animation::spring(0.3, 0.84)),
                                                     std::optional<Animation>()}) {
    SCOPED_TRACE(animation ? "on a spring" : "at once");
    test::Harness h(View(CircleButtonTestToggle{animation}), {24, 24});
    h.settle();
    h.tap(test::byLabel("Play"));
    h.advance(0.05);
    const Color early = h.pixel(12, 2.5);
    if (animation) {
      EXPECT_GT(early.r, 0.2) << "still on its way from red";
      EXPECT_LT(early.b, 0.8);
    } else {
      EXPECT_NEAR(early.r, 0, 0.05);
      EXPECT_NEAR(early.b, 1, 0.05);
    }
    h.advance(1);
    EXPECT_NEAR(h.pixel(12, 2.5).b, 1, 0.05);
    EXPECT_NEAR(h.pixel(12, 2.5).r, 0, 0.05);
  }
}

}  // namespace
}  // namespace halvo
