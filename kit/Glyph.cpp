/*
 * Turns a glyph value into a view. glyphs::box fits a glyph to a square and calls view, which
 * picks a special mark, an orb or a GlyphDrawing found by symbol name. GlyphDrawing has layerPath
 * parse each string of art into a path and an ink, then paints the layers in order on a centred
 * canvas. Names, symbols and size factors are looked up by the enum's integer value, so their
 * order must follow the enum.
 */
#include "kit/Glyph.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "kit/AgentOrb.hpp"
#include "kit/GlyphArt.hpp"
#include "ui/CanvasLayers.hpp"
#include "ui/Views.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo {

using namespace ui;

namespace {

struct Entry {
  std::string_view name, symbol;
};
constexpr Entry entries[] = {
#define HALVO_GLYPH_ENTRY(name, symbol) {#name, symbol},
    HALVO_GLYPHS(HALVO_GLYPH_ENTRY)
#undef HALVO_GLYPH_ENTRY
};
// Lookups index this table by enum value, so a differing count stops the build.
static_assert(std::size(entries) == glyphCount);

// Optical size factors of the first cases; every later case has 1.0.
constexpr std::array<double, 72> factors{
    0.92, 0.9,  1.08, 1.0,  1.0,  1.0,  0.94, 0.92, 1.0,  0.87, 1.0,  1.1,  1.0,  1.35, 1.0,  1.12, 1.0,  0.92,
    1.0,  1.11, 1.0,  1.0,  0.84, 0.88, 1.0,  0.95, 1.0,  0.93, 1.0,  0.9,  1.05, 1.05, 0.93, 1.0,  1.05, 1.0,
    1.13, 1.11, 1.0,  1.18, 1.11, 1.31, 1.07, 1.0,  0.9,  1.0,  1.13, 1.08, 0.88, 0.88, 1.0,  1.1,  1.1,  1.11,
    1.0,  1.0,  1.16, 1.0,  1.0,  1.0,  1.0,  0.94, 1.13, 1.0,  1.0,  0.93, 1.07, 1.0,  0.95, 0.83, 0.72, 0.86};

Color foreground(Ctx& ctx) { return ctx.env(detail::Keys::foreground); }

// Reads numbers parted by spaces or commas and stops at the first text that is not one: "3, 4 x 5"
// gives 3 and 4. A minus sign also starts a new number, so "1-2" gives 1 and -2.
std::vector<double> numbers(std::string_view s) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
    if (i >= s.size()) break;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (ec != std::errc()) break;
    out.push_back(v);
    i = static_cast<std::size_t>(p - s.data());
  }
  return out;
}

// How a layer of art is drawn: stroked, filled, or knocked out of the layers under it (at
// the line's width, or as the gap a mark drawn next needs, three lines wide).
enum class GlyphInk { stroke, fill, knockOut, gap };

struct GlyphLayer {
  Path path;
  GlyphInk ink = GlyphInk::stroke;
};

// One layer of art as a path on the 24-unit grid.
GlyphLayer layerPath(std::string_view layer) {
  GlyphInk ink = GlyphInk::stroke;
  // The longer prefix must be tested first, or "KW" would be taken as "K" followed by a stray W.
  if (layer.starts_with("KW")) {
    ink = GlyphInk::gap;
    layer.remove_prefix(2);
  } else if (layer.starts_with('K')) {
    ink = GlyphInk::knockOut;
    layer.remove_prefix(1);
  } else if (layer.starts_with('F')) {
    ink = GlyphInk::fill;
    layer.remove_prefix(1);
  }
  Path p;
  // SVG path data starts with a move command, which leaves a leading C or R free to mark a circle
  // or a rounded rectangle. "FC12 12 3" is a filled circle of radius 3 about (12, 12), with the
  // bounds 9, 9, 6, 6.
  if (!layer.empty() && layer.front() == 'C') {
    auto n = numbers(layer.substr(1));
    // Any other count of numbers leaves the path empty.
    if (n.size() == 3) p.addEllipse({n[0] - n[2], n[1] - n[2], 2 * n[2], 2 * n[2]});
  } else if (!layer.empty() && layer.front() == 'R') {
    auto n = numbers(layer.substr(1));
    if (n.size() == 5) p.addRoundedRect({n[0], n[1], n[2], n[3]}, n[4]);
  } else {
    p = Path::parseSvg(layer);
  }
  return {std::move(p), ink};
}

}  // namespace

