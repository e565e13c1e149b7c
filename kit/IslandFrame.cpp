/*
 * Builds the island's outlines from the numbers in a frame: a body that either hangs from the top
 * edge by flared shoulders or floats with four rounded corners, side circles, and bridges that
 * join them to the body. The body and the sweep take their corners from the same helpers, so the
 * light follows the edge exactly. islandPath() joins the pieces, and drawnBounds() measures them
 * together with the glow and sweep.
 */
#include "kit/IslandFrame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvo {

using ui::Path;
using ui::Point;
using ui::Rect;

namespace IslandGeometry {

// Gives how far a corner reaches along its edges and how far its control points lie from the
// corner point. With room it reaches 1.3 r; as the limit cuts that down to r, the handle factor
// slides from 0.26 to 0.4477, a plain quarter circle. For r = 20, limit 100 gives 26 and 6.76,
// limit 23 gives 23 and about 8.14, limit 20 gives 20 and 8.954. A negative or NaN r gives a
// square corner, and a NaN limit counts as none.
Corner corner(double r, double limit) {
  if (!(r >= 0)) return {0, 0};
  const double e = 1.3 * r;
  double c = std::isnan(limit) ? e : std::min(limit, e);
  c = std::max(c, 0.0);
  if (e <= 0) return {c, 0.26 * c};
  const double q = (e - c) / (0.3 * std::max(r, 0.001));
  if (q >= 1) return {c, 0.4477 * c};
  return {c, (0.26 + 0.1877 * std::max(q, 0.0)) * c};
}

}  // namespace IslandGeometry

