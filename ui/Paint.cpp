// Painting of shapes, colours, effects, canvases and images with cairo.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <typeinfo>

#include "ui/CanvasLayers.hpp"
#include "ui/detail/HostCore.hpp"
#include "ui/detail/Impls.hpp"
#include "ui/detail/Paint.hpp"

namespace halvo::ui::detail {

void appendPath(cairo_t* cr, const Path& p) {
  for (auto& e : p.elements()) {
    switch (e.op) {
      case Path::Op::move:
        cairo_move_to(cr, e.p[0].x, e.p[0].y);
        break;
      case Path::Op::line:
        cairo_line_to(cr, e.p[0].x, e.p[0].y);
        break;
      case Path::Op::quad: {
        double x0, y0;
        cairo_get_current_point(cr, &x0, &y0);
        cairo_curve_to(cr, x0 + 2.0 / 3 * (e.p[0].x - x0), y0 + 2.0 / 3 * (e.p[0].y - y0),
                       e.p[1].x + 2.0 / 3 * (e.p[0].x - e.p[1].x), e.p[1].y + 2.0 / 3 * (e.p[0].y - e.p[1].y),
                       e.p[1].x, e.p[1].y);
        break;
      }
      case Path::Op::cubic:
        cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        break;
      case Path::Op::close:
        cairo_close_path(cr);
        break;
    }
  }
}

namespace {

Color colorAt(const Gradient& g, double t) {
  if (g.stops.empty()) return Color::clear();
  if (t <= g.stops.front().location) return g.stops.front().color;
  for (std::size_t i = 1; i < g.stops.size(); ++i) {
    auto& a = g.stops[i - 1];
    auto& b = g.stops[i];
    if (t <= b.location) {
      double f = b.location > a.location ? (t - a.location) / (b.location - a.location) : 1;
      return {a.color.r + (b.color.r - a.color.r) * f, a.color.g + (b.color.g - a.color.g) * f,
              a.color.b + (b.color.b - a.color.b) * f, a.color.a + (b.color.a - a.color.a) * f};
    }
  }
  return g.stops.back().color;
}

void addStops(cairo_pattern_t* p, const Gradient& g, double alpha) {
  for (auto& s : g.stops) cairo_pattern_add_color_stop_rgba(p, s.location, s.color.r, s.color.g, s.color.b, s.color.a * alpha);
}

}  // namespace

namespace {
cairo_pattern_t* linearPattern(const LinearGradient& l, Rect b, double alpha) {
  cairo_pattern_t* p = cairo_pattern_create_linear(b.minX() + b.width() * l.start.x, b.minY() + b.height() * l.start.y,
                                                   b.minX() + b.width() * l.end.x, b.minY() + b.height() * l.end.y);
  addStops(p, l.gradient, alpha);
  return p;
}

// A mask that is one still rectangle filled with a linear gradient: its gradient, which
// can mask straight away, without a scratch group of its own.
const LinearGradient* gradientMask(const Node& m) {
  const auto* shape = implAs<ShapeImpl>(m.view.get());
  if (!shape || shape->mode != ShapeImpl::Mode::fill || !shape->fillPaint || !m.children.empty()) return nullptr;
  if (shape->shape.kind() != Shape::Kind::rect || shape->shape.trimFrom() != 0 || shape->shape.trimTo() != 1) return nullptr;
  if (m.value(0, 0) != 0 || m.value(1, 1) != 1) return nullptr;
  return std::get_if<LinearGradient>(&*shape->fillPaint);
}
// Whether anything below blends other than by laying over: only then does a group, which
// blends against clear pixels instead of what is beneath, look different.
bool blendsAt(const Node& n) {
  if (const auto* e = implAs<EffectImpl>(n.view.get()); e && e->kind == EffectImpl::Kind::blend && e->blend != BlendMode::normal)
    return true;
  for (const auto& c : n.children)
    if (blendsAt(*c)) return true;
  return false;
}
bool blendsBelow(const Node& n) { return (!n.host || n.host->blendingNodes > 0) && blendsAt(n); }

bool onWholePixels(const cairo_matrix_t& m, Rect r) {
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  return whole(m.xx * r.minX() + m.x0) && whole(m.xx * r.maxX() + m.x0) && whole(m.yy * r.minY() + m.y0) &&
         whole(m.yy * r.maxY() + m.y0);
}

// A vertical fade: where the gradient is opaque the content is painted straight, and only
// the faded bands go through a scratch group and the mask, so a long faded list is not
// copied whole each frame. False when that would not look the same (then the caller masks
// the usual way).
bool paintThroughFade(Node& shown, const Node& m, const LinearGradient& g, Rect bounds, PaintCtx& ctx) {
  cairo_t* cr = ctx.cr;
  if (g.start.x != g.end.x || g.end.y <= g.start.y || g.gradient.stops.size() < 2) return false;
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  cairo_matrix_t mx;
  cairo_get_matrix(cr, &mx);
  if (mx.xy != 0 || mx.yx != 0 || mx.xx <= 0 || mx.yy <= 0) return false;
  const Rect mf = m.presentedFrame();
  const double left = std::max(bounds.minX(), mf.minX()), right = std::min(bounds.maxX(), mf.maxX());
  const double top = std::max(bounds.minY(), mf.minY()), bottom = std::min(bounds.maxY(), mf.maxY());
  if (right <= left || bottom <= top) return false;
  // Bands that meet between two pixels would both paint the pixel they share.
  if (!onWholePixels(mx, {left, top, right - left, bottom - top})) return false;
  // The longest run of opaque stops.
  const auto& stops = g.gradient.stops;
  std::size_t bestFrom = 0, bestTo = 0;
  for (std::size_t i = 0; i < stops.size();) {
    std::size_t j = i;
    while (j < stops.size() && stops[j].color.a >= 1) ++j;
    if (j - i >= 2 && stops[j - 1].location - stops[i].location > stops[bestTo].location - stops[bestFrom].location) {
      bestFrom = i;
      bestTo = j - 1;
    }
    i = j + 1;
  }
  if (bestTo <= bestFrom) return false;
  auto at = [&](double t) { return mf.minY() + mf.height() * (g.start.y + t * (g.end.y - g.start.y)); };
  // Inward to whole pixels.
  const double oTop = (std::ceil(mx.yy * std::max(top, at(stops[bestFrom].location)) + mx.y0 - 1e-6) - mx.y0) / mx.yy;
  const double oBottom = (std::floor(mx.yy * std::min(bottom, at(stops[bestTo].location)) + mx.y0 + 1e-6) - mx.y0) / mx.yy;
  if (oBottom <= oTop || blendsBelow(shown)) return false;
  cairo_save(cr);
  cairo_rectangle(cr, left, oTop, right - left, oBottom - oTop);
  cairo_clip(cr);
  paintNode(shown, ctx);
  cairo_restore(cr);
  for (const auto& [from, to] : {std::pair{top, oTop}, std::pair{oBottom, bottom}}) {
    if (to <= from) continue;
    cairo_save(cr);
    cairo_rectangle(cr, left, from, right - left, to - from);
    cairo_clip(cr);
    cairo_push_group(cr);
    paintNode(shown, ctx);
    cairo_pattern_t* cp = cairo_pop_group(cr);
    cairo_set_source(cr, cp);
    cairo_translate(cr, mf.minX(), mf.minY());
    cairo_pattern_t* mp = linearPattern(g, {0, 0, mf.width(), mf.height()}, 1);
    cairo_mask(cr, mp);
    cairo_pattern_destroy(mp);
    cairo_pattern_destroy(cp);
    cairo_restore(cr);
  }
  return true;
}
}  // namespace

void setSource(cairo_t* cr, const Paint& paint, Rect b, double alpha) {
  if (auto* c = std::get_if<Color>(&paint)) {
    cairo_set_source_rgba(cr, c->r, c->g, c->b, c->a * alpha);
    return;
  }
  cairo_pattern_t* p = nullptr;
  if (auto* l = std::get_if<LinearGradient>(&paint)) {
    p = linearPattern(*l, b, alpha);
  } else if (auto* r = std::get_if<RadialGradient>(&paint)) {
    double cx = b.minX() + b.width() * r->center.x, cy = b.minY() + b.height() * r->center.y;
    p = cairo_pattern_create_radial(cx, cy, r->startRadius, cx, cy, r->endRadius);
    addStops(p, r->gradient, alpha);
  } else if (auto* a = std::get_if<AngularGradient>(&paint)) {
    // A conic gradient as a mesh of thin wedges around the centre.
    double cx = b.minX() + b.width() * a->center.x, cy = b.minY() + b.height() * a->center.y;
    double rad = std::hypot(b.width(), b.height()) + 1;
    p = cairo_pattern_create_mesh();
    const int n = 96;
    double span = a->end.radians - a->start.radians;
    for (int i = 0; i < n; ++i) {
      double t0 = double(i) / n, t1 = double(i + 1) / n;
      double a0 = a->start.radians + span * t0, a1 = a->start.radians + span * t1;
      Color c0 = colorAt(a->gradient, t0), c1 = colorAt(a->gradient, t1);
      cairo_mesh_pattern_begin_patch(p);
      cairo_mesh_pattern_move_to(p, cx, cy);
      cairo_mesh_pattern_line_to(p, cx + rad * std::cos(a0), cy + rad * std::sin(a0));
      cairo_mesh_pattern_line_to(p, cx + rad * std::cos(a1), cy + rad * std::sin(a1));
      cairo_mesh_pattern_line_to(p, cx, cy);
      cairo_mesh_pattern_set_corner_color_rgba(p, 0, c0.r, c0.g, c0.b, c0.a * alpha);
      cairo_mesh_pattern_set_corner_color_rgba(p, 1, c0.r, c0.g, c0.b, c0.a * alpha);
      cairo_mesh_pattern_set_corner_color_rgba(p, 2, c1.r, c1.g, c1.b, c1.a * alpha);
      cairo_mesh_pattern_set_corner_color_rgba(p, 3, c1.r, c1.g, c1.b, c1.a * alpha);
      cairo_mesh_pattern_end_patch(p);
    }
  }
  if (p) {
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
  }
}

void applyStroke(cairo_t* cr, const StrokeStyle& s) {
  cairo_set_line_width(cr, s.lineWidth);
  cairo_set_line_cap(cr, s.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                         : s.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                          : s.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, s.miterLimit);
  if (!s.dash.empty())
    cairo_set_dash(cr, s.dash.data(), static_cast<int>(s.dash.size()), s.dashPhase);
  else
    cairo_set_dash(cr, nullptr, 0, 0);
}

// ---- How far ink reaches ----------------------------------------------------------------

// What may draw a little outside its frame: antialiased edges, a glyph's overhang.
constexpr double kInkEdgePt = 2;

double strokeReach(const ShapeImpl& s) {
  if (s.mode == ShapeImpl::Mode::fill) return kInkEdgePt;
  // A square cap reaches out by half the diagonal of its square; a miter by up to half
  // its limit times the line width, where a drawn path turns sharper than a right angle.
  const double w = std::abs(s.style.lineWidth);
  const bool sharp = s.shape.kind() == Shape::Kind::custom && s.style.join == LineJoin::miter;
  return kInkEdgePt + w / 2 * std::max(std::sqrt(2.0), sharp ? s.style.miterLimit : 1.0);
}
double textReach(double height) { return kInkEdgePt + height / 2; }

bool outsideClip(cairo_t* cr, Rect local) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  return local.maxX() <= x0 || local.minX() >= x1 || local.maxY() <= y0 || local.minY() >= y1;
}

