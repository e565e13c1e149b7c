/*
 * Colours come in three forms built on one another. PaletteColor clamps its channels on
 * construction, so the arithmetic on it can count on 0...1. Tint pairs such a colour with a
 * version lightened for black, and LookColor holds one colour per look until a LookStyle picks.
 * The named colours are compile-time constants used as they stand; legibility is worked out where
 * a Tint is made or legibleTint() is called. Many constants repeat the same numbers under separate
 * names, so changing one leaves its twins as they were.
 */
#pragma once
// The program's one source of colour: a clamped sRGB colour, the named colours, the hue
// tables and the legibility rule for tints drawn on the island's black.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/Geometry.hpp"

namespace halvo {

namespace palette_detail {
// Not finite → 0, then into 0...1.
constexpr double clampChannel(double v) {
  // v - v is 0 for a finite number and NaN for NaN and both infinities, so the negated test
  // catches all three, and it also works in constant expressions. Infinity therefore becomes 0,
  // not 1.
  if (!(v - v == 0)) return 0;  // NaN and infinities
  // Out-of-range values are pinned to the nearer end: 1.7 becomes 1 and -0.2 becomes 0.
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}
}  // namespace palette_detail

// An sRGB colour whose four channels always lie in 0...1; usable wherever a ui::Color is.
struct PaletteColor : ui::Color {
  // A default-made colour is opaque black and covers what lies below it; Palette::clear is the
  // transparent one. Members of Tint and LookColor that are given no value start out the same way.
  constexpr PaletteColor() : ui::Color{0, 0, 0, 1} {}
  // The clamp runs on construction. A value written straight into an inherited field would bypass
  // it, so the helpers here return new colours instead of changing this one.
  constexpr PaletteColor(double red, double green, double blue, double alpha = 1)
      : ui::Color{palette_detail::clampChannel(red), palette_detail::clampChannel(green), palette_detail::clampChannel(blue),
                  palette_detail::clampChannel(alpha)} {}
  // Implicit, so a plain ui::Color can be passed where a PaletteColor is wanted. It goes through
  // the clamping constructor, which pins a stray channel on the way in.
  constexpr PaletteColor(const ui::Color& c) : PaletteColor(c.r, c.g, c.b, c.a) {}  // NOLINT
  // 0xRRGGBB.
  static constexpr PaletteColor hex(std::uint32_t rgb, double alpha = 1) {
    // The shifts bring each byte down to the low eight bits: 0xE07A55 splits into 224, 122 and 85,
    // so red is 224 / 255 ≈ 0.878. Bits above the low 24 are ignored, so an alpha packed there has
    // no effect; it goes in the second argument.
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
  }

  constexpr double red() const { return r; }
  constexpr double green() const { return g; }
  constexpr double blue() const { return b; }
  constexpr double alpha() const { return a; }

