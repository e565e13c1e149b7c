/*
 * Paints an island frame from back to front: glow, body, then sweep, each only when its part is
 * chosen and has something to show. render() moves the drawing origin first, so the later steps
 * work in the frame's own coordinates, and the outer save and restore keep that shift from the
 * caller.
 */
#include "kit/IslandCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/CanvasLayers.hpp"

namespace halvo {

using ui::Path;

// The window from -d to 0.26 - d, cut to the path's 0...1. At d = 0 it is 0...0.26, at -0.5 it is
// 0.5...0.76; from 0.26 up or -1 down nothing is left.
std::optional<std::pair<double, double>> IslandCanvas::sweepSpan(double d) {
  const double lo = std::max(0.0, -d), hi = std::min(1.0, 0.26 - d);
  if (lo >= hi) return std::nullopt;
  return std::pair{lo, hi};
}

IslandCanvas::Band IslandCanvas::band(double a, double b) {
  // The fade is at least one point long even when b lies above a: a = 20 with b = 50 gives 50 and
  // 0.4, with b = 10 it gives 21 and about 0.95.
  const double e = std::max(a + 1, b);
  return {e, a / e};
}

namespace {

constexpr double kGlowBlur = 15;         // points
constexpr double kLiftShadowBlur = 13;   // points
constexpr double kLiftShadowDrop = 12;   // points below the island
constexpr double kSweepWidth = 2.2;      // points
constexpr double kSweepBlur = 2.2;       // points

// A paint for a vertical run from y0 to y1 over a path with bounds r.
ui::LinearGradient vertical(const ui::Rect& r, double y0, double y1, ui::Gradient g) {
  // Unit points are fractions of r, so they may fall outside 0...1: with r from 10 to 50, y = 0
  // lands at -0.25. A flat path counts as one point tall to avoid dividing by zero.
  const double h = r.height() > 0 ? r.height() : 1;
  return {std::move(g), {0.5, (y0 - r.minY()) / h}, {0.5, (y1 - r.minY()) / h}};
}

void fillSides(ui::GraphicsContext& g, const IslandFrame& f, const PaletteColor& fill) {
  for (auto side : allIslandSides) {
    if (auto c = f.circlePath(side)) g.fill(*c, fill);
    if (auto b = f.bridgePath(side)) g.fill(*b, fill);
  }
}

}  // namespace

void IslandCanvas::render(ui::GraphicsContext& g, ui::Size size) const {
  g.save();
  if (origin)
    g.translate(origin->x, origin->y);
  else
    g.translate(size.width / 2, 0);

  const auto& glow = frame.glow;
  if (parts.contains(Parts::glow()) && glow.level > 0.0005 && glow.width > 0) {
    // A soft ellipse glow.width wide and 36 tall, its centre 18 below the glow's top.
    g.save();
    g.setOpacity(glow.level);
    const ui::Rect reach{glow.centreX - glow.width / 2, glow.top, glow.width, 36};
    ui::drawBlurred(g, kGlowBlur, reach, [&glow](ui::GraphicsContext& layer) {
      layer.translate(glow.centreX, glow.top + 18);
      // Only x is stretched, so the round gradient becomes an ellipse: a width of 180 scales by 5.
      layer.scale(glow.width / 36, 1);
      Path circle;
      circle.addEllipse({-18, -18, 36, 36});
      layer.fill(circle, ui::RadialGradient{ui::Gradient::of({glow.color, PaletteColor(glow.color).opacity(0)}),
                                            ui::UnitPoint::center(), 0, 18});
    });
    g.restore();
  }

  if (parts.contains(Parts::body()) && !frame.isEmpty) {
    switch (ink.kind) {
      case Ink::Kind::solid: {
        // Only a floating island with a finite housing height is lifted: 60 points taller than the
        // housing gives 0.5, 120 or more gives 1, and a shorter one goes negative and is skipped
        // below.
        const double depth = frame.shoulder <= 0.05 && std::isfinite(frame.housingHeight)
                                 ? std::min(1.0, (frame.height - frame.housingHeight) / 120)
                                 : 0;
        const Path island = frame.islandPath();
        if (depth > 0.01) {
          // Lifted off the housing: a shadow that deepens as the island grows.
          const PaletteColor shadow = PaletteColor(Palette::islandBlack50).opacity(Palette::islandBlack50.a * depth);
          // An opaque body hides the shadow under it: it is laid only around the body's
          // straight-sided middle (corners reach at most 1.3 radii in).
          std::optional<ui::Rect> hidden;
          const double inTop = 1.3 * std::max(frame.topRadius, 0.0), inBottom = 1.3 * std::max(frame.radius, 0.0);
          // A translucent fill would let the shadow show through, so nothing is left out then.
          if (fill.a >= 1 && frame.height - inTop - inBottom > 0)
            hidden = ui::Rect{frame.xl, frame.top + inTop, frame.xr - frame.xl, frame.height - inTop - inBottom};
          ui::castShadow(g, shadow, kLiftShadowBlur, 0, kLiftShadowDrop, island.bounds(),
                         [&](ui::GraphicsContext& layer) { layer.fill(island, fill); }, hidden);
        }
        g.fill(island, fill);
        break;
      }
      case Ink::Kind::clear: fillSides(g, frame, fill); break;
      case Ink::Kind::band: {
        const auto [e, solidUntil] = band(ink.a, ink.b);
        const Path body = frame.bodyPath();
        ui::Gradient grad{{{fill, 0}, {fill, solidUntil}, {PaletteColor(fill).opacity(0), 1}}};
        // The fade is measured from y = 0, not from the body's own top.
        g.fill(body, vertical(body.bounds(), 0, e, grad));
        fillSides(g, frame, fill);
        break;
      }
    }
  }

  if (parts.contains(Parts::sweep()) && frame.sweep && frame.sweep->opacity > 0) {
    if (auto span = sweepSpan(frame.sweep->dashOffset)) {
      const auto& sweep = *frame.sweep;
      const ui::StrokeStyle style{kSweepWidth, ui::LineCap::round, ui::LineJoin::round, 10, {}, 0};
      for (const auto& half : frame.sweepPaths()) {
        const Path dash = half.trimmed(span->first, span->second);
        // A blurred pass for the light's halo, then the sharp line over it.
        g.save();
        g.setOpacity(sweep.opacity);
        const ui::Rect reach = dash.bounds().outset(kSweepWidth / 2 + 1);
        ui::drawBlurred(g, kSweepBlur, reach, [&](ui::GraphicsContext& layer) { layer.stroke(dash, sweep.color, style); });
        g.stroke(dash, sweep.color, style);
        g.restore();
      }
    }
  }
  g.restore();
}

ui::View IslandCanvas::view() const {
  // The closure holds its own copy, so it does not depend on this object's lifetime.
  auto self = *this;
  return ui::Canvas([self](ui::GraphicsContext& g, ui::Size size) { self.render(g, size); });
}

}  // namespace halvo