// ---- Tree painting --------------------------------------------------------------------

double zIndexOf(const Node& n);

void paintNode(Node& n, PaintCtx& ctx) {
  if (n.view->isEmpty()) return;
  Rect f = n.presentedFrame();
  if (ctx.culls) {
    // A margin for what draws a little outside its frame (strokes, shadows, small offsets).
    constexpr double kCullMarginPt = 48;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(ctx.cr, &x1, &y1, &x2, &y2);
    if (f.maxX() + kCullMarginPt < x1 || f.minX() - kCullMarginPt > x2 || f.maxY() + kCullMarginPt < y1 ||
        f.minY() - kCullMarginPt > y2)
      return;
  }
  cairo_save(ctx.cr);
  cairo_translate(ctx.cr, f.minX(), f.minY());
  n.view->paint(n, ctx);
  cairo_restore(ctx.cr);
}

void paintChildren(Node& n, PaintCtx& ctx) {
  bool anyZ = false;
  for (auto& c : n.children)
    if (zIndexOf(*c) != 0) anyZ = true;
  if (!anyZ) {
    for (auto& c : n.children) paintNode(*c, ctx);
    return;
  }
  std::vector<Node*> order;
  for (auto& c : n.children) order.push_back(c.get());
  std::stable_sort(order.begin(), order.end(), [](Node* a, Node* b) { return zIndexOf(*a) < zIndexOf(*b); });
  for (Node* c : order) paintNode(*c, ctx);
}

void ViewImpl::paint(Node& n, PaintCtx& ctx) const { paintChildren(n, ctx); }

void ColorImpl::paint(Node& n, PaintCtx& ctx) const {
  Color c{n.value(0, color.r), n.value(1, color.g), n.value(2, color.b), n.value(3, color.a)};
  if (c.a <= 0) return;
  cairo_rectangle(ctx.cr, 0, 0, n.aw.value, n.ah.value);
  cairo_set_source_rgba(ctx.cr, c.r, c.g, c.b, c.a * ctx.alpha);
  cairo_fill(ctx.cr);
}
bool ColorImpl::hitTest(const Node& n, Point p) const {
  return n.value(3, color.a) > 0 && p.x >= 0 && p.y >= 0 && p.x < n.aw.value && p.y < n.ah.value;
}