namespace {

// Control length, as a share of the radius, that makes a cubic a near-exact quarter circle.
constexpr double kCircle = 0.5523;

bool hanging(const IslandFrame& f) { return f.shoulder > 0.05; }

struct HangingCorner {
  double c, k, j;
};
HangingCorner hangingCorner(const IslandFrame& f, double xl, double xr) {
  const double s = f.shoulder, h = f.height;
  // The corner stops half a point short of the shoulder, so the side between them keeps its
  // direction: radius 20, shoulder 10 and height 30 give 19.5 on a wide body, not 26.
  const double c = std::max(0.0, std::min({1.3 * f.radius, h - s - 0.5, (xr - xl) / 2}));
  return {c, 0.26 * c, kCircle * s};
}

struct FloatingCorners {
  IslandGeometry::Corner top, bottom;
};
FloatingCorners floatingCorners(const IslandFrame& f, double xl, double xr) {
  const auto a = IslandGeometry::corner(f.topRadius, std::min((xr - xl) / 2, f.height / 2));
  // The top corners are settled first and the bottom ones get the height they leave, so the two
  // never overlap on a side.
  const auto b = IslandGeometry::corner(f.radius, std::min((xr - xl) / 2, f.height - a.extent));
  return {a, b};
}

Path hangingBody(const IslandFrame& f, double xl, double xr, double t) {
  const double s = f.shoulder, h = f.height;
  const auto [c, k, j] = hangingCorner(f, xl, xr);
  Path p;
  p.move({xl - s, 0});
  p.cubic({xl - s + j, 0}, {xl, s - j}, {xl, s});
  p.line({xl, h - c});
  p.cubic({xl, h - k}, {xl + k, h}, {xl + c, h});
  p.line({xr - c, h});
  p.cubic({xr - k, h}, {xr, h - k}, {xr, h - c});
  p.line({xr, s});
  p.cubic({xr, s - j}, {xr + s - j, 0}, {xr + s, 0});
  p.close();
  // Drawn with its top at 0, then moved down to t.
  return t != 0 ? p.transformed(1, 1, 0, t) : p;
}

Path floatingBody(const IslandFrame& f, double xl, double xr, double t) {
  const auto [top, bottom] = floatingCorners(f, xl, xr);
  const double a = top.extent, ka = top.handle, b = bottom.extent, kb = bottom.handle;
  const double B = t + f.height;
  Path p;
  p.move({xl + a, t});
  p.cubic({xl + ka, t}, {xl, t + ka}, {xl, t + a});
  p.line({xl, B - b});
  p.cubic({xl, B - kb}, {xl + kb, B}, {xl + b, B});
  p.line({xr - b, B});
  p.cubic({xr - kb, B}, {xr, B - kb}, {xr, B - b});
  p.line({xr, t + a});
  p.cubic({xr, t + ka}, {xr - ka, t}, {xr - a, t});
  p.close();
  return p;
}

Rect unite(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  const double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

Path IslandFrame::bodyPath() const {
  if (isEmpty) return {};
  return hanging(*this) ? hangingBody(*this, xl, xr, top) : floatingBody(*this, xl, xr, top);
}

std::optional<Path> IslandFrame::circlePath(IslandSide s) const {
  const auto& e = side(s);
  const double r = e.radius;
  // Written as a negation so that a NaN radius also yields no circle.
  if (isEmpty || !(r > 0.4)) return std::nullopt;
  const double cx = e.centre.x, cy = e.centre.y, m = kCircle * r;
  Path p;
  p.move({cx - r, cy});
  p.cubic({cx - r, cy + m}, {cx - m, cy + r}, {cx, cy + r});
  p.cubic({cx + m, cy + r}, {cx + r, cy + m}, {cx + r, cy});
  p.cubic({cx + r, cy - m}, {cx + m, cy - r}, {cx, cy - r});
  p.cubic({cx - m, cy - r}, {cx - r, cy - m}, {cx - r, cy});
  p.close();
  return p;
}

std::optional<Path> IslandFrame::bridgePath(IslandSide s) const {
  const auto& e = side(s);
  const double r2 = e.radius;
  if (isEmpty || !(r2 > 0.4) || height >= 60) return std::nullopt;
  // The body's end is treated as a half circle of radius r1, centred level with the side circle.
  // At height 36 and r2 = 12, a bridge exists only for 6 < d <= 33.84: farther apart it has let
  // go, nearer one circle lies inside the other.
  const double r1 = height / 2;
  const double capX = s == IslandSide::left ? xl + r1 : xr - r1;
  const double cy = e.centre.y, cx = e.centre.x;
  const double d = std::abs(cx - capX);
  if (r1 == 0 || d > 1.32 * r2 + r1 || d <= std::abs(r1 - r2)) return std::nullopt;
  double u1 = 0, u2 = 0;
  // Where the circles overlap, u1 and u2 are the angles to their crossing points, by the law of
  // cosines. Otherwise they stay 0.
  if (d < r1 + r2) {
    u1 = std::acos(std::clamp((r1 * r1 + d * d - r2 * r2) / (2 * r1 * d), -1.0, 1.0));
    u2 = std::acos(std::clamp((r2 * r2 + d * d - r1 * r1) / (2 * r2 * d), -1.0, 1.0));
  }
  const double pi = std::numbers::pi;
  const double theta = std::atan2(0.0, cx - capX);
  // Angle of the common outer tangent. Each bridge end attaches halfway between this and the
  // crossing angle; the clamp keeps rounding from turning acos into NaN.
  const double sigma = std::acos(std::clamp((r1 - r2) / d, -1.0, 1.0));
  const double a1 = theta + u1 + (sigma - u1) / 2;
  const double a2 = theta - u1 - (sigma - u1) / 2;
  const double a3 = theta + pi - u2 - (pi - u2 - sigma) / 2;
  const double a4 = theta - pi + u2 + (pi - u2 - sigma) / 2;
  auto on = [](double x, double y, double r, double a) { return Point{x + r * std::cos(a), y + r * std::sin(a)}; };
  const Point p1 = on(capX, cy, r1, a1), p2 = on(capX, cy, r1, a2);
  const Point p3 = on(cx, cy, r2, a3), p4 = on(cx, cy, r2, a4);
  const double dist13 = std::hypot(p1.x - p3.x, p1.y - p3.y);
  const double g = std::min(dist13 / (r1 + r2), 1.2) * std::min(2 * d / (r1 + r2), 1.0);
  const double g1 = r1 * g, g2 = r2 * g;
  auto along = [](Point p, double len, double a) { return Point{p.x + len * std::cos(a), p.y + len * std::sin(a)}; };
  // The handles run along each circle's tangent, so the bridge meets both without a kink.
  const Point q1 = along(p1, g1, a1 - pi / 2), q2 = along(p2, g1, a2 + pi / 2);
  const Point q3 = along(p3, g2, a3 + pi / 2), q4 = along(p4, g2, a4 - pi / 2);
  Path p;
  p.move(p1);
  p.cubic(q1, q3, p3);
  p.line(p4);
  p.cubic(q4, q2, p2);
  p.close();
  return p;
}

Path IslandFrame::islandPath() const {
  // The pieces all run the same way round, so under a nonzero fill their overlaps stay solid.
  Path p = bodyPath();
  for (auto s : allIslandSides) {
    if (auto c = circlePath(s)) p.addPath(*c);
    if (auto b = bridgePath(s)) p.addPath(*b);
  }
  return p;
}

// Left half first, then right, both starting at the bottom centre and mirrored by dir, so equal
// trims light matching spots. A hanging half ends at the shoulder's tip, a floating one at the top
// centre.
std::array<Path, 2> IslandFrame::sweepPaths() const {
  if (isEmpty) return {};
  const double mid = (xl + xr) / 2;
  std::array<Path, 2> halves;
  if (hanging(*this)) {
    const double s = shoulder, h = height;
    const auto [c, k, j] = hangingCorner(*this, xl, xr);
    for (int i = 0; i < 2; ++i) {
      const double x = i == 0 ? xl : xr, dir = i == 0 ? 1 : -1;
      Path& p = halves[i];
      p.move({mid, h});
      p.line({x + dir * c, h});
      p.cubic({x + dir * k, h}, {x, h - k}, {x, h - c});
      p.line({x, s});
      p.cubic({x, s - j}, {x - dir * s + dir * j, 0}, {x - dir * s, 0});
      if (top != 0) p = p.transformed(1, 1, 0, top);
    }
  } else {
    const auto [tc, bc] = floatingCorners(*this, xl, xr);
    const double a = tc.extent, ka = tc.handle, b = bc.extent, kb = bc.handle;
    const double t = top, B = top + height;
    for (int i = 0; i < 2; ++i) {
      const double x = i == 0 ? xl : xr, dir = i == 0 ? 1 : -1;
      Path& p = halves[i];
      p.move({mid, B});
      p.line({x + dir * b, B});
      p.cubic({x + dir * kb, B}, {x, B - kb}, {x, B - b});
      p.line({x, t + a});
      p.cubic({x, t + ka}, {x + dir * ka, t}, {x + dir * a, t});
      p.line({mid, t});
    }
  }
  return halves;
}

Rect IslandFrame::drawnBounds() const {
  if (isEmpty) return {};
  Rect r = islandPath().bounds();
  if (glow.level > 0.0005 && glow.width > 0) {
    const Rect band{glow.centreX - glow.width / 2, glow.top, glow.width, 36};
    // Three times the canvas's 15-point glow blur. The sweep's 7.7 below is likewise three
    // 2.2-point blurs plus half its line width, so these must change together with the canvas.
    r = unite(r, band.outset(45));
  }
  if (sweep && sweepShows(sweep->opacity, sweep->dashOffset)) {
    const auto halves = sweepPaths();
    r = unite(r, unite(halves[0].bounds(), halves[1].bounds()).outset(7.7));
  }
  // The box starts at the screen's top edge whatever r's own top: content from 10 to 50 gives a
  // height of 50.
  return {r.minX(), 0, r.width(), std::max(r.maxY(), 0.0)};
}

Path IslandBodyShape::path(Rect in) const {
  const Path outline = frame.bodyPath();
  if (inset <= 0) return outline.transformed(1, 1, in.midX(), 0);
  const Rect B = outline.bounds();
  if (B.width() <= 2 * inset || B.height() <= inset) return {};
  // Both sides move in but only the bottom moves up, the top edge staying put: a 200 x 40 body
  // with inset 2 scales by 0.98 and 0.95.
  const double sx = (B.width() - 2 * inset) / B.width(), sy = (B.height() - inset) / B.height();
  return outline.transformed(1, 1, -B.midX(), -B.minY())
      .transformed(sx, sy, 0, 0)
      .transformed(1, 1, B.midX() + in.midX(), B.minY());
}

ui::Shape IslandBodyShape::shape() const {
  auto self = *this;
  return ui::Shape::custom([self](Rect r) { return self.path(r); });
}

}  // namespace halvo
