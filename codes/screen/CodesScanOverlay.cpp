/*
 * Draws an overlay on the displays with Cairo: a line that sweeps down and fades, or corner
 * brackets that close in on a found code. A new mark enters through showPanels, which makes or
 * updates the panels, draws each in full and starts the tick; a tick redraws and books the next
 * one while moving() holds. Positions and opacities come from deps_.now() minus a start time, so a
 * late frame costs smoothness, not place. Each panel has its own surface, which draw paints in
 * points and present hands over as pixels.
 */
#include "codes/screen/CodesScanOverlay.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "kit/Keyframes.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

namespace {

constexpr CubicBezier kSweepCurve{0.45, 0.05, 0.55, 0.95};
// The 1.35 lifts this curve above 1 before it settles, so it goes through overshooting() and not
// eased().
constexpr CubicBezier kCloseCurve{0.3, 1.35, 0.45, 1.0};
constexpr CubicBezier kFadeCurve{0.25, 0.1, 0.25, 1.0};
constexpr double kLine = 2;            // points, the sweep line
constexpr double kGlow = 12 + 2 * 11;  // points, the glow and its blur
constexpr double kArm = 28, kStroke = 3.5, kCorner = 14, kRadius = 16;

// Time outside 0...1 is held at the ends, and the ends are returned exactly, without asking the
// curve.
double eased(const CubicBezier& c, double f) {
  f = std::clamp(f, 0.0, 1.0);
  return f > 0 && f < 1 ? c.value(f) : f;
}

// Overshooting curves leave 0...1, so they are solved here rather than clamped.
double overshooting(const CubicBezier& c, double x) {
  // Bisects for the curve parameter whose x matches, then returns its y unclamped. This relies on
  // x rising with t, which holds while x1 and x2 lie in 0...1.
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    const double bx = 3 * (1 - t) * (1 - t) * t * c.x1 + 3 * (1 - t) * t * t * c.x2 + t * t * t;
    if (std::abs(bx - x) < 1e-6) break;
    (bx < x ? lo : hi) = t;
    t = (lo + hi) / 2;
  }
  return 3 * (1 - t) * (1 - t) * t * c.y1 + 3 * (1 - t) * t * t * c.y2 + t * t * t;
}

void bracketsPath(cairo_t* cr, platform::Rect r) {
  // Inset by half the stroke, so the outer edge of the stroke falls on r.
  const double minX = r.minX() + kStroke / 2, minY = r.minY() + kStroke / 2;
  const double maxX = r.maxX() - kStroke / 2, maxY = r.maxY() - kStroke / 2;
  auto corner = [cr](double x0, double y0, double x1, double y1, double cx, double cy, double x2, double y2, double x3,
                     double y3) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    // A quadratic turn with the corner as its control point, as a cubic.
    double sx, sy;
    cairo_get_current_point(cr, &sx, &sy);
    // Both cubic controls lie two thirds of the way from an end point to the corner, which
    // reproduces the quadratic exactly.
    cairo_curve_to(cr, sx + 2.0 / 3 * (cx - sx), sy + 2.0 / 3 * (cy - sy), x2 + 2.0 / 3 * (cx - x2),
                   y2 + 2.0 / 3 * (cy - y2), x2, y2);
    cairo_line_to(cr, x3, y3);
  };
  corner(minX, minY + kArm, minX, minY + kCorner, minX, minY, minX + kCorner, minY, minX + kArm, minY);
  corner(maxX - kArm, minY, maxX - kCorner, minY, maxX, minY, maxX, minY + kCorner, maxX, minY + kArm);
  corner(minX, maxY - kArm, minX, maxY - kCorner, minX, maxY, minX + kCorner, maxY, minX + kArm, maxY);
  corner(maxX - kArm, maxY, maxX - kCorner, maxY, maxX, maxY, maxX, maxY - kCorner, maxX, maxY - kArm);
}