void ShapeImpl::build(Node& n, BuildCtx& ctx) const {
  Color fg = ctx.env ? ctx.env->get(Keys::foreground) : Keys::foreground.defaultValue;
  n.cache = std::make_shared<Color>(fg);
}
void ShapeImpl::animatable(std::vector<double>& out) const {
  if (fillPaint)
    if (auto* c = std::get_if<Color>(&*fillPaint)) out.insert(out.end(), {c->r, c->g, c->b, c->a});
  out.push_back(shape.trimFrom());
  out.push_back(shape.trimTo());
}
namespace {

// Small strokes drawn the same way again (a ring's track on every tick) are kept as their
// coverage at the pixel offset they were drawn at, so painting one again lays its colour
// through the kept coverage instead of stroking its outline once more. Keyed on everything
// the coverage depends on: the outline, the stroke, the size and the device transform with
// the fractions of its offset; the colour and opacity are laid on at each paint.
constexpr std::size_t kKeptStrokesAtMost = 64;   // strokes
constexpr double kKeptStrokeSideAtMost = 64;     // device pixels, either side

struct KeptStroke {
  Shape shape;
  StrokeStyle style;
  Size size;
  double xx, yx, xy, yy, fx, fy;
  int ox, oy;  // the coverage's corner, from the whole pixel of the device offset
  std::shared_ptr<cairo_surface_t> coverage;
};

std::vector<KeptStroke>& keptStrokes() {
  thread_local std::vector<KeptStroke> kept;
  return kept;
}

// Lays `c` through the kept coverage of the stroke of `s` in `b`, keeping it first; false
// when the stroke is too large to keep.
bool paintKeptStroke(cairo_t* cr, const Shape& s, const StrokeStyle& style, Rect b, double reach, Color c, double alpha) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point corner : {Point{b.minX() - reach, b.minY() - reach}, Point{b.maxX() + reach, b.minY() - reach},
                             Point{b.minX() - reach, b.maxY() + reach}, Point{b.maxX() + reach, b.maxY() + reach}}) {
    double x = corner.x, y = corner.y;
    cairo_matrix_transform_point(&m, &x, &y);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  if (!(x1 - x0 <= kKeptStrokeSideAtMost && y1 - y0 <= kKeptStrokeSideAtMost)) return false;
  const double wx = std::floor(m.x0), wy = std::floor(m.y0);
  const double fx = m.x0 - wx, fy = m.y0 - wy;
  auto& kept = keptStrokes();
  auto it = std::find_if(kept.begin(), kept.end(), [&](const KeptStroke& k) {
    return k.fx == fx && k.fy == fy && k.xx == m.xx && k.yx == m.yx && k.xy == m.xy && k.yy == m.yy &&
           k.size == b.size && k.style == style && k.shape == s;
  });
  if (it == kept.end()) {
    const int ox = static_cast<int>(std::floor(x0 - wx)), oy = static_cast<int>(std::floor(y0 - wy));
    const int w = static_cast<int>(std::ceil(x1 - wx)) - ox, h = static_cast<int>(std::ceil(y1 - wy)) - oy;
    std::shared_ptr<cairo_surface_t> coverage(cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(w, 1), std::max(h, 1)),
                                              cairo_surface_destroy);
    cairo_t* mc = cairo_create(coverage.get());
    cairo_matrix_t at = m;
    at.x0 = fx - ox;
    at.y0 = fy - oy;
    cairo_set_matrix(mc, &at);
    cairo_set_tolerance(mc, cairo_get_tolerance(cr));
    cairo_set_antialias(mc, cairo_get_antialias(cr));
    appendPath(mc, s.path(b));
    applyStroke(mc, style);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_stroke(mc);
    cairo_destroy(mc);
    cairo_surface_flush(coverage.get());
    if (kept.size() >= kKeptStrokesAtMost) kept.pop_back();
    kept.insert(kept.begin(), {s, style, b.size, m.xx, m.yx, m.xy, m.yy, fx, fy, ox, oy, std::move(coverage)});
    it = kept.begin();
  } else if (it != kept.begin()) {
    std::rotate(kept.begin(), it, it + 1);
    it = kept.begin();
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha);
  cairo_mask_surface(cr, it->coverage.get(), wx + it->ox, wy + it->oy);
  cairo_restore(cr);
  return true;
}

}  // namespace

void ShapeImpl::paint_(Node& n, PaintCtx& ctx) const {
  Rect b{0, 0, n.aw.value, n.ah.value};
  // Nothing of it would land inside the clip: stroking or filling it costs for nothing.
  if (outsideClip(ctx.cr, b.outset(strokeReach(*this)))) return;
  Paint p = fillPaint ? *fillPaint : Paint(n.cache ? *static_cast<Color*>(n.cache.get()) : Color::white());
  std::size_t k = 0;
  if (fillPaint && std::holds_alternative<Color>(*fillPaint)) {
    p = Color{n.value(0), n.value(1), n.value(2), n.value(3)};
    k = 4;
  }
  Shape s = shape;
  if (n.values.size() >= k + 2) s = s.trim(n.value(k), n.value(k + 1));
  if (mode == Mode::strokeBorder) s = s.inset(style.lineWidth / 2);
  // A whole outline in one colour is drawn the same way on every paint; a cut one (a
  // ring's sweeping arc) changes from one paint to the next and is stroked as it is.
  if (mode != Mode::fill && s.trimFrom() <= 0 && s.trimTo() >= 1)
    if (auto* c = std::get_if<Color>(&p); c && paintKeptStroke(ctx.cr, s, style, b, strokeReach(*this), *c, ctx.alpha)) return;
  cairo_new_path(ctx.cr);
  appendPath(ctx.cr, s.path(b));
  setSource(ctx.cr, p, b, ctx.alpha);
  if (mode == Mode::fill) {
    cairo_set_fill_rule(ctx.cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(ctx.cr);
  } else {
    applyStroke(ctx.cr, style);
    cairo_stroke(ctx.cr);
  }
}
bool ShapeImpl::hitTest(const Node& n, Point p) const {
  if (mode != Mode::fill) return false;
  if (fillPaint)
    if (auto* c = std::get_if<Color>(&*fillPaint); c && c->a <= 0) return false;
  return shape.path({0, 0, n.aw.value, n.ah.value}).contains(p);
}

namespace {

// Three box passes approximate a gaussian of `sigma` pixels. Each pass runs along a
// copy of the line padded with clear pixels, so no step tests the edges.
[[gnu::noinline]] void boxBlur(std::uint32_t* px, int w, int h, int stride, double sigma) {
  if (sigma < 0.3 || w <= 0 || h <= 0) return;
  const int r = std::max(1, static_cast<int>(std::lround(std::sqrt(12.0 * sigma * sigma / 3 + 1) / 2)));
  const std::uint32_t d = static_cast<std::uint32_t>(2 * r + 1);
  const std::uint32_t inv = (1u << 16) / d + 1;  // sum × inv >> 16 is sum / d, rounded up a hair
  std::vector<std::uint32_t> tmp(static_cast<std::size_t>(std::max(w, h) + 2 * r + 1), 0);
  auto pass = [&](std::uint32_t* line, int len, int step) {
    std::uint32_t* t = tmp.data() + r;
    for (int i = 0; i < len; ++i) t[i] = line[i * step];
    for (int i = len; i <= len + r; ++i) t[i] = 0;
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int i = -r; i < r; ++i) {
      const std::uint32_t v = t[i];
      s0 += v & 0xff, s1 += (v >> 8) & 0xff, s2 += (v >> 16) & 0xff, s3 += v >> 24;
    }
    for (int i = 0; i < len; ++i) {
      const std::uint32_t in = t[i + r];
      s0 += in & 0xff, s1 += (in >> 8) & 0xff, s2 += (in >> 16) & 0xff, s3 += in >> 24;
      const std::uint32_t o0 = std::min<std::uint32_t>((s0 * inv) >> 16, 255), o1 = std::min<std::uint32_t>((s1 * inv) >> 16, 255),
                          o2 = std::min<std::uint32_t>((s2 * inv) >> 16, 255), o3 = std::min<std::uint32_t>((s3 * inv) >> 16, 255);
      line[i * step] = o0 | (o1 << 8) | (o2 << 16) | (o3 << 24);
      const std::uint32_t out = t[i - r];
      s0 -= out & 0xff, s1 -= (out >> 8) & 0xff, s2 -= (out >> 16) & 0xff, s3 -= out >> 24;
    }
  };
  const int rowStep = stride / 4;
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < h; ++y) pass(px + y * rowStep, w, 1);
    for (int x = 0; x < w; ++x) pass(px + x, h, rowStep);
  }
}

