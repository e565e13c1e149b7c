/*
 * Turns SVG path data into a ui::Path, one command letter at a time, and breaks elliptical arcs
 * into cubic curves. path() reads a letter and hands over to run(), which pulls arguments from the
 * Scanner, draws through the Pen and repeats while another number follows. The Scanner's index is
 * the one read position they share. The Pen carries what later commands depend on: the current
 * point, the subpath's start and the last control point. A failure at any depth travels back to
 * path(), which then drops everything drawn so far.
 */
#include "kit/SVGPathData.hpp"

#include <charconv>
#include <cmath>
#include <numbers>

namespace halvo::SVGPathData {

using ui::Point;

namespace {

// Tab, line feed, form feed, carriage return and space. Vertical tab is left out, and the C locale
// has no say, as it would in std::isspace.
bool isSpace(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Scanner {
  std::string_view s;
  std::size_t i = 0;

  void skipSpace() {
    while (i < s.size() && isSpace(s[i])) ++i;
  }
  bool atEnd() const { return i >= s.size(); }
  // Moves past white space even when the answer is no. A lone sign or dot counts as a start, so
  // number() can still fail afterwards.
  bool numberStarts() {
    skipSpace();
    return !atEnd() && (isDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.');
  }
  // After an argument: white space, then an optional comma that must be followed by a number.
  bool separator() {
    skipSpace();
    if (!atEnd() && s[i] == ',') {
      ++i;
      skipSpace();
      return numberStarts();
    }
    // No comma is needed: in "10-5" the sign starts the second number, and in "1.5.5" the second
    // dot does.
    return true;
  }
  std::optional<double> number() {
    skipSpace();
    const std::size_t begin = i;
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t digits = 0;
    while (j < s.size() && isDigit(s[j])) ++j, ++digits;
    if (j < s.size() && s[j] == '.') {
      ++j;
      while (j < s.size() && isDigit(s[j])) ++j, ++digits;
    }
    // One digit on either side of the dot is enough: "5." and ".5" pass, "." and "-" fail.
    if (digits == 0) return std::nullopt;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      std::size_t expDigits = 0;
      while (k < s.size() && isDigit(s[k])) ++k, ++expDigits;
      // An exponent mark without digits rejects the number; "2e" is not read as 2 with an "e" left
      // over.
      if (expDigits == 0) return std::nullopt;
      j = k;
    }
    // from_chars takes no leading plus.
    std::size_t from = begin;
    if (s[from] == '+') ++from;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data() + from, s.data() + j, v);
    // An out-of-range value such as "1e999" fails here. The pointer check makes from_chars agree
    // with the scan above on where the number ends.
    if (ec != std::errc() || ptr != s.data() + j || !std::isfinite(v)) return std::nullopt;
    i = j;
    if (!separator()) return std::nullopt;
    return v;
  }
  // Takes exactly one character, so arc flags may run into what follows: "0110" reads as flag 0,
  // flag 1, then the number 10.
  std::optional<bool> flag() {
    skipSpace();
    if (atEnd() || (s[i] != '0' && s[i] != '1')) return std::nullopt;
    const bool v = s[i] == '1';
    ++i;
    if (!separator()) return std::nullopt;
    return v;
  }
};

// At most one of the two control points is set after a command: a cubic clears the quadratic one
// and the reverse, and other commands clear both. The current point starts at the origin, so a
// leading "m" acts like "M".
struct Pen {
  ui::Path path;
  Point current{0, 0}, start{0, 0};
  std::optional<Point> cubicControl, quadControl;
  bool begun = false, closed = false;

