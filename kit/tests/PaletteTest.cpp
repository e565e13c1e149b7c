/*
 * Checks the palette from the bottom up: the channel arithmetic of a single colour, the rule that
 * lifts a tint until it can be read on black, the tables of fixed colours, and the tints built
 * from a hue and that rule. The expected colours are written out here a second time, mostly as
 * hex, so a palette value changed on purpose has to be changed in both places. Where a result
 * comes from floating-point blending it is compared within a small tolerance; constants and
 * untouched inputs are compared exactly. The contrast helper is shared by the legibility and tint
 * tests, which hold no changing state in common.
 */
#include "kit/style/Palette.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "kit/controls/KitLook.hpp"

namespace halvo {
namespace {

// Black has luminance 0, hence the second argument. Only r, g and b go in, so a translucent colour
// is measured as if it were opaque; callers that care about alpha check it apart from this.
double contrastOnBlack(const PaletteColor& c) {
  return Palette::contrastRatio(Palette::relativeLuminance(c.r, c.g, c.b), 0);
}

TEST(PaletteColor, ClampsEveryChannel) {
  // The channels are r, g, b, a. Finite values outside 0 to 1 go to the nearer end, so -0.5
  // becomes 0 and 1.7 becomes 1, but a value that is not finite becomes 0: infinity ends at 0, not
  // at 1.
  PaletteColor c{NAN, INFINITY, -0.5, 1.7};
  EXPECT_EQ(c, (PaletteColor{0, 0, 0, 1}));
  // The result is clamped too: asking for 2 on a colour of alpha 0.5 ends at 1, and r, g and b
  // stay as they were.
  EXPECT_EQ(PaletteColor(0.2, 0.3, 0.4, 0.5).opacity(2), (PaletteColor{0.2, 0.3, 0.4, 1}));
  EXPECT_EQ(PaletteColor::hex(0x0A84FF), Palette::blue);
  // -0.0 and 0 compare equal, so their hashes must agree as well. Their bit patterns differ, so a
  // hash taken over the raw bits would break this.
  EXPECT_EQ(PaletteColor(-0.0, 0, 0, 0).hash(), PaletteColor(0, 0, 0, 0).hash());
}

TEST(PaletteColor, CompositeAndMix) {
  // The first colour is laid over the second: 1 × 0.25 + 0 × 0.75 = 0.25 in each channel, and the
  // opaque ground makes the result opaque.
  auto c = PaletteColor::composite({1, 1, 1, 0.25}, Palette::black);
  EXPECT_NEAR(c.r, 0.25, 1e-12);
  EXPECT_EQ(c.a, 1);
  // With both alphas at 0 there is no weight to divide by. The mix then keeps the first colour's
  // channels instead of turning into NaN.
  PaletteColor clear1{1, 0, 0, 0}, clear2{0, 1, 0, 0};
  EXPECT_EQ(clear1.mixed(clear2, 0.5), (PaletteColor{1, 0, 0, 0}));
  PaletteColor red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  // The amount is held to 0 to 1, so 3 gives the second colour exactly, and NaN counts as 0 and
  // gives the first.
  EXPECT_EQ(red.mixed(blue, 3), blue);
  EXPECT_EQ(red.mixed(blue, NAN), red);
  // A transparent colour brings no hue: mixing half way keeps red's hue.
  auto half = red.mixed(PaletteColor{0, 0, 1, 0}, 0.5);
  // Each colour counts by its alpha. Red weighs 1 × 0.5 and the clear blue 0 × 0.5, so r is 0.5 /
  // 0.5 = 1 while alpha drops to 0.5. Blending the channels without that weight would give r 0.5
  // and a purple tone.
  EXPECT_NEAR(half.r, 1, 1e-12);
  EXPECT_NEAR(half.b, 0, 1e-12);
  EXPECT_NEAR(half.a, 0.5, 1e-12);
}

TEST(Palette, LegibleTintReachesContrastOnBlack) {
  struct Case {
    const char* name;
    PaletteColor in;
    // True for an input that already reads on black, which must come back exactly as it went in.
    bool unchanged;
  };
  // The changed rows take different ways to the same goal. Dark red has room to grow, so its
  // channels are multiplied up. Pure blue already has its largest channel at 1, and black stays
  // black under any factor, so those two can only get lighter by mixing in white.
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
      // The upper bound below does not hold for these: a colour that is already legible may be far
      // brighter than 4.5 asks for.
      continue;
    }
    EXPECT_EQ(out.a, 1);
    const double ratio = contrastOnBlack(out);
    // Both sides are bounded. The lower one is the legibility rule itself, the upper one keeps the
    // tint as close to its input as the rule allows; simply returning white would pass the first
    // and fail the second.
    EXPECT_GE(ratio, 4.5);
    EXPECT_LT(ratio, 4.5001);  // the smallest step that reaches it
  }
  // Judged over black: faint, so changed, though legible once opaque; comes back opaque.
  const auto faint = Palette::legibleTint({0.2, 0.9, 0.3, 0.2});
  EXPECT_EQ(faint.a, 1);
  // At alpha 0.2 over black the channels show as 0.04, 0.18 and 0.06, too dark to read. The result
  // has the input's own 0.9 and 0.2 back, not a tint computed from those dimmed values.
  EXPECT_NEAR(faint.g, 0.9, 1e-9);
  EXPECT_NEAR(faint.r, 0.2, 1e-9);
  // Scaling keeps the hue: dark red stays pure red.
  auto red = Palette::legibleTint({0.3, 0, 0, 1});
  // Exact zeros: a factor leaves 0 at 0, while any white mixed in would lift green and blue above
  // it.
  EXPECT_EQ(red.g, 0);
  EXPECT_EQ(red.b, 0);
  // Black washes toward white evenly: a grey.
  auto grey = Palette::legibleTint(Palette::black);
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
}