// The same on one 8-bit channel (a shadow's silhouette: its colour is one, only its
// coverage is blurred), four times less work.
[[gnu::noinline]] void boxBlurA8(std::uint8_t* px, int w, int h, int stride, double sigma) {
  if (sigma < 0.3 || w <= 0 || h <= 0) return;
  int r = std::max(1, static_cast<int>(std::lround(std::sqrt(12.0 * sigma * sigma / 3 + 1) / 2)));
  std::vector<std::uint8_t> tmp(static_cast<std::size_t>(std::max(w, h)));
  const std::uint32_t d = static_cast<std::uint32_t>(2 * r + 1);
  auto pass = [&](std::uint8_t* line, int len, int step) {
    for (int i = 0; i < len; ++i) tmp[static_cast<std::size_t>(i)] = line[i * step];
    std::uint32_t sum = 0;
    auto at = [&](int i) -> std::uint32_t { return i < 0 || i >= len ? 0 : tmp[static_cast<std::size_t>(i)]; };
    for (int i = -r; i < r; ++i) sum += at(i);
    for (int i = 0; i < len; ++i) {
      sum += at(i + r);
      line[i * step] = static_cast<std::uint8_t>(sum / d);
      sum -= at(i - r);
    }
  };
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < h; ++y) pass(px + y * stride, w, 1);
    for (int x = 0; x < w; ++x) pass(px + x, h, stride);
  }
}

// A shadow cast again from the same silhouette (a lifted card on every frame of its drag)
// keeps its blur: the silhouette is painted as before and, when its bytes are those of a
// kept one, the kept blur is laid on instead of blurring it again.
constexpr std::size_t kKeptShadowsAtMost = 8;  // silhouettes

struct KeptShadow {
  int w = 0, h = 0;
  double sigma = 0;
  std::vector<std::uint8_t> silhouette;  // w × h, rows packed
  std::shared_ptr<cairo_surface_t> blurred;
};

std::vector<KeptShadow>& keptShadows() {
  thread_local std::vector<KeptShadow> kept;
  return kept;
}

// The blur of the silhouette `sil` (A8, flushed), kept or made now; takes `sil` over.
const KeptShadow& keptShadow(cairo_surface_t* sil, double sigma) {
  const int w = cairo_image_surface_get_width(sil), h = cairo_image_surface_get_height(sil);
  const int stride = cairo_image_surface_get_stride(sil);
  std::uint8_t* px = cairo_image_surface_get_data(sil);
  auto same = [&](const KeptShadow& k) {
    if (k.w != w || k.h != h || k.sigma != sigma) return false;
    for (int y = 0; y < h; ++y)
      if (std::memcmp(k.silhouette.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), px + y * stride,
                      static_cast<std::size_t>(w)) != 0)
        return false;
    return true;
  };
  auto& kept = keptShadows();
  auto it = std::find_if(kept.begin(), kept.end(), same);
  if (it != kept.end()) {
    cairo_surface_destroy(sil);
    if (it != kept.begin()) std::rotate(kept.begin(), it, it + 1);
    return kept.front();
  }
  KeptShadow k;
  k.w = w, k.h = h, k.sigma = sigma;
  k.silhouette.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(k.silhouette.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), px + y * stride,
                static_cast<std::size_t>(w));
  boxBlurA8(px, w, h, stride, sigma);
  cairo_surface_mark_dirty(sil);
  k.blurred.reset(sil, cairo_surface_destroy);
  if (kept.size() >= kKeptShadowsAtMost) kept.pop_back();
  kept.insert(kept.begin(), std::move(k));
  return kept.front();
}

// Paints children into a scratch surface (with a margin), for blur and shadow.
// Premultiplied ARGB: each channel gains `lift` of its pixel's alpha, never past it.
void brightenPixels(cairo_surface_t* image, double lift) {
  auto* px = cairo_image_surface_get_data(image);
  if (!px) return;
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(px + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t alpha = p >> 24;
      if (!alpha) continue;
      const auto up = static_cast<std::uint32_t>(std::lround(lift * alpha));
      std::uint32_t out = p & 0xFF000000u;
      for (int shift : {16, 8, 0}) out |= std::min(alpha, ((p >> shift) & 0xFFu) + up) << shift;
      row[x] = out;
    }
  }
  cairo_surface_mark_dirty(image);
}

struct Offscreen {
  cairo_surface_t* surface = nullptr;
  double scale = 1, margin = 0;
  // `down` > 1 paints at that fraction of the resolution (for what is blurred anyway).
  Offscreen(Node& n, PaintCtx& ctx, double edge, double alpha, int down = 1) : margin(edge) {
    cairo_matrix_t m;
    cairo_get_matrix(ctx.cr, &m);
    scale = std::max(0.01, std::hypot(m.xx, m.yx)) / std::max(1, down);
    int w = std::max(1, static_cast<int>(std::ceil((n.aw.value + 2 * margin) * scale)));
    int h = std::max(1, static_cast<int>(std::ceil((n.ah.value + 2 * margin) * scale)));
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, margin, margin);
    PaintCtx sub;
    sub.cr = cr;
    sub.alpha = alpha;
    paintChildren(n, sub);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  ~Offscreen() { cairo_surface_destroy(surface); }
  void blur(double radius) {
    boxBlur(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)),
            cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
            cairo_image_surface_get_stride(surface), radius * scale / 2);
    cairo_surface_mark_dirty(surface);
  }
  void paintTo(cairo_t* cr, double dx = 0, double dy = 0, double alpha = 1) {
    cairo_save(cr);
    cairo_translate(cr, dx - margin, dy - margin);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  }
};

}  // namespace

