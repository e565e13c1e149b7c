/*
 * Works out the thickness and rim light of an island's body from its height and backdrop, and
 * builds the body view for the frosted look. The numeric functions are pure and stand apart from
 * the view, which first asks draws whether there is anything to show.
 */
#include "kit/IslandGlassBody.hpp"

#include <algorithm>
#include <cmath>

#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
}  // namespace

double IslandGlassBody::lift(double height) {
  if (!std::isfinite(height)) return 0.35;
  // A 123-point island gives u = 0.5 and a lift of 0.675.
  const double u = (height - 63) / 120;
  return u >= 1 ? 1 : 0.35 + 0.65 * std::max(u, 0.0);
}

double IslandGlassBody::rimStrength(double spec, double height, const std::optional<BackdropLight>& backdrop) {
  double heightFactor = 0.55 / 0.9;
  if (std::isfinite(height)) {
    const double v = (height - 50) / 260;
    heightFactor = v >= 1 ? 1 : (0.55 + 0.35 * std::max(v, 0.0)) / 0.9;
  }
  // An unknown backdrop counts the same as a lum of 0.1: both halve the rim.
  const double backdropFactor = backdrop ? clamp01(backdrop->lum / 0.2) : 0.5;
  return spec * heightFactor * backdropFactor;
}

double IslandGlassBody::rimBand(double bodyHeight) {
  if (!(bodyHeight > 0)) return 0;
  // The band starts 24 points above the bottom: 0.75 for a 96-point body, 0 at 24 points or less.
  return std::clamp((bodyHeight - 24) / bodyHeight, 0.0, 1.0);
}

bool IslandGlassBody::draws(const IslandFrame& frame, LookStyle style) {
  if (style.kind == LookStyle::Kind::classic || frame.isEmpty) return false;
  // While shoulders show, a body at most one point taller than the housing is not drawn.
  if (frame.shoulder > 0.05 && frame.height <= frame.housingHeight + 1) return false;
  // The glass kind needs the system's live glass, which this platform lacks.
  if (style.kind == LookStyle::Kind::glass) return liveGlassAvailable();
  return true;
}

View IslandGlassBody::body(Ctx&) const {
  if (!draws(frame, style) || style.kind != LookStyle::Kind::frosted) return EmptyView();
  const Shape shape = IslandBodyShape{frame, 0}.shape();
  View fill = shape.fill(Palette::islandGrey24);
  if (!style.increasedContrast) return fill;
  return fill.overlay(shape.stroke(Palette::islandWhite35, StrokeStyle{1, LineCap::butt, LineJoin::miter, 10, {}, 0}));
}

}  // namespace halvo