void roundedRect(cairo_t* cr, platform::Rect r, double radius) {
  const double x = r.minX(), y = r.minY(), w = r.width(), h = r.height();
  // Without a new sub-path, cairo_arc would draw a line from the current point to the start of the
  // first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

struct CodesScanOverlay::Shown {
  std::unique_ptr<platform::Panel> panel;
  Display display;
  cairo_surface_t* surface = nullptr;
  std::optional<platform::Rect> band;  // points, what the last sweep frame drew
  ~Shown() {
    if (surface) cairo_surface_destroy(surface);
  }
};

// deps_.now is called without a check and must be set; displays, makePanel, schedule and
// reduceMotion may be empty.
CodesScanOverlay::CodesScanOverlay(Deps deps) : deps_(std::move(deps)) {}

CodesScanOverlay::~CodesScanOverlay() { *alive_ = false; }

platform::Panel* CodesScanOverlay::panel(std::uint32_t display) const {
  auto it = panels_.find(display);
  return it == panels_.end() ? nullptr : it->second->panel.get();
}

// Eased travel from 40/640 to 620/640 of the height, repeated each sweepPeriod. With h = 1280 the
// line runs from 80 to 1240.
double CodesScanOverlay::sweepY(double t, double h) {
  const double f = t / sweepPeriod - std::floor(t / sweepPeriod);
  const double p = eased(kSweepCurve, f);
  return (p * 580 + 40) / 640 * h;
}

// Fades in over the first 10% of a period and out over the last 12%, so the jump from bottom to
// top happens at zero opacity.
double CodesScanOverlay::sweepOpacity(double t) {
  const double f = t / sweepPeriod - std::floor(t / sweepPeriod);
  if (f < 0.1) return eased(kSweepCurve, f / 0.1);
  if (f <= 0.88) return 1;
  return 1 - eased(kSweepCurve, (f - 0.88) / 0.12);
}

// Shrinks from 1.25 to 1 and dips slightly below on the way: about 0.6 through, the curve gives
// 1.039 and the scale is 0.990.
double CodesScanOverlay::revealScale(double t) { return 1.25 - 0.25 * overshooting(kCloseCurve, t / revealSeconds); }

double CodesScanOverlay::revealOpacity(double t) { return eased(kFadeCurve, t / 0.25); }

// Decides whether another tick is booked. False while hidden, so the chain of ticks stops by
// itself and hideForCapture(false) has to restart it.
bool CodesScanOverlay::moving() const {
  if (panels_.empty() || hidden_) return false;
  const double now = deps_.now();
  if (current_.kind == CodesScanMark::Kind::sweeping) return !(deps_.reduceMotion && deps_.reduceMotion());
  if (current_.kind == CodesScanMark::Kind::found) return now - revealStart_ < revealSeconds;
  return false;
}

void CodesScanOverlay::showPanels(const CodesScanMark& mark) {
  // Repeating the same mark must not reset the start times, or the animation would begin again on
  // every call.
  if (mark == current_) return;
  if (mark.kind == CodesScanMark::Kind::none) {
    current_ = mark;
    for (auto& [id, shown] : panels_) shown->panel->orderOut();
    panels_.clear();
    return;
  }
  current_ = mark;
  const double now = deps_.now();
  if (mark.kind == CodesScanMark::Kind::sweeping) sweepStart_ = now;
  if (mark.kind == CodesScanMark::Kind::found) revealStart_ = now;
  for (const Display& d : deps_.displays ? deps_.displays() : std::vector<Display>{}) {
    if (d.id == 0) continue;
    auto it = panels_.find(d.id);
    if (it == panels_.end()) {
      auto made = deps_.makePanel ? deps_.makePanel(d.frame) : nullptr;
      if (!made) continue;
      ++made_;
      made->setIgnoresMouseEvents(true);
      made->setInputRegion({});
      auto shown = std::make_unique<Shown>();
      // A shaped panel shows newly drawn pixels only after it asks for them again.
      std::weak_ptr<bool> alive = alive_;
      // The pointer stays good because Shown lives on the heap, so moving its unique_ptr into the
      // map leaves it in place, and Shown owns the panel that holds this handler.
      Shown* raw = shown.get();
      made->onExpose = [this, alive, raw] {
        if (alive.lock()) present(*raw, {});
      };
      shown->panel = std::move(made);
      it = panels_.emplace(d.id, std::move(shown)).first;
    } else if (it->second->panel->frame() != d.frame) {
      it->second->panel->setFrame(d.frame);
    }
    Shown& s = *it->second;
    // Surface size depends on frame size and scale only; a display that merely moved keeps its
    // surface. Dropping it here makes draw allocate a new one.
    if (s.display.frame.size != d.frame.size || s.display.scale != d.scale) {
      if (s.surface) cairo_surface_destroy(s.surface);
      s.surface = nullptr;
    }
    s.display = d;
    s.band.reset();
    // While hidden, the panel stays out of sight but is still drawn into its surface.
    if (!hidden_) s.panel->orderFront();
    draw(s, true);
  }
  scheduleTick();
}

void CodesScanOverlay::hideForCapture(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  for (auto& [id, shown] : panels_) {
    if (hidden)
      shown->panel->orderOut();
    else
      shown->panel->orderFront();
  }
  if (!hidden) scheduleTick();
}

void CodesScanOverlay::scheduleTick() {
  // ticking_ allows one pending callback at a time, so a new mark arriving mid-animation joins the
  // running chain instead of doubling the frame rate.
  if (ticking_ || !moving() || !deps_.schedule) return;
  ticking_ = true;
  std::weak_ptr<bool> alive = alive_;
  deps_.schedule(1.0 / framesPerSecond, [this, alive] {
    if (!alive.lock()) return;
    // Cleared before tick(), which ends in scheduleTick(); left set, the chain would stop after
    // one frame.
    ticking_ = false;
    tick();
  });
}

void CodesScanOverlay::tick() {
  const bool sweep = current_.kind == CodesScanMark::Kind::sweeping;
  for (auto& [id, shown] : panels_) {
    // Only the display with the found code changes during a reveal.
    if (!sweep && id != current_.displayID) continue;
    // A sweep repaints just its band, while a reveal changes scale and opacity over the whole
    // display. The last reveal tick falls at or after revealSeconds, so it draws the settled scale
    // of 1.
    draw(*shown, !sweep);
  }
  scheduleTick();
}

void CodesScanOverlay::draw(Shown& s, bool whole) {
  const double scale = s.display.scale > 0 ? s.display.scale : 1;
  const double w = s.display.frame.width(), h = s.display.frame.height();
  // Points to pixels, at least one each way: 1440 x 900 at scale 1.5 gives 2160 x 1350.
  const int pw = std::max(1, static_cast<int>(std::lround(w * scale)));
  const int ph = std::max(1, static_cast<int>(std::lround(h * scale)));
  if (!s.surface) {
    s.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    whole = true;
  }
  const bool glass = s.panel->transparent();
  cairo_t* cr = cairo_create(s.surface);
  cairo_scale(cr, scale, scale);
  // A shaped panel shows its drawn pixels as they are: opaque, without soft edges.
  if (!glass) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  std::vector<platform::Rect> damage;
  auto clear = [&](platform::Rect r) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_fill(cr);
    cairo_restore(cr);
  };
  const platform::Rect all{0, 0, w, h};
  if (whole) {
    clear(all);
    damage.push_back(all);
  }
  const double now = deps_.now();
  if (current_.kind == CodesScanMark::Kind::sweeping && !(deps_.reduceMotion && deps_.reduceMotion())) {
    const double t = now - sweepStart_;
    const double y = sweepY(t, h), a = sweepOpacity(t);
    // The line hangs from y; its glow and the band redrawn around it centre on the line.
    const double mid = y + kLine / 2;
    const double reach = glass ? kGlow / 2 : kLine / 2;
    // Rounded outward to whole points, with 2 spare to make up for the floor. On glass with y =
    // 100.6, mid is 101.6 and the glow spans 84.6 to 118.6; the band spans 84 to 120.
    const platform::Rect band{0, std::floor(mid - reach), w, std::ceil(2 * reach) + 2};
    // The old band is erased before the new one is painted, since the two usually overlap, and
    // both are reported as damage.
    if (!whole && s.band) {
      clear(*s.band);
      damage.push_back(*s.band);
    }
    if (glass) {
      // The glow: the blurred 12-point band, as a soft vertical fade.
      cairo_pattern_t* glow = cairo_pattern_create_linear(0, mid - reach, 0, mid + reach);
      const PaletteColor& teal = Palette::scanTeal28;
      cairo_pattern_add_color_stop_rgba(glow, 0, teal.r, teal.g, teal.b, 0);
      cairo_pattern_add_color_stop_rgba(glow, 0.5, teal.r, teal.g, teal.b, teal.a * a);
      cairo_pattern_add_color_stop_rgba(glow, 1, teal.r, teal.g, teal.b, 0);
      cairo_rectangle(cr, 0, mid - reach, w, 2 * reach);
      cairo_set_source(cr, glow);
      cairo_fill(cr);
      cairo_pattern_destroy(glow);
    }
    // Shaped, the line is its colours at full strength: a faint pixel would show dark.
    const PaletteColor &edge = Palette::scanCyan00, &centre = Palette::scanCyan85;
    const double ends = glass ? edge.a : 1, middle = glass ? centre.a * a : 1;
    cairo_pattern_t* line = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(line, 0, edge.r, edge.g, edge.b, ends);
    cairo_pattern_add_color_stop_rgba(line, 0.25, centre.r, centre.g, centre.b, middle);
    cairo_pattern_add_color_stop_rgba(line, 0.75, centre.r, centre.g, centre.b, middle);
    cairo_pattern_add_color_stop_rgba(line, 1, edge.r, edge.g, edge.b, ends);
    cairo_rectangle(cr, 0, y, w, kLine);
    cairo_set_source(cr, line);
    cairo_fill(cr);
    cairo_pattern_destroy(line);
    // Kept after whole frames too, so the next partial frame knows what to erase.
    s.band = band;
    if (!whole) damage.push_back(band);
  } else if (current_.kind == CodesScanMark::Kind::found && current_.displayID == s.display.id) {
    if (!whole) {
      clear(all);
      damage = {all};
    }
    const double t = now - revealStart_;
    const platform::Rect r{current_.rect.minX() - margin, current_.rect.minY() - margin,
                           current_.rect.width() + 2 * margin, current_.rect.height() + 2 * margin};
    const double k = revealScale(t), a = revealOpacity(t);
    cairo_save(cr);
    // Scales about the centre of r: at k = 1.25 a point 50 from the centre lands 62.5 away, and
    // the centre stays put.
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, k, k);
    cairo_translate(cr, -r.midX(), -r.midY());
    if (glass) {
      // The dim, with a rounded window over the code.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      // Larger than the display because the scale dips below 1. At k = 0.99 with the centre at x =
      // 700, a left edge at 0 would move in to 7 and leave an undimmed strip. Under the even-odd
      // rule the rounded rect inside becomes a hole.
      cairo_rectangle(cr, -w, -h, 3 * w, 3 * h);
      roundedRect(cr, r, kRadius);
      const PaletteColor& dim = Palette::scanBlack38;
      cairo_set_source_rgba(cr, dim.r, dim.g, dim.b, dim.a * a);
      cairo_fill(cr);
    }
    cairo_set_line_width(cr, kStroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    if (glass) {
      cairo_save(cr);
      // The shade goes under the white brackets, 2 points lower and 1 point wider on each side.
      // The inner save and restore keep the shift and width from reaching the white stroke.
      cairo_translate(cr, 0, 2);
      bracketsPath(cr, r);
      const PaletteColor& shade = Palette::scanBlack35;
      cairo_set_source_rgba(cr, shade.r, shade.g, shade.b, shade.a * a);
      cairo_set_line_width(cr, kStroke + 2);
      cairo_stroke(cr);
      cairo_restore(cr);
    }
    bracketsPath(cr, r);
    const PaletteColor& ink = Palette::scanWhite;
    cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, glass ? ink.a * a : 1);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  // Cairo must finish pending drawing before the surface's bytes are read directly in present.
  cairo_surface_flush(s.surface);
  ++frames_;
  if (!hidden_) present(s, damage);
}

void CodesScanOverlay::present(Shown& s, const std::vector<platform::Rect>& damage) {
  if (!s.surface) return;
  // The image points at the surface's own pixels, with its size and stride in device units, while
  // damage is in points.
  platform::PixelImage image{cairo_image_surface_get_width(s.surface), cairo_image_surface_get_height(s.surface),
                             cairo_image_surface_get_stride(s.surface), cairo_image_surface_get_data(s.surface)};
  s.panel->present(image, damage);
}

}  // namespace halvo