void EffectImpl::paint(Node& n, PaintCtx& ctx) const {
  cairo_t* cr = ctx.cr;
  double w = n.aw.value, h = n.ah.value;
  switch (kind) {
    case Kind::offset:
      cairo_translate(cr, n.value(0, a), n.value(1, b));
      paintChildren(n, ctx);
      return;
    case Kind::scale: {
      double sx = n.value(0, a), sy = n.value(1, b);
      if (std::abs(sx) < 1e-6 || std::abs(sy) < 1e-6) return;
      double ax = w * anchor.x, ay = h * anchor.y;
      cairo_translate(cr, ax, ay);
      cairo_scale(cr, sx, sy);
      cairo_translate(cr, -ax, -ay);
      paintChildren(n, ctx);
      return;
    }
    case Kind::rotation: {
      double ax = w * anchor.x, ay = h * anchor.y;
      cairo_translate(cr, ax, ay);
      cairo_rotate(cr, n.value(0, a));
      cairo_translate(cr, -ax, -ay);
      paintChildren(n, ctx);
      return;
    }
    case Kind::opacity: {
      double o = std::clamp(n.value(0, a), 0.0, 1.0);
      if (o <= 0.001) return;
      double saved = ctx.alpha;
      ctx.alpha *= o;
      paintChildren(n, ctx);
      ctx.alpha = saved;
      return;
    }
    case Kind::brightness: {
      const double lift = std::clamp(n.value(0, a), 0.0, 1.0);
      if (!(lift > 0) || ctx.alpha <= 0) return paintChildren(n, ctx);
      // A group on the target's own pixel grid: nothing is resampled on the way back.
      cairo_save(cr);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_clip(cr);
      cairo_push_group(cr);
      const double saved = ctx.alpha;
      ctx.alpha = 1;
      paintChildren(n, ctx);
      ctx.alpha = saved;
      cairo_pattern_t* group = cairo_pop_group(cr);
      cairo_surface_t* drawn = nullptr;
      if (cairo_pattern_get_surface(group, &drawn) == CAIRO_STATUS_SUCCESS && drawn) {
        cairo_surface_flush(drawn);
        cairo_surface_t* image = cairo_surface_map_to_image(drawn, nullptr);
        if (cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) brightenPixels(image, lift);
        cairo_surface_unmap_image(drawn, image);
      }
      cairo_set_source(cr, group);
      cairo_paint_with_alpha(cr, saved);
      cairo_pattern_destroy(group);
      cairo_restore(cr);
      return;
    }
    case Kind::blur: {
      double r = n.value(0, a);
      if (r < 0.25) return paintChildren(n, ctx);
      // A wide blur is painted and blurred at a fraction of the resolution.
      cairo_matrix_t m;
      cairo_get_matrix(cr, &m);
      const int down = std::clamp(static_cast<int>(r * std::hypot(m.xx, m.yx) / 3), 1, 3);
      Offscreen off(n, ctx, flag ? 0 : std::ceil(r * 2), ctx.alpha, down);
      off.blur(r);
      off.paintTo(cr);
      return;
    }
    case Kind::shadow: {
      double r = n.value(0, a), dx = n.value(1, b), dy = n.value(2, c);
      Color sc{n.value(3, color.r), n.value(4, color.g), n.value(5, color.b), n.value(6, color.a)};
      if (sc.a > 0 && ctx.alpha > 0) {
        // The silhouette is the children's coverage, painted straight at a fraction of the
        // resolution (the blur hides the difference and the cost falls with its square);
        // the colour goes on when it is drawn.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const double scale = std::max(0.01, std::hypot(m.xx, m.yx));
        const int down = std::clamp(static_cast<int>(r * scale / 4), 1, 4);
        const double margin = std::ceil(r * 2) + 1, s = scale / down;
        const int lw = std::max(1, static_cast<int>(std::ceil((w + 2 * margin) * s)));
        const int lh = std::max(1, static_cast<int>(std::ceil((h + 2 * margin) * s)));
        cairo_surface_t* sil = cairo_image_surface_create(CAIRO_FORMAT_A8, lw, lh);
        cairo_t* scr = cairo_create(sil);
        cairo_scale(scr, s, s);
        cairo_translate(scr, margin, margin);
        PaintCtx sub;
        sub.cr = scr;
        sub.alpha = 1;
        paintChildren(n, sub);
        cairo_destroy(scr);
        cairo_surface_flush(sil);
        const KeptShadow& kept = keptShadow(sil, r * s / 2);
        cairo_save(cr);
        cairo_translate(cr, dx - margin, dy - margin);
        cairo_scale(cr, 1 / s, 1 / s);
        cairo_set_source_rgba(cr, sc.r, sc.g, sc.b, sc.a * ctx.alpha);
        cairo_pattern_t* mask = cairo_pattern_create_for_surface(kept.blurred.get());
        cairo_pattern_set_filter(mask, CAIRO_FILTER_BILINEAR);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
        cairo_restore(cr);
      }
      if (ctx.alpha >= 1) return paintChildren(n, ctx);
      // Faded: the children fade as one picture, as over their shadow.
      Offscreen off(n, ctx, 0, 1.0);
      off.paintTo(cr, 0, 0, ctx.alpha);
      return;
    }
    case Kind::clip:
      cairo_new_path(cr);
      appendPath(cr, shape->path({0, 0, w, h}));
      cairo_clip(cr);
      paintChildren(n, ctx);
      return;
    case Kind::mask: {
      Node* shown = liveChild(n, 0);
      Node* m = liveChild(n, 1);
      if (!shown) return;
      const LinearGradient* g = m && !m->view->isEmpty() ? gradientMask(*m) : nullptr;
      if (g && paintThroughFade(*shown, *m, *g, {0, 0, w, h}, ctx)) return;
      // The mask covers the node's frame and nothing past it, so the two scratch groups
      // need no more than that frame: without the clip each is the whole target.
      cairo_save(cr);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_clip(cr);
      cairo_push_group(cr);
      paintNode(*shown, ctx);
      cairo_pattern_t* cp = cairo_pop_group(cr);
      cairo_push_group(cr);
      PaintCtx mctx = ctx;
      mctx.alpha = 1;
      if (m) paintNode(*m, mctx);
      cairo_pattern_t* mp = cairo_pop_group(cr);
      cairo_set_source(cr, cp);
      cairo_mask(cr, mp);
      cairo_pattern_destroy(cp);
      cairo_pattern_destroy(mp);
      cairo_restore(cr);
      return;
    }
    case Kind::group: {
      double saved = ctx.alpha;
      // Fully opaque and laid over what is beneath, the group looks the same painted straight.
      if (saved >= 1 && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER && !blendsBelow(n)) {
        paintChildren(n, ctx);
        return;
      }
      cairo_push_group(cr);
      ctx.alpha = 1;
      paintChildren(n, ctx);
      ctx.alpha = saved;
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, saved);
      return;
    }
    case Kind::blend:
      cairo_set_operator(cr, blend == BlendMode::plusLighter ? CAIRO_OPERATOR_ADD
                             : blend == BlendMode::multiply  ? CAIRO_OPERATOR_MULTIPLY
                             : blend == BlendMode::screen    ? CAIRO_OPERATOR_SCREEN
                                                             : CAIRO_OPERATOR_OVER);
      paintChildren(n, ctx);
      return;
  }
}

void HookImpl::paint(Node& n, PaintCtx& ctx) const {
  // A matched view in flight draws its content scaled from the frame it started at.
  if (kind == Kind::matched && n.frame.width() > 0 && n.frame.height() > 0 &&
      (n.aw.value != n.frame.width() || n.ah.value != n.frame.height())) {
    double sx = n.aw.value / n.frame.width(), sy = n.ah.value / n.frame.height();
    if (std::abs(sx) < 1e-6 || std::abs(sy) < 1e-6) return;
    cairo_scale(ctx.cr, sx, sy);
  }
  paintChildren(n, ctx);
}

