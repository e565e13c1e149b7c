/*
 * Draws the picker from plain values. SnapPicker::body reads the title and notice from the session
 * and the lit zone and housing size from the panel model, then stacks a band over either the tile
 * grid or the notice. The entrance delays run on from band to grid: 0 and 1 for the band's two
 * blocks, 2 upward for the tiles. Apart from drawing, a function-local list holds the panels now
 * being opened, which the session fills and empties around its call to open the notch.
 */
#include "notch/SnapPicker.hpp"

#include <algorithm>
#include <vector>

#include "kit/IslandModel.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const HalvoType kCaption{12, HalvoType::Weight::medium, 1, 0, HalvoType::Face::system,
                         Palette::inkSecondary};
const HalvoType kTitle{12.5, HalvoType::Weight::semibold, 1, 0, HalvoType::Face::system, Palette::ink};

constexpr double kRowGap = 8, kTileGap = 8;
constexpr double kBandPadding = 14;

// With reduced motion the colour and scale springs are the same 0.16, 1.0 pair, so both settle
// alike; otherwise the scale has its own slower spring.
Animation colourSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }
Animation scaleSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56); }

StrokeStyle line(double width) {
  StrokeStyle s;
  s.lineWidth = width;
  return s;
}

// A miniature screen with the layout's share of it.
View picture(snap::UnitRect u, PaletteColor place) {
  // The closure captures the unit rect and colour by value, because it is handed to the canvas and
  // can run after picture has returned.
  return Canvas([u, place](GraphicsContext& g, Size s) {
    Path screen;
    screen.addRoundedRect(Rect{0, 0, s.width, s.height}, 5);
    g.save();
    // The clip keeps a zone that reaches a corner inside the screen's rounding. It lasts until
    // restore, so everything drawn between is cut to the same outline.
    g.clip(screen);
    g.fill(screen, SnapColors::screenFill);
    Path inner;
    // A stroke straddles its path, so the 0.5 line is inset by half its width, and the radius
    // drops by the same 0.25, from 5 to 4.75.
    inner.addRoundedRect(Rect{0.25, 0.25, s.width - 0.5, s.height - 0.5}, 4.75);
    g.stroke(inner, SnapColors::screenBorder, line(0.5));
    // Scales the unit rect to the canvas: in a tile's picture, about 74.67 by 46.67, a rect of 0,
    // 0, 0.5, 1 becomes 37.33 wide and 46.67 high.
    const Rect zone{u.x * s.width, u.y * s.height, u.width * s.width, u.height * s.height};
    Path area;
    area.addRoundedRect(zone, 3);
    g.fill(area, place);
    // The border lies inside the zone's edge, so the zone looks shrunk by its width.
    Path edge;
    // The inset is half the 1.5 line and the radius falls from 3 to 2.25 to stay concentric. The
    // max keeps a zone thinner than 1.5 from getting a negative size.
    edge.addRoundedRect(Rect{zone.minX() + 0.75, zone.minY() + 0.75, std::max(0.0, zone.width() - 1.5),
                             std::max(0.0, zone.height() - 1.5)},
                        2.25);
    g.stroke(edge, SnapColors::zoneBorder, line(1.5));
    g.restore();
  });
}

View band(const std::optional<std::string>& title, const std::optional<std::string>& label, IslandHousing housing,
          FocusIn::Change change) {
  // Both blocks get the same limit, so neither the title nor the label can grow into the housing
  // between them.
  const double s = SnapBandLayout::sideWidth(housing.width);
  // The fixed size makes the title the part that gives way when the left block is too narrow.
  std::vector<View> left{halvoType(Text("Arrange"), kCaption).lineLimit(1).fixedSize()};
  if (title && !title->empty())
    left.push_back(halvoType(Text(*title), kTitle)
                       .lineLimit(1)
                       .truncationMode(TruncationMode::middle)
                       .padding(EdgeInsets{0, 2, 0, 0}));
  std::vector<View> row;
  row.push_back(focusIn(HStack(VAlign::center, 8, std::move(left))
                            .frame(FrameSpec().maxWidth(s).alignment(Alignment::leading())),
                        FocusIn::delay(0, change)));
  // The spacer pushes the blocks to the two ends; with no label it still holds the left block at
  // the leading edge.
  row.push_back(Spacer(0));
  if (label)
    row.push_back(focusIn(halvoType(Text(*label), kCaption)
                              .lineLimit(1)
                              .frame(FrameSpec().maxWidth(s).alignment(Alignment::trailing())),
                          FocusIn::delay(1, change)));
  return HStack(VAlign::center, 0, std::move(row))
      .padding(EdgeInsets{0, kBandPadding, 0, kBandPadding})
      .frame(std::nullopt, housing.height)
      .accessibilityElement(AccessibilityChildren::combine);
}

View grid(std::optional<snap::Zone> hot, FocusIn::Change change) {
  std::vector<View> rows;
  // Six tiles make a row, and the inner bound allows a short last row. Six widths of 254/3 are
  // 508, five gaps add 40 and the side padding 32, which is exactly the picker's 580. Change one
  // of these and the others must follow.
  for (std::size_t r = 0; r < snap::pickerOrder.size(); r += 6) {
    std::vector<View> tiles;
    for (std::size_t i = r; i < std::min(r + 6, snap::pickerOrder.size()); ++i) {
      const auto zone = snap::pickerOrder[i];
      tiles.push_back(focusIn(View(SnapLayoutTile{zone, hot == zone}), static_cast<int>(i) + 2, change));
    }
    rows.push_back(HStack(VAlign::center, kTileGap, std::move(tiles)));
  }
  return VStack(HAlign::leading, kRowGap, std::move(rows))
      .padding(EdgeInsets{4, 16, 16, 16})
      .frame(SnapPicker::width, std::nullopt, Alignment::topLeading());
}

