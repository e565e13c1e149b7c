/*
 * Lays out the Shelf's items as a fan or a grid of draggable thumbnails and turns the whole card
 * into a drop target. The outer widget finds the shelf and the clipboard, which the face needs
 * both, and shows the least face when either is absent. The face builds a thumbnail with one local
 * function for both layouts, so dragging, clicking and holding behave alike in them. A drop
 * travels the other way, through the static take function into the shelf manager. Edit mode
 * switches off both the thumbnails' hit testing and the taking of drops.
 */
#include "widgets/media/ShelfWidget.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/screens/ShelfActivity.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShelfDropOf.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "tiles/ShelfTile.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetTick.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

const WidgetLabel kShelfWidgetLabel{"Shelf", Glyph::tray};
constexpr const char* kInvitation = "Drop files on the notch. They wait here.";

SurfaceState emptyState() { return {SurfaceState::Kind::empty, Glyph::tray, kInvitation, std::nullopt}; }

// A count is passed by the grid alone. The empty card has nothing to count, and the fan writes its
// count underneath instead. The label's layout priority keeps it whole when the row is tight.
View header(std::optional<std::size_t> count) {
  std::vector<View> row{View(kShelfWidgetLabel).layoutPriority(1), Spacer(0)};
  if (count)
    row.push_back(textStyle(11, W::semibold, 1.0, 0, Palette::inkTertiary)
                      .apply(Text(std::to_string(*count)))
                      .accessibilityLabel(*count == 1 ? "1 file" : std::to_string(*count) + " files"));
  return HStack(VAlign::center, 5, std::move(row)).frame(FrameSpec().maxWidth(infinity).minHeight(12).maxHeight(12));
}

}  // namespace

std::string ShelfWidgetFace::countText(std::size_t n) { return n == 1 ? "1 file" : std::to_string(n) + " files"; }

// A cap, not a fixed number: 2 items at medium give 2, and 9 items give 3 there but 6 at large or
// wide.
std::size_t ShelfWidgetFace::shownCount(WidgetSize size, std::size_t items) {
  const std::size_t most = size == WidgetSize::small || size == WidgetSize::medium ? 3 : 6;
  return std::min(items, most);
}

// Places are measured from the middle of the fan, so it stays centred for any count. With n = 3
// the steps are -1, 0 and 1, giving turns of -9, 0 and 9 degrees and shifts of -16, 0 and 16
// points. With n = 2 they are -0.5 and 0.5, giving 4.5 degrees and 8 points either way. A single
// item lies straight.
ShelfWidgetFace::FanPlace ShelfWidgetFace::fanPlace(std::size_t i, std::size_t n) {
  const double d = double(i) - (double(n) - 1) / 2;
  return {kFanTurn * d, kFanShift * d};
}

// Refuses before the payload is even converted while editing; otherwise the result is the shelf
// manager's own answer.
bool ShelfWidgetFace::take(const DropPayload& payload, bool editing, ShelfManager& shelf, ClipboardManager& clipboard) {
  if (editing) return false;
  return ShelfManager::takeDrop(shelfDropOf(payload), shelf, clipboard);
}

