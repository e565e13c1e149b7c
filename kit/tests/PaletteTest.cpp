#include "kit/style/Palette.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kit/controls/KitLook.hpp"

namespace halvo {
namespace {

double contrastOnBlack(const PaletteColor& c) {
  return Palette::contrastRatio(Palette::relativeLuminance(c.r, c.g, c.b), 0);
}

TEST(PaletteColor, ClampsEveryChannel) {
  PaletteColor c{NAN, INFINITY, -0.5, 1.7};
  EXPECT_EQ(c, (PaletteColor{0, 0, 0, 1}));
  EXPECT_EQ(PaletteColor(0.2, 0.3, 0.4, 0.5).opacity(2), (PaletteColor{0.2, 0.3, 0.4, 1}));
  EXPECT_EQ(PaletteColor::hex(0x0A84FF), Palette::blue);
  EXPECT_EQ(PaletteColor(-0.0, 0, 0, 0).hash(), PaletteColor(0, 0, 0, 0).hash());
}

TEST(PaletteColor, CompositeAndMix) {
  auto c = PaletteColor::composite({1, 1, 1, 0.25}, Palette::black);
  EXPECT_NEAR(c.r, 0.25, 1e-12);
  EXPECT_EQ(c.a, 1);
  PaletteColor clear1{1, 0, 0, 0}, clear2{0, 1, 0, 0};
  EXPECT_EQ(clear1.mixed(clear2, 0.5), (PaletteColor{1, 0, 0, 0}));
  PaletteColor red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  EXPECT_EQ(red.mixed(blue, 3), blue);
  EXPECT_EQ(red.mixed(blue, NAN), red);
  // A transparent colour brings no hue: mixing half way keeps red's hue.
  auto half = red.mixed(PaletteColor{0, 0, 1, 0}, 0.5);
  EXPECT_NEAR(half.r, 1, 1e-12);
  EXPECT_NEAR(half.b, 0, 1e-12);
  EXPECT_NEAR(half.a, 0.5, 1e-12);
}

TEST(Palette, LegibleTintReachesContrastOnBlack) {
  struct Case {
    const char* name;
    PaletteColor in;
    bool unchanged;
  };
  const Case cases[] = {
      {"ink", Palette::ink, true},
      {"black (white-mixing branch)", Palette::black, false},
      {"pure blue (no scaling room)", {0, 0, 1, 1}, false},
      {"dark red (scaled)", {0.3, 0, 0, 1}, false},
      {"palette blue", Palette::blue, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PaletteColor out = Palette::legibleTint(c.in);
    if (c.unchanged) {
      EXPECT_EQ(out, c.in);
      continue;
    }
    EXPECT_EQ(out.a, 1);
    const double ratio = contrastOnBlack(out);
    EXPECT_GE(ratio, 4.5);
    EXPECT_LT(ratio, 4.5001);  // the smallest step that reaches it
  }
  // Judged over black: faint, so changed, though legible once opaque; comes back opaque.
  const auto faint = Palette::legibleTint({0.2, 0.9, 0.3, 0.2});
  EXPECT_EQ(faint.a, 1);
  EXPECT_NEAR(faint.g, 0.9, 1e-9);
  EXPECT_NEAR(faint.r, 0.2, 1e-9);
  // Scaling keeps the hue: dark red stays pure red.
  auto red = Palette::legibleTint({0.3, 0, 0, 1});
  EXPECT_EQ(red.g, 0);
  EXPECT_EQ(red.b, 0);
  // Black washes toward white evenly: a grey.
  auto grey = Palette::legibleTint(Palette::black);
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
}

TEST(Palette, Tables) {
  EXPECT_EQ(Palette::agentGradient(Palette::Agent::copilot)[2], PaletteColor::hex(0xFF86D8));
  EXPECT_EQ(Palette::swatch(Palette::Agent::zeruzi), PaletteColor::hex(0xE07A55));
  EXPECT_EQ(Palette::sectionTint("shelf"), Palette::teal);
  EXPECT_EQ(Palette::sectionTint("notes"), PaletteColor::hex(0xFFB400));
  EXPECT_EQ(Palette::sectionTint("team"), std::nullopt);
  EXPECT_EQ(Palette::agentFrom("codex"), Palette::Agent::codex);
  EXPECT_EQ(Palette::agentFrom("Zeruzi"), std::nullopt);
  EXPECT_EQ(Palette::huePairs[4][1], PaletteColor::hex(0x9C9BFF));
}

// The controls' fixed tones are the palette's own: their green and red are not the tints'.
TEST(Palette, FixedTones) {
  EXPECT_EQ(ui::Color(Palette::faintInk), (ui::Color{1, 1, 1, 0.42}));
  EXPECT_DOUBLE_EQ(Palette::amber.g, 176 / 255.0);
  EXPECT_EQ(Palette::statusRed, PaletteColor::hex(0xE8534A));
  EXPECT_NE(Palette::statusRed, Palette::red);
  EXPECT_EQ(Palette::statusGreen, PaletteColor::hex(0x3DC46E));
  EXPECT_NE(Palette::statusGreen, Palette::green);
  EXPECT_EQ(kitlook::stateAnimation(false), ui::Animation::easeOut(0.14));
}

TEST(Tint, FromPlatformColour) {
  EXPECT_EQ(Tint::from(NAN, 0, 0), std::nullopt);
  auto t = Tint::from(0, 0, 0.4);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->source, (PaletteColor{0, 0, 0.4, 1}));
  EXPECT_GE(contrastOnBlack(t->value), 4.5);
  EXPECT_EQ(Palette::whiteTint().value, Palette::ink);
  EXPECT_NE(Palette::greenTint().hash(), Palette::tealTint().hash());
}

}  // namespace
}  // namespace halvo