namespace {
class CairoGraphics final : public GraphicsContext {
 public:
  CairoGraphics(cairo_t* cr, double alpha) : cr_(cr), alpha_(alpha) {}
  void fill(const Path& p, const Paint& paint) override {
    cairo_new_path(cr_);
    appendPath(cr_, p);
    setSource(cr_, paint, p.bounds(), alpha_ * opacity_);
    cairo_fill(cr_);
  }
  void stroke(const Path& p, const Paint& paint, const StrokeStyle& style) override {
    cairo_new_path(cr_);
    appendPath(cr_, p);
    setSource(cr_, paint, p.bounds(), alpha_ * opacity_);
    applyStroke(cr_, style);
    cairo_stroke(cr_);
  }
  void drawText(const std::string& text, Point at, const Font& font, Color color) override {
    drawTextRun(cr_, text, at, font, color, alpha_ * opacity_);
  }
  void setOpacity(double o) override { opacity_ = o; }
  void translate(double dx, double dy) override { cairo_translate(cr_, dx, dy); }
  void scale(double sx, double sy) override {
    if (std::abs(sx) > 1e-9 && std::abs(sy) > 1e-9) cairo_scale(cr_, sx, sy);
  }
  void rotate(Angle a) override { cairo_rotate(cr_, a.radians); }
  void clip(const Path& p) override {
    cairo_new_path(cr_);
    appendPath(cr_, p);
    cairo_clip(cr_);
  }
  void save() override {
    cairo_save(cr_);
    saved_.push_back(opacity_);
  }
  void restore() override {
    cairo_restore(cr_);
    if (!saved_.empty()) {
      opacity_ = saved_.back();
      saved_.pop_back();
    }
  }
  void beginLayer() {
    cairo_push_group(cr_);
    layers_.push_back(alpha_);
    alpha_ = 1;
  }
  void endLayer() {
    if (layers_.empty()) return;
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, layers_.back());
    alpha_ = layers_.back();
    layers_.pop_back();
  }
  void knockOut(const Path& p, const StrokeStyle& style) {
    if (layers_.empty()) return;
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(cr_);
    appendPath(cr_, p);
    applyStroke(cr_, style);
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }
  ~CairoGraphics() override {
    while (!layers_.empty()) endLayer();
  }

  void drawBlurred(double radius, const Rect& reach, const std::function<void(GraphicsContext&)>& draw) {
    const double landing = alpha_ * opacity_;
    if (radius < 0.25) return drawAsOne(landing, draw);
    if (landing <= 0) return;
    const double scale = deviceScale();
    // A wide blur is drawn and blurred at a fraction of the resolution, as a view's blur.
    const int down = std::clamp(static_cast<int>(radius * scale / 3), 1, 3);
    const auto area = deviceArea(reach, std::ceil(radius * 2 * scale), 0, 0);
    if (!area) return;
    cairo_surface_t* layer = drawInto(CAIRO_FORMAT_ARGB32, *area, down, draw);
    boxBlur(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(layer)), cairo_image_surface_get_width(layer),
            cairo_image_surface_get_height(layer), cairo_image_surface_get_stride(layer), radius * scale / down / 2);
    cairo_surface_mark_dirty(layer);
    if (landing < 1) {
      // Faded at its own resolution: a plain picture scales up on a fast path.
      cairo_t* fade = cairo_create(layer);
      cairo_set_operator(fade, CAIRO_OPERATOR_DEST_IN);
      cairo_set_source_rgba(fade, 0, 0, 0, landing);
      cairo_paint(fade);
      cairo_destroy(fade);
    }
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_translate(cr_, area->x0, area->y0);
    cairo_scale(cr_, down, down);
    cairo_set_source_surface(cr_, layer, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(layer);
  }

  void castShadow(Color color, double radius, double dx, double dy, const Rect& reach,
                  const std::function<void(GraphicsContext&)>& draw, const std::optional<Rect>& hidden) {
    const double landing = alpha_ * opacity_;
    if (landing <= 0 || !(color.a > 0)) return;
    double ox = dx, oy = dy;
    cairo_user_to_device_distance(cr_, &ox, &oy);
    const double scale = deviceScale();
    // The silhouette is the drawing's coverage at a fraction of the resolution (the blur
    // hides the difference), its blur kept while it stays the same, as a view's shadow.
    const int down = std::clamp(static_cast<int>(radius * scale / 4), 1, 4);
    const auto area = deviceArea(reach, std::ceil(radius * 2 * scale) + 1, ox, oy);
    if (!area) return;
    cairo_surface_t* silhouette = drawInto(CAIRO_FORMAT_A8, *area, down, draw);
    const KeptShadow& kept = keptShadow(silhouette, radius * scale / down / 2);
    // Coloured at its own resolution first: scaling a coloured picture up has a fast path
    // that scaling a mask under a colour does not.
    cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kept.w, kept.h);
    cairo_t* tint = cairo_create(shadow);
    cairo_set_source_rgba(tint, color.r, color.g, color.b, color.a * landing);
    cairo_mask_surface(tint, kept.blurred.get(), 0, 0);
    cairo_destroy(tint);
    cairo_save(cr_);
    if (const auto hole = wholePixelsInside(hidden)) {
      // Left out where the caller paints over it anyway: whole pixels, so the clip stays a
      // set of rectangles and the shadow is laid only around the hole.
      cairo_identity_matrix(cr_);
      cairo_new_path(cr_);
      cairo_rectangle(cr_, area->x0 + std::min(ox, 0.0) - 1, area->y0 + std::min(oy, 0.0) - 1,
                      area->width + std::abs(ox) + 2, area->height + std::abs(oy) + 2);
      cairo_rectangle(cr_, hole->x0, hole->y0, hole->width, hole->height);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(cr_);
    }
    cairo_identity_matrix(cr_);
    cairo_translate(cr_, area->x0 + ox, area->y0 + oy);
    cairo_scale(cr_, down, down);
    cairo_set_source_surface(cr_, shadow, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(shadow);
  }

 private:
  // A device-pixel rectangle (whole pixels).
  struct Area {
    double x0, y0, width, height;
  };
  double deviceScale() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return std::max(0.01, std::hypot(m.xx, m.yx));
  }
  // `reach` in device pixels, widened by `spread` and kept to what the clip lets through
  // once moved by (ox, oy); none when nothing of it can show.
  std::optional<Area> deviceArea(const Rect& reach, double spread, double ox, double oy) const {
    if (reach.isEmpty()) return std::nullopt;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto [x, y] : {std::pair{reach.minX(), reach.minY()}, std::pair{reach.maxX(), reach.minY()},
                        std::pair{reach.minX(), reach.maxY()}, std::pair{reach.maxX(), reach.maxY()}}) {
      cairo_user_to_device(cr_, &x, &y);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    x0 -= spread, y0 -= spread, x1 += spread, y1 += spread;
    double c0, d0, c1, d1;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_clip_extents(cr_, &c0, &d0, &c1, &d1);
    cairo_restore(cr_);
    x0 = std::floor(std::max(x0, c0 - ox - spread)), y0 = std::floor(std::max(y0, d0 - oy - spread));
    x1 = std::ceil(std::min(x1, c1 - ox + spread)), y1 = std::ceil(std::min(y1, d1 - oy + spread));
    if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
    return Area{x0, y0, x1 - x0, y1 - y0};
  }
  // The whole device pixels inside `r` (user coordinates), when the transform keeps
  // rectangles upright.
  std::optional<Area> wholePixelsInside(const std::optional<Rect>& r) const {
    if (!r || r->isEmpty()) return std::nullopt;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return std::nullopt;
    double x0 = r->minX(), y0 = r->minY(), x1 = r->maxX(), y1 = r->maxY();
    cairo_user_to_device(cr_, &x0, &y0);
    cairo_user_to_device(cr_, &x1, &y1);
    const double l = std::ceil(std::min(x0, x1)), t = std::ceil(std::min(y0, y1));
    const double rr = std::floor(std::max(x0, x1)), b = std::floor(std::max(y0, y1));
    if (!(rr > l) || !(b > t)) return std::nullopt;
    return Area{l, t, rr - l, b - t};
  }
  // Runs `draw` into a scratch surface covering `area` at 1/`down` of the resolution, at
  // full opacity; returns the flushed surface.
  cairo_surface_t* drawInto(cairo_format_t format, const Area& area, int down,
                            const std::function<void(GraphicsContext&)>& draw) {
    const int w = std::max(1, static_cast<int>(std::ceil(area.width / down)));
    const int h = std::max(1, static_cast<int>(std::ceil(area.height / down)));
    cairo_surface_t* surface = cairo_image_surface_create(format, w, h);
    cairo_t* sub = cairo_create(surface);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    m.x0 -= area.x0, m.y0 -= area.y0;
    m.xx /= down, m.yx /= down, m.xy /= down, m.yy /= down, m.x0 /= down, m.y0 /= down;
    cairo_set_matrix(sub, &m);
    cairo_t* outer = cr_;
    const double alpha = alpha_, opacity = opacity_;
    const std::size_t layers = layers_.size();
    cr_ = sub, alpha_ = 1, opacity_ = 1;
    draw(*this);
    while (layers_.size() > layers) endLayer();
    cr_ = outer, alpha_ = alpha, opacity_ = opacity;
    cairo_destroy(sub);
    cairo_surface_flush(surface);
    return surface;
  }
  // `draw` landing as one picture at `landing`.
  void drawAsOne(double landing, const std::function<void(GraphicsContext&)>& draw) {
    const double alpha = alpha_, opacity = opacity_;
    if (landing >= 1) {
      opacity_ = 1;
      draw(*this);
      opacity_ = opacity;
      return;
    }
    beginLayer();
    opacity_ = 1;
    draw(*this);
    opacity_ = opacity;
    layers_.back() = landing;
    endLayer();
    alpha_ = alpha;
  }

  cairo_t* cr_;
  double alpha_;
  double opacity_ = 1;
  std::vector<double> saved_;
  std::vector<double> layers_;  // the alpha in force outside each open layer
};
}  // namespace