// Spot checks, one or a few entries from each table, together with what a lookup by name gives
// when there is no match.
TEST(Palette, Tables) {
  EXPECT_EQ(Palette::agentGradient(Palette::Agent::copilot)[2], PaletteColor::hex(0xFF86D8));
  EXPECT_EQ(Palette::swatch(Palette::Agent::zeruzi), PaletteColor::hex(0xE07A55));
  EXPECT_EQ(Palette::sectionTint("shelf"), Palette::teal);
  EXPECT_EQ(Palette::sectionTint("notes"), PaletteColor::hex(0xFFB400));
  // An unknown section has no tint at all, so callers must handle the empty result; there is no
  // default colour.
  EXPECT_EQ(Palette::sectionTint("team"), std::nullopt);
  EXPECT_EQ(Palette::agentFrom("codex"), Palette::Agent::codex);
  // Names are matched with their case: the capital Z finds nothing, although the enum has a
  // zeruzi.
  EXPECT_EQ(Palette::agentFrom("Zeruzi"), std::nullopt);
  // Indices count from 0, so this is the second colour of the fifth pair.
  EXPECT_EQ(Palette::huePairs[4][1], PaletteColor::hex(0x9C9BFF));
}

// The controls' fixed tones are the palette's own: their green and red are not the tints'.
TEST(Palette, FixedTones) {
  // Also covers the conversion to the drawing library's colour type, which has to carry the alpha
  // 0.42 along with the channels.
  EXPECT_EQ(ui::Color(Palette::faintInk), (ui::Color{1, 1, 1, 0.42}));
  // Channels are stored as fractions of 255, here about 0.69, so a byte value has to be divided
  // before it is compared.
  EXPECT_DOUBLE_EQ(Palette::amber.g, 176 / 255.0);
  EXPECT_EQ(Palette::statusRed, PaletteColor::hex(0xE8534A));
  // The two reds must stay apart: pointing one at the other to remove a seeming duplicate would
  // change what is drawn. The same goes for the greens below.
  EXPECT_NE(Palette::statusRed, Palette::red);
  EXPECT_EQ(Palette::statusGreen, PaletteColor::hex(0x3DC46E));
  EXPECT_NE(Palette::statusGreen, Palette::green);
  EXPECT_EQ(kitlook::stateAnimation(false), ui::Animation::easeOut(0.14));
}