View ShelfWidgetFace::body(Ctx& ctx) const {
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const bool reduce = ctx.env(env::reduceMotion);
  auto targeted = ctx.state("dropTargeted", false);
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  const auto& items = shelf->items.get();
  const auto& thumbnails = shelf->thumbnails.get();
  const auto& facts = shelf->facts.get();
  std::weak_ptr<NotchViewModel> weakVm = vm;
  std::weak_ptr<LiveActivityCoordinator> weakActivities = activities;

  // Captures by reference, which holds because it is called just during this body. The closures it
  // hands to the views outlive the call, so those take weak pointers by value.
  auto tile = [&](const ShelfManager::Item& item) {
    const auto image = thumbnails.find(item.id);
    const auto fact = facts.find(item.id);
    // Thumbnails and facts are looked up by item id and may not be there yet; the thumbnail view
    // then gets a null image or no fact.
    View thumb = ShelfThumb{item, image == thumbnails.end() ? nullptr : image->second,
                            fact == facts.end() ? std::nullopt : std::optional(fact->second), kTile, icons};
    // A drop that took the file settles the Shelf's activities on the notch.
    View dragged = dragsFileOut(thumb.contentShape(Shape::rect()), item.path, [weakActivities](bool taken) {
      // A drag that ended without a taker leaves the activities as they are.
      if (auto a = weakActivities.lock(); a && taken) dismissFileActivities(*a);
    });
    return dragged
        .onTapGesture([weakVm] {
          if (auto v = weakVm.lock()) (void)v->openTab(WidgetKind::shelf);
        })
        .modifier(WidgetOwnTap{})
        .modifier(WidgetHoldEdits{})
        .help("Drag " + ShelfTile::fileName(item.path) + " out, or click for the Shelf")
        .allowsHitTesting(!editing);
  };

  View layout = EmptyView();
  if (items.empty()) {
    // The tile layout draws the label itself, so the small size adds no header of its own.
    if (size == WidgetSize::small)
      layout = View(SurfaceStateView{emptyState(), SurfaceStateView::Layout::tile, kShelfWidgetLabel});
    else
      layout = VStack(HAlign::center, 0,
                      {header(std::nullopt),
                       View(SurfaceStateView{emptyState(), SurfaceStateView::Layout::compact, std::nullopt})
                           .frame(FrameSpec().maxWidth(infinity))
                           .padding(Edge::top, 18),
                       Spacer(0)})
                   .padding(12);
  } else if (size == WidgetSize::small) {
    const std::size_t n = shownCount(size, items.size());
    std::vector<View> fan;
    for (std::size_t i = 0; i < n; ++i) {
      const auto place = fanPlace(i, n);
      // The rising z-index puts later items over earlier ones. The id comes from the item and not
      // its place, so a view stays with its file when the order shifts.
      fan.push_back(tile(items[i])
                        .shadow(Palette::black45, 7, 0, 6)
                        .rotationEffect(Angle::degrees(place.degrees))
                        .offset(place.shift, 6)
                        .zIndex(double(i))
                        .id(ViewId(items[i].id.toString())));
    }
    // Counts the whole shelf, not the fan: with 7 items three are drawn, yet the line and the
    // spoken label both say 7 files.
    const std::string line = countText(items.size());
    layout = VStack(HAlign::center, 0,
                    {header(std::nullopt),
                     ZStack(Alignment::top(), std::move(fan))
                         .padding(EdgeInsets{10, 0, 4, 0})
                         .frame(FrameSpec().maxWidth(infinity).minHeight(58).maxHeight(58).alignment(Alignment::top())),
                     HalvoType::caption
                         .apply(Text(line))
                         .frame(FrameSpec().maxWidth(infinity)),
                     Spacer(0)})
                 .padding(EdgeInsets{12, 12, 0, 12})
                 .accessibilityElement(AccessibilityChildren::combine)
                 .accessibilityLabel("Shelf, " + line);
  } else {
    const std::size_t n = shownCount(size, items.size());
    std::vector<View> rows;
    // Fills rows of three. With 4 items at large, n is 4: the first row takes items 0 to 2, the
    // second takes item 3 and two blanks.
    for (std::size_t start = 0; start < n; start += 3) {
      std::vector<View> cells;
      for (std::size_t i = start; i < start + 3; ++i) {
        if (i >= n) {
          // Blank cells share the row's width like real ones; without them a lone last item would
          // spread over the whole row and lose its column.
          cells.push_back(View(Palette::clear).frame(FrameSpec().maxWidth(infinity).minHeight(1).maxHeight(1)));
          continue;
        }
        // The raw name goes to the spoken label, while the visible text passes through plainLine
        // first.
        const auto name = ShelfTile::fileName(items[i].path);
        cells.push_back(VStack(HAlign::center, 6,
                               {tile(items[i]), textStyle(10.5, W::medium, 1.2, 0, Palette::inkSecondary)
                                                    .apply(Text(plainLine(name)))
                                                    .lineLimit(1)
                                                    .truncationMode(TruncationMode::tail)
                                                    .frame(FrameSpec().maxWidth(infinity))})
                            .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::top()))
                            .accessibilityElement(AccessibilityChildren::combine)
                            .accessibilityLabel(name)
                            .id(ViewId(items[i].id.toString())));
      }
      rows.push_back(HStack(VAlign::top, 8, std::move(cells)));
    }
    layout = VStack(HAlign::center, 0,
                    {header(items.size()),
                     VStack(HAlign::center, size == WidgetSize::large ? 14 : 8, std::move(rows)).padding(Edge::top, 10),
                     Spacer(0)})
                 .padding(EdgeInsets{12, 12, 0, 12});
  }

  // The drop handler lives as long as the view, so it must not own the managers. If either has
  // gone by the time of the drop, the drop is reported as not taken.
  std::weak_ptr<ShelfManager> weakShelf = shelf;
  std::weak_ptr<ClipboardManager> weakClips = clipboard;
  auto perform = [weakShelf, weakClips, editing](const DropPayload& payload, Point) {
    auto s = weakShelf.lock();
    auto c = weakClips.lock();
    return s && c && take(payload, editing, *s, *c);
  };
  // The ring stays dark while editing, matching take, which would turn the drop down.
  const bool lit = targeted.get() && !editing;
  // The card's own height, whatever the layout asks: a layout taller than the card hangs
  // from its top edge, the header in place, and runs out at the bottom.
  return ZStack(Alignment::topLeading(),
                {View(Palette::clear), layout.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))})
      .frame(FrameSpec().maxWidth(infinity).minHeight(0).maxHeight(infinity).alignment(Alignment::topLeading()))
      .overlay(View(Shape::roundedRect(22, true).strokeBorder(Palette::wash35, 1.5)).opacity(lit ? 1 : 0).allowsHitTesting(false))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), lit)
      .contentShape(Shape::rect())
      .onDrop({DropType::fileURL, DropType::image, DropType::url, DropType::plainText}, targeted.binding(), perform);
}

// The shelf and the clipboard are each looked for in the services first and then, separately, in
// the feeds, so one may come from either place.
View ShelfWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto shelf = services ? services->shelf : nullptr;
  auto clipboard = services ? services->clipboard : nullptr;
  if (services && services->feeds) {
    if (!shelf) shelf = services->feeds->shelf;
    if (!clipboard) clipboard = services->feeds->clipboard;
  }
  if (!shelf || !clipboard) return leastWidgetFace(WidgetKind::shelf, size);
  // Services can't be null here: without them both pointers would be null and the line above would
  // have returned.
  return View(ShelfWidgetFace{shelf, size, clipboard, services->activities, services->fileIcons});
}

}  // namespace halvo