void CanvasImpl::paint(Node& n, PaintCtx& ctx) const {
  cairo_save(ctx.cr);
  CairoGraphics g(ctx.cr, ctx.alpha);
  draw(g, {n.aw.value, n.ah.value});
  cairo_restore(ctx.cr);
}

Size ImageImpl::sizeThatFits(Node&, ProposedSize p, LayoutCtx&) const {
  Size natural{bitmap ? double(bitmap->width) : 0, bitmap ? double(bitmap->height) : 0};
  if (!resizable) return natural;
  Size s = p.replacingUnspecified(natural);
  if (mode == ContentMode::stretch || natural.width <= 0 || natural.height <= 0) return s;
  double k = mode == ContentMode::fit ? std::min(s.width / natural.width, s.height / natural.height)
                                      : std::max(s.width / natural.width, s.height / natural.height);
  if (!std::isfinite(k)) k = 1;
  return {natural.width * k, natural.height * k};
}

void ImageImpl::paint(Node& n, PaintCtx& ctx) const {
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap->pixels.data())), CAIRO_FORMAT_ARGB32,
      bitmap->width, bitmap->height, bitmap->width * 4);
  cairo_save(ctx.cr);
  cairo_rectangle(ctx.cr, 0, 0, n.aw.value, n.ah.value);
  cairo_clip(ctx.cr);
  cairo_scale(ctx.cr, n.aw.value / bitmap->width, n.ah.value / bitmap->height);
  cairo_set_source_surface(ctx.cr, s, 0, 0);
  cairo_paint_with_alpha(ctx.cr, ctx.alpha);
  cairo_restore(ctx.cr);
  cairo_surface_destroy(s);
}

}  // namespace halvo::ui::detail

namespace halvo::ui {

namespace {
std::shared_ptr<const ImageBitmap> fromSurface(cairo_surface_t* s) {
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto b = std::make_shared<ImageBitmap>();
  b->width = cairo_image_surface_get_width(s);
  b->height = cairo_image_surface_get_height(s);
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b->width, b->height);
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb);
  b->pixels.resize(static_cast<std::size_t>(b->width) * static_cast<std::size_t>(b->height));
  int stride = cairo_image_surface_get_stride(argb);
  unsigned char* data = cairo_image_surface_get_data(argb);
  for (int y = 0; y < b->height; ++y)
    std::memcpy(&b->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(b->width)], data + y * stride,
                static_cast<std::size_t>(b->width) * 4);
  cairo_surface_destroy(argb);
  cairo_surface_destroy(s);
  return b;
}
struct ReadCursor {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos = 0;
};
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* c = static_cast<ReadCursor*>(closure);
  if (c->pos + length > c->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, c->bytes->data() + c->pos, length);
  c->pos += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::shared_ptr<const ImageBitmap> ImageBitmap::loadPNG(const std::string& path) {
  return fromSurface(cairo_image_surface_create_from_png(path.c_str()));
}
std::shared_ptr<const ImageBitmap> ImageBitmap::fromPicture(const platform::RgbaPicture& picture) {
  if (picture.width < 1 || picture.height < 1) return nullptr;
  auto bitmap = std::make_shared<ImageBitmap>();
  bitmap->width = picture.width;
  bitmap->height = picture.height;
  bitmap->pixels.resize(std::size_t(picture.width) * std::size_t(picture.height));
  const auto& px = picture.rgba;
  for (std::size_t i = 0; i < bitmap->pixels.size() && i * 4 + 3 < px.size(); ++i)
    bitmap->pixels[i] = (std::uint32_t(px[i * 4 + 3]) << 24) | (std::uint32_t(px[i * 4]) << 16) |
                        (std::uint32_t(px[i * 4 + 1]) << 8) | std::uint32_t(px[i * 4 + 2]);
  return bitmap;
}

std::shared_ptr<const ImageBitmap> ImageBitmap::fromPNGBytes(const std::vector<std::uint8_t>& png) {
  ReadCursor c{&png};
  return fromSurface(cairo_image_surface_create_from_png_stream(readBytes, &c));
}

}  // namespace halvo::ui

// ---- What a change repaints ------------------------------------------------------------

