/*
 * Draws the "Layouts" group: a title above a card whose grid pairs a small picture of a snapping
 * zone with its name. The block hands the grid one flat list of children, picture then name for
 * each zone, and both measuring and placing rely on that alternation. The grid's height and its
 * cells come from the same arithmetic over the same measured heights, so they agree as long as the
 * width is the same. The pictures are drawn in fractions of the size they get, and their height
 * follows from the column width.
 */
#include "settings/sections/SnapLayoutsBlock.hpp"

#include <algorithm>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

namespace {

StrokeStyle lineOf(double width) {
  StrokeStyle s;
  s.lineWidth = width;
  return s;
}

// Proposes its one child exactly the offered width and that width over the aspect.
struct AspectFit {
  double aspect = 1;
  Size size(ProposedSize p) const {
    // An open width falls back to 488 / 6, about 81.3, with no gaps taken off; the grid proposes a
    // definite column width, so its pictures don't come here.
    const double w = p.width.value_or(SnapLayoutGrid::openWidth / SnapLayoutGrid::columns);
    return {w, w / aspect};
  }
  Size sizeThatFits(ProposedSize p, const LayoutSubviews&) const { return size(p); }
  void placeSubviews(Rect b, ProposedSize, const LayoutSubviews& children) const {
    for (const auto& c : children) c.place(b.origin, UnitPoint::topLeading(), ProposedSize::of(b.size));
  }
};

// Splits the children by parity, even indices into pictures and odd ones into names. The height is
// left open, so a name that wraps in its column reports the height of all its lines.
std::pair<std::vector<double>, std::vector<double>> measure(const LayoutSubviews& children, double width) {
  const double c = SnapLayoutGrid::columnWidth(width);
  std::vector<double> pictures, names;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const double h = children[i].sizeThatFits({c, std::nullopt}).height;
    (i % 2 == 0 ? pictures : names).push_back(h);
  }
  return {pictures, names};
}

}  // namespace

// At 488 wide this is (488 - 5 * 10) / 6 = 73. A width below the 50 points of gaps gives 0 instead
// of a negative column.
double SnapLayoutGrid::columnWidth(double width) { return std::max(0.0, (width - (columns - 1) * gap) / columns); }

std::pair<std::vector<SnapLayoutGrid::Place>, double> SnapLayoutGrid::places(const std::vector<double>& pictures,
                                                                             const std::vector<double>& names,
                                                                             double width) {
  const double c = columnWidth(width);
  // A picture without a name, or a name without a picture, gets no place.
  const std::size_t count = std::min(pictures.size(), names.size());
  std::vector<Place> out;
  double top = 0;
  for (std::size_t row = 0; row < count; row += columns) {
    const std::size_t end = std::min(count, row + columns);
    double height = 0;
    // The tallest pair sets the row's height, so the next row clears the longest name.
    for (std::size_t i = row; i < end; ++i) height = std::max(height, pictures[i] + nameGap + names[i]);
    for (std::size_t i = row; i < end; ++i) {
      const double x = (c + gap) * static_cast<double>(i - row);
      const double p = pictures[i], n = names[i];
      // A name is centred in the room its row leaves under the picture. With pictures 45 high and
      // names of 12 and 24, the row is 74 high: the tall name starts at top + 50, the short one 6
      // lower.
      out.push_back({Rect{x, top, c, p}, Point{x + c / 2, top + p + nameGap + (height - (p + nameGap + n)) / 2}});
    }
    top += height + gap;
  }
  // The loop adds a gap after the last row too, so one is taken off; without pairs that would be
  // -10, and the height stays 0.
  return {out, std::max(0.0, top - gap)};
}

Size SnapLayoutGrid::sizeThatFits(ProposedSize p, const LayoutSubviews& children) const {
  const double w = p.width.value_or(openWidth);
  const auto [pictures, names] = measure(children, w);
  return {w, places(pictures, names, w).second};
}

void SnapLayoutGrid::placeSubviews(Rect b, ProposedSize, const LayoutSubviews& children) const {
  const double w = b.width();
  const double c = columnWidth(w);
  const auto [pictures, names] = measure(children, w);
  const auto [placed, height] = places(pictures, names, w);
  (void)height;
  // Place i belongs to children 2i and 2i + 1, the order in which the block pushes them.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const auto& place = placed[i];
    children[2 * i].place({b.minX() + place.picture.minX(), b.minY() + place.picture.minY()}, UnitPoint::topLeading(),
                          ProposedSize::of(place.picture.size));
    // The name gets the column width it was measured with; another width could wrap it differently
    // from the height reserved for it.
    children[2 * i + 1].place({b.minX() + place.name.x, b.minY() + place.name.y}, UnitPoint::top(), {c, std::nullopt});
  }
}

View LayoutPicture::body(Ctx&) const {
  const snap::UnitRect r = rect;
  View canvas = Canvas([r](GraphicsContext& g, Size s) {
    Path frame;
    frame.addRoundedRect(Rect{0, 0, s.width, s.height}, 5);
    g.save();
    // The clip keeps the lit part inside the screen's rounded corners. It is undone before the
    // outer border, which is stroked unclipped.
    g.clip(frame);
    g.fill(frame, Palette::hairline);
    const Rect lit{s.width * r.x, s.height * r.y, s.width * r.width, s.height * r.height};
    Path area;
    area.addRoundedRect(lit, 3);
    g.fill(area, Palette::wash55);
    Path areaBorder;
    // A stroke straddles its path, so the path is inset by half the 1.5 line to stay within the
    // lit part, and the radius shrinks with it: 3 - 0.75 = 2.25.
    areaBorder.addRoundedRect(Rect{lit.minX() + 0.75, lit.minY() + 0.75, lit.width() - 1.5, lit.height() - 1.5}, 2.25);
    g.stroke(areaBorder, Palette::settingsGrey42, lineOf(1.5));
    g.restore();
    Path border;
    border.addRoundedRect(Rect{0.25, 0.25, s.width - 0.5, s.height - 0.5}, 4.75);
    g.stroke(border, Palette::fillSoft, lineOf(0.5));
  });
  return Layout(AspectFit{aspect}, {canvas});
}

View SnapLayoutsBlock::body(Ctx&) const {
  const HalvoType& title = HalvoType::settingsGroupTitle;
  const HalvoType& label = HalvoType::settingsPageFootnote;
  std::vector<View> cells;
  for (snap::Zone zone : snap::pickerOrder) {
    // The picture is hidden from accessibility, since the name pushed after it already says the
    // layout.
    cells.push_back(View(LayoutPicture{snap::unitRect(zone)}).accessibilityHidden());
    cells.push_back(halvoType(Text(std::string(snap::layoutName(zone))), label).multilineTextAlignment(TextAlignment::center));
  }
  const Shape card = Shape::roundedRect(12, true);
  return VStack(HAlign::leading, 0,
                {halvoType(Text("Layouts"), title).padding(Edge::horizontal, 4).padding(Edge::bottom, 8),
                 Layout(SnapLayoutGrid{}, std::move(cells))
                     .padding(12)
                     .background(card.fill(Palette::settingsGrey42))
                     .overlay(card.strokeBorder(Palette::wash08, 0.5))})
      .padding(Edge::top, 16);
}

}  // namespace halvo