  // Drawing straight after a close needs a new subpath, which begins where the closed one started.
  // Call it only once a command's arguments have all been read.
  void beforeDrawing() {
    if (closed) {
      path.move(current);
      closed = false;
    }
  }
};

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
// The point opposite c, with about as the midpoint: (1, 2) about (3, 3) gives (5, 4).
Point reflect(Point c, Point about) { return {2 * about.x - c.x, 2 * about.y - c.y}; }

bool run(char cmd, Scanner& sc, Pen& pen) {
  const bool rel = cmd >= 'a' && cmd <= 'z';
  const char up = rel ? static_cast<char>(cmd - 32) : cmd;
  if (!pen.begun && up != 'M') return false;
  // Every pair of one repetition is relative to the same base, control points included, not to the
  // pair before it.
  auto point = [&](Point base) -> std::optional<Point> {
    auto x = sc.number();
    if (!x) return std::nullopt;
    auto y = sc.number();
    if (!y) return std::nullopt;
    return rel ? add(base, {*x, *y}) : Point{*x, *y};
  };
  if (up == 'Z') {
    pen.path.close();
    pen.current = pen.start;
    pen.closed = true;
    pen.cubicControl.reset();
    pen.quadControl.reset();
    // A close takes no arguments, so a number after it makes the data malformed.
    return !sc.numberStarts();
  }
  bool first = true;
  do {
    const Point base = pen.current;
    switch (up) {
      case 'M': {
        auto p = point(base);
        if (!p) return false;
        // Only the first pair moves; further pairs draw lines. "M0 0 10 0 10 10" is one move and
        // two lines, and a later close still returns to 0 0.
        if (first) {
          pen.path.move(*p);
          pen.start = *p;
          pen.begun = true;
          pen.closed = false;
        } else {
          pen.path.line(*p);
        }
        pen.current = *p;
        pen.cubicControl.reset();
        pen.quadControl.reset();
        break;
      }
      case 'L':
      case 'H':
      case 'V': {
        Point p = base;
        if (up == 'L') {
          auto q = point(base);
          if (!q) return false;
          p = *q;
        } else {
          auto v = sc.number();
          if (!v) return false;
          if (up == 'H') p.x = rel ? base.x + *v : *v;
          else p.y = rel ? base.y + *v : *v;
        }
        pen.beforeDrawing();
        pen.path.line(p);
        pen.current = p;
        pen.cubicControl.reset();
        pen.quadControl.reset();
        break;
      }
      case 'C':
      case 'S': {
        std::optional<Point> c1;
        if (up == 'C') {
          c1 = point(base);
          if (!c1) return false;
        } else {
          // Without a cubic just before, the first control point falls on the current point.
          c1 = pen.cubicControl ? reflect(*pen.cubicControl, base) : base;
        }
        auto c2 = point(base);
        if (!c2) return false;
        auto p = point(base);
        if (!p) return false;
        pen.beforeDrawing();
        pen.path.cubic(*c1, *c2, *p);
        pen.current = *p;
        pen.cubicControl = *c2;
        pen.quadControl.reset();
        break;
      }
      case 'Q':
      case 'T': {
        std::optional<Point> c;
        if (up == 'Q') {
          c = point(base);
          if (!c) return false;
        } else {
          // After "M0 0 Q5 5 10 0", "T20 0" mirrors (5, 5) about (10, 0) and gets the control
          // point (15, -5). That point is stored in turn, so a chain of T commands keeps
          // alternating.
          c = pen.quadControl ? reflect(*pen.quadControl, base) : base;
        }
        auto p = point(base);
        if (!p) return false;
        pen.beforeDrawing();
        pen.path.quad(*c, *p);
        pen.current = *p;
        pen.quadControl = *c;
        pen.cubicControl.reset();
        break;
      }
      case 'A': {
        auto rx = sc.number();
        if (!rx) return false;
        auto ry = sc.number();
        if (!ry) return false;
        auto rot = sc.number();
        if (!rot) return false;
        auto large = sc.flag();
        if (!large) return false;
        auto sweep = sc.flag();
        if (!sweep) return false;
        auto p = point(base);
        if (!p) return false;
        pen.beforeDrawing();
        for (const ArcPiece& piece : arcPieces(base, *p, {*rx, *ry}, *rot, *large, *sweep)) {
          if (auto* l = std::get_if<ArcLine>(&piece)) pen.path.line(l->end);
          else {
            const auto& c = std::get<ArcCurve>(piece);
            pen.path.cubic(c.control1, c.control2, c.end);
          }
        }
        pen.current = *p;
        pen.cubicControl.reset();
        pen.quadControl.reset();
        break;
      }
      default:
        return false;
    }
    first = false;
  } while (sc.numberStarts());
  return true;
}

}  // namespace

std::optional<ui::Path> path(std::string_view data) {
  Scanner sc{data};
  sc.skipSpace();
  if (sc.atEnd()) return std::nullopt;
  Pen pen;
  constexpr std::string_view commands = "MmLlHhVvCcSsQqTtAaZz";
  for (;;) {
    sc.skipSpace();
    if (sc.atEnd()) return pen.path;
    const char c = data[sc.i];
    if (commands.find(c) == std::string_view::npos) return std::nullopt;
    ++sc.i;
    if (!run(c, sc, pen)) return std::nullopt;
  }
}

// Finds the ellipse's centre from the two end points, then the start angle and signed turn, and
// cuts the turn into equal pieces.
std::vector<ArcPiece> arcPieces(Point from, Point to, Point radii, double rotationDegrees, bool largeArc, bool sweep) {
  if (from == to) return {};
  double rx = radii.x, ry = radii.y;
  if (rx == 0 || ry == 0 || std::isnan(rx) || std::isnan(ry)) return {ArcLine{to}};
  const double phi = rotationDegrees * std::numbers::pi / 180;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin.
  const double x1 = cp * dx + sp * dy, y1 = cp * dy - sp * dx;
  // Above 1 the radii are too short to reach both ends and grow by the root. From (0, 0) to (10,
  // 0) with radii 2, lambda is 25 / 4 = 6.25, the scale 2.5 and the radii become 5.
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  const double s = lambda > 1 ? std::sqrt(lambda) : 1;
  rx = std::abs(rx) * s;
  ry = std::abs(ry) * s;
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
  // After scaling, rounding can push the numerator just below zero; without the max the root would
  // be NaN.
  double q = den == 0 ? 0 : std::sqrt(std::max(0.0, rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / den);
  // Two centres fit the same ends and radii; the flags choose between them through this sign.
  if (largeArc == sweep) q = -q;
  const double cx1 = q * rx * y1 / ry, cy1 = -q * ry * x1 / rx;
  const double cx = (from.x + to.x) / 2 + cp * cx1 - sp * cy1, cy = (from.y + to.y) / 2 + sp * cx1 + cp * cy1;
  const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry, vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
  const double theta1 = (ux == 0 && uy == 0) ? 0 : std::atan2(uy, ux);
  double delta = 0;
  const double nu = std::hypot(ux, uy), nv = std::hypot(vx, vy);
  if (nu > 0 && nv > 0) {
    // Rounding can carry the cosine just past 1, where acos gives NaN.
    delta = std::acos(std::clamp((ux * vx + uy * vy) / (nu * nv), -1.0, 1.0));
    if (ux * vy - uy * vx < 0) delta = -delta;
  }
  // The angle so far is the shorter way round. The sweep flag fixes the direction: a turn of 90
  // degrees without sweep becomes -270.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // The small subtraction keeps a half turn at two pieces when rounding lands slightly above 2.
  const int n = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
  // k scales the tangents into control handles; for a quarter turn it is about 0.5523.
  const double d = delta / n, k = 4.0 / 3.0 * std::tan(d / 4);
  auto E = [&](double t) {
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return Point{cx + cp * ex - sp * ey, cy + sp * ex + cp * ey};
  };
  auto Ed = [&](double t) {
    const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return Point{cp * ex - sp * ey, sp * ex + cp * ey};
  };
  std::vector<ArcPiece> out;
  for (int i = 0; i < n; ++i) {
    const double a = theta1 + i * d, b = a + d;
    const Point ea = E(a), eb = E(b), da = Ed(a), db = Ed(b);
    // The last piece ends on the given point itself, so rounding leaves no gap before the next
    // command.
    out.push_back(ArcCurve{i == n - 1 ? to : eb, {ea.x + k * da.x, ea.y + k * da.y}, {eb.x - k * db.x, eb.y - k * db.y}});
  }
  return out;
}

}  // namespace halvo::SVGPathData
