/*
 * Turns SVG-style path strings into one Path and strokes it as a view. A Reader splits a string
 * into code points, and readOne walks it as a command letter followed by its numbers, appending
 * segments to the Path that the strings share. The current point, the subpath's start and the last
 * curve control live in readOne and carry from command to command within a string. Points stay on
 * the 24-unit grid until path() has read the last string and scales the whole once.
 */
#include "kit/controls/LineIcon.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "kit/SVGPathData.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// One string, read forward by code point.
class Reader {
 public:
  // chars_ and bytes_ grow in step, so one index gives both a code point and its own bytes. A
  // sequence that does not decode is held as U+FFFD, which is neither a letter nor a digit and so
  // ends the reading.
  explicit Reader(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t at = i;
      chars_.push_back(platform::nextCodePoint(s, i).value_or(U'\uFFFD'));
      bytes_.push_back(s.substr(at, i - at));
    }
  }

  bool atEnd() const { return i_ >= chars_.size(); }
  // Past the end, a value no code point has.
  char32_t peek() const { return atEnd() ? static_cast<char32_t>(-1) : chars_[i_]; }
  // Commas count as blanks, so "1,2", "1 2" and "1 , 2" read alike.
  void skip() {
    while (!atEnd() && (peek() == ' ' || peek() == ',' || peek() == '\n' || peek() == '\t')) ++i_;
  }
  bool letterNext() {
    skip();
    return !atEnd() && platform::isLetter(peek());
  }
  // Does not check the end itself: call it only after atEnd or peek has shown that a character is
  // left.
  char32_t take() { return chars_[i_++]; }

  // Gathers what looks like a number, then lets from_chars judge the whole token. A sign or a
  // second point ends the token, so "1.5.5-2" reads as 1.5, .5 and -2. On failure the characters
  // gathered stay consumed.
  std::optional<double> number() {
    skip();
    std::string token;
    if (!atEnd() && (peek() == '+' || peek() == '-')) token += static_cast<char>(take());
    bool digit = false, point = false;
    while (!atEnd()) {
      const char32_t c = peek();
      if (platform::isDecimalDigit(c)) {
        digit = true;
        token += bytes_[i_];
        ++i_;
      } else if (c == '.' && !point) {
        point = true;
        token += '.';
        ++i_;
      } else if (c == 'e' || c == 'E') {
        token += 'e';
        ++i_;
        if (!atEnd() && (peek() == '+' || peek() == '-')) token += static_cast<char>(take());
      } else {
        break;
      }
    }
    if (!digit) return std::nullopt;
    const char* b = token.data();
    const char* e = b + token.size();
    if (*b == '+') ++b;  // from_chars takes no plus sign
    double v = 0;
    auto [end, ec] = std::from_chars(b, e, v);
    // The whole token must parse and fit a double: "1e" and "1e999" both give none, as do digits
    // outside ASCII, which from_chars does not know.
    if (ec != std::errc() || end != e) return std::nullopt;
    return v;
  }

  // Takes a single character, since arc flags may be written with nothing between them: "0110" is
  // flag 0, flag 1 and then the number 10.
  std::optional<bool> flag() {
    skip();
    if (atEnd() || (peek() != '0' && peek() != '1')) return std::nullopt;
    return take() == '1';
  }

 private:
  std::vector<char32_t> chars_;
  std::vector<std::string> bytes_;
  std::size_t i_ = 0;
};

// The kind of curve drawn last, which tells S and T whether `control` may be mirrored.
enum class Smooth { none, cubic, quadratic };