// Each area's colours under their own names, at the values their screens draw.
TEST(Palette, AreaColoursKeepTheirValues) {
  // Many rows repeat a value under another name, such as offerSalmon and codesSalmon, both
  // 0xFF8A82. Each name is pinned by its own row, so one area can change its colour and only that
  // row needs to follow. A new colour gets a new row.
  const struct {
    const char* name;
    PaletteColor colour;
    // Packed as 0xRRGGBB: 0xFFB44D is red 255, green 180, blue 77.
    std::uint32_t rgb;
    // Kept apart from the packed value, from 0 for clear to 1 for opaque. Fully clear entries
    // still state their rgb, as scanCyan00 does with 0x78DCFF.
    double alpha;
  } cases[] = {
      {"settingsGrey44", Palette::settingsGrey44, 0x2C2C30, 0.78},
      {"settingsGrey62", Palette::settingsGrey62, 0x3E3E46, 0.42},
      {"codeGreen18", Palette::codeGreen18, 0x30D158, 0.18},
      {"scanCyan00", Palette::scanCyan00, 0x78DCFF, 0},
      {"scanCyan85", Palette::scanCyan85, 0xAAEBFF, 0.85},
      {"scanTeal28", Palette::scanTeal28, 0x64D2FF, 0.28},
      {"scanBlack38", Palette::scanBlack38, 0x000000, 0.38},
      {"scanBlack35", Palette::scanBlack35, 0x000000, 0.35},
      {"scanWhite", Palette::scanWhite, 0xFFFFFF, 1},
      {"dropWhite035", Palette::dropWhite035, 0xFFFFFF, 0.035},
      {"dropGrey44", Palette::dropGrey44, 0x2C2C2E, 1},
      {"feedbackGrey47", Palette::feedbackGrey47, 0x2F2F33, 1},
      {"feedbackBlue17", Palette::feedbackBlue17, 0x0A84FF, 0.17},
      {"feedbackBlue24", Palette::feedbackBlue24, 0x0A84FF, 0.24},
      {"feedbackAzure", Palette::feedbackAzure, 0x409CFF, 0.95},
      {"feedbackAmber", Palette::feedbackAmber, 0xFFB44D, 1},
      {"feedbackSage", Palette::feedbackSage, 0x8FD18F, 1},
      {"feedbackInk74", Palette::feedbackInk74, 0xEBEBF5, 0.74},
      {"feedbackGrey46a", Palette::feedbackGrey46a, 0x2E2E34, 0.58},
      {"feedbackGrey46", Palette::feedbackGrey46, 0x2E2E34, 0.97},
      {"feedbackBlack32", Palette::feedbackBlack32, 0x000000, 0.32},
      {"feedbackGrey20", Palette::feedbackGrey20, 0x141416, 0.86},
      {"feedbackWhite08", Palette::feedbackWhite08, 0xFFFFFF, 0.08},
      {"feedbackGrey58", Palette::feedbackGrey58, 0x3A3A3E, 1},
      {"feedbackCoral", Palette::feedbackCoral, 0xFF6961, 1},
      {"feedbackCoralLight", Palette::feedbackCoralLight, 0xFF7B73, 1},
      {"feedbackBlack30", Palette::feedbackBlack30, 0x000000, 0.3},
      {"feedbackWhite06", Palette::feedbackWhite06, 0xFFFFFF, 0.06},
      {"keyCapWhite12", Palette::keyCapWhite12, 0xFFFFFF, 0.12},
      {"keyCapBlack35", Palette::keyCapBlack35, 0x000000, 0.35},
      {"snapWhite12", Palette::snapWhite12, 0xFFFFFF, 0.12},
      {"snapWhite42", Palette::snapWhite42, 0xFFFFFF, 0.42},
      {"orbWhite70", Palette::orbWhite70, 0xFFFFFF, 0.7},
      {"orbBlack34", Palette::orbBlack34, 0x000000, 0.34},
      {"controlWhite20", Palette::controlWhite20, 0xFFFFFF, 0.2},
      {"controlBlack30", Palette::controlBlack30, 0x000000, 0.3},
      {"buttonWhite20", Palette::buttonWhite20, 0xFFFFFF, 0.2},
      {"buttonWhite22", Palette::buttonWhite22, 0xFFFFFF, 0.22},
      {"buttonPaper", Palette::buttonPaper, 0xE9E9EE, 1},
      {"buttonWhite25", Palette::buttonWhite25, 0xFFFFFF, 0.25},
      {"toastGrey44", Palette::toastGrey44, 0x2C2C30, 1},
      {"toastWhite70", Palette::toastWhite70, 0xFFFFFF, 0.7},
      {"toastWhite14", Palette::toastWhite14, 0xFFFFFF, 0.14},
      {"islandWhite35", Palette::islandWhite35, 0xFFFFFF, 0.35},
      {"islandBlack50", Palette::islandBlack50, 0x000000, 0.5},
      {"controlWhite08", Palette::controlWhite08, 0xFFFFFF, 0.08},
      {"controlWhite22", Palette::controlWhite22, 0xFFFFFF, 0.22},
      {"controlWhite15", Palette::controlWhite15, 0xFFFFFF, 0.15},
      {"controlBlack35", Palette::controlBlack35, 0x000000, 0.35},
      {"buttonWhite70", Palette::buttonWhite70, 0xFFFFFF, 0.7},
      {"islandBlack", Palette::islandBlack, 0x000000, 1},
      {"islandWhite", Palette::islandWhite, 0xFFFFFF, 1},
      {"settingsWhite06", Palette::settingsWhite06, 0xFFFFFF, 0.06},
      {"settingsWhite08", Palette::settingsWhite08, 0xFFFFFF, 0.08},
      {"settingsWhite15", Palette::settingsWhite15, 0xFFFFFF, 0.15},
      {"settingsWhite20", Palette::settingsWhite20, 0xFFFFFF, 0.2},
      {"settingsWhite10", Palette::settingsWhite10, 0xFFFFFF, 0.1},
      {"settingsWhite07", Palette::settingsWhite07, 0xFFFFFF, 0.07},
      {"settingsGrey44b", Palette::settingsGrey44b, 0x2C2C30, 1},
      {"settingsWhite18", Palette::settingsWhite18, 0xFFFFFF, 0.18},
      {"settingsGrey58", Palette::settingsGrey58, 0x3A3A3E, 1},
      {"offerSalmon", Palette::offerSalmon, 0xFF8A82, 1},
      {"codeGreenLight", Palette::codeGreenLight, 0x5BD98A, 1},
      {"offerWhite09", Palette::offerWhite09, 0xFFFFFF, 0.09},
      {"offerBlack34", Palette::offerBlack34, 0x000000, 0.34},
      {"codesWhite14", Palette::codesWhite14, 0xFFFFFF, 0.14},
      {"codesSalmon", Palette::codesSalmon, 0xFF8A82, 1},
      {"codesWhite12", Palette::codesWhite12, 0xFFFFFF, 0.12},
      {"codesWhite25", Palette::codesWhite25, 0xFFFFFF, 0.25},
      {"codesCoral", Palette::codesCoral, 0xFF7B73, 1},
      {"codesBlack", Palette::codesBlack, 0x000000, 1},
      {"codesClear", Palette::codesClear, 0x000000, 0},
      {"codesGrey44", Palette::codesGrey44, 0x2C2C30, 0.97},
      {"codesWhite14b", Palette::codesWhite14b, 0xFFFFFF, 0.14},
      {"codesWhite12b", Palette::codesWhite12b, 0xFFFFFF, 0.12},
      {"codesWhite35", Palette::codesWhite35, 0xFFFFFF, 0.35},
      {"codesWhite06", Palette::codesWhite06, 0xFFFFFF, 0.06},
      {"logoWhite", Palette::logoWhite, 0xFFFFFF, 1},
      {"dropWhite08", Palette::dropWhite08, 0xFFFFFF, 0.08},
      {"dropWhite12", Palette::dropWhite12, 0xFFFFFF, 0.12},
      {"dropBlack", Palette::dropBlack, 0x000000, 1},
      {"dropWhite", Palette::dropWhite, 0xFFFFFF, 1},
      {"dropWhite18", Palette::dropWhite18, 0xFFFFFF, 0.18},
      {"dropWhite20", Palette::dropWhite20, 0xFFFFFF, 0.2},
      {"dropWhite08b", Palette::dropWhite08b, 0xFFFFFF, 0.08},
      {"dropWhite07", Palette::dropWhite07, 0xFFFFFF, 0.07},
      {"dropWhite04", Palette::dropWhite04, 0xFFFFFF, 0.04},
      {"dropWhite18b", Palette::dropWhite18b, 0xFFFFFF, 0.18},
      {"dropWhite14", Palette::dropWhite14, 0xFFFFFF, 0.14},
      {"dropGrey58", Palette::dropGrey58, 0x3A3A3E, 1},
      {"dropGrey28", Palette::dropGrey28, 0x1C1C1E, 1},
      {"dropWhite14b", Palette::dropWhite14b, 0xFFFFFF, 0.14},
      {"dropBlack45", Palette::dropBlack45, 0x000000, 0.45},
      {"bayWhite35", Palette::bayWhite35, 0xFFFFFF, 0.35},
      {"bayWhite20", Palette::bayWhite20, 0xFFFFFF, 0.2},
      {"feedbackBlack34", Palette::feedbackBlack34, 0x000000, 0.34},
      {"feedbackWhite06b", Palette::feedbackWhite06b, 0xFFFFFF, 0.06},
      {"feedbackPaper", Palette::feedbackPaper, 0xE9E9EE, 1},
      {"feedbackBlack", Palette::feedbackBlack, 0x000000, 1},
      {"feedbackBlack35", Palette::feedbackBlack35, 0x000000, 0.35},
      {"feedbackWhite10", Palette::feedbackWhite10, 0xFFFFFF, 0.1},
      {"feedbackWhite07", Palette::feedbackWhite07, 0xFFFFFF, 0.07},
      {"clipWhite20", Palette::clipWhite20, 0xFFFFFF, 0.2},
      {"weatherWhite", Palette::weatherWhite, 0xFFFFFF, 1},
      {"whiteSolid", Palette::whiteSolid, 0xFFFFFF, 1},
      {"noteYellow", Palette::noteYellow, 0xFFD60A, 1},
      {"frostWhite07", Palette::frostWhite07, 0xFFFFFF, 0.07},
  };
  // The name is printed on failure, since all rows share this one line. EXPECT rather than ASSERT
  // lets the loop go on and report every row that differs.
  for (const auto& c : cases) EXPECT_EQ(c.colour, PaletteColor::hex(c.rgb, c.alpha)) << c.name;
}

