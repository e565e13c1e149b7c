/*
 * Checks how a look is chosen and what numbers follow from it. The first tests call the dimming,
 * opacity and clamping arithmetic directly with worked values. The last one renders a probe view
 * under LookRoot and reads the resolved style back from its accessibility label.
 */
#include "kit/style/LookStyle.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "ui/Harness.hpp"

namespace halvo {
namespace {

using Kind = LookStyle::Kind;

TEST(LookStyle, GlassDimTable) {
  struct Case {
    LookStyle style;
    BackdropLight over;
    double dim;
  };
  // The white row shows the upper limit: 1 − 0.06/1.1 is about 0.945, yet 0.92 is expected. In the
  // last row b is 0.055, the base falls below zero and 0.36 holds as the floor, with 0.12 added
  // for the third component.
  const Case cases[] = {
      {{Kind::glass, false}, {0, 0, 0}, 0.36},
      {{Kind::glass, false}, {1, 1, 1}, 0.92},
      {{Kind::glass, true}, {0, 0, 0}, 0.72},
      {{Kind::frosted, false}, {1, 1, 1}, 0.93},
      {{Kind::frosted, true}, {0, 0, 0}, 0.93},
      // b = (0.72·0.1 + 0.28·0.2)·1.1 = 0.1408; base = 1 − 0.06/0.1408; + 0.05
      {{Kind::glass, false}, {0.1, 0.2, 0.1}, 1 - 0.06 / 0.1408 + 0.05},
      {{Kind::glass, false}, {0.05, 0.05, 0.5}, 0.36 + 0.12},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.style.glassDim(c.over), c.dim, 1e-12);
}

TEST(LookStyle, OpacitySplits) {
  // The first layer takes 0.8·0.5 = 0.4; the second must supply (0.8 − 0.4)/(1 − 0.4) = 2/3 so
  // that both stacked give 0.8 again.
  EXPECT_NEAR(LookStyle::remainingOpacity(0.8, 0.5), 2.0 / 3, 1e-12);
  EXPECT_EQ(LookStyle::remainingOpacity(0.8, 1), 0);
  EXPECT_EQ(LookStyle::clampedProduct(NAN, 0.5), 0);
  const double p = LookStyle::clampedProduct(0.8, 0.5), r = LookStyle::remainingOpacity(0.8, 0.5);
  EXPECT_NEAR(p + r * (1 - p), 0.8, 1e-12);
}

TEST(BackdropLight, Clamps) {
  // The second component is raised to at least the first, so 0.4 becomes 0.6.
  EXPECT_EQ(BackdropLight::make(0.6, 0.4, 0), (BackdropLight{0.6, 0.6, 0}));
  EXPECT_EQ(BackdropLight::make(NAN, 2, -1), (BackdropLight{0, 1, 0}));
}

struct LookProbe {
  LookColor color;
  ui::View body(ui::Ctx& ctx) const {
    // The kind is written as its enum number, so reordering LookStyle::Kind changes the labels
    // expected below.
    auto style = ctx.env(kitenv::lookStyle);
    return ui::View(ui::Color(lookColor(ctx, color))).accessibilityLabel(
        std::to_string(static_cast<int>(style.kind)) + (style.increasedContrast ? "+" : ""));
  }
};

TEST(LookRoot, ResolvesTheLookForTheViewsBelow) {
  struct Case {
    NotchLook chosen;
    bool glass, reduceTransparency, contrast;
    const char* label;
  };
  const Case cases[] = {
      {NotchLook::glass, false, true, true, "0"},  // no glass here: classic, contrast ignored
      {NotchLook::glass, true, false, false, "1"},
      {NotchLook::glass, true, true, true, "2+"},
      {NotchLook::classic, true, true, true, "0"},
  };
  for (const auto& c : cases) {
    // The env calls come after the modifier and so wrap LookRoot, which has to read both settings.
    ui::View v = ui::View(LookProbe{Palette::cardGround})
                     .modifier(LookRoot{c.chosen, c.glass})
                     .env(kitenv::reduceTransparency, c.reduceTransparency)
                     .env(kitenv::increasedContrast, c.contrast);
    ui::test::Harness h(v, {40, 40});
    EXPECT_TRUE(h.exists(ui::test::byLabel(c.label))) << c.label << "\n" << h.tree();
  }
  // Outside any LookRoot: classic.
  ui::test::Harness h(ui::View(LookProbe{Palette::cardGround}), {40, 40});
  auto px = h.pixel(20, 20);
  EXPECT_NEAR(px.r * 255, 20, 1);
  EXPECT_TRUE(h.exists(ui::test::byLabel("0")));
}

}  // namespace
}  // namespace halvo