const std::vector<Glyph>& glyphs::all() {
  static const std::vector<Glyph> list = [] {
    std::vector<Glyph> v;
    // Relies on the enum's values running from 0 without gaps.
    for (int i = 0; i < glyphCount; ++i) v.push_back(static_cast<Glyph>(i));
    return v;
  }();
  return list;
}

// The value is not range checked, so it must be one of the enum's glyphs.
std::string_view glyphs::toString(Glyph g) { return entries[static_cast<int>(g)].name; }

std::optional<Glyph> glyphs::fromString(std::string_view name) {
  // The comparison is exact, including case, and an unknown name gives no glyph.
  for (int i = 0; i < glyphCount; ++i)
    if (entries[i].name == name) return static_cast<Glyph>(i);
  return std::nullopt;
}

std::string_view glyphs::symbolName(Glyph g) { return entries[static_cast<int>(g)].symbol; }

double glyphs::sizeFactor(Glyph g) {
  auto i = static_cast<std::size_t>(g);
  return i < factors.size() ? factors[i] : 1.0;
}

// Gives widths in units of the 24-unit grid. A weight between two named ones takes the width of
// the heavier.
double glyphs::markStroke(int weight) {
  if (weight <= Font::thin) return 1.2;
  if (weight <= Font::light) return 1.4;
  if (weight <= Font::regular) return 1.6;
  if (weight <= Font::medium) return 1.8;
  if (weight <= Font::semibold) return 2.4;
  if (weight <= Font::bold) return 3.0;
  return 3.4;
}

bool glyphs::isMirrored(Glyph g) { return g == Glyph::convert || g == Glyph::key; }

View glyphs::view(Glyph g, double size, int weight, double box) {
  // Scales the grid width to the square: regular weight gives 1.6 in a box of 24 and 3.2 in one of
  // 48.
  const double line = box * markStroke(weight) / 24;
  switch (g) {
    case Glyph::trueTone:
      return ZStack({GlyphDrawing{"circle", size, weight}, View(GlyphDrawing{"circle.lefthalf.filled", size, weight}).opacity(0.45)});
    case Glyph::notch: return Group({NotchMark{line}});
    case Glyph::music: return Group({MusicNotesMark{line}});
    case Glyph::zeruzi: return Group({AgentOrb{Palette::Agent::zeruzi, box, AgentOrb::Motion::still, true}});
    case Glyph::codex: return Group({AgentOrb{Palette::Agent::codex, box, AgentOrb::Motion::still, true}});
    case Glyph::copilot: return Group({AgentOrb{Palette::Agent::copilot, box, AgentOrb::Motion::still, true}});
    default: break;
  }
  View drawing = GlyphDrawing{symbolName(g), size, weight};
  return Group({isMirrored(g) ? drawing.scaleEffect(-1, 1) : drawing});
}

// A side of 20 with a factor of 1.1 draws a symbol at 20 * 0.7 * 1.1 = 15.4. The orbs and the
// notch and music marks use the full side and are untouched by the factor.
View glyphs::box(Glyph g, double side, int weight) {
  return view(g, side * 0.7 * sizeFactor(g), weight, side).frame(side, side).accessibilityHidden();
}

View GlyphDrawing::body(Ctx& ctx) const {
  const Color ink = foreground(ctx);
  // A symbol without art leaves the list of paths empty: nothing is painted, but the frame keeps
  // its size.
  const auto* layers = glyphArt(symbol);
  const double s = size, stroke = glyphs::markStroke(weight);
  std::vector<GlyphLayer> paths;
  bool cuts = false;
  if (layers)
    for (auto layer : *layers) {
      paths.push_back(layerPath(layer));
      // Remembers whether any layer cuts, so that plain glyphs go without the extra drawing layer.
      cuts |= paths.back().ink == GlyphInk::knockOut || paths.back().ink == GlyphInk::gap;
    }
  // The closure owns the parsed paths, so painting again does not parse the art again.
  return Canvas([paths = std::move(paths), ink, s, stroke, cuts](GraphicsContext& g, Size box) {
           const double k = s / 24;
           // Centres the grid in the canvas: a glyph of 12 in a width of 20 has k = 0.5 and dx =
           // 4.
           const double dx = (box.width - s) / 2, dy = (box.height - s) / 2;
           auto line = [&](double widths) { return StrokeStyle{stroke * k * widths, LineCap::round, LineJoin::round, 10, {}, 0}; };
           // A mark knocked out of a fill shows what lies beneath the glyph, not the fill's ink.
           if (cuts) beginLayer(g);
           // Order matters: a cut removes what earlier layers painted, and a mark drawn later can
           // sit in the gap.
           for (const auto& layer : paths) {
             Path placed = layer.path.transformed(k, k, dx, dy);
             switch (layer.ink) {
               case GlyphInk::fill: g.fill(placed, ink); break;
               case GlyphInk::stroke: g.stroke(placed, ink, line(1)); break;
               case GlyphInk::knockOut: knockOut(g, placed, line(1)); break;
               case GlyphInk::gap: knockOut(g, placed, line(3)); break;
             }
           }
           // Uses the same condition as beginLayer, so the two stay paired.
           if (cuts) endLayer(g);
         })
      .frame(size, size);
}

