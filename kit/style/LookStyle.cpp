/*
 * Decides which look surfaces take and does the opacity arithmetic for them. LookRoot::body()
 * resolves the user's choice, the glass flag and two accessibility settings into one LookStyle and
 * puts it in the environment; lookColor() reads it back, so without a root above it a view gets
 * the key's default, classic.
 */
#include "kit/style/LookStyle.hpp"

#include <algorithm>
#include <cmath>

namespace halvo {

namespace {
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
// The frosted look's nearly opaque dim, and the greatest dim glass gets over light.
constexpr double frostedDim = 0.93;
constexpr double brightestDim = 0.92;
constexpr double darkestDim = 0.36;
}  // namespace

BackdropLight BackdropLight::make(double lum, double peak, double dev) {
  BackdropLight b{clamp01(lum), clamp01(peak), clamp01(dev)};
  b.peak = std::max(b.peak, b.lum);
  return b;
}

LookStyle LookStyle::resolve(bool glassChosen, bool glassAvailable, bool reduceTransparency, bool increasedContrast) {
  // Classic drops the increased-contrast flag too.
  if (!glassChosen || !glassAvailable) return {Kind::classic, false};
  return {reduceTransparency ? Kind::frosted : Kind::glass, increasedContrast};
}

double LookStyle::glassDim(const BackdropLight& over) const {
  if (kind == Kind::frosted) return frostedDim;
  const double b = (0.72 * over.lum + 0.28 * over.peak) * 1.1;
  // Aims to let 0.06 of the brightness through, as b × (1 − dim) = 0.06: b = 0.55 gives about
  // 0.89. The first test also keeps b = 0 out of the division.
  const double base = b <= 0.06 ? darkestDim : std::max(1 - 0.06 / std::min(b, 1.0), darkestDim);
  double d = std::min(base + std::min(over.dev * 0.5, 0.12), brightestDim);
  if (!std::isfinite(d)) d = darkestDim;
  if (increasedContrast) d = std::max(d, Palette::contrastDim.a);
  return d;
}

double LookStyle::clampedProduct(double a, double b) { return clamp01(a) * clamp01(b); }

double LookStyle::remainingOpacity(double total, double share) {
  const double a = clamp01(total), s = clamp01(share);
  const double p = a * s;
  // Reached when total and share are both 1, where the division would be 0 / 0. Otherwise 0.8 and
  // 0.5 give 0.4 / 0.6 ≈ 0.67.
  if (p >= 1) return 0;
  return (a - p) / (1 - p);
}

PaletteColor LookStyle::resolve(const LookColor& c) const {
  switch (kind) {
    case Kind::classic: return c.classic;
    case Kind::glass: return c.glass;
    case Kind::frosted: return c.frosted;
  }
  return c.classic;
}

bool liveGlassAvailable() { return false; }

ui::View LookRoot::body(ui::Ctx& ctx, const ui::View& content) const {
  const LookStyle style = LookStyle::resolve(chosen == NotchLook::glass, glassAvailable,
                                             ctx.env(kitenv::reduceTransparency), ctx.env(kitenv::increasedContrast));
  return content.env(kitenv::lookStyle, style);
}

PaletteColor lookColor(const ui::Ctx& ctx, const LookColor& c) { return ctx.env(kitenv::lookStyle).resolve(c); }

}  // namespace halvo