namespace halvo::ui::detail {

namespace {

// Subtrees larger than this repaint whole: walking them costs more than it saves.
constexpr int kInkNodesAtMost = 512;

struct Ink {
  bool any = false, unbounded = false;
  Rect r;
  void add(Rect x) {
    if (x.isEmpty()) return;
    if (!any) {
      r = x, any = true;
      return;
    }
    const double x0 = std::min(r.minX(), x.minX()), y0 = std::min(r.minY(), x.minY());
    const double x1 = std::max(r.maxX(), x.maxX()), y1 = std::max(r.maxY(), x.maxY());
    r = {x0, y0, x1 - x0, y1 - y0};
  }
  void merge(const Ink& o) {
    unbounded |= o.unbounded;
    if (o.any) add(o.r);
  }
  void clipTo(Rect c) {
    if (!any) return;
    r = r.intersection(c);
    any = !r.isEmpty();
  }
};

Rect shownRect(const Node& n) { return {n.committedShown.x, n.committedShown.y, n.aw.value, n.ah.value}; }

// Whether the node cuts what is below it to its frame.
bool cutsBelow(const Node& n) {
  const auto* e = implAs<EffectImpl>(n.view.get());
  return (e && (e->kind == EffectImpl::Kind::clip || e->kind == EffectImpl::Kind::mask)) ||
         n.view->tag() == ViewImpl::Tag::scroll;
}

// Where a cut lets its children paint: its frame, or for a clip its path, which may reach
// past the frame (a page clipped a little wider so edge badges show whole).
Rect cutRect(const Node& n) {
  const Rect f = shownRect(n);
  // The built-in shapes stay inside the frame; only a custom path may reach past it.
  if (const auto* e = implAs<EffectImpl>(n.view.get());
      e && e->kind == EffectImpl::Kind::clip && e->shape && e->shape->kind() == Shape::Kind::custom) {
    const Rect b = e->shape->path({0, 0, f.width(), f.height()}).bounds();
    if (!b.isEmpty()) return Rect{f.minX() + b.minX(), f.minY() + b.minY(), b.width(), b.height()}.outset(1);
  }
  return f.outset(1);
}

// What a node does to the ink of its children on the way to the screen: moves it (scale,
// rotation), spreads it (blur, shadow) or cuts it to its frame (clips, masks, scroll views).
void throughNode(const Node& n, Ink& ink) {
  if (!n.view || !ink.any || ink.unbounded) return;
  const Rect f = shownRect(n);
  if (const auto* e = implAs<EffectImpl>(n.view.get())) {
    const Point anchor{f.minX() + f.width() * e->anchor.x, f.minY() + f.height() * e->anchor.y};
    switch (e->kind) {
      case EffectImpl::Kind::scale: {
        const double sx = n.value(0, e->a), sy = n.value(1, e->b);
        const double xa = anchor.x + (ink.r.minX() - anchor.x) * sx, xb = anchor.x + (ink.r.maxX() - anchor.x) * sx;
        const double ya = anchor.y + (ink.r.minY() - anchor.y) * sy, yb = anchor.y + (ink.r.maxY() - anchor.y) * sy;
        ink.r = {std::min(xa, xb), std::min(ya, yb), std::abs(xb - xa), std::abs(yb - ya)};
        ink.any = !ink.r.isEmpty();
        return;
      }
      case EffectImpl::Kind::rotation: {
        // Turned about its anchor, the box stays within the box of its turned corners.
        const double turn = n.value(0, e->a), c = std::cos(turn), sn = std::sin(turn);
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (double x : {ink.r.minX(), ink.r.maxX()})
          for (double y : {ink.r.minY(), ink.r.maxY()}) {
            const double tx = anchor.x + (x - anchor.x) * c - (y - anchor.y) * sn;
            const double ty = anchor.y + (x - anchor.x) * sn + (y - anchor.y) * c;
            x0 = std::min(x0, tx), y0 = std::min(y0, ty), x1 = std::max(x1, tx), y1 = std::max(y1, ty);
          }
        // Rounding in the turn must not shave an edge pixel.
        ink.r = Rect{x0, y0, x1 - x0, y1 - y0}.outset(0.5);
        return;
      }
      case EffectImpl::Kind::blur:
        // Painted as it is below a quarter point (as the blur itself decides).
        if (std::abs(n.value(0, e->a)) >= 0.25) ink.r = ink.r.outset(std::ceil(3 * std::abs(n.value(0, e->a))) + 4);
        return;
      case EffectImpl::Kind::shadow: {
        if (n.value(6, e->color.a) <= 0) return;
        const double spread = std::ceil(3 * std::abs(n.value(0, e->a))) + 4;
        ink.add(ink.r.offsetBy(n.value(1, e->b), n.value(2, e->c)).outset(spread));
        return;
      }
      case EffectImpl::Kind::clip:
      case EffectImpl::Kind::mask:
        ink.clipTo(cutRect(n));
        return;
      default:
        return;
    }
  }
  if (n.view->tag() == ViewImpl::Tag::scroll) {
    ink.clipTo(f.outset(1));
    return;
  }
  // A matched view in flight is drawn scaled from where it started.
  if (const auto* h = implAs<HookImpl>(n.view.get());
      h && h->kind == HookImpl::Kind::matched && (n.aw.value != n.frame.width() || n.ah.value != n.frame.height()))
    ink.unbounded = true;
}

void inkBelow(const Node& n, Ink& ink, int& budget) {
  if (--budget < 0 || n.committedShown.x < -1e299) {
    ink.unbounded = true;
    return;
  }
  if (!n.view || n.view->isEmpty()) return;
  const Rect f = shownRect(n);
  const ViewImpl* v = n.view.get();
  // The final impl classes compare by type alone, cheaper than a cast on every node.
  const std::type_info& type = typeid(*v);
  if (type == typeid(ColorImpl) || type == typeid(ImageImpl)) {
    ink.add(f.outset(kInkEdgePt));
  } else if (type == typeid(ShapeImpl)) {
    ink.add(f.outset(strokeReach(*static_cast<const ShapeImpl*>(v))));
  } else if (v->tag() == ViewImpl::Tag::text) {
    ink.add(f.outset(textReach(f.height())));
  } else if (type == typeid(CanvasImpl)) {
    // A canvas may draw past its size; grant it as much again around it.
    ink.add(f.outset(kInkEdgePt + std::max(f.width(), f.height())));
  }
  Ink below;
  for (const auto& c : n.children) {
    inkBelow(*c, below, budget);
    if (below.unbounded) break;
  }
  // Whatever is below a cut, it paints inside the cut.
  if (below.unbounded && cutsBelow(n)) {
    below = {};
    below.add(cutRect(n));
  }
  throughNode(n, below);
  ink.merge(below);
}

}  // namespace

std::optional<Rect> cutOnScreen(const Node& n) {
  for (const Node* a = n.parent; a; a = a->parent) {
    if (!a->view || !a->mounted || !cutsBelow(*a)) continue;
    Ink ink;
    ink.add(cutRect(*a));
    if (!ink.any) return Rect{};
    for (const Node* p = a->parent; p && !ink.unbounded; p = p->parent) throughNode(*p, ink);
    if (ink.unbounded) return std::nullopt;
    return ink.any ? ink.r : Rect{};
  }
  return std::nullopt;
}

std::optional<Rect> inkOnScreen(const Node& n) {
  Ink ink;
  int budget = kInkNodesAtMost;
  inkBelow(n, ink, budget);
  for (const Node* p = n.parent; p && !ink.unbounded; p = p->parent) throughNode(*p, ink);
  if (ink.unbounded) return std::nullopt;
  return ink.any ? ink.r : Rect{};
}

}  // namespace halvo::ui::detail

namespace halvo::ui {

void beginLayer(GraphicsContext& g) {
  if (auto* c = dynamic_cast<detail::CairoGraphics*>(&g)) c->beginLayer();
}
void endLayer(GraphicsContext& g) {
  if (auto* c = dynamic_cast<detail::CairoGraphics*>(&g)) c->endLayer();
}
void knockOut(GraphicsContext& g, const Path& p, const StrokeStyle& style) {
  if (auto* c = dynamic_cast<detail::CairoGraphics*>(&g)) c->knockOut(p, style);
}
void drawBlurred(GraphicsContext& g, double radius, const Rect& reach, const std::function<void(GraphicsContext&)>& draw) {
  if (auto* c = dynamic_cast<detail::CairoGraphics*>(&g))
    c->drawBlurred(radius, reach, draw);
  else if (draw)
    draw(g);
}
void castShadow(GraphicsContext& g, Color color, double radius, double dx, double dy, const Rect& reach,
                const std::function<void(GraphicsContext&)>& draw, const std::optional<Rect>& hidden) {
  if (auto* c = dynamic_cast<detail::CairoGraphics*>(&g)) c->castShadow(color, radius, dx, dy, reach, draw, hidden);
}

}  // namespace halvo::ui
