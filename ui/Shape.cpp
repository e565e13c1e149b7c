/*
 * Builds outlines as lists of move, line, curve and close elements and answers geometric questions
 * about them. Shape::path picks the outline for its kind inside an inset rectangle and trims it;
 * the corner, ellipse and SVG builders end in the same few Path calls, which keep current_ and
 * start_ in step with the elements. Trimming, bounds, hit tests and spans work on polylines from
 * flatten, so on curves their answers are approximations. Angles and windings assume y growing
 * downwards, where the built-in closed outlines run clockwise on screen.
 */
#include "ui/Shape.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ui/Corners.hpp"

namespace halvo::ui {

namespace {
// How far a continuous corner eases into its edges, as a share of its radius past the radius.
constexpr double kCornerSmoothing = 0.6;

// A smooth corner: a quarter circle's middle, of the radius asked, eased into each edge by a
// curve that starts further along it (1.6 r) and meets it without a kink in its curvature.
// Where the sides are too short for the easing, it is cut back, down to the plain quarter
// circle at half the shorter side.
struct SmoothCorner {
  // reach is the distance from the corner to where the curve leaves the edge. Going towards the
  // corner, a, b and c are the easing's steps along the edge and d is how far its end has come off
  // it, so it ends at (reach - a - b - c, d).
  double radius = 0, reach = 0, arcAngle = 0, a = 0, b = 0, c = 0, d = 0;

  static SmoothCorner of(double radius, double half) {
    SmoothCorner k;
    k.radius = std::clamp(radius, 0.0, half);
    if (k.radius <= 0) return k;
    // Easing may only use the room the half side leaves beyond the radius, so two corners on one
    // side cannot overlap. Radius 10 with half 20 gets the full 0.6 and reach 16; with half 12 it
    // gets 0.2 and reach 12; with half 10 it gets 0, a plain quarter circle.
    const double smoothing = std::clamp(std::min(kCornerSmoothing, half / k.radius - 1), 0.0, kCornerSmoothing);
    k.reach = (1 + smoothing) * k.radius;
    k.arcAngle = M_PI / 2 * (1 - smoothing);
    // The extent of the middle arc along either edge: its chord, 2 r sin(angle / 2), lies at 45
    // degrees, hence the root of 2.
    const double arcChord = std::sin(k.arcAngle / 2) * k.radius * std::sqrt(2.0);
    const double alpha = (M_PI / 2 - k.arcAngle) / 2, beta = M_PI / 4 * smoothing;
    k.c = k.radius * std::tan(alpha / 2) * std::cos(beta);
    k.d = k.c * std::tan(beta);
    // What reach has left after the arc, c and d is shared out in three parts, two for a and one
    // for b.
    k.b = std::max(0.0, (k.reach - arcChord - k.c - k.d) / 3);
    k.a = 2 * k.b;
    return k;
  }

