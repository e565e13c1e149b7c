/*
 * Draws the play/pause icon by blending two sets of matching corner points. PlayPauseGlyph turns
 * isPlaying into a target progress of 0 or 1 and picks the spring; Morph receives the animated
 * progress and has PlayPauseShape build the path for it.
 */
#include "kit/controls/PlayPauseGlyph.hpp"

#include <algorithm>

#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
// Corners pair by index with those of the pause bars, so the order of points must agree in both
// tables. The triangle is cut at x = 12.8, and its tip is listed twice to give the right half four
// corners.
const std::vector<std::vector<Point>> play{{{7.2, 4.9}, {12.8, 8.4}, {12.8, 15.6}, {7.2, 19.1}},
                                           {{12.8, 8.4}, {19.2, 12.0}, {19.2, 12.0}, {12.8, 15.6}}};
const std::vector<std::vector<Point>> pause{{{6.6, 5.2}, {10.0, 5.2}, {10.0, 18.8}, {6.6, 18.8}},
                                            {{14.0, 5.2}, {17.4, 5.2}, {17.4, 18.8}, {14.0, 18.8}}};

// Draws the shape at the presented progress; the progress animates frame by frame.
struct Morph {
  double progress = 0;
  double size = 24;
  bool operator==(const Morph&) const = default;
  // Progress is the one animated value; a change of size takes effect without passing through
  // here.
  void animatableData(std::vector<double>& out) const { out.push_back(progress); }
  void setAnimatableData(const std::vector<double>& in) {
    if (!in.empty()) progress = in[0];
  }
  View body(Ctx& ctx, const View&) const {
    const PlayPauseShape s{progress};
    const Shape shape = Shape::custom([s](Rect r) { return s.path(r); });
    const Color ink = foregroundColor(ctx);
    // The outline scales with the icon: 1.6 points at size 24, 0.8 at size 12.
    return View(shape.fill(ink))
        .overlay(shape.stroke(ink, StrokeStyle{size * 1.6 / 24, LineCap::butt, LineJoin::round, 10, {}, 0}));
  }
};
}  // namespace

std::vector<std::vector<Point>> PlayPauseShape::corners(double t) {
  std::vector<std::vector<Point>> out;
  for (std::size_t i = 0; i < std::min(play.size(), pause.size()); ++i) {
    std::vector<Point> poly;
    for (std::size_t j = 0; j < std::min(play[i].size(), pause[i].size()); ++j) {
      const Point p = play[i][j], q = pause[i][j];
      // At t = 0.5 the first corner lies halfway between (7.2, 4.9) and (6.6, 5.2), at (6.9,
      // 5.05).
      poly.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
    }
    out.push_back(std::move(poly));
  }
  return out;
}

Path PlayPauseShape::path(Rect r) const {
  const double unit = std::min(r.width(), r.height()) / 24;
  Path path;
  for (const auto& poly : corners(progress)) {
    bool first = true;
    for (const Point& c : poly) {
      // Design point (12, 12) lands on the middle of the rect. In a 48 × 24 rect the unit is 1 and
      // the icon sits centred, with 12 points free on either side of its square.
      const Point at{r.midX() - 12 * unit + unit * c.x, r.midY() - 12 * unit + unit * c.y};
      if (first)
        path.move(at);
      else
        path.line(at);
      first = false;
    }
    path.close();
  }
  return path;
}

View PlayPauseGlyph::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const Animation spring = reduce      ? Animation::spring(0.16, 1.0)
                           : isPlaying ? Animation::spring(0.46, 0.56)
                                       : Animation::spring(0.3, 0.84);
  // The clear view is just a carrier for the modifier: Morph ignores the content it is given and
  // draws the shape itself.
  return View(Palette::clear)
      .modifier(Morph{isPlaying ? 1.0 : 0.0, size})
      .frame(size, size)
      .animation(spring, isPlaying)
      .accessibilityHidden();
}

}  // namespace halvo
