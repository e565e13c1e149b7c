// Text through Pango: layouts per text node, kept while text and style are unchanged.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/DrawnText.hpp"
#include "ui/detail/HostCore.hpp"
#include "ui/detail/Impls.hpp"
#include "ui/detail/Paint.hpp"

namespace halvo::ui {
namespace detail {

namespace {

// Builds the context once per thread and hands back the same pointer afterwards, so layouts made
// on a thread share one font map and one set of rendering options. The pointer is borrowed:
// callers must not unref it.
PangoContext* pangoContext() {
  static thread_local PangoContext* ctx = [] {
    PangoFontMap* fm = pango_cairo_font_map_get_default();
    PangoContext* c = pango_font_map_create_context(fm);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    // With hinting and metric hinting off, glyph shapes and advances are not snapped to whole
    // pixels. Together with the unrounded positions below, this lets sizes scale smoothly and
    // keeps measured widths additive.
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(c, o);
    // Fractional advances: widths add up the same however a text is split.
    pango_context_set_round_glyph_positions(c, FALSE);
    cairo_font_options_destroy(o);
    return c;
  }();
  return ctx;
}

// The caller owns the returned description and must free it. The size is absolute, in device units
// rather than points: a font of size 14 is passed as 14 * 1024 = 14336 Pango units.
PangoFontDescription* describeFont(const Font& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.design == Font::Design::mono ? "monospace" : "sans-serif");
  pango_font_description_set_absolute_size(d, f.size * PANGO_SCALE);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(f.weight, 100, 1000)));
  pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// Maps a 0 to 1 colour component to Pango's 16-bit range, clamping first so that the cast cannot
// wrap. For example 0.5 becomes 32768 and 1.2 becomes 65535.
guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// What a layout depends on. The defaulted equality decides whether a node keeps its layout, so a
// new setting that changes shaping, flow or colour has to become a field here or a change to it
// would go unnoticed.
struct TextSpec {
  std::vector<TextSpan> spans;
  Font font;
  Color color;
  std::optional<int> lineLimit;
  TruncationMode truncation = TruncationMode::tail;
  TextAlignment alignment = TextAlignment::leading;
  double minimumScale = 1;  // one line only
  bool operator==(const TextSpec&) const = default;
};

// One Pango layout for a spec; re-flowed for each width asked.
class Layout {
 public:
  // Joins the runs into one string and describes each run's look as attributes over its byte
  // range, so that shaping and wrapping work across run borders. No width is set yet; flow does
  // that on demand.
  explicit Layout(const TextSpec& spec) : spec_(spec) {
    layout_ = pango_layout_new(pangoContext());
    std::string all;
    for (auto& s : spec.spans) all += s.text;
    pango_layout_set_text(layout_, all.data(), static_cast<int>(all.size()));
    PangoFontDescription* d = describeFont(spec.font);
    pango_layout_set_font_description(layout_, d);
    pango_font_description_free(d);
    PangoAttrList* attrs = pango_attr_list_new();
    // Pango attribute ranges are byte offsets, end exclusive. Inserting hands the attribute over
    // to the list, so it is not freed here.
    auto add = [&](PangoAttribute* a, std::size_t from, std::size_t to) {
      a->start_index = static_cast<guint>(from);
      a->end_index = static_cast<guint>(to);
      pango_attr_list_insert(attrs, a);
    };
    std::size_t pos = 0;
    for (auto& s : spec.spans) {
      std::size_t end = pos + s.text.size();
      Font f = s.font ? *s.font : spec.font;
      // Runs without a font of their own inherit family, size and slant from the layout's font
      // description, so these attributes are needed just for the others.
      if (s.font) {
        add(pango_attr_family_new(f.design == Font::Design::mono ? "monospace" : "sans-serif"), pos, end);
        add(pango_attr_size_new_absolute(static_cast<int>(f.size * PANGO_SCALE)), pos, end);
        add(pango_attr_style_new(f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL), pos, end);
      }
      // A run's explicit weight wins over the weight of its font, which in turn is the text's font
      // when the run has none. Tracking below resolves the same way.
      int weight = s.weight.value_or(f.weight);
      add(pango_attr_weight_new(static_cast<PangoWeight>(std::clamp(weight, 100, 1000))), pos, end);
      Color c = s.color.value_or(spec.color);
      add(pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)), pos, end);
      // Pango takes an alpha of 0 to mean that none was set and would draw the run opaque. The
      // smallest non-zero value, 1 of 65535, keeps a fully transparent run invisible. The
      // background below needs the same floor.
      add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c.a))), pos, end);
      double tracking = s.tracking.value_or(f.tracking);
      if (tracking != 0) add(pango_attr_letter_spacing_new(static_cast<int>(tracking * PANGO_SCALE)), pos, end);
      if (f.tabularDigits) add(pango_attr_font_features_new("tnum"), pos, end);
      if (const auto& line = s.strikethrough) {
        add(pango_attr_strikethrough_new(TRUE), pos, end);
        add(pango_attr_strikethrough_color_new(channel(line->r), channel(line->g), channel(line->b)), pos, end);
      }
      if (const auto& line = s.underline) {
        add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), pos, end);
        add(pango_attr_underline_color_new(channel(line->r), channel(line->g), channel(line->b)), pos, end);
      }
      if (const auto& box = s.background) {
        add(pango_attr_background_new(channel(box->r), channel(box->g), channel(box->b)), pos, end);
        add(pango_attr_background_alpha_new(std::max<guint16>(1, channel(box->a))), pos, end);
      }
      pos = end;
    }
    // A word broken for want of room breaks bare: an added "-" would read as part of it
    // (a handle, a name, a code).
    add(pango_attr_insert_hyphens_new(FALSE), 0, all.size());
    pango_layout_set_attributes(layout_, attrs);
    // The layout holds its own reference to the list, so the one from creating it is given up
    // here.
    pango_attr_list_unref(attrs);
    // Line spacing is taken from the text's font alone; a spacing in the font of a single run has
    // no effect.
    if (spec.font.lineSpacing != 0) pango_layout_set_spacing(layout_, static_cast<int>(spec.font.lineSpacing * PANGO_SCALE));
    pango_layout_set_alignment(layout_, spec.alignment == TextAlignment::center   ? PANGO_ALIGN_CENTER
                                        : spec.alignment == TextAlignment::trailing ? PANGO_ALIGN_RIGHT
                                                                                    : PANGO_ALIGN_LEFT);
    // Lines break between words where possible, and inside a word when it is too long for a line
    // by itself.
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  }
  ~Layout() { g_object_unref(layout_); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // Sets the Pango width, ellipsis and line limit for one width. The layout has a single flow at a
  // time, so code that reads lines or extents must call this first, and after anything that may
  // call unwrapped, which flows it without a width.
  void flow(std::optional<double> width) {
    if (flowed_ && flowWidth_ == width) return;
    flowed_ = true;
    flowWidth_ = width;
    bool finite = width && std::isfinite(*width);
    // Rounds up and adds one Pango unit so that rounding cannot make a line break that just fits.
    // A width of 100 gives 102401 units, and a zero or negative one gives 1; -1 means no wrapping.
    pango_layout_set_width(layout_, finite ? static_cast<int>(std::ceil(std::max(0.0, *width) * PANGO_SCALE)) + 1 : -1);
    if (spec_.lineLimit && finite) {
      pango_layout_set_ellipsize(layout_, spec_.truncation == TruncationMode::head     ? PANGO_ELLIPSIZE_START
                                          : spec_.truncation == TruncationMode::middle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                       : PANGO_ELLIPSIZE_END);
      // A negative height tells Pango to limit lines per paragraph rather than by pixels. A limit
      // of 0 or less is raised to one line here, though linesPastLimit treats it as no limit.
      pango_layout_set_height(layout_, -std::max(1, *spec_.lineLimit));
    } else {
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
      pango_layout_set_height(layout_, -1);
    }
  }
  // Returns the logical size at a width, or the unwrapped size for none, remembering recent
  // answers. A remembered answer leaves the layout flowed at whatever width it had, so callers
  // cannot count on this to flow it.
  Size measure(std::optional<double> width) {
    for (auto& m : sizes_)
      if (m.first == width) return m.second;
    // Fills in the unwrapped width and baselines from the same flow, so the flow call below
    // usually has nothing left to do.
    if (!width) unwrapped();
    flow(width);
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    Size s{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    // Also reached with a finite width when hard breaks make several paragraphs, since Pango's
    // limit applies to each. With a limit of 2 and four lines, the height becomes the bottom of
    // the second line, while the width still covers all four.
    if (spec_.lineLimit && *spec_.lineLimit > 0 && pango_layout_get_line_count(layout_) > *spec_.lineLimit) {
      // Without a finite width Pango does not cut lines: keep the first ones.
      PangoLayoutIter* it = pango_layout_get_iter(layout_);
      int line = 0;
      double bottom = 0;
      do {
        PangoRectangle r;
        pango_layout_iter_get_line_extents(it, nullptr, &r);
        bottom = double(r.y + r.height) / PANGO_SCALE;
      } while (++line < *spec_.lineLimit && pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
      s.height = bottom;
    }
    // Keeps at most seven sizes, dropping the oldest first. A layout pass tends to ask for the
    // same few widths, so a linear search is enough.
    if (sizes_.size() > 6) sizes_.erase(sizes_.begin());
    sizes_.push_back({width, s});
    return s;
  }
  // The first or last line's baseline with the text flowed at `width` (none: unwrapped).
  double baseline(std::optional<double> width, bool first) {
    if (!width || fitsUnwrapped(*width)) {
      const Unwrapped& u = unwrapped();
      return first ? u.first : u.last;
    }
    flow(width);
    return flowedBaseline(first);
  }
  // Draws with the layout's top left corner at the current origin. The small 0.01 added to the
  // width absorbs rounding in the frame, so a text given the width it was measured at does not
  // wrap; baseline and ellipsized callers use the same slack.
  void draw(cairo_t* cr, double width, double height, double alpha) {
    // Leading, left-to-right lines that need no break land where they do unwrapped, so
    // the layout measured unwrapped is drawn as it is, not flowed again.
    const bool asUnwrapped = fitsUnwrapped(width + 0.01) && unwrapped().leftToRight && spec_.alignment == TextAlignment::leading;
    flow(asUnwrapped ? std::nullopt : std::optional<double>(width + 0.01));
    cairo_save(cr);
    if (spec_.lineLimit) {
      // Sideways slack for overhanging glyphs; none below, where the first line past the
      // limit would begin (each kept line's descent is inside the height).
      cairo_rectangle(cr, -2, -2, width + 4, height + 2);
      cairo_clip(cr);
    }
    // Recorded after the line limit's clip is set, so that lines it hides are reported as cut.
    if (auto* rec = DrawnTextRecorder::current()) record(*rec, cr, width, height);
    cairo_move_to(cr, 0, 0);
    // The text is drawn opaque into a group and faded as a whole. Fading each piece separately
    // would let overlapping glyphs, backgrounds and lines show through one another.
    if (alpha < 1) cairo_push_group(cr);
    pango_cairo_show_layout(cr, layout_);
    if (alpha < 1) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
  }
  // Each line as the surface gets it, cut to the clip in force (user space: no rotation).
  void record(DrawnTextRecorder& rec, cairo_t* cr, double width, double height) {
    DrawnText t;
    for (const auto& sp : spec_.spans) t.text += sp.text;
    // Both corners are converted and then put in order, so a flipped axis still gives a rectangle
    // with positive width and height.
    auto toSurface = [cr](double x0, double y0, double x1, double y1) {
      cairo_user_to_device(cr, &x0, &y0);
      cairo_user_to_device(cr, &x1, &y1);
      return Rect{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
    };
    t.box = toSurface(0, 0, width, height);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    constexpr double kSlack = 0.5;
    t.ellipsized = pango_layout_is_ellipsized(layout_) || linesPastLimit();
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    do {
      PangoRectangle ink, logical;
      pango_layout_iter_get_line_extents(it, &ink, &logical);
      // Blank lines have nothing to see and are not recorded. In this do loop, continue still runs
      // the condition below and so moves on to the next line.
      if (logical.width == 0 && ink.width == 0) continue;
      // Across the ink, up and down the line's own height.
      double x0 = double(ink.x) / PANGO_SCALE, x1 = double(ink.x + ink.width) / PANGO_SCALE;
      double y0 = double(logical.y) / PANGO_SCALE, y1 = double(logical.y + logical.height) / PANGO_SCALE;
      // Clip extents come out in whole pixels: under a pixel of a line is out of sight.
      if (std::min(x1, cx1) - std::max(x0, cx0) < 1 || std::min(y1, cy1) - std::max(y0, cy0) < 1) {
        t.clipped = true;
        continue;
      }
      // Half a unit of overhang is tolerated. With a clip from 0 to 100, ink from -0.3 to 100.2
      // counts as whole, while ink reaching 101 marks the text as clipped; the line is still
      // recorded, cut to the clip.
      if (x0 < cx0 - kSlack || x1 > cx1 + kSlack || y0 < cy0 - kSlack || y1 > cy1 + kSlack) t.clipped = true;
      t.lines.push_back(toSurface(std::max(x0, cx0), std::max(y0, cy0), std::min(x1, cx1), std::min(y1, cy1)));
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    rec.add(std::move(t));
  }
  // Lends the layout for direct Pango queries. Ownership stays here, and position queries need a
  // flow call first.
  PangoLayout* raw() { return layout_; }
  // The layout a width draws: this one, or for a one-line text that may shrink and needs
  // more than `width`, the same text scaled down to fit (no smaller than its minimum).
  Layout& fitting(double width) {
    if (spec_.minimumScale >= 1 || spec_.lineLimit != 1 || !std::isfinite(width)) return *this;
    const double full = unwrapped().width;
    if (full <= width + 0.01 || full <= 0) return *this;
    // The factor 0.999 leaves a little room for rounding. A text 200 wide in a width of 150 gets
    // 0.75 * 0.999 = 0.74925 and comes out near 149.85. With a minimum of 0.8 it stops at 160 and
    // is truncated instead.
    const double k = std::max(spec_.minimumScale, std::max(0.0, width) / full * 0.999);
    // One scaled copy is kept and rebuilt when the factor changes, which invalidates a reference
    // returned earlier.
    if (!scaled_ || scaledBy_ != k) {
      TextSpec s = spec_;
      // The copy must not shrink again: with a minimum of 1 its own fitting returns itself.
      s.minimumScale = 1;
      s.font.size *= k;
      s.font.tracking *= k;
      s.font.lineSpacing *= k;
      // Sizes and tracking set on single runs override the text's font, so they have to shrink by
      // the same factor to keep the proportions.
      for (auto& span : s.spans) {
        if (span.font) {
          span.font->size *= k;
          span.font->tracking *= k;
        }
        if (span.tracking) *span.tracking *= k;
      }
      scaled_ = std::make_unique<Layout>(s);
      scaledBy_ = k;
    }
    return *scaled_;
  }
  // Tells whether drawing at this width hides some of the text, by an ellipsis or by lines past
  // the limit. It flows with the same slack as draw so that both agree.
  bool ellipsized(double width) {
    if (fitsUnwrapped(width + 0.01)) return false;
    flow(width + 0.01);
    return pango_layout_is_ellipsized(layout_) || linesPastLimit();
  }
  const TextSpec& spec() const { return spec_; }

 private:
  // The text flowed without a width: its lines break only where it breaks them itself.
  struct Unwrapped {
    double width = 0;
    double first = 0, last = 0;  // baselines
    bool cut = false;            // more lines than the line limit: a finite width cuts them
    bool leftToRight = true;     // every line
  };
  // Computed once per layout, which is valid because the spec does not change after construction.
  // The first call flows the layout without a width, replacing the flow it had.
  const Unwrapped& unwrapped() {
    if (unwrapped_) return *unwrapped_;
    flow(std::nullopt);
    Unwrapped u;
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    u.width = double(logical.width) / PANGO_SCALE;
    u.first = flowedBaseline(true);
    u.last = flowedBaseline(false);
    u.cut = linesPastLimit();
    for (GSList* l = pango_layout_get_lines_readonly(layout_); l; l = l->next)
      if (static_cast<PangoLayoutLine*>(l->data)->resolved_dir != PANGO_DIRECTION_LTR) u.leftToRight = false;
    unwrapped_ = u;
    return *unwrapped_;
  }
  // A width at least as wide as the unwrapped text breaks no line: the lines, and so the
  // baselines, are those of the unwrapped text.
  bool fitsUnwrapped(double width) {
    const Unwrapped& u = unwrapped();
    return !u.cut && width >= u.width;
  }
  // Pango limits lines per paragraph; lines past the limit are not shown.
  bool linesPastLimit() const {
    return spec_.lineLimit && *spec_.lineLimit > 0 && pango_layout_get_line_count(layout_) > *spec_.lineLimit;
  }
  // The last baseline is that of the last line shown, not of the last line laid out. With a limit
  // of 2, the count reaches 2 at the second line and the loop stops before the iterator advances.
  double flowedBaseline(bool first) {
    if (first) return double(pango_layout_get_baseline(layout_)) / PANGO_SCALE;
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    int b = 0;
    int line = 0;
    do b = pango_layout_iter_get_baseline(it);
    while ((!spec_.lineLimit || *spec_.lineLimit <= 0 || ++line < *spec_.lineLimit) && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return double(b) / PANGO_SCALE;
  }

  TextSpec spec_;
  // The shrunken copy made by fitting, and below it the factor it was made for.
  std::unique_ptr<Layout> scaled_;
  double scaledBy_ = 1;
  std::optional<Unwrapped> unwrapped_;
  PangoLayout* layout_;
  bool flowed_ = false;
  // The width of the current flow. No value means unwrapped, which is why flowed_ is needed to
  // tell that apart from never flowed.
  std::optional<double> flowWidth_;
  std::vector<std::pair<std::optional<double>, Size>> sizes_;
};

// The result can differ in byte length from the input, so this has to run before run offsets are
// worked out. GLib returns a new string, which is copied and freed.
std::string caseOf(const std::string& s, TextCase c) {
  if (c == TextCase::none) return s;
  gchar* out = c == TextCase::uppercase ? g_utf8_strup(s.data(), static_cast<gssize>(s.size()))
                                        : g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string r(out);
  g_free(out);
  return r;
}

// The cache must be set and hold a Layout; callers check for an empty one before calling.
Layout& layoutOf(const Node& n) { return *static_cast<Layout*>(n.cache.get()); }

}  // namespace

// Resolves the environment and the runs into a spec and gives the node a layout for it.
// sizeThatFits, baseline, paint and textTruncated all work from that cached layout.
void TextImpl::build(Node& n, BuildCtx& ctx) const {
  static const EnvValues none;
  const EnvValues& e = ctx.env ? *ctx.env : none;
  TextSpec spec;
  spec.spans = spans;
  TextCase tc = e.get(Keys::textCase);
  for (auto& s : spec.spans) s.text = caseOf(s.text, tc);
  spec.font = e.get(Keys::font);
  spec.color = e.get(Keys::foreground);
  spec.lineLimit = e.get(Keys::lineLimit);
  spec.truncation = e.get(Keys::truncation);
  spec.alignment = e.get(Keys::textAlignment);
  spec.minimumScale = e.get(Keys::minimumScale);
  // A text's own font (set on every run) replaces the environment's.
  if (!spec.spans.empty() && spec.spans.front().font &&
      std::all_of(spec.spans.begin(), spec.spans.end(), [&](const TextSpan& s) { return s.font == spec.spans.front().font; })) {
    // Moving the shared font into the spec lets its line spacing apply and makes it the base font
    // of the layout. Clearing it on the runs avoids repeating it as attributes.
    spec.font = *spec.spans.front().font;
    for (auto& s : spec.spans) s.font.reset();
  }
  // Keeping the layout when nothing changed also keeps its stored sizes, baselines and scaled
  // copy.
  if (n.cache && layoutOf(n).spec() == spec) return;
  n.cache = std::make_shared<Layout>(spec);
}

// Takes the unwrapped size whenever it fits, so a text does not grow to fill a wider proposal. In
// a narrower one it is shrunk if its minimum scale allows, then wrapped or truncated at the
// proposed width.
Size TextImpl::sizeThatFits(Node& n, ProposedSize p, LayoutCtx&) const {
  if (!n.cache) return {};
  Size ideal = layoutOf(n).measure(std::nullopt);
  if (!p.width || !std::isfinite(*p.width) || *p.width >= ideal.width) return ideal;
  return layoutOf(n).fitting(*p.width).measure(*p.width);
}

// Picks the same layout and width as painting does, so that the baseline matches the glyphs drawn.
std::optional<double> TextImpl::baseline(Node& n, Size s, bool first) const {
  if (!n.cache) return std::nullopt;
  return layoutOf(n).fitting(s.width).baseline(s.width + 0.01, first);
}

namespace {
// A text is drawn at the size it was laid out at. While its frame moves there from another
// text's size, drawing it at each step's width would cut it (or wrap it) on the way.
Size laidOutSize(const Node& n) { return {n.aw.target, n.ah.target}; }
}  // namespace

void TextImpl::paint(Node& n, PaintCtx& ctx) const {
  const Size s = laidOutSize(n);
  // The bounds are widened by textReach before the clip test, because glyphs may extend past the
  // frame; testing the bare frame could skip visible ink.
  if (!n.cache || outsideClip(ctx.cr, Rect{0, 0, s.width, s.height}.outset(textReach(s.height)))) return;
  layoutOf(n).fitting(s.width).draw(ctx.cr, s.width, s.height, ctx.alpha);
}

// Uses the frame's current animated size, unlike painting, which uses the target. The far edges
// are excluded: at a width of 50, x = 0 hits and x = 50 does not.
bool TextImpl::hitTest(const Node& n, Point p) const {
  return p.x >= 0 && p.y >= 0 && p.x < n.aw.value && p.y < n.ah.value;
}

std::string TextImpl::string() const {
  std::string s;
  for (auto& sp : spans) s += sp.text;
  return s;
}

// Asks the layout that paint would draw, so a text that shrinks enough to fit does not count as
// truncated.
bool textTruncated(const Node& n) {
  return n.cache && layoutOf(n).fitting(laidOutSize(n).width).ellipsized(laidOutSize(n).width);
}

// Draws one unwrapped run with its top left corner, not its baseline, at the given point. The
// layout is built for this call and dropped afterwards.
void drawTextRun(cairo_t* cr, const std::string& text, Point at, const Font& font, Color color, double alpha) {
  TextSpec spec;
  spec.spans = {TextSpan(text)};
  spec.font = font;
  spec.color = color;
  Layout l(spec);
  cairo_save(cr);
  cairo_translate(cr, at.x, at.y);
  Size s = l.measure(std::nullopt);
  l.draw(cr, s.width, s.height, alpha);
  cairo_restore(cr);
}

}  // namespace detail

// ---- Text ---------------------------------------------------------------------------

using detail::TextImpl;

Text::Text(std::string s) : Text(std::vector<TextSpan>{TextSpan(std::move(s))}) {}
// The view base is initialised first and gets a copy of the spans; they are moved into spans_
// after that. The modifiers below build new texts from spans_.
Text::Text(std::vector<TextSpan> spans) : View(std::make_shared<TextImpl>(spans)), spans_(std::move(spans)) {}

namespace {
// Applies a change to a copy of the runs and builds a new Text from it, leaving the original as it
// was.
template <class F>
Text withSpans(const std::vector<TextSpan>& spans, F&& f) {
  auto copy = spans;
  for (auto& s : copy) f(s);
  return Text(std::move(copy));
}
}  // namespace

// Fills in just the runs that have no font yet, so the innermost setting wins: in a joined text, a
// part that already chose its font keeps it when the whole is given another. Weight, colours and
// tracking follow the same rule.
Text Text::font(Font f) const {
  return withSpans(spans_, [&](TextSpan& s) {
    if (!s.font) s.font = f;
  });
}
Text Text::fontWeight(int w) const {
  return withSpans(spans_, [&](TextSpan& s) {
    if (!s.weight) s.weight = w;
  });
}
Text Text::foregroundColor(Color c) const {
  return withSpans(spans_, [&](TextSpan& s) {
    if (!s.color) s.color = c;
  });
}
Text Text::backgroundColor(Color c) const {
  return withSpans(spans_, [&](TextSpan& s) {
    if (!s.background) s.background = c;
  });
}
Text Text::tracking(double t) const {
  return withSpans(spans_, [&](TextSpan& s) {
    if (!s.tracking) s.tracking = t;
  });
}
Text Text::monospacedDigit() const {
  return withSpans(spans_, [&](TextSpan& s) {
    Font f = s.font.value_or(Font{});
    f.tabularDigits = true;
    s.font = f;
  });
}
// Joins the runs without merging them, so each side keeps its own styling.
Text Text::operator+(const Text& o) const {
  auto all = spans_;
  all.insert(all.end(), o.spans_.begin(), o.spans_.end());
  return Text(std::move(all));
}
std::string Text::string() const {
  std::string s;
  for (auto& sp : spans_) s += sp.text;
  return s;
}

// ---- Measuring ----------------------------------------------------------------------

namespace {
// A spec with a single run and no line limit. The colour has no effect on measuring.
detail::TextSpec specFor(std::string_view text, const Font& font) {
  detail::TextSpec spec;
  spec.spans = {TextSpan(std::string(text))};
  spec.font = font;
  spec.color = Color::black();
  return spec;
}
}  // namespace

double TextMeasure::runWidth(std::string_view text, const Font& font) {
  detail::Layout l(specFor(text, font));
  return l.measure(std::nullopt).width;
}
double TextMeasure::lineHeight(const Font& font) {
  detail::Layout l(specFor("Ag", font));
  return l.measure(std::nullopt).height;
}
// The distance from the top of the line to the baseline, so that ascent and descent add up to
// lineHeight.
double TextMeasure::ascent(const Font& font) {
  detail::Layout l(specFor("Ag", font));
  return l.baseline(std::nullopt, true);
}
double TextMeasure::descent(const Font& font) { return lineHeight(font) - ascent(font); }
// Returns byte offsets where a line may break, leaving out the start and the end of the text.
// Pango has one entry per character plus one for the end, so character indices are converted: in
// "é b" the break before "b" is character 2 but byte 3.
std::vector<std::size_t> TextMeasure::lineBreakOpportunities(std::string_view text, const Font& font) {
  detail::Layout l(specFor(text, font));
  int n = 0;
  // The array belongs to the layout and must not be freed or used after it is gone.
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(l.raw(), &n);
  std::vector<std::size_t> out;
  std::string s(text);
  for (int i = 1; i < n; ++i)
    if (attrs[i].is_line_break && i < n - 1) {
      const char* p = g_utf8_offset_to_pointer(s.c_str(), i);
      out.push_back(static_cast<std::size_t>(p - s.c_str()));
    }
  return out;
}
// Gives the top of the cursor for a byte offset, relative to the text's top left corner. An offset
// past the end is taken as the end.
Point detail::cursorInText(std::string_view text, const Font& font, std::size_t offset, double width) {
  detail::Layout l(specFor(text, font));
  // The width a Text is drawn at (see Layout::draw).
  l.flow(std::optional<double>(std::max(0.0, width) + 0.01));
  PangoRectangle strong;
  pango_layout_get_cursor_pos(l.raw(), static_cast<int>(std::min(offset, text.size())), &strong, nullptr);
  return {double(strong.x) / PANGO_SCALE, double(strong.y) / PANGO_SCALE};
}

// The reverse of cursorInText: the byte offset nearest to a point. Pango returns the start of the
// character hit plus how many characters to step past it. In "café", the right half of "é" gives
// index 3 and trailing 1, which becomes offset 5.
std::size_t detail::offsetInText(std::string_view text, const Font& font, Point at, double width) {
  if (text.empty()) return 0;
  detail::Layout l(specFor(text, font));
  l.flow(std::optional<double>(std::max(0.0, width) + 0.01));
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(l.raw(), static_cast<int>(at.x * PANGO_SCALE), static_cast<int>(at.y * PANGO_SCALE), &index,
                           &trailing);
  const char* base = text.data();
  const char* p = base + std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), text.size());
  for (int i = 0; i < trailing && p < base + text.size(); ++i) p = g_utf8_next_char(p);
  return std::min(static_cast<std::size_t>(p - base), text.size());
}

// Follows the same steps as a text view's sizing, but without shrinking to a minimum scale.
Size TextMeasure::size(std::string_view text, const Font& font, std::optional<double> width,
                       std::optional<int> lineLimit) {
  auto spec = specFor(text, font);
  spec.lineLimit = lineLimit;
  detail::Layout l(spec);
  Size ideal = l.measure(std::nullopt);
  if (!width || *width >= ideal.width) return ideal;
  return l.measure(width);
}

// ---- Drawn text ---------------------------------------------------------------------

namespace {
// The innermost live recorder on this thread; draw reports to it when there is one.
thread_local DrawnTextRecorder* currentRecorder = nullptr;
}  // namespace

// Recorders nest: a new one takes over and its destructor restores the one before. They must
// therefore be destroyed in reverse order on the thread that made them, as local variables are.
DrawnTextRecorder::DrawnTextRecorder() : outer_(currentRecorder) { currentRecorder = this; }
DrawnTextRecorder::~DrawnTextRecorder() { currentRecorder = outer_; }
DrawnTextRecorder* DrawnTextRecorder::current() { return currentRecorder; }

Rect DrawnText::ink() const {
  if (lines.empty()) return {};
  // Starts from the first line rather than from zero, which would pull the origin into the union.
  // Lines spanning 10 to 50 and 20 to 80 give x = 10 and a width of 70.
  double x0 = lines[0].minX(), y0 = lines[0].minY(), x1 = lines[0].maxX(), y1 = lines[0].maxY();
  for (const auto& l : lines) {
    x0 = std::min(x0, l.minX());
    y0 = std::min(y0, l.minY());
    x1 = std::max(x1, l.maxX());
    y1 = std::max(y1, l.maxY());
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace halvo::ui
