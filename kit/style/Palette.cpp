/*
 * Does the arithmetic behind the palette: blending, hashing, measuring contrast and the search
 * that lightens a colour until it reads on a dark ground. Tint::of() drops the alpha and hands the
 * colour to legibleTint(), which measures candidates with relativeLuminance() and contrastRatio().
 * The lookups by agent and section return fixed colours that skip this search.
 */
#include "kit/style/Palette.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "kit/Hashing.hpp"

namespace halvo {

namespace {
// Halvings of each search in legibleTint: fixed, so a given input always gives one result.
constexpr int legibleSearchSteps = 40;

// Ignores alpha, so a translucent colour has to be composited first, as legibleTint() does.
double contrastOn(const PaletteColor& c, double backdropLum) {
  return Palette::contrastRatio(Palette::relativeLuminance(c.r, c.g, c.b), backdropLum);
}
}  // namespace

PaletteColor PaletteColor::composite(const PaletteColor& top, const PaletteColor& over) {
  double a = top.a;
  return {top.r * a + over.r * (1 - a), top.g * a + over.g * (1 - a), top.b * a + over.b * (1 - a), 1};
}

PaletteColor PaletteColor::mixed(const PaletteColor& o, double amount) const {
  double t = palette_detail::clampChannel(amount);
  double alpha = a + (o.a - a) * t;
  // Guards the division below; the result keeps this colour's own hue at zero alpha.
  if (alpha <= 0) return {r, g, b, 0};
  // Weighting by alpha means an invisible end adds no hue: transparent red mixed half way to
  // opaque blue gives pure blue at alpha 0.5.
  auto ch = [&](double x, double ox) { return (x * a + (ox * o.a - x * a) * t) / alpha; };
  return {ch(r, o.r), ch(g, o.g), ch(b, o.b), alpha};
}

std::size_t PaletteColor::hash() const { return hashMixed(0, {r, g, b, a}); }

std::size_t Tint::hash() const {
  std::size_t h = source.hash();
  return hashMixed(h, static_cast<double>(value.hash()));
}

std::size_t LookColor::hash() const {
  std::size_t h = 0;
  for (const auto* c : {&classic, &glass, &frosted}) h = hashMixed(h, {c->r, c->g, c->b, c->a});
  return h;
}

Tint Tint::neutral() { return of(PaletteColor{1, 1, 1, 1}); }

Tint Tint::of(const PaletteColor& source) {
  PaletteColor opaque = source.opacity(1);
  return {opaque, Palette::legibleTint(opaque, Palette::black)};
}

std::optional<Tint> Tint::from(double red, double green, double blue) {
  // Tested before a PaletteColor is built, because its clamp would turn NaN into 0 and hide it.
  if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue)) return std::nullopt;
  return of(PaletteColor{red, green, blue, 1});
}