// Gradients run first stop first; a pair is an ink, then the wash behind it; the panel
// ground is raised in the classic and frosted looks and the glass grey in the glass look.
TEST(Palette, GradientsPairsAndGrounds) {
  using Stops = std::vector<PaletteColor>;
  // The palette's arrays differ in length, two stops or three, so they are copied into one vector
  // type. Comparing vectors checks the count as well as the order: an added stop fails just like a
  // changed one.
  auto stops = [](const auto& a) { return Stops(a.begin(), a.end()); };
  // Builds stops from rgb alone, with no alpha passed on. The pairs further down have a
  // translucent second colour and are therefore spelled out in full.
  auto hexes = [](std::initializer_list<std::uint32_t> l) {
    Stops out;
    for (auto h : l) out.push_back(PaletteColor::hex(h));
    return out;
  };
  EXPECT_EQ(stops(Palette::weatherBlues), hexes({0x2C6BD0, 0x5AA0EE}));
  EXPECT_EQ(stops(Palette::weatherNavies), hexes({0x081330, 0x1C2D62}));
  EXPECT_EQ(stops(Palette::weatherWarmth), hexes({0x7FD3FF, 0xFFD36B, 0xFF9F5A}));
  EXPECT_EQ(stops(Palette::musicBand), hexes({0x22357F, 0x612A6C, 0xB6503A}));
  EXPECT_EQ(stops(Palette::graphiteFade), hexes({0x2C2C30, 0x0E0E10}));
  EXPECT_EQ(stops(Palette::cobaltFade), hexes({0x2D5BD8, 0x1B3A8F}));
  EXPECT_EQ(stops(Palette::codesGreenPair), (Stops{PaletteColor::hex(0x5BD98A), PaletteColor::hex(0x30D158, 0.14)}));
  EXPECT_EQ(stops(Palette::codesOrangePair), (Stops{PaletteColor::hex(0xFFB340), PaletteColor::hex(0xFF9F0A, 0.16)}));
  EXPECT_EQ(stops(Palette::codesRedPair), (Stops{PaletteColor::hex(0xFF8A82), PaletteColor::hex(0xFF453A, 0.14)}));
  // The middle value belongs to the glass look and is the only one given an alpha, 0.66. The outer
  // two are the same raised grey.
  EXPECT_EQ(Palette::panelGround, (LookColor{PaletteColor::hex(0x1C1C1E), PaletteColor::hex(0x1E1E22, 0.66), PaletteColor::hex(0x1C1C1E)}));
}