void readOne(const std::string& data, Path& path) {
  Reader r(data);
  Point cur{0, 0}, start{0, 0}, control{0, 0};
  Smooth smooth = Smooth::none;
  for (;;) {
    r.skip();
    // After a failed command reading goes on only if a letter comes next. In "M0 0 L5 H9" the L
    // lacks its y and draws nothing, then H draws from 0 to 9; a stray number or sign here ends
    // the string.
    if (r.atEnd() || !platform::isLetter(r.peek())) return;
    const char32_t letter = r.take();
    const bool rel = platform::isLowercase(letter);
    const char32_t cmd = platform::simpleUppercase(letter);
    // Reads `cur` at the time of the call, so the points of one segment are all relative to where
    // that segment began. Segments must therefore move `cur` only after their last at().
    auto at = [&](double x, double y) { return rel ? Point{cur.x + x, cur.y + y} : Point{x, y}; };
    // Runs segments while numbers follow; `segment` returns false when a number failed.
    auto repeat = [&](auto segment) {
      bool first = true;
      for (;;) {
        if (!segment(first)) return;
        first = false;
        // More numbers after a segment repeat the command: "L1 2 3 4" is two lines.
        if (r.atEnd() || r.letterNext()) return;
      }
    };
    switch (cmd) {
      case 'M':
        repeat([&](bool first) {
          auto x = r.number();
          if (!x) return false;
          auto y = r.number();
          if (!y) return false;
          const Point p = at(*x, *y);
          // Only the first pair moves; later ones are lines. "m1 1 2 0" moves to (1, 1) and draws
          // to (3, 1), and a Z then returns to (1, 1).
          if (first) {
            path.move(p);
            start = p;
          } else {
            path.line(p);
          }
          cur = p;
          smooth = Smooth::none;
          return true;
        });
        break;
      case 'L':
        smooth = Smooth::none;
        repeat([&](bool) {
          auto x = r.number();
          if (!x) return false;
          auto y = r.number();
          if (!y) return false;
          cur = at(*x, *y);
          path.line(cur);
          return true;
        });
        break;
      case 'H':
      case 'V':
        smooth = Smooth::none;
        repeat([&](bool) {
          auto v = r.number();
          if (!v) return false;
          if (cmd == 'H')
            cur = {rel ? cur.x + *v : *v, cur.y};
          else
            cur = {cur.x, rel ? cur.y + *v : *v};
          path.line(cur);
          return true;
        });
        break;
      case 'C':
      case 'S':
        repeat([&](bool) {
          std::optional<double> n[6];
          const int count = cmd == 'C' ? 6 : 4;
          // The group is read in full before anything is drawn, so a short one leaves the path and
          // the current point untouched.
          for (int i = 0; i < count; ++i)
            if (!(n[i] = r.number())) return false;
          Point c1, c2, p;
          if (cmd == 'C') {
            c1 = at(*n[0], *n[1]);
            c2 = at(*n[2], *n[3]);
            p = at(*n[4], *n[5]);
          } else {
            // Mirrors the last control through the current point: from (10, 0) with control (8, 3)
            // it is (12, -3). After any other kind of segment `control` is stale, so the current
            // point stands in.
            c1 = smooth == Smooth::cubic ? Point{2 * cur.x - control.x, 2 * cur.y - control.y} : cur;
            c2 = at(*n[0], *n[1]);
            p = at(*n[2], *n[3]);
          }
          path.cubic(c1, c2, p);
          control = c2;
          cur = p;
          smooth = Smooth::cubic;
          return true;
        });
        break;
      case 'Q':
      case 'T':
        repeat([&](bool) {
          std::optional<double> n[4];
          const int count = cmd == 'Q' ? 4 : 2;
          for (int i = 0; i < count; ++i)
            if (!(n[i] = r.number())) return false;
          Point c, p;
          if (cmd == 'Q') {
            c = at(*n[0], *n[1]);
            p = at(*n[2], *n[3]);
          } else {
            c = smooth == Smooth::quadratic ? Point{2 * cur.x - control.x, 2 * cur.y - control.y} : cur;
            p = at(*n[0], *n[1]);
          }
          path.quad(c, p);
          // A mirrored control is kept too, so a run of T goes on swinging: "M0 0 Q5 5 10 0 T20 0
          // 30 0" uses (15, -5) and then (25, 5).
          control = c;
          cur = p;
          smooth = Smooth::quadratic;
          return true;
        });
        break;
      case 'A':
        repeat([&](bool) {
          auto rx = r.number();
          if (!rx) return false;
          auto ry = r.number();
          if (!ry) return false;
          auto rot = r.number();
          if (!rot) return false;
          auto large = r.flag();
          if (!large) return false;
          auto sweep = r.flag();
          if (!sweep) return false;
          auto x = r.number();
          if (!x) return false;
          auto y = r.number();
          if (!y) return false;
          const Point p = at(*x, *y);
          for (const auto& piece : SVGPathData::arcPieces(cur, p, {*rx, *ry}, *rot, *large, *sweep)) {
            if (auto* l = std::get_if<SVGPathData::ArcLine>(&piece))
              path.line(l->end);
            else {
              const auto& c = std::get<SVGPathData::ArcCurve>(piece);
              // An arc piece whose controls came out infinite or not a number becomes a straight
              // line to its end.
              if (std::isfinite(c.control1.x) && std::isfinite(c.control1.y) && std::isfinite(c.control2.x) &&
                  std::isfinite(c.control2.y))
                path.cubic(c.control1, c.control2, c.end);
              else
                path.line(c.end);
            }
          }
          cur = p;
          smooth = Smooth::none;
          return true;
        });
        break;
      case 'Z':
        path.close();
        // A relative command after Z starts from the subpath's first point, not from the last one
        // drawn.
        cur = start;
        smooth = Smooth::none;
        break;
      // Numbers after such a letter are not skipped, so they end the string.
      default:
        break;  // an unknown letter draws nothing
    }
  }
}

}  // namespace

Path LucideIcon::path(const std::vector<std::string>& paths, Rect rect) {
  Path p;
  for (const auto& s : paths) readOne(s, p);
  // The shorter side sets the scale and keeps the proportions: 48 by 12 gives 0.5, a drawing 12
  // units square.
  const double s = std::min(rect.width(), rect.height()) / 24;
  return p.transformed(s, s, 0, 0);
}

View LucideIcon::body(Ctx& ctx) const {
  // The shape's closure holds its own copy of the strings, so it does not depend on this icon
  // staying alive.
  auto data = paths;
  const Shape shape = Shape::custom([data](Rect r) { return LucideIcon::path(data, r); });
  // The path is already scaled when it is stroked, so the width is given in points: size 16 and
  // weight 2 make about 1.33.
  return shape.stroke(foregroundColor(ctx), StrokeStyle{lineWidth(), LineCap::round, LineJoin::round, 10, {}, 0})
      .frame(size, size);
}

}  // namespace halvo
