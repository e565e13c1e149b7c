/*
 * Reads the notification mirror's state and items into a face (latest alert, reason for failure,
 * quiet or off) and draws it in the shape the seat size picks. The square shape is settled first,
 * because it shows a lent page or a fixed sentence whatever the state is. The other shapes share
 * one status view for anything but Latest. Past that point the item list is known to hold at least
 * one alert, and the layout cases rely on it.
 */
#include "tiles/music/NotificationsTile.hpp"

#include "kit/controls/LineIcon.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "tiles/StageTileFaces.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kTertiary = Palette::faintInk;
const std::vector<std::string> kBell{"M18 8a6 6 0 0 0-12 0c0 7-3 9-3 9h18s-3-2-3-9z", "M13.7 21a2 2 0 0 1-3.4 0"};
// Caps the rows of the tall layout and the chips of the wide one. The band layout takes its two
// items straight from the mirror's list and compact uses the face alone, so neither depends on
// this number.
constexpr std::size_t kListCap = 4;

View words(const std::string& s, double size, Color ink, bool digits = false,
           HalvoType::Weight weight = HalvoType::Weight::regular, int lines = 1) {
  return styledText(s, textStyle(size, weight, 1.0, 0, PaletteColor(ink), digits)).lineLimit(lines);
}

// The app's image is drawn at `side` and the fallback bell at the smaller `bell`, but both end in
// a column 14 wide. Band rows that use different icon sizes therefore still line up their text.
View appIcon(NotificationMirror& mirror, const std::string& app, double side, double bell) {
  View icon = [&] {
    if (auto image = mirror.icon(app)) return Image(image, true, ContentMode::fit).frame(side, side);
    return View(LucideIcon{kBell, bell, 1.8}).foregroundColor(kTertiary).frame(bell, bell);
  }();
  return icon.frame(14, std::nullopt);
}

// Covers the faces that carry no alert. Latest falls through to the empty view, so the caller has
// to handle it before coming here.
View notificationsTileStatus(const NotificationsTile::Face& face) {
  if (std::holds_alternative<NotificationsTile::Quiet>(face)) return words("Quiet, nothing new", 11, Palette::normalInk);
  if (std::holds_alternative<NotificationsTile::Off>(face))
    return View(TileEmpty{"Mirroring is off", std::string("Open to turn it on. The latest alerts preview here.")});
  if (const auto* u = std::get_if<NotificationsTile::Unavailable>(&face))
    return words(u->reason, 10, kTertiary, false, HalvoType::Weight::regular, 2);
  return EmptyView();
}

}  // namespace

// The test is for an empty string, so a title made of spaces counts as a title and is kept.
std::string NotificationsTile::titleOf(const NotificationMirror::Item& item, const NotificationMirror* mirror) {
  if (!item.title.empty()) return item.title;
  return mirror ? mirror->appName(item.app) : appName(item.app);
}

// The state is judged before the items. Alerts still in the list while the mirror is off or has
// failed are therefore not shown, and the reason takes their place. A loaded mirror with no items
// gives Quiet, and with items the front one supplies both title and time.
NotificationsTile::Face NotificationsTile::face(const NotificationMirror::State& state,
                                                const std::vector<NotificationMirror::Item>& items,
                                                const NotificationMirror* mirror) {
  using Kind = NotificationMirror::State::Kind;
  switch (state.kind) {
    case Kind::off: return Off{};
    case Kind::failed: return Unavailable{state.reason};
    case Kind::unavailable: return Unavailable{state.reason};
    case Kind::loaded: break;
  }
  // Has to come before the front() calls below, which are undefined on an empty vector.
  if (items.empty()) return Quiet{};
  return Latest{titleOf(items.front(), mirror), MeetingReading::shortTime(items.front().date)};
}

// Width is tested first and height only splits some widths. A 2x1 seat is band and 2x3 is square,
// while a seat 3 wide is compact at any height, and so is 4x2.
NotificationsTile::Layout NotificationsTile::layout(TileSize s) {
  if (s.w <= 1) return s.h <= 1 ? Layout::compact : Layout::tall;
  if (s.w == 2) return s.h <= 1 ? Layout::band : Layout::square;
  if (s.w == 3) return Layout::compact;
  return s.h <= 1 ? Layout::wide : Layout::compact;
}