// The named tints are their hues, opaque, drawn legible on black.
TEST(Tint, NamedTintsAreTheirHuesMadeLegible) {
  const struct {
    const char* name;
    const Tint& tint;
    // What the tint's source must equal: the palette entry before any lifting.
    PaletteColor hue;
  } cases[] = {{"white", Palette::whiteTint(), Palette::ink},     {"green", Palette::greenTint(), Palette::green},
               {"teal", Palette::tealTint(), Palette::teal},      {"orange", Palette::orangeTint(), Palette::orange},
               {"yellow", Palette::yellowTint(), Palette::yellow}};
  for (const auto& c : cases) {
    // A tint keeps two colours: source is the hue as given, value is the one made legible. The
    // contrast is then measured separately, so a fault in legibleTint cannot hide behind the
    // comparison with its own result. There is no upper bound here, as a hue that is bright enough
    // stays as it is.
    EXPECT_EQ(c.tint.source, c.hue) << c.name;
    EXPECT_EQ(c.tint.value, Palette::legibleTint(c.hue)) << c.name;
    EXPECT_GE(contrastOnBlack(c.tint.value), 4.5) << c.name;
  }
}

TEST(Tint, FromPlatformColour) {
  // A channel that is not a number refuses the whole tint, unlike the PaletteColor constructor,
  // which would turn it into 0 and go on with a wrong colour.
  EXPECT_EQ(Tint::from(NAN, 0, 0), std::nullopt);
  // A dark blue, too dim on black: source keeps the given 0.4 and gains alpha 1, while value is
  // lifted to the needed contrast.
  auto t = Tint::from(0, 0, 0.4);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->source, (PaletteColor{0, 0, 0.4, 1}));
  EXPECT_GE(contrastOnBlack(t->value), 4.5);
  EXPECT_EQ(Palette::whiteTint().value, Palette::ink);
  // A hash that left the colours out would give both tints the same number.
  EXPECT_NE(Palette::greenTint().hash(), Palette::tealTint().hash());
}

}  // namespace
}  // namespace halvo