View noticeView(const SnapNotice& notice, std::function<void()> act) {
  SurfaceState state;
  if (notice.kind == SnapNotice::Kind::failed) {
    // A failed notice without a failure shows an empty sentence but keeps its button.
    state = {SurfaceState::Kind::failed, Glyph::failed, notice.failure ? notice.failure->sentence : std::string(),
             SurfaceState::Action{"Try again", std::move(act)}};
  } else {
    state = {SurfaceState::Kind::needsPermission, Glyph::permission,
             "Halvo can't move windows until you allow it in Accessibility.",
             SurfaceState::Action{"Open Privacy Settings", std::move(act)}};
  }
  return View(SurfaceStateView{state, SurfaceStateView::Layout::regular, std::nullopt})
      .padding(EdgeInsets{8, 16, 20, 16});
}

// Weak entries, so being listed here does not keep a panel alive; an expired one is skipped by
// isOpening and swept out by the next leaveOpening.
std::vector<std::weak_ptr<NotchViewModel>>& openings() {
  static std::vector<std::weak_ptr<NotchViewModel>> set;
  return set;
}

}  // namespace

std::optional<std::string> snapBandLabel(std::optional<snap::Zone> hot, const std::optional<SnapNotice>& notice) {
  // The notice is tested first, so a zone still marked as lit cannot put a layout name beside it.
  if (notice) return std::nullopt;
  if (!hot) return "Pick a layout";
  return std::string(snap::layoutName(*hot));
}

double SnapBandLayout::sideWidth(double housingWidth) {
  // Half of what the housing leaves, less 20, which includes the band's 14 of padding. A housing
  // 200 wide gives 580 - 186 = 394, half is 197, less 20 is 177. From a width of 554 the result is
  // 0, not negative.
  return std::max(0.0, (SnapPicker::width - std::max(0.0, housingWidth - 14)) * 0.5 - 20);
}

View SnapLayoutTile::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const auto shape = Shape::roundedRect(10);
  // The colour spring is attached to the face before the scale is applied, so colour and scale
  // each have their own animation although both follow the same flag.
  View face = ZStack({shape.fill(hot ? SnapColors::tileLit : SnapColors::tileResting),
                      picture(snap::unitRect(zone), hot ? SnapColors::zoneLit : SnapColors::zoneResting)
                          .frame(width - 2 * pictureInset, height - 2 * pictureInset)})
                  .frame(width, height)
                  .animation(colourSpring(reduce), hot);
  // The scale grows with its spring but drops back at once.
  // One tree whether lit or not, so the tile keeps its identity while it animates.
  return face.scaleEffect(hot ? litScale : 1)
                  .animation(hot ? std::optional(scaleSpring(reduce)) : std::nullopt, hot)
                  .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(std::string(snap::layoutName(zone)))
      .accessibilityAddTraits(hot ? AccessibilityTrait::selected : 0u);
}

View SnapPicker::body(Ctx& ctx) const {
  const auto change = ctx.env(kitenv::surfaceChange);
  std::optional<std::string> title;
  std::optional<SnapNotice> notice;
  if (session) {
    title = session->windowTitle.get();
    notice = session->notice.get();
  }
  // Without a panel model no zone is lit and the housing keeps its default values.
  const auto hot = vm ? vm->snapHoveredZone.get() : std::nullopt;
  IslandHousing housing;
  if (vm) {
    const auto& g = vm->geometry();
    housing = {checkedHousingValue(g.notchWidth, "width"), checkedHousingValue(g.notchHeight, "height"),
               checkedHousingValue(10, "radius")};
  }
  std::vector<View> stack{band(title, snapBandLabel(hot, notice), housing, change)};
  if (notice) {
    // The button holds the session weakly, so a stored action does not prolong its life, and a
    // click after it has gone does nothing.
    std::weak_ptr<SnapSession> weak = session;
    stack.push_back(noticeView(*notice, [weak] {
      if (auto s = weak.lock()) s->act();
    }));
  } else {
    stack.push_back(grid(hot, change));
  }
  return VStack(HAlign::center, 0, std::move(stack))
      .frame(width, std::nullopt, Alignment::top());
}

void SnapPicker::enterOpening(const std::shared_ptr<NotchViewModel>& panel) {
  // The list is not counted: entering twice leaves one entry, and a single leaveOpening ends it.
  if (!panel || isOpening(panel.get())) return;
  openings().push_back(panel);
}

void SnapPicker::leaveOpening(const NotchViewModel* panel) {
  std::erase_if(openings(), [panel](const auto& w) {
    auto p = w.lock();
    return !p || p.get() == panel;
  });
}

bool SnapPicker::isOpening(const NotchViewModel* panel) {
  return std::any_of(openings().begin(), openings().end(), [panel](const auto& w) {
    auto p = w.lock();
    return p && p.get() == panel;
  });
}

}  // namespace halvo