namespace Palette {

double linearised(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

double relativeLuminance(double r, double g, double b) {
  return 0.2126 * linearised(r) + 0.7152 * linearised(g) + 0.0722 * linearised(b);
}

double contrastRatio(double la, double lb) { return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05); }

// Brightening by a common factor is tried first, since it keeps the ratios between the channels:
// (0.5, 0, 0) on black has a contrast near 1.9 and ends at about 0.92 red. Pure blue reaches just
// 2.4 at full brightness, so it is washed toward white instead. Lightening is the sole direction,
// so the backdrop is expected to be dark.
PaletteColor legibleTint(const PaletteColor& c, const PaletteColor& backdrop) {
  double dl = relativeLuminance(backdrop.r, backdrop.g, backdrop.b);
  if (contrastOn(PaletteColor::composite(c, backdrop), dl) >= legibleContrast) return c;
  double m = std::max({c.r, c.g, c.b});
  PaletteColor base{c.r, c.g, c.b, 1};
  // Black has no channel to scale; it skips to the wash and comes out grey.
  if (m > 0) {
    PaletteColor s{c.r / m, c.g / m, c.b / m, 1};
    if (contrastOn(s, dl) >= legibleContrast) {
      double lo = 1, hi = 1 / m;
      for (int i = 0; i < legibleSearchSteps; ++i) {
        double mid = (lo + hi) / 2;
        if (contrastOn(PaletteColor{c.r * mid, c.g * mid, c.b * mid, 1}, dl) < legibleContrast)
          lo = mid;
        else
          hi = mid;
      }
      // hi is the end that passed the test, so the answer meets the contrast however coarse the
      // last step; lo would fall just short.
      return {c.r * hi, c.g * hi, c.b * hi, 1};
    }
    base = s;
  }
  auto wash = [&](double t) {
    return PaletteColor{base.r + (1 - base.r) * t, base.g + (1 - base.g) * t, base.b + (1 - base.b) * t, 1};
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < legibleSearchSteps; ++i) {
    double mid = (lo + hi) / 2;
    if (contrastOn(wash(mid), dl) < legibleContrast)
      lo = mid;
    else
      hi = mid;
  }
  return wash(hi);
}

PaletteColor swatch(Agent agent) {
  switch (agent) {
    case Agent::zeruzi: return PaletteColor::hex(0xE07A55);
    case Agent::codex: return PaletteColor::hex(0x7FA8FF);
    case Agent::copilot: return PaletteColor::hex(0xB08CFF);
  }
  // A value outside the enum gets opaque black.
  return {};
}

std::array<PaletteColor, 4> agentGradient(Agent agent) {
  std::array<std::uint32_t, 4> stops{};
  switch (agent) {
    case Agent::zeruzi: stops = {0xFFC9A8, 0xE8835C, 0xB64C2C, 0xFFE3D2}; break;
    case Agent::codex: stops = {0xD9E6FF, 0x7AA5FF, 0x3563E0, 0xF1F6FF}; break;
    case Agent::copilot: stops = {0xE3D4FF, 0x9D73FF, 0xFF86D8, 0x86C2FF}; break;
  }
  return {PaletteColor::hex(stops[0]), PaletteColor::hex(stops[1]), PaletteColor::hex(stops[2]),
          PaletteColor::hex(stops[3])};
}

std::optional<Agent> agentFrom(std::string_view raw) {
  for (Agent a : allAgents)
    if (toString(a) == raw) return a;
  return std::nullopt;
}

std::optional<PaletteColor> sectionTint(std::string_view s) {
  if (s == "general" || s == "account" || s == "keyboard") return gray;
  if (s == "notch" || s == "drop" || s == "cloud") return blue;
  if (s == "music") return pink;
  if (s == "spaces" || s == "feedback") return indigo;
  // Repeats the number in swatch(Agent::zeruzi); the two change separately.
  if (s == "agents") return PaletteColor::hex(0xE07A55);
  if (s == "activities" || s == "codes") return green;
  if (s == "windows") return PaletteColor::hex(0x40C8E0);
  if (s == "notes") return PaletteColor::hex(0xFFB400);
  if (s == "shelf") return teal;
  if (s == "about") return purple;
  return std::nullopt;
}

// The first caller builds the local static and C++ makes other threads wait for it, so the tint is
// computed once.
const Tint& whiteTint() { static const Tint t = Tint::of(ink); return t; }
const Tint& greenTint() { static const Tint t = Tint::of(green); return t; }
const Tint& tealTint() { static const Tint t = Tint::of(teal); return t; }
const Tint& orangeTint() { static const Tint t = Tint::of(orange); return t; }
const Tint& yellowTint() { static const Tint t = Tint::of(yellow); return t; }

}  // namespace Palette

std::string_view toString(Palette::Agent a) {
  switch (a) {
    case Palette::Agent::zeruzi: return "zeruzi";
    case Palette::Agent::codex: return "codex";
    case Palette::Agent::copilot: return "copilot";
  }
  return "";
}

}  // namespace halvo
