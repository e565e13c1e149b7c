#include "kit/IslandCanvas.hpp"

#include <algorithm>
#include <cmath>

namespace halvo {

using ui::Path;

std::optional<std::pair<double, double>> IslandCanvas::sweepSpan(double d) {
  const double lo = std::max(0.0, -d), hi = std::min(1.0, 0.26 - d);
  if (lo >= hi) return std::nullopt;
  return std::pair{lo, hi};
}

IslandCanvas::Band IslandCanvas::band(double a, double b) {
  const double e = std::max(a + 1, b);
  return {e, a / e};
}

namespace {

// A paint for a vertical run from y0 to y1 over a path with bounds r.
ui::LinearGradient vertical(const ui::Rect& r, double y0, double y1, ui::Gradient g) {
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
    // The soft radial falloff stands in for the 15-point blur of the band.
    g.save();
    g.setOpacity(glow.level);
    g.translate(glow.centreX, glow.top + 18);
    g.scale(glow.width / 36, 1);
    Path circle;
    circle.addEllipse({-18, -18, 36, 36});
    g.fill(circle, ui::RadialGradient{ui::Gradient::of({glow.color, PaletteColor(glow.color).opacity(0)}),
                                      ui::UnitPoint::center(), 0, 18});
    g.restore();
  }

  if (parts.contains(Parts::body()) && !frame.isEmpty) {
    switch (ink.kind) {
      case Ink::Kind::solid: {
        const double depth = frame.shoulder <= 0.05 && std::isfinite(frame.housingHeight)
                                 ? std::min(1.0, (frame.height - frame.housingHeight) / 120)
                                 : 0;
        const Path island = frame.islandPath();
        if (depth > 0.01) {
          // The lifted island's shadow: the silhouette offset below it, faded by depth.
          g.save();
          g.setOpacity(depth);
          g.fill(island.transformed(1, 1, 0, 12), PaletteColor(Palette::islandBlack50).opacity(Palette::islandBlack50.a * 0.6));
          g.fill(island.transformed(1.02, 1, 0, 10), PaletteColor(Palette::islandBlack50).opacity(Palette::islandBlack50.a * 0.3));
          g.restore();
        }
        g.fill(island, fill);
        break;
      }
      case Ink::Kind::clear: fillSides(g, frame, fill); break;
      case Ink::Kind::band: {
        const auto [e, solidUntil] = band(ink.a, ink.b);
        const Path body = frame.bodyPath();
        ui::Gradient grad{{{fill, 0}, {fill, solidUntil}, {PaletteColor(fill).opacity(0), 1}}};
        g.fill(body, vertical(body.bounds(), 0, e, grad));
        fillSides(g, frame, fill);
        break;
      }
    }
  }

  if (parts.contains(Parts::sweep()) && frame.sweep && frame.sweep->opacity > 0) {
    if (auto span = sweepSpan(frame.sweep->dashOffset)) {
      const auto& sweep = *frame.sweep;
      ui::StrokeStyle sharp{2.2, ui::LineCap::round, ui::LineJoin::round, 10, {}, 0};
      ui::StrokeStyle soft = sharp;
      soft.lineWidth = 2.2 * 3;  // a wider, fainter pass in place of the 2.2-point blur
      for (const auto& half : frame.sweepPaths()) {
        const Path dash = half.trimmed(span->first, span->second);
        g.save();
        g.setOpacity(sweep.opacity * 0.35);
        g.stroke(dash, sweep.color, soft);
        g.setOpacity(sweep.opacity);
        g.stroke(dash, sweep.color, sharp);
        g.restore();
      }
    }
  }
  g.restore();
}

ui::View IslandCanvas::view() const {
  auto self = *this;
  return ui::Canvas([self](ui::GraphicsContext& g, ui::Size size) { self.render(g, size); });
}

}  // namespace halvo
