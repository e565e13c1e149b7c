/*
 * Draws the layout tiles from `snap::zoneTiles` as stacked shapes, each with a miniature of its
 * zone, and lights the one the view model names as hovered. Tiles and hint are placed by top and
 * left padding inside one top-leading stack, so their coordinates are used as they come. Without a
 * view model the tiles are laid out for a notch of zero width and none is lit.
 */
#include "notch/SnapZonesView.hpp"

#include <algorithm>
#include <vector>

#include "kit/style/HalvoType.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The tile of one layout; shapes rather than a canvas, so a change of lit tile animates.
View tile(snap::Zone zone, bool hovered, Size size) {
  const auto shape = Shape::roundedRect(9);
  const double inset = SnapZonesView::miniatureInset;
  // A 76 by 42 tile leaves a 60 by 26 miniature; the clamp keeps a tile smaller than its two
  // insets from giving a negative size.
  const Size mini{std::max(0.0, size.width - 2 * inset), std::max(0.0, size.height - 2 * inset)};
  const Rect z = SnapZonesView::miniatureZone(snap::unitRect(zone), mini);
  View miniature = ZStack(Alignment::topLeading(),
                          {Shape::roundedRect(3).strokeBorder(Palette::wash25, 1).frame(mini.width, mini.height),
                           Shape::roundedRect(2)
                               .fill(hovered ? Palette::strongInk : Palette::normalInk)
                               .frame(z.width(), z.height())
                               .padding(EdgeInsets{z.minY(), z.minX(), 0, 0})})
                       .frame(mini.width, mini.height, Alignment::topLeading());
  // The ring stays in the stack and changes only its opacity, so lighting a tile fades it in
  // rather than adding a view.
  return ZStack({shape.fill(hovered ? Palette::fillSoft : Palette::wash055), shape.strokeBorder(Palette::wash085, 1),
                 shape.strokeBorder(SnapZonesView::ring, 1.5).opacity(hovered ? 1 : 0), miniature})
      .frame(size.width, size.height)
      .help(std::string(snap::title(zone)));
}

}  // namespace

// In a 60 by 26 miniature the left half becomes 27 by 23 at (1.5, 1.5).
platform::Rect SnapZonesView::miniatureZone(snap::UnitRect u, platform::Size size) {
  return {u.x * size.width + 1.5, u.y * size.height + 1.5, std::max(3.0, u.width * size.width - 3),
          std::max(3.0, u.height * size.height - 3)};
}

View SnapZonesView::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const auto hot = vm ? vm->snapHoveredZone.get() : std::nullopt;
  const double notchWidth = vm ? vm->geometry().notchWidth : 0;
  std::vector<View> layers;
  for (const auto& t : snap::zoneTiles(notchWidth)) {
    // The id follows the layout, not its position in the list, and must stay unique among the
    // tiles.
    layers.push_back(tile(t.zone, hot == t.zone, t.rect.size)
                         .id(ViewId(std::string(snap::layoutName(t.zone))))
                         .padding(EdgeInsets{t.rect.minY(), t.rect.minX(), 0, 0}));
  }
  const HalvoType hint{10, HalvoType::Weight::medium, 1.2, 0, HalvoType::Face::system, Palette::faintInk};
  layers.push_back(halvoType(Text("Release on a layout to snap the window"), hint)
                       .frame(snap::ZonesViewGrid::areaWidth, std::nullopt, Alignment::center())
                       .padding(EdgeInsets{hintTop, 0, 0, 0}));
  // Keyed on the hovered zone, so a change of notch width alone does not start this animation.
  return ZStack(Alignment::topLeading(), std::move(layers))
      .frame(snap::ZonesViewGrid::areaWidth, height, Alignment::topLeading())
      .animation(reduce ? Animation::linear(0.12) : Animation::easeOut(0.14), hot);
}

}  // namespace halvo