// The top corners are square and the bottom ones round; closing the path draws the left edge.
Path notchHousingPath(Rect r) {
  const double minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
  // A height of 35 gives a radius of 13. The cap at half the width keeps the two arcs from
  // overlapping in a narrow box.
  const double rad = std::min(r.size.height * 13.0 / 35.0, r.size.width / 2);
  Path p;
  p.move({minX, minY});
  p.line({maxX, minY});
  p.line({maxX, maxY - rad});
  // With y pointing down, this quarter runs from the right edge to the bottom, starting where the
  // line ended.
  p.arc({maxX - rad, maxY - rad}, rad, Angle{0}, Angle{M_PI / 2}, false);
  p.line({minX + rad, maxY});
  p.arc({minX + rad, maxY - rad}, rad, Angle{M_PI / 2}, Angle{M_PI}, false);
  p.close();
  return p;
}

Shape NotchHousing() { return Shape::custom(notchHousingPath); }

Path musicNotesPath(Rect r) {
  // The notes use the largest centred square of the rectangle, so they keep their proportions in
  // an oblong one.
  const double m = std::min(r.size.width, r.size.height), u = m / 24;
  const double ox = r.origin.x + r.size.width / 2 - m / 2, oy = r.origin.y + r.size.height / 2 - m / 2;
  auto at = [&](double x, double y) { return Point{ox + x * u, oy + y * u}; };
  Path p;
  p.move(at(9, 17.5));
  p.line(at(9, 6));
  p.line(at(19, 4));
  p.line(at(19, 15.5));
  // Each head touches its stem at its right edge: this one spans x 4 to 9 and y 15 to 20, and its
  // stem starts at (9, 17.5).
  p.addEllipse({ox + 4 * u, oy + 15 * u, 5 * u, 5 * u});
  p.addEllipse({ox + 14 * u, oy + 13 * u, 5 * u, 5 * u});
  return p;
}

Shape MusicNotesShape() { return Shape::custom(musicNotesPath); }

View NotchMark::body(Ctx& ctx) const {
  const Color ink = foreground(ctx);
  const double w = lineWidth;
  return GeometryReader([ink, w](const GeometryProxy& g) {
    const double u = std::min(g.size.width, g.size.height) / 24;
    // strokeBorder draws inside the shape, so the frame grows by one line width to put the line's
    // centre on an 18 by 15 unit rectangle. With u = 1 and w = 2 the frame is 20 by 17.
    const double ow = 18 * u + w, oh = 15 * u + w;
    View outline = Shape::roundedRect(3.5 * u + w / 2)
                       .strokeBorder(ink, StrokeStyle{w, LineCap::butt, LineJoin::miter, 10, {}, 0})
                       .frame(ow, oh)
                       .offset(12 * u - ow / 2, 12 * u - oh / 2);
    // The housing's top is at 6.25 - 1.75 = 4.5 units, the same height as the centre of the
    // outline's top line (12 - 7.5), so it hangs from that line.
    View housing = ZStack({NotchHousing().fill(ink),
                           NotchHousing().stroke(ink, StrokeStyle{w, LineCap::butt, LineJoin::round, 10, {}, 0})})
                       .frame(6 * u, 3.5 * u)
                       .offset(12 * u - 3 * u, 6.25 * u - 1.75 * u);
    // The offsets are measured from the top left corner, so both the stack and the filling frame
    // must align there.
    return ZStack(Alignment::topLeading(), {outline, housing})
        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  });
}

View MusicNotesMark::body(Ctx& ctx) const {
  // lineWidth is used as given and does not follow the shape's size; glyphs::view scales it to the
  // box beforehand.
  return MusicNotesShape().stroke(foreground(ctx), StrokeStyle{lineWidth, LineCap::round, LineJoin::round, 10, {}, 0});
}

}  // namespace halvo