  // The same red, green and blue with another alpha (the old one is not kept).
  constexpr PaletteColor opacity(double newAlpha) const { return {r, g, b, newAlpha}; }
  // `top` laid over an opaque backdrop by its alpha; the result is opaque.
  static PaletteColor composite(const PaletteColor& top, const PaletteColor& over);
  // Moved toward `other` by `amount` (0...1) in premultiplied space.
  PaletteColor mixed(const PaletteColor& other, double amount) const;
  // Compares exactly, with no tolerance. Constants written with the same numbers are equal, as
  // salmon and codesSalmon are, but a colour that has been through blending may miss by a rounding
  // error.
  bool operator==(const PaletteColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  // Takes in the four channels that == compares.
  std::size_t hash() const;
};

// The colour a tint was made from and the legible colour actually drawn.
struct Tint {
  // Opaque when it comes from of() or from(), which set the alpha to 1 before storing it.
  PaletteColor source;
  // Worked out against black by of(); on a lighter ground the 4.5 : 1 contrast is not promised.
  PaletteColor value;
  // Compares the source as well, so two tints that draw alike can still be unequal.
  bool operator==(const Tint&) const = default;
  // The conversion is implicit and leaves the source behind.
  operator ui::Color() const { return value; }  // NOLINT: drawn as its value
  std::size_t hash() const;
  // From a colour in some other form: none when it is not a usable sRGB colour (a
  // channel not finite); alpha is dropped, then the value is made legible on black.
  static std::optional<Tint> from(double red, double green, double blue);
  // May run a search of 40 steps, so a tint needed often is worth keeping, as whiteTint() and its
  // siblings do.
  static Tint of(const PaletteColor& source);
  // The palette's neutral tint, made from white: where no album gives one.
  static Tint neutral();
};

// A colour per look, resolved by the LookStyle in force (see kit/style/LookStyle.hpp).
struct LookColor {
  // The order matters: cardGround and panelGround are filled by position, so swapping two members
  // would swap their looks without a compile error.
  PaletteColor classic, glass, frosted;
  bool operator==(const LookColor&) const = default;
  // Over all twelve channels, classic first.
  std::size_t hash() const;
};

namespace Palette {
// Core neutrals and ink.
inline constexpr PaletteColor black{0, 0, 0, 1};
// White has luminance 1, so against black it reaches (1 + 0.05) / 0.05 = 21, the highest ratio
// there is.
inline constexpr PaletteColor ink{1, 1, 1, 1};
// An off-white dimmed by alpha, so the result depends on what lies below. Over black, 0.62 brings
// 235 down to about 146, and the 0.36 of inkTertiary brings it to about 85.
inline constexpr PaletteColor inkSecondary{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.62};
inline constexpr PaletteColor inkTertiary{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.36};
inline constexpr PaletteColor inkQuaternary{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.2};
inline constexpr PaletteColor hairline{1, 1, 1, 0.07};
inline constexpr PaletteColor fill{1, 1, 1, 0.11};
inline constexpr PaletteColor fillStrong{1, 1, 1, 0.17};
// Opaque, and the classic ground of cards through cardGround.
inline constexpr PaletteColor surface{20 / 255.0, 20 / 255.0, 22 / 255.0, 1};
// Serves panelGround twice, for the classic and the frosted look, so a change here shows in both.
inline constexpr PaletteColor surfaceRaised{28 / 255.0, 28 / 255.0, 30 / 255.0, 1};
inline constexpr PaletteColor fillSoft{1, 1, 1, 0.1};
// Black at zero alpha. mixed() takes it half way to white as white at 0.5, because it weights by
// alpha; a blend of the plain channels would give grey at that point.
inline constexpr PaletteColor clear{0, 0, 0, 0};
// Transparent white: a white wash at rest fades from it without passing through grey.
inline constexpr PaletteColor whiteClear{1, 1, 1, 0};
// Same channels as ink, so the two compare equal.
inline constexpr PaletteColor whiteSolid{1, 1, 1, 1};
inline constexpr PaletteColor white18{1, 1, 1, 0.18};
inline constexpr PaletteColor grey72{72 / 255.0, 72 / 255.0, 74 / 255.0, 1};
// This and the next four share inkSecondary's base colour and differ from it in alpha alone.
inline constexpr PaletteColor inkMuted42{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.42};
inline constexpr PaletteColor inkMuted45{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.45};
inline constexpr PaletteColor inkMuted55{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.55};
inline constexpr PaletteColor inkMuted22{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.22};
inline constexpr PaletteColor inkMuted12{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.12};
// Black at alpha a leaves 1 − a of the ground's brightness: here white drops to 0.35.
inline constexpr PaletteColor black65{0, 0, 0, 0.65};
inline constexpr PaletteColor black55{0, 0, 0, 0.55};
inline constexpr PaletteColor black50{0, 0, 0, 0.5};
inline constexpr PaletteColor black45{0, 0, 0, 0.45};
inline constexpr PaletteColor black40{0, 0, 0, 0.4};
inline constexpr PaletteColor black35{0, 0, 0, 0.35};
inline constexpr PaletteColor black30{0, 0, 0, 0.3};
inline constexpr PaletteColor black25{0, 0, 0, 0.25};
// Hues.
inline constexpr PaletteColor green{48 / 255.0, 209 / 255.0, 88 / 255.0, 1};
inline constexpr PaletteColor red{1, 69 / 255.0, 58 / 255.0, 1};
inline constexpr PaletteColor orange{1, 159 / 255.0, 10 / 255.0, 1};
inline constexpr PaletteColor yellow{1, 214 / 255.0, 10 / 255.0, 1};
// Contrast against black is about 5.8, so legibleTint() returns this blue unchanged on black.
inline constexpr PaletteColor blue{10 / 255.0, 132 / 255.0, 1, 1};
inline constexpr PaletteColor teal{100 / 255.0, 210 / 255.0, 1, 1};
// Luminance is about 0.157, a contrast of roughly 4.1 against black. Tint::of() would therefore
// brighten it a little, whereas sectionTint() hands it out as it stands.
inline constexpr PaletteColor indigo{94 / 255.0, 92 / 255.0, 230 / 255.0, 1};
inline constexpr PaletteColor pink{1, 55 / 255.0, 95 / 255.0, 1};
inline constexpr PaletteColor gray{142 / 255.0, 142 / 255.0, 147 / 255.0, 1};
inline constexpr PaletteColor purple{191 / 255.0, 90 / 255.0, 242 / 255.0, 1};
// This one, greenLight and orangeLight reappear as the second halves of the first three huePairs,
// written out there again.
inline constexpr PaletteColor blueLight{90 / 255.0, 169 / 255.0, 1, 1};
inline constexpr PaletteColor greenLight{91 / 255.0, 217 / 255.0, 138 / 255.0, 1};
inline constexpr PaletteColor orangeLight{1, 179 / 255.0, 64 / 255.0, 1};
inline constexpr PaletteColor peach{1, 176 / 255.0, 140 / 255.0, 1};
inline constexpr PaletteColor softBlue{108 / 255.0, 178 / 255.0, 1, 1};
inline constexpr PaletteColor mintGreen{126 / 255.0, 226 / 255.0, 154 / 255.0, 1};
inline constexpr PaletteColor salmon{1, 138 / 255.0, 130 / 255.0, 1};
inline constexpr PaletteColor coral{1, 105 / 255.0, 97 / 255.0, 1};
// Equal to yellow, yet separate from it: retuning yellow leaves this one where it is.
inline constexpr PaletteColor noteYellow{1, 214 / 255.0, 10 / 255.0, 1};
inline constexpr PaletteColor mint{0, 199 / 255.0, 190 / 255.0, 1};
inline constexpr PaletteColor mintLight{95 / 255.0, 227 / 255.0, 220 / 255.0, 1};
// Window text (settings and feedback windows).
inline constexpr PaletteColor windowInk{245 / 255.0, 245 / 255.0, 247 / 255.0, 1};
inline constexpr PaletteColor windowInkSecondary{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.64};
inline constexpr PaletteColor windowInkTertiary{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.38};
// Look grounds and dims.
inline constexpr PaletteColor contrastDim{8 / 255.0, 8 / 255.0, 12 / 255.0, 0.72};
// The glass value of cardGround. At 0.075 nearly all of the backdrop shows through, so the surface
// depends on the dim that LookStyle::glassDim() works out for its darkness.
inline constexpr PaletteColor glassWhite075{1, 1, 1, 0.075};
inline constexpr PaletteColor frostWhite07{1, 1, 1, 0.07};
// The glass value of panelGround, and the one translucent colour among its three.
inline constexpr PaletteColor glassGrey30{30 / 255.0, 30 / 255.0, 34 / 255.0, 0.66};
// Settings window.
inline constexpr PaletteColor settingsGrey30{30 / 255.0, 30 / 255.0, 32 / 255.0, 1};
// settingsGrey44b has the same channels at full alpha; this one lets 0.22 of the ground through.
inline constexpr PaletteColor settingsGrey44{44 / 255.0, 44 / 255.0, 48 / 255.0, 0.78};
inline constexpr PaletteColor settingsWhite06{1, 1, 1, 0.06};
inline constexpr PaletteColor settingsGrey42{42 / 255.0, 42 / 255.0, 45 / 255.0, 1};
inline constexpr PaletteColor settingsWhite08{1, 1, 1, 0.08};
inline constexpr PaletteColor settingsWhite15{1, 1, 1, 0.15};
inline constexpr PaletteColor settingsWhite20{1, 1, 1, 0.2};
inline constexpr PaletteColor settingsWhite10{1, 1, 1, 0.1};
inline constexpr PaletteColor settingsWhite07{1, 1, 1, 0.07};
inline constexpr PaletteColor settingsGrey62{62 / 255.0, 62 / 255.0, 70 / 255.0, 0.42};
inline constexpr PaletteColor settingsGrey44b{44 / 255.0, 44 / 255.0, 48 / 255.0, 1};
inline constexpr PaletteColor settingsWhite18{1, 1, 1, 0.18};
// Equal to dropGrey58, feedbackGrey58 and grey58. bayGrey58 is not: its blue is 60 instead of 62.
inline constexpr PaletteColor settingsGrey58{58 / 255.0, 58 / 255.0, 62 / 255.0, 1};
// Controls (slider, segmented control, chips).
inline constexpr PaletteColor controlWhite20{1, 1, 1, 0.2};
inline constexpr PaletteColor controlWhite08{1, 1, 1, 0.08};
inline constexpr PaletteColor controlWhite22{1, 1, 1, 0.22};
inline constexpr PaletteColor controlWhite15{1, 1, 1, 0.15};
inline constexpr PaletteColor inputGrey221{221 / 255.0, 221 / 255.0, 221 / 255.0, 1};
inline constexpr PaletteColor controlBlack35{0, 0, 0, 0.35};
inline constexpr PaletteColor controlBlack30{0, 0, 0, 0.3};
// Buttons.
inline constexpr PaletteColor buttonWhite13{1, 1, 1, 0.13};
inline constexpr PaletteColor buttonWhite20{1, 1, 1, 0.2};
inline constexpr PaletteColor buttonWhite22{1, 1, 1, 0.22};
// Equal to feedbackPaper and paper.
inline constexpr PaletteColor buttonPaper{233 / 255.0, 233 / 255.0, 238 / 255.0, 1};
inline constexpr PaletteColor buttonWhite25{1, 1, 1, 0.25};
inline constexpr PaletteColor buttonWhite70{1, 1, 1, 0.7};
// Toasts and undo offer.
inline constexpr PaletteColor toastGrey30{30 / 255.0, 30 / 255.0, 34 / 255.0, 0.44};
inline constexpr PaletteColor toastGrey44{44 / 255.0, 44 / 255.0, 48 / 255.0, 1};
inline constexpr PaletteColor toastWhite28{1, 1, 1, 0.28};
inline constexpr PaletteColor toastWhite55{1, 1, 1, 0.55};
inline constexpr PaletteColor toastGrey17{17 / 255.0, 17 / 255.0, 17 / 255.0, 1};
inline constexpr PaletteColor toastWhite70{1, 1, 1, 0.7};
// Darker than blue: against toastPaper it reaches about 4.9 : 1, where blue gets about 3.3.
inline constexpr PaletteColor toastBlue{10 / 255.0, 100 / 255.0, 216 / 255.0, 1};
inline constexpr PaletteColor toastPaper{242 / 255.0, 242 / 255.0, 247 / 255.0, 1};
// surfaceRaised's channels at alpha 0.86.
inline constexpr PaletteColor toastGrey28{28 / 255.0, 28 / 255.0, 30 / 255.0, 0.86};
inline constexpr PaletteColor toastWhite14{1, 1, 1, 0.14};
inline constexpr PaletteColor toastBlack40{0, 0, 0, 0.4};
// Island drawing.
inline constexpr PaletteColor islandWhite35{1, 1, 1, 0.35};
inline constexpr PaletteColor islandGrey24{24 / 255.0, 24 / 255.0, 28 / 255.0, 0.97};
inline constexpr PaletteColor islandBlack{0, 0, 0, 1};
// contrastDim's channels made opaque.
inline constexpr PaletteColor islandGrey08{8 / 255.0, 8 / 255.0, 12 / 255.0, 1};
inline constexpr PaletteColor islandWhite{1, 1, 1, 1};
inline constexpr PaletteColor islandBlack50{0, 0, 0, 0.5};
// Key caps.
inline constexpr PaletteColor keyCapWhite12{1, 1, 1, 0.12};
inline constexpr PaletteColor keyCapBlack35{0, 0, 0, 0.35};
// Page menu.
inline constexpr PaletteColor menuGrey44{44 / 255.0, 44 / 255.0, 48 / 255.0, 0.97};
// Window-snapping glass.
inline constexpr PaletteColor snapWhite12{1, 1, 1, 0.12};
inline constexpr PaletteColor snapWhite42{1, 1, 1, 0.42};
// Agent orb.
inline constexpr PaletteColor orbWhite70{1, 1, 1, 0.7};
inline constexpr PaletteColor orbBlack34{0, 0, 0, 0.34};
// Agent faces.
inline constexpr PaletteColor agentSky{165 / 255.0, 214 / 255.0, 1, 1};
inline constexpr PaletteColor agentApricot{1, 184 / 255.0, 107 / 255.0, 1};
// Code and login offers on the notch.
inline constexpr PaletteColor offerSalmon{1, 138 / 255.0, 130 / 255.0, 1};
// green's channels at a low alpha, as are green12, green15 and the wash in codesGreenPair. The
// numbers are copied, so a new green has to be carried to them by hand.
inline constexpr PaletteColor codeGreen18{48 / 255.0, 209 / 255.0, 88 / 255.0, 0.18};
inline constexpr PaletteColor codeGreenLight{91 / 255.0, 217 / 255.0, 138 / 255.0, 1};
inline constexpr PaletteColor offerWhite09{1, 1, 1, 0.09};
inline constexpr PaletteColor offerBlack34{0, 0, 0, 0.34};
inline constexpr PaletteColor offerBlack20{0, 0, 0, 0.2};
// Codes screens, logos and widget.
inline constexpr PaletteColor codesWhite14{1, 1, 1, 0.14};
inline constexpr PaletteColor codesSalmon{1, 138 / 255.0, 130 / 255.0, 1};
inline constexpr PaletteColor green12{48 / 255.0, 209 / 255.0, 88 / 255.0, 0.12};
inline constexpr PaletteColor codesWhite12{1, 1, 1, 0.12};
inline constexpr PaletteColor codesWhite30{1, 1, 1, 0.3};
inline constexpr PaletteColor codesWhite25{1, 1, 1, 0.25};
inline constexpr PaletteColor green15{48 / 255.0, 209 / 255.0, 88 / 255.0, 0.15};
inline constexpr PaletteColor codesCoral{1, 123 / 255.0, 115 / 255.0, 1};
inline constexpr PaletteColor codesBlack{0, 0, 0, 1};
inline constexpr PaletteColor codesClear{0, 0, 0, 0};
inline constexpr PaletteColor codesGrey44{44 / 255.0, 44 / 255.0, 48 / 255.0, 0.97};
inline constexpr PaletteColor codesWhite14b{1, 1, 1, 0.14};
inline constexpr PaletteColor codesWhite12b{1, 1, 1, 0.12};
inline constexpr PaletteColor codesInk16{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.16};
inline constexpr PaletteColor codesWhite02{1, 1, 1, 0.02};
inline constexpr PaletteColor codesWhite35{1, 1, 1, 0.35};
// red's channels at alpha 0.75, copied in the same way.
inline constexpr PaletteColor codesRed75{1, 69 / 255.0, 58 / 255.0, 0.75};
inline constexpr PaletteColor codesWhite06{1, 1, 1, 0.06};
inline constexpr PaletteColor codesBlack28{0, 0, 0, 0.28};
inline constexpr PaletteColor codesBlack25{0, 0, 0, 0.25};
inline constexpr PaletteColor logoWhite{1, 1, 1, 1};
// QR scan overlay.
inline constexpr PaletteColor scanCyan00{120 / 255.0, 220 / 255.0, 1, 0};
// Paired with a cyan of zero alpha instead of clear, so a fade of the plain channels between the
// two stays cyan and does not darken.
inline constexpr PaletteColor scanCyan85{170 / 255.0, 235 / 255.0, 1, 0.85};
// teal's channels at alpha 0.28.
inline constexpr PaletteColor scanTeal28{100 / 255.0, 210 / 255.0, 1, 0.28};
inline constexpr PaletteColor scanWhite{1, 1, 1, 1};
inline constexpr PaletteColor scanBlack35{0, 0, 0, 0.35};
inline constexpr PaletteColor scanBlack38{0, 0, 0, 0.38};
// Drop faces, Drop screens and the drop bay.
inline constexpr PaletteColor dropBlack18{0, 0, 0, 0.18};
inline constexpr PaletteColor dropWhite08{1, 1, 1, 0.08};
inline constexpr PaletteColor dropWhite12{1, 1, 1, 0.12};
inline constexpr PaletteColor dropBlack{0, 0, 0, 1};
inline constexpr PaletteColor dropWhite{1, 1, 1, 1};
inline constexpr PaletteColor dropWhite18{1, 1, 1, 0.18};
inline constexpr PaletteColor dropWhite20{1, 1, 1, 0.2};
inline constexpr PaletteColor dropWhite08b{1, 1, 1, 0.08};
inline constexpr PaletteColor dropWhite07{1, 1, 1, 0.07};
inline constexpr PaletteColor dropWhite035{1, 1, 1, 0.035};
inline constexpr PaletteColor dropWhite04{1, 1, 1, 0.04};
inline constexpr PaletteColor dropWhite18b{1, 1, 1, 0.18};
inline constexpr PaletteColor dropWhite14{1, 1, 1, 0.14};
inline constexpr PaletteColor dropInk24{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.24};
inline constexpr PaletteColor dropInk14{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.14};
// Blue is 46 here but 48 in toastGrey44 and settingsGrey44b, so these greys are close but not
// interchangeable.
inline constexpr PaletteColor dropGrey44{44 / 255.0, 44 / 255.0, 46 / 255.0, 1};
inline constexpr PaletteColor dropGrey58{58 / 255.0, 58 / 255.0, 62 / 255.0, 1};
inline constexpr PaletteColor dropGrey28{28 / 255.0, 28 / 255.0, 30 / 255.0, 1};
inline constexpr PaletteColor dropWhite14b{1, 1, 1, 0.14};
inline constexpr PaletteColor dropBlack45{0, 0, 0, 0.45};
inline constexpr PaletteColor bayWhite35{1, 1, 1, 0.35};
inline constexpr PaletteColor bayWhite20{1, 1, 1, 0.2};
inline constexpr PaletteColor bayGrey58{58 / 255.0, 58 / 255.0, 60 / 255.0, 1};
inline constexpr PaletteColor bayGrey13{13 / 255.0, 13 / 255.0, 14 / 255.0, 1};
inline constexpr PaletteColor bayGrey90{90 / 255.0, 90 / 255.0, 96 / 255.0, 0.95};
inline constexpr PaletteColor bayGrey36{36 / 255.0, 36 / 255.0, 40 / 255.0, 0.96};
// Feedback window.
inline constexpr PaletteColor feedbackGrey47{47 / 255.0, 47 / 255.0, 51 / 255.0, 1};
// This and feedbackBlue24 are blue's channels at two strengths; over black they raise the blue
// channel to about 43 and 61.
inline constexpr PaletteColor feedbackBlue17{10 / 255.0, 132 / 255.0, 1, 0.17};
inline constexpr PaletteColor feedbackBlue24{10 / 255.0, 132 / 255.0, 1, 0.24};
inline constexpr PaletteColor feedbackAzure{64 / 255.0, 156 / 255.0, 1, 0.95};
inline constexpr PaletteColor feedbackWhite08{1, 1, 1, 0.08};
inline constexpr PaletteColor feedbackGrey58{58 / 255.0, 58 / 255.0, 62 / 255.0, 1};
inline constexpr PaletteColor feedbackCoral{1, 105 / 255.0, 97 / 255.0, 1};
inline constexpr PaletteColor feedbackAmber{1, 180 / 255.0, 77 / 255.0, 1};
inline constexpr PaletteColor feedbackCoralLight{1, 123 / 255.0, 115 / 255.0, 1};
inline constexpr PaletteColor feedbackSage{143 / 255.0, 209 / 255.0, 143 / 255.0, 1};
inline constexpr PaletteColor feedbackBlack30{0, 0, 0, 0.3};
inline constexpr PaletteColor feedbackBlack34{0, 0, 0, 0.34};
inline constexpr PaletteColor feedbackWhite06{1, 1, 1, 0.06};
inline constexpr PaletteColor feedbackInk74{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.74};
// Same channels as feedbackGrey46, which at 0.97 hides nearly all of the ground; this one lets
// 0.42 of it through.
inline constexpr PaletteColor feedbackGrey46a{46 / 255.0, 46 / 255.0, 52 / 255.0, 0.58};
inline constexpr PaletteColor feedbackGrey46{46 / 255.0, 46 / 255.0, 52 / 255.0, 0.97};
inline constexpr PaletteColor feedbackWhite06b{1, 1, 1, 0.06};
inline constexpr PaletteColor feedbackPaper{233 / 255.0, 233 / 255.0, 238 / 255.0, 1};
inline constexpr PaletteColor feedbackBlack{0, 0, 0, 1};
inline constexpr PaletteColor feedbackBlack35{0, 0, 0, 0.35};
inline constexpr PaletteColor feedbackBlack32{0, 0, 0, 0.32};
// surface's channels at alpha 0.86.
inline constexpr PaletteColor feedbackGrey20{20 / 255.0, 20 / 255.0, 22 / 255.0, 0.86};
inline constexpr PaletteColor feedbackWhite10{1, 1, 1, 0.1};
inline constexpr PaletteColor feedbackWhite07{1, 1, 1, 0.07};
// Widgets.
inline constexpr PaletteColor clipWhite20{1, 1, 1, 0.2};
inline constexpr PaletteColor weatherBlack22{0, 0, 0, 0.22};
inline constexpr PaletteColor weatherWhite16{1, 1, 1, 0.16};
inline constexpr PaletteColor weatherPeriwinkle10{160 / 255.0, 180 / 255.0, 1, 0.1};
inline constexpr PaletteColor weatherWhite{1, 1, 1, 1};
// Shared by several screens under one name.
inline constexpr PaletteColor grey58{58 / 255.0, 58 / 255.0, 62 / 255.0, 1};
inline constexpr PaletteColor paper{233 / 255.0, 233 / 255.0, 238 / 255.0, 1};

// The fixed tones of the kit controls, tiles and pages, drawn as they are (not made
// legible): status green and status red are their own colours, not the tints' green and red.
inline constexpr PaletteColor amber{245 / 255.0, 176 / 255.0, 65 / 255.0, 1};
inline constexpr PaletteColor lightAmber{1, 192 / 255.0, 90 / 255.0, 1};
// Reaches about 9.9 : 1 on amber, where white text would get about 1.9.
inline constexpr PaletteColor amberInk{26 / 255.0, 18 / 255.0, 0, 1};  // text on amber
inline constexpr PaletteColor statusGreen{61 / 255.0, 196 / 255.0, 110 / 255.0, 1};
inline constexpr PaletteColor statusRed{232 / 255.0, 83 / 255.0, 74 / 255.0, 1};
inline constexpr PaletteColor warningOrange{1, 159 / 255.0, 63 / 255.0, 1};
// This and recorderSeaGreen are written as fractions, not bytes: 0.31 × 255 is 79.05, so a colour
// built by hex() does not compare equal to it.
inline constexpr PaletteColor recorderBlue{0.31, 0.51, 0.933, 1};
inline constexpr PaletteColor recorderSeaGreen{0.435, 0.714, 0.639, 1};
inline constexpr PaletteColor cardSurface{36 / 255.0, 35 / 255.0, 34 / 255.0, 1};  // floating cards
// Over black the three white inks come to about 235, 153 and 107 out of 255.
inline constexpr PaletteColor strongInk{1, 1, 1, 0.92};
inline constexpr PaletteColor normalInk{1, 1, 1, 0.60};
inline constexpr PaletteColor faintInk{1, 1, 1, 0.42};
inline constexpr PaletteColor knobGrey{0.96, 0.96, 0.96, 1};
// White washes, by opacity.
inline constexpr PaletteColor wash03{1, 1, 1, 0.03};
inline constexpr PaletteColor wash035{1, 1, 1, 0.035};
inline constexpr PaletteColor wash04{1, 1, 1, 0.04};
inline constexpr PaletteColor wash05{1, 1, 1, 0.05};
inline constexpr PaletteColor wash055{1, 1, 1, 0.055};
inline constexpr PaletteColor wash06{1, 1, 1, 0.06};
inline constexpr PaletteColor wash08{1, 1, 1, 0.08};
inline constexpr PaletteColor wash085{1, 1, 1, 0.085};
inline constexpr PaletteColor wash09{1, 1, 1, 0.09};
inline constexpr PaletteColor wash12{1, 1, 1, 0.12};
inline constexpr PaletteColor wash13{1, 1, 1, 0.13};
inline constexpr PaletteColor wash14{1, 1, 1, 0.14};
inline constexpr PaletteColor wash16{1, 1, 1, 0.16};
// Stacked washes do not add up: two layers at 0.2 cover 0.2 + 0.8 × 0.2 = 0.36, not 0.4.
inline constexpr PaletteColor wash20{1, 1, 1, 0.2};
inline constexpr PaletteColor wash22{1, 1, 1, 0.22};
inline constexpr PaletteColor wash25{1, 1, 1, 0.25};
inline constexpr PaletteColor wash30{1, 1, 1, 0.3};
inline constexpr PaletteColor wash35{1, 1, 1, 0.35};
inline constexpr PaletteColor wash55{1, 1, 1, 0.55};
inline constexpr PaletteColor wash70{1, 1, 1, 0.7};

// Contrast a legible tint reaches against its backdrop.
inline constexpr double legibleContrast = 4.5;

// In each pair the base hue comes first and a lighter partner second. The first halves repeat
// blue, green, orange, pink, indigo, teal, yellow, purple, mint and red, in that order. Position
// is the sole key, so a pair inserted in the middle shifts the index of those after it; the size
// in the type has to grow with the list.
inline constexpr std::array<std::array<PaletteColor, 2>, 10> huePairs{{
    {PaletteColor{10 / 255.0, 132 / 255.0, 1}, PaletteColor{90 / 255.0, 169 / 255.0, 1}},
    {PaletteColor{48 / 255.0, 209 / 255.0, 88 / 255.0}, PaletteColor{91 / 255.0, 217 / 255.0, 138 / 255.0}},
    {PaletteColor{1, 159 / 255.0, 10 / 255.0}, PaletteColor{1, 179 / 255.0, 64 / 255.0}},
    {PaletteColor{1, 55 / 255.0, 95 / 255.0}, PaletteColor{1, 122 / 255.0, 147 / 255.0}},
    {PaletteColor{94 / 255.0, 92 / 255.0, 230 / 255.0}, PaletteColor{156 / 255.0, 155 / 255.0, 1}},
    {PaletteColor{100 / 255.0, 210 / 255.0, 1}, PaletteColor{143 / 255.0, 224 / 255.0, 1}},
    {PaletteColor{1, 214 / 255.0, 10 / 255.0}, PaletteColor{1, 225 / 255.0, 77 / 255.0}},
    {PaletteColor{191 / 255.0, 90 / 255.0, 242 / 255.0}, PaletteColor{214 / 255.0, 140 / 255.0, 247 / 255.0}},
    {PaletteColor{0, 199 / 255.0, 190 / 255.0}, PaletteColor{95 / 255.0, 227 / 255.0, 220 / 255.0}},
    {PaletteColor{1, 69 / 255.0, 58 / 255.0}, PaletteColor{1, 123 / 255.0, 115 / 255.0}},
}};

// The codes screens' status pairs: the ink, then the wash behind it.
inline constexpr std::array<PaletteColor, 2> codesGreenPair{PaletteColor{91 / 255.0, 217 / 255.0, 138 / 255.0, 1},
                                                            PaletteColor{48 / 255.0, 209 / 255.0, 88 / 255.0, 0.14}};
// The ink equals orangeLight and the wash is orange's channels, at 0.16 where the green and red
// pairs use 0.14.
inline constexpr std::array<PaletteColor, 2> codesOrangePair{PaletteColor{1, 179 / 255.0, 64 / 255.0, 1},
                                                             PaletteColor{1, 159 / 255.0, 10 / 255.0, 0.16}};
// The ink equals salmon, the wash red's channels.
inline constexpr std::array<PaletteColor, 2> codesRedPair{PaletteColor{1, 138 / 255.0, 130 / 255.0, 1},
                                                          PaletteColor{1, 69 / 255.0, 58 / 255.0, 0.14}};

// Gradients, first stop first.
inline constexpr std::array<PaletteColor, 2> weatherBlues{PaletteColor{44 / 255.0, 107 / 255.0, 208 / 255.0},
                                                          PaletteColor{90 / 255.0, 160 / 255.0, 238 / 255.0}};
inline constexpr std::array<PaletteColor, 2> weatherNavies{PaletteColor{8 / 255.0, 19 / 255.0, 48 / 255.0},
                                                           PaletteColor{28 / 255.0, 45 / 255.0, 98 / 255.0}};
// Carries colours without stop positions; the caller decides where the middle one falls.
inline constexpr std::array<PaletteColor, 3> weatherWarmth{PaletteColor{127 / 255.0, 211 / 255.0, 1},
                                                           PaletteColor{1, 211 / 255.0, 107 / 255.0},
                                                           PaletteColor{1, 159 / 255.0, 90 / 255.0}};
inline constexpr std::array<PaletteColor, 3> musicBand{PaletteColor{34 / 255.0, 53 / 255.0, 127 / 255.0},
                                                       PaletteColor{97 / 255.0, 42 / 255.0, 108 / 255.0},
                                                       PaletteColor{182 / 255.0, 80 / 255.0, 58 / 255.0}};
inline constexpr std::array<PaletteColor, 2> graphiteFade{PaletteColor{44 / 255.0, 44 / 255.0, 48 / 255.0},
                                                          PaletteColor{14 / 255.0, 14 / 255.0, 16 / 255.0}};
inline constexpr std::array<PaletteColor, 2> cobaltFade{PaletteColor{45 / 255.0, 91 / 255.0, 216 / 255.0},
                                                        PaletteColor{27 / 255.0, 58 / 255.0, 143 / 255.0}};
// Black at two alphas, so it darkens whatever it covers: over white the first stop leaves 0.34 of
// the brightness and the last 0.86.
inline constexpr std::array<PaletteColor, 2> sliderShade{PaletteColor{0, 0, 0, 0.66}, PaletteColor{0, 0, 0, 0.14}};

// Opaque in the classic look. In the other two it is a faint white wash, so the surface below has
// to supply the darkness.
inline constexpr LookColor cardGround{surface, glassWhite075, frostWhite07};
// Stays opaque in the frosted look as well, unlike cardGround.
inline constexpr LookColor panelGround{surfaceRaised, glassGrey30, surfaceRaised};

// The coding agents the palette knows.
enum class Agent { zeruzi, codex, copilot };
// agentFrom() searches this list, so an agent missing from it is not recognised. A new one also
// needs a case in swatch(), agentGradient() and toString().
inline constexpr std::array<Agent, 3> allAgents{Agent::zeruzi, Agent::codex, Agent::copilot};
// Compares against toString(), so "codex" is found while "Codex" and an empty string give nullopt.
std::optional<Agent> agentFrom(std::string_view raw);  // exact raw values only

// WCAG 2 relative luminance of sRGB channels in 0...1.
double linearised(double channel);
// Green weighs most (0.7152) and blue least (0.0722). The weights sum to 1, so white gives 1 and
// black 0.
double relativeLuminance(double red, double green, double blue);
// Takes luminances, not colours, in either order, since the larger goes on top. For values in
// 0...1 the result runs from 1 (equal) to 21.
double contrastRatio(double lumA, double lumB);
// `c` lightened until it reaches 4.5 : 1 against `backdrop` (see the .cpp).
PaletteColor legibleTint(const PaletteColor& c, const PaletteColor& backdrop = black);

// Returned as written, without passing through legibleTint().
PaletteColor swatch(Agent agent);
// Opaque stops in the order they are listed for the agent.
std::array<PaletteColor, 4> agentGradient(Agent agent);
// Empty for an unknown section, so the caller chooses the fallback; "shelf" gives teal.
std::optional<PaletteColor> sectionTint(std::string_view section);

// Named tints, made legible once.
const Tint& whiteTint();
// The five sources already pass 4.5 : 1 on black, so their drawn value equals their source. The
// reference stays valid until the program ends.
const Tint& greenTint();
const Tint& tealTint();
const Tint& orangeTint();
const Tint& yellowTint();
}  // namespace Palette

// Gives the names agentFrom() accepts, and an empty view for a value outside the enum. The views
// point at string literals, so they may be kept.
std::string_view toString(Palette::Agent a);

}  // namespace halvo