View NotificationsTile::body(Ctx& ctx) const {
  auto m = mirror;
  if (!m) return EmptyView();
  const auto& items = m->items.get();
  const auto f = face(m->state.get(), items, m.get());
  const auto shape = layout(size);
  if (shape == Layout::square) {
    // The module's page in the tile, whatever the mirror shows; what the stage shows for a
    // module without one when no page is lent.
    const auto faces = ctx.envObjectPtr<StageTileFaces>();
    // The page can be absent at three levels: no holder, no function in it, or nothing returned
    // for this tab. Each of them ends at the empty surface below.
    if (faces && faces->page)
      if (auto page = faces->page(NotchTab::notifications))
        return page->frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading())).clipped();
    SurfaceState empty;
    empty.kind = SurfaceState::Kind::empty;
    empty.glyph = Glyph::xmark;
    empty.sentence = "Nothing to show in Notifications yet";
    return View(SurfaceStateView{empty, SurfaceStateView::Layout::regular, std::nullopt})
        .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
        .clipped();
  }
  // Holding Latest proves that `items` is not empty, since the face was made from the same list.
  // The cases below call front() on that ground.
  const auto* latest = std::get_if<Latest>(&f);
  if (!latest) return notificationsTileStatus(f);
  // The smaller of the two counts keeps the end iterator inside the list: 7 alerts copy 4, and 2
  // alerts copy 2.
  const std::vector<NotificationMirror::Item> list(items.begin(), items.begin() + long(std::min(items.size(), kListCap)));
  switch (shape) {
    case Layout::compact:
      return VStack(HAlign::leading, 1,
                    {words(latest->title, 12, Palette::strongInk, false, HalvoType::Weight::semibold), words(latest->clock, 10.5, kTertiary, true)});
    case Layout::tall: {
      std::vector<View> rows;
      // The item's id goes on the row, so a row is identified by its alert and not by its place,
      // which shifts when a newer alert arrives.
      for (const auto& item : list)
        rows.push_back(View(MetricRow{MeetingReading::shortTime(item.date), titleOf(item, m.get()), std::nullopt, {}}).id(ViewId(item.id)));
      return VStack(HAlign::leading, 3, std::move(rows));
    }
    case Layout::wide: {
      std::vector<View> chips;
      for (const auto& item : list)
        chips.push_back(View(TileChip{MeetingReading::shortTime(item.date) + " \u00b7 " + titleOf(item, m.get()), std::nullopt})
                            .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
                            .id(ViewId(item.id)));
      return HStack(VAlign::center, 5, std::move(chips));
    }
    case Layout::band: {
      std::vector<View> column;
      const auto& first = items.front();
      std::vector<View> block{HStack(VAlign::center, 6,
                                     {appIcon(*m, first.app, 14, 10), words(titleOf(first, m.get()), 12, Palette::strongInk, false, HalvoType::Weight::semibold),
                                      Spacer(4), words(MeetingReading::shortTime(first.date), 10, kTertiary, true)})};
      // The subtitle stands in for an empty body. With both empty, the second line is left out
      // instead of drawn blank.
      const std::string& preview = !first.body.empty() ? first.body : first.subtitle;
      // The inset of 20 is the 14 wide icon column plus the row's spacing of 6, which puts the
      // preview under the title.
      if (!preview.empty()) block.push_back(words(preview, 11, Palette::normalInk).padding(EdgeInsets{0, 20, 0, 0}));
      column.push_back(VStack(HAlign::leading, 1, std::move(block)));
      // Guards items[1]. The second alert is squeezed into one line of app name and title, with
      // its body standing in for an empty title.
      if (items.size() >= 2) {
        const auto& second = items[1];
        column.push_back(HStack(VAlign::center, 6,
                                {appIcon(*m, second.app, 12, 8),
                                 words(m->appName(second.app) + " \u00b7 " + (second.title.empty() ? second.body : second.title), 10, kTertiary),
                                 Spacer(4), words(MeetingReading::shortTime(second.date), 9.5, kTertiary, true)}));
      }
      return VStack(HAlign::leading, 3, std::move(column));
    }
    // Already returned above; listed so that the switch names each layout.
    case Layout::square: break;
  }
  return EmptyView();
}

}  // namespace halvo