  // The corner at `at` in its own terms: `back` runs from the corner along the edge that comes
  // in, `on` along the edge that goes out; the curve goes from (reach, 0) to (0, reach).
  void draw(Path& p, Point at, Point back, Point on) const {
    auto pt = [&](double s, double t) { return Point{at.x + back.x * s + on.x * t, at.y + back.y * s + on.y * t}; };
    if (radius <= 0) return p.line(at);
    const double s3 = reach - a - b - c;
    p.cubic(pt(reach - a, 0), pt(reach - a - b, 0), pt(s3, d));
    // The middle arc, from (s3, d) to (d, s3) about (radius, radius), as one cubic.
    const double handle = 4.0 / 3.0 * std::tan(arcAngle / 4) * radius;
    const Point r3{s3 - radius, d - radius}, r4{d - radius, s3 - radius};
    // Tangents turn from the incoming edge towards the outgoing one.
    const Point t3{r3.y / radius, -r3.x / radius}, t4{r4.y / radius, -r4.x / radius};
    // Each tangent is turned to point along the chord from (s3, d) to (d, s3), so the handle is
    // added at the start and taken off at the end.
    const double sign3 = t3.x * (d - s3) + t3.y * (s3 - d) >= 0 ? 1 : -1;
    const double sign4 = t4.x * (d - s3) + t4.y * (s3 - d) >= 0 ? 1 : -1;
    p.cubic(pt(s3 + sign3 * handle * t3.x, d + sign3 * handle * t3.y), pt(d - sign4 * handle * t4.x, s3 - sign4 * handle * t4.y),
            pt(d, s3));
    p.cubic(pt(0, reach - a - b), pt(0, reach - a), pt(0, reach));
  }
};
}  // namespace

void Path::move(Point p) {
  elements_.push_back({Op::move, {p, {}, {}}});
  current_ = start_ = p;
}
void Path::line(Point p) {
  if (elements_.empty()) return move(p);
  elements_.push_back({Op::line, {p, {}, {}}});
  current_ = p;
}
void Path::quad(Point c, Point p) {
  if (elements_.empty()) move(current_);
  elements_.push_back({Op::quad, {c, p, {}}});
  current_ = p;
}
void Path::cubic(Point c1, Point c2, Point p) {
  if (elements_.empty()) move(current_);
  elements_.push_back({Op::cubic, {c1, c2, p}});
  current_ = p;
}
void Path::close() {
  if (elements_.empty()) return;
  elements_.push_back({Op::close, {}});
  current_ = start_;
}

void Path::arc(Point c, double r, Angle a0, Angle a1, bool clockwise) {
  // y grows downwards: increasing angles turn clockwise on screen; `clockwise` follows
  // the platform's convention where clockwise = decreasing angles.
  double s = a0.radians, e = a1.radians;
  // The sweep is shifted by whole turns until it runs the way asked: from 0 to pi / 2 it is a
  // quarter turn, or -3 pi / 2 with clockwise set. A sweep already in the right direction is kept,
  // full turns included.
  double sweep = e - s;
  if (clockwise) {
    while (sweep > 0) sweep -= 2 * M_PI;
  } else {
    while (sweep < 0) sweep += 2 * M_PI;
  }
  Point p0{c.x + r * std::cos(s), c.y + r * std::sin(s)};
  if (elements_.empty())
    move(p0);
  else
    line(p0);
  // One cubic covers a quarter turn at most. The 1e-9 keeps rounding from splitting an exact
  // quarter in two, and equal angles still give one piece.
  int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
  double step = sweep / n;
  for (int i = 0; i < n; ++i) {
    double t0 = s + i * step, t1 = t0 + step;
    double k = 4.0 / 3.0 * std::tan(step / 4);
    Point q0{c.x + r * std::cos(t0), c.y + r * std::sin(t0)};
    Point q1{c.x + r * std::cos(t1), c.y + r * std::sin(t1)};
    cubic({q0.x - k * r * std::sin(t0), q0.y + k * r * std::cos(t0)},
          {q1.x + k * r * std::sin(t1), q1.y - k * r * std::cos(t1)}, q1);
  }
}

// Runs clockwise on screen like the other closed builders here, so under the nonzero rule of
// contains a shape added inside another cuts no hole.
void Path::addRect(Rect r) {
  move({r.minX(), r.minY()});
  line({r.maxX(), r.minY()});
  line({r.maxX(), r.maxY()});
  line({r.minX(), r.maxY()});
  close();
}

void Path::addRoundedRect(Rect r, double radius, bool continuous) {
  double w = r.width(), h = r.height();
  if (w <= 0 || h <= 0) return;
  radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
  if (radius <= 0) return addRect(r);
  if (!continuous) {
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    move({x0 + radius, y0});
    line({x1 - radius, y0});
    arc({x1 - radius, y0 + radius}, radius, Angle{-M_PI / 2}, Angle{0});
    line({x1, y1 - radius});
    arc({x1 - radius, y1 - radius}, radius, Angle{0}, Angle{M_PI / 2});
    line({x0 + radius, y1});
    arc({x0 + radius, y1 - radius}, radius, Angle{M_PI / 2}, Angle{M_PI});
    line({x0, y0 + radius});
    arc({x0 + radius, y0 + radius}, radius, Angle{M_PI}, Angle{3 * M_PI / 2});
    close();
    return;
  }
  const SmoothCorner k = SmoothCorner::of(radius, std::min(w, h) / 2);
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  move({x0 + k.reach, y0});
  line({x1 - k.reach, y0});
  k.draw(*this, {x1, y0}, {-1, 0}, {0, 1});
  line({x1, y1 - k.reach});
  k.draw(*this, {x1, y1}, {0, -1}, {-1, 0});
  line({x0 + k.reach, y1});
  k.draw(*this, {x0, y1}, {1, 0}, {0, -1});
  line({x0, y0 + k.reach});
  k.draw(*this, {x0, y0}, {0, 1}, {1, 0});
  close();
}

// The same walk as the continuous rounded rectangle, but each corner has its own easing. All four
// are limited by half the shorter side, so any mix of radii fits. Leading is taken as left and
// trailing as right.
Path continuousCornersPath(Rect r, CornerRadii radii) {
  Path p;
  const double w = r.width(), h = r.height();
  if (w <= 0 || h <= 0) return p;
  const double half = std::min(w, h) / 2;
  const SmoothCorner tl = SmoothCorner::of(radii.topLeading, half), tr = SmoothCorner::of(radii.topTrailing, half),
                     br = SmoothCorner::of(radii.bottomTrailing, half), bl = SmoothCorner::of(radii.bottomLeading, half);
  const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  p.move({x0 + tl.reach, y0});
  p.line({x1 - tr.reach, y0});
  tr.draw(p, {x1, y0}, {-1, 0}, {0, 1});
  p.line({x1, y1 - br.reach});
  br.draw(p, {x1, y1}, {0, -1}, {-1, 0});
  p.line({x0 + bl.reach, y1});
  bl.draw(p, {x0, y1}, {1, 0}, {0, -1});
  p.line({x0, y0 + tl.reach});
  tl.draw(p, {x0, y0}, {0, 1}, {1, 0});
  p.close();
  return p;
}

void Path::addEllipse(Rect r) {
  // Four quarter curves from three o'clock, the point trimming measures from. k is 4/3 tan(pi /
  // 8), the same handle length arc uses for a quarter turn.
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  const double k = 0.5522847498;
  move({cx + rx, cy});
  cubic({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  cubic({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  cubic({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  cubic({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  close();
}

void Path::addPath(const Path& o) {
  for (auto& e : o.elements_) elements_.push_back(e);
  current_ = o.current_;
  start_ = o.start_;
}

// Scales first, then shifts: x 10 with sx 2 and tx 5 lands at 25. Mapping the control points like
// the end points maps the whole curve.
Path Path::transformed(double sx, double sy, double tx, double ty) const {
  Path p = *this;
  for (auto& e : p.elements_)
    for (auto& q : e.p) q = {q.x * sx + tx, q.y * sy + ty};
  return p;
}

namespace {

// Polylines of a path, one per sub-path, curves flattened.
struct Poly {
  std::vector<Point> pts;
  bool closed = false;
};
std::vector<Poly> flatten(const std::vector<Path::Element>& els) {
  std::vector<Poly> out;
  Point cur{}, start{};
  auto ensure = [&] {
    if (out.empty()) out.push_back({{cur}, false});
  };
  for (auto& e : els) {
    switch (e.op) {
      case Path::Op::move:
        out.push_back({{e.p[0]}, false});
        cur = start = e.p[0];
        break;
      case Path::Op::line:
        ensure();
        out.back().pts.push_back(e.p[0]);
        cur = e.p[0];
        break;
      case Path::Op::quad:
      case Path::Op::cubic: {
        ensure();
        Point c1 = e.p[0], c2 = e.op == Path::Op::quad ? e.p[0] : e.p[1];
        Point end = e.op == Path::Op::quad ? e.p[1] : e.p[2];
        if (e.op == Path::Op::quad) {
          // A quadratic is raised to the cubic with the same shape: each control point lies two
          // thirds of the way from an end to the quadratic's one.
          c1 = {cur.x + 2.0 / 3 * (e.p[0].x - cur.x), cur.y + 2.0 / 3 * (e.p[0].y - cur.y)};
          c2 = {end.x + 2.0 / 3 * (e.p[0].x - end.x), end.y + 2.0 / 3 * (e.p[0].y - end.y)};
        }
        const int n = 16;
        for (int i = 1; i <= n; ++i) {
          double t = double(i) / n, u = 1 - t;
          out.back().pts.push_back({u * u * u * cur.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                                    u * u * u * cur.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
        }
        cur = end;
        break;
      }
      case Path::Op::close:
        if (!out.empty()) {
          out.back().closed = true;
          out.back().pts.push_back(start);
        }
        cur = start;
        break;
    }
  }
  return out;
}

double dist(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

Path Path::trimmed(double from, double to) const {
  from = std::clamp(from, 0.0, 1.0);
  to = std::clamp(to, 0.0, 1.0);
  if (from <= 0 && to >= 1) return *this;
  Path out;
  if (to <= from) return out;
  auto polys = flatten(elements_);
  double total = 0;
  for (auto& p : polys)
    for (std::size_t i = 1; i < p.pts.size(); ++i) total += dist(p.pts[i - 1], p.pts[i]);
  // Lengths run across all sub-paths, the gaps between them counting nothing. Two lines of 30 and
  // 10 trimmed from 0.5 to 1 give a = 20 and b = 40: the last 10 of the first line and the whole
  // second one.
  double a = from * total, b = to * total, run = 0;
  for (auto& p : polys) {
    bool open = false;
    for (std::size_t i = 1; i < p.pts.size(); ++i) {
      double len = dist(p.pts[i - 1], p.pts[i]);
      double s0 = run, s1 = run + len;
      run = s1;
      // Pieces without length are skipped as well, or at would divide by zero.
      if (s1 < a || s0 > b || len <= 0) {
        open = false;
        continue;
      }
      auto at = [&](double s) {
        double t = std::clamp((s - s0) / len, 0.0, 1.0);
        return Point{p.pts[i - 1].x + (p.pts[i].x - p.pts[i - 1].x) * t, p.pts[i - 1].y + (p.pts[i].y - p.pts[i - 1].y) * t};
      };
      if (!open) {
        out.move(at(std::max(a, s0)));
        open = true;
      }
      out.line(at(std::min(b, s1)));
    }
  }
  return out;
}

Rect Path::bounds() const {
  auto polys = flatten(elements_);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (auto& p : polys)
    for (auto& q : p.pts) {
      x0 = std::min(x0, q.x);
      y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x);
      y1 = std::max(y1, q.y);
    }
  if (x0 > x1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Counts the edges to the right of the point, +1 going down and -1 going up, and calls it inside
// when the sum is not zero. For (5, 5) in a clockwise square from 0 to 10 only the right edge
// counts, so the sum is 1.
bool Path::contains(Point pt) const {
  int winding = 0;
  for (auto& p : flatten(elements_)) {
    auto pts = p.pts;
    if (pts.size() < 2) continue;
    if (!(pts.front() == pts.back())) pts.push_back(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) {
      Point a = pts[i - 1], b = pts[i];
      // One end is included and the other not, so a corner shared by two edges is not counted
      // twice and level edges never count.
      if (a.y <= pt.y) {
        if (b.y > pt.y && (b.x - a.x) * (pt.y - a.y) - (pt.x - a.x) * (b.y - a.y) > 0) ++winding;
      } else if (b.y <= pt.y && (b.x - a.x) * (pt.y - a.y) - (pt.x - a.x) * (b.y - a.y) < 0) {
        --winding;
      }
    }
  }
  return winding != 0;
}

std::vector<std::pair<double, double>> Path::spans(double y) const {
  std::vector<std::pair<double, int>> crossings;  // x, winding step
  for (auto& p : flatten(elements_)) {
    auto pts = p.pts;
    if (pts.size() < 2) continue;
    if (!(pts.front() == pts.back())) pts.push_back(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) {
      const Point a = pts[i - 1], b = pts[i];
      const bool up = a.y <= y && b.y > y, down = b.y <= y && a.y > y;
      if (!up && !down) continue;
      crossings.emplace_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), up ? 1 : -1);
    }
  }
  // At equal x the -1 step sorts before the +1, so two clockwise shapes sharing an edge come out
  // as one span: the winding goes from -1 to -2 and back, never touching 0.
  std::sort(crossings.begin(), crossings.end());
  std::vector<std::pair<double, double>> out;
  int winding = 0;
  double from = 0;
  for (const auto& [x, step] : crossings) {
    const bool was = winding != 0;
    winding += step;
    if (!was && winding != 0) from = x;
    else if (was && winding == 0 && x > from) out.emplace_back(from, x);
  }
  return out;
}

// Reads until the text ends or something does not parse, and returns the elements gathered so far;
// there is no error result, so a caller sees bad input only as a shorter path.
Path Path::parseSvg(std::string_view d) {
  Path p;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < d.size() && (std::isspace(static_cast<unsigned char>(d[i])) || d[i] == ',')) ++i;
  };
  auto number = [&](double& out) {
    skip();
    if (i >= d.size()) return false;
    // strtod needs a terminated string, so a piece of up to 64 characters is copied. It stops
    // where a number ends, so "10-5" reads as 10 and then -5 without a separator.
    std::string s(d.substr(i, 64));
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return false;
    i += static_cast<std::size_t>(end - s.c_str());
    return true;
  };
  // Arc flags are single digits that may be run together: in "0110" the flags are 0 and 1 and the
  // number 10 follows, where number would have read 110.
  auto flag = [&](bool& out) {
    skip();
    if (i < d.size() && (d[i] == '0' || d[i] == '1')) {
      out = d[i] == '1';
      ++i;
      return true;
    }
    return false;
  };
  char cmd = 0;
  Point cur{}, lastCtl{};
  char lastCmd = 0;
  while (true) {
    skip();
    if (i >= d.size()) break;
    // The letter may be left out while a command repeats with further numbers. Numbers before any
    // command, or after Z has cleared cmd, end the parse.
    if (std::isalpha(static_cast<unsigned char>(d[i]))) cmd = d[i++];
    else if (!cmd) break;
    bool rel = std::islower(static_cast<unsigned char>(cmd));
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    auto pt = [&](double x, double y) { return rel ? Point{cur.x + x, cur.y + y} : Point{x, y}; };
    double a, b, c, e, f, g;
    if (up == 'Z') {
      p.close();
      cur = p.start_;
      lastCmd = up;
      cmd = 0;
      continue;
    }
    bool ok = true;
    switch (up) {
      case 'M':
        if (!(ok = number(a) && number(b))) break;
        cur = pt(a, b);
        p.move(cur);
        cmd = rel ? 'l' : 'L';
        break;
      case 'L':
        if (!(ok = number(a) && number(b))) break;
        cur = pt(a, b);
        p.line(cur);
        break;
      case 'H':
        if (!(ok = number(a))) break;
        cur = {rel ? cur.x + a : a, cur.y};
        p.line(cur);
        break;
      case 'V':
        if (!(ok = number(a))) break;
        cur = {cur.x, rel ? cur.y + a : a};
        p.line(cur);
        break;
      case 'C': {
        if (!(ok = number(a) && number(b) && number(c) && number(e) && number(f) && number(g))) break;
        Point c1 = pt(a, b), c2 = pt(c, e), end = pt(f, g);
        p.cubic(c1, c2, end);
        lastCtl = c2;
        cur = end;
        break;
      }
      case 'S': {
        if (!(ok = number(c) && number(e) && number(f) && number(g))) break;
        // The last control point mirrored through the current one: cur (10, 10) and lastCtl (8, 6)
        // give (12, 14). After a command other than C or S, lastCtl does not apply, so cur itself
        // is used.
        Point c1 = (lastCmd == 'C' || lastCmd == 'S') ? Point{2 * cur.x - lastCtl.x, 2 * cur.y - lastCtl.y} : cur;
        Point c2 = pt(c, e), end = pt(f, g);
        p.cubic(c1, c2, end);
        lastCtl = c2;
        cur = end;
        break;
      }
      case 'Q': {
        if (!(ok = number(a) && number(b) && number(c) && number(e))) break;
        Point c1 = pt(a, b), end = pt(c, e);
        p.quad(c1, end);
        lastCtl = c1;
        cur = end;
        break;
      }
      case 'T': {
        if (!(ok = number(c) && number(e))) break;
        Point c1 = (lastCmd == 'Q' || lastCmd == 'T') ? Point{2 * cur.x - lastCtl.x, 2 * cur.y - lastCtl.y} : cur;
        Point end = pt(c, e);
        p.quad(c1, end);
        lastCtl = c1;
        cur = end;
        break;
      }
      case 'A': {
        double rx, ry, rot;
        bool large, sweep;
        if (!(ok = number(rx) && number(ry) && number(rot) && flag(large) && flag(sweep) && number(f) && number(g))) break;
        Point end = pt(f, g);
        // Endpoint to centre parameterisation (SVG 1.1 F.6.5).
        double phi = rot * M_PI / 180, cs = std::cos(phi), sn = std::sin(phi);
        double dx = (cur.x - end.x) / 2, dy = (cur.y - end.y) / 2;
        double x1p = cs * dx + sn * dy, y1p = -sn * dx + cs * dy;
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (rx == 0 || ry == 0) {
          p.line(end);
          cur = end;
          break;
        }
        // Above 1 the radii are too small to reach both ends and are scaled up to just fit: radii
        // of 5 with ends 20 apart give 4, so both become 10 and the centre falls halfway.
        double lam = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
        if (lam > 1) {
          rx *= std::sqrt(lam);
          ry *= std::sqrt(lam);
        }
        double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
        double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        // Two ellipses fit, and the flags choose between their centres. The max keeps a rounding
        // error below zero, possible after the scaling above, from giving a NaN.
        double co = std::sqrt(std::max(0.0, num / den)) * (large == sweep ? -1 : 1);
        double cxp = co * rx * y1p / ry, cyp = -co * ry * x1p / rx;
        double cx = cs * cxp - sn * cyp + (cur.x + end.x) / 2, cy = sn * cxp + cs * cyp + (cur.y + end.y) / 2;
        auto ang = [](double ux, double uy, double vx, double vy) {
          return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        double t1 = ang(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
        double dt = ang((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
        // atan2 gives the short way round, so a full turn is added or taken off where that runs
        // against the sweep flag.
        if (!sweep && dt > 0) dt -= 2 * M_PI;
        if (sweep && dt < 0) dt += 2 * M_PI;
        int n = std::max(1, static_cast<int>(std::ceil(std::abs(dt) / (M_PI / 2))));
        double step = dt / n;
        for (int k = 0; k < n; ++k) {
          double a0 = t1 + k * step, a1 = a0 + step, kk = 4.0 / 3.0 * std::tan(step / 4);
          auto onE = [&](double t) {
            return Point{cx + rx * std::cos(t) * cs - ry * std::sin(t) * sn, cy + rx * std::cos(t) * sn + ry * std::sin(t) * cs};
          };
          auto dE = [&](double t) {
            return Point{-rx * std::sin(t) * cs - ry * std::cos(t) * sn, -rx * std::sin(t) * sn + ry * std::cos(t) * cs};
          };
          Point q0 = onE(a0), q1 = onE(a1), d0 = dE(a0), d1 = dE(a1);
          p.cubic({q0.x + kk * d0.x, q0.y + kk * d0.y}, {q1.x - kk * d1.x, q1.y - kk * d1.y}, q1);
        }
        cur = end;
        break;
      }
      default:
        ok = false;
    }
    if (!ok) break;
    lastCmd = up;
  }
  return p;
}

Path Shape::path(Rect in) const {
  Rect r = in.insetBy(inset_, inset_);
  Path p;
  switch (kind_) {
    case Kind::rect:
      p.addRect(r);
      break;
    case Kind::roundedRect:
      p.addRoundedRect(r, radius_, continuous_);
      break;
    case Kind::capsule:
      p.addRoundedRect(r, std::min(r.width(), r.height()) / 2, false);
      break;
    case Kind::circle: {
      double d = std::min(r.width(), r.height());
      const double from = std::clamp(trimFrom_, 0.0, 1.0), to = std::clamp(trimTo_, 0.0, 1.0);
      // From 0.25 to 0.5 the arc runs from the bottom to the left. It returns at once, or the trim
      // at the end would cut it a second time; an empty range goes on to that trim and gives an
      // empty path.
      if ((from > 0 || to < 1) && to > from && d > 0) {
        // A cut circle stays an arc: the same run from three o'clock, turning clockwise,
        // as trimming the flattened outline gives, but in a few curves instead of 64 lines,
        // which is what the countdown rings stroke on every frame.
        p.arc({r.midX(), r.midY()}, d / 2, Angle{2 * M_PI * from}, Angle{2 * M_PI * to}, false);
        return p;
      }
      p.addEllipse({r.midX() - d / 2, r.midY() - d / 2, d, d});
      break;
    }
    case Kind::ellipse:
      p.addEllipse(r);
      break;
    case Kind::custom:
      if (make_) p = make_(r);
      break;
  }
  if (trimFrom_ > 0 || trimTo_ < 1) p = p.trimmed(trimFrom_, trimTo_);
  return p;
}

// Stops are spread evenly: three colours sit at 0, 0.5 and 1. A single colour is put at 0, which
// avoids dividing 0 by 0.
Gradient Gradient::of(std::vector<Color> colors) {
  Gradient g;
  for (std::size_t i = 0; i < colors.size(); ++i)
    g.stops.push_back({colors[i], colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1)});
  return g;
}

}  // namespace halvo::ui
