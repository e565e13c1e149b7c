/*
 * Draws the plain notifications surface from two values of the mirror, its state and its items.
 * body asks notificationsViewBlock which block fits the state, then either centres a short message
 * with at most one button or builds a header over a scrolling list. The state decides first, so
 * items are drawn only when the list block is chosen. Nothing here starts or stops mirroring
 * itself: the pills and the appear hook call functions the owner supplied.
 */
#include "tiles/NotificationsView.hpp"

#include <ctime>
#include <utility>
#include <vector>

#include "kit/controls/LineIcon.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;

namespace {

Color ink(double opacity) { return Color::white(opacity); }

Text line(const std::string& text, double size, int weight, double opacity) {
  return plainText(text, size, weight, ink(opacity));
}

// Decoration above words that already tell the state, so accessibility skips it.
View bell() {
  return View(LucideIcon{{"M18 8a6 6 0 0 0-12 0c0 7-3 9-3 9h18s-3-2-3-9z", "M13.7 21a2 2 0 0 1-3.4 0"}, 22, 1.5})
      .foregroundColor(ink(0.42))
      .frame(22, 22)
      .accessibilityHidden(true);
}

View centredWords(const std::string& text, double opacity, double width) {
  return View(line(text, 10.5, Font::regular, opacity))
      .multilineTextAlignment(TextAlignment::center)
      .frame(FrameSpec{}.maxWidth(width));
}

// Takes all the space offered both ways, so the block sits in the middle although body aligns its
// content to the top leading corner.
View centred(View block) {
  return block.frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::center()));
}

// Takes the mirror as well as the item, because the app's name and icon are looked up there by
// item.app.
View row(NotificationMirror& mirror, const NotificationMirror::Item& item) {
  // The title as the app sent it; its app's name only when it sent none.
  std::string headline = item.title;
  if (headline.empty()) headline = mirror.appName(item.app);
  std::vector<View> texts;
  // A long headline is held to one line while the time keeps its full width; monospaced digits
  // keep the times even from row to row.
  texts.push_back(HStack(VAlign::center, 6,
                         {View(line(headline, 11.5, Font::semibold, 0.92)).lineLimit(1), Spacer(4),
                          View(Text(notificationTimeOfDay(item.date))
                                   .font(Font::system(9).monospacedDigit())
                                   .foregroundColor(ink(0.42)))
                              .fixedSize()}));
  // An empty subtitle or body adds no view, so an item with only a title makes a one-line row
  // without gaps.
  if (!item.subtitle.empty()) texts.push_back(View(line(item.subtitle, 10, Font::medium, 0.60)).lineLimit(1));
  if (!item.body.empty()) texts.push_back(View(line(item.body, 10, Font::regular, 0.60)).lineLimit(2));
  View icon = [&] {
    if (auto image = mirror.icon(item.app)) return View(Image(image, true)).frame(24, 24);
    return View(Shape::roundedRect(6).fill(ink(0.055))).frame(24, 24);
  }();
  // The children are combined so that a row reads as one element rather than as separate texts.
  return HStack(VAlign::top, 10,
                {icon.accessibilityHidden(true),
                 VStack(HAlign::leading, 1, std::move(texts)).frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()))})
      .padding(Edge::vertical, 7)
      .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace

NotificationsViewBlock notificationsViewBlock(const NotificationMirror::State& state) {
  using Kind = NotificationMirror::State::Kind;
  switch (state.kind) {
    case Kind::off: return NotificationsViewBlock::off;
    // The unavailable block has nothing to show but the reason, so without one the off block,
    // which has its own words and button, takes its place.
    case Kind::unavailable: return state.reason.empty() ? NotificationsViewBlock::off : NotificationsViewBlock::unavailable;
    case Kind::failed: return NotificationsViewBlock::failed;
    case Kind::loaded: return NotificationsViewBlock::list;
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler can
  // warn when a new kind is left out.
  return NotificationsViewBlock::off;
}

std::string notificationTimeOfDay(double date) {
  // The locale's own short time ("9:41 AM", "09:41"), as the other faces write a time.
  const auto at = platform::Clock::WallTime(
      std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(date)));
  return shortTimeWords(at, GridCalendar::current());
}

View NotificationsView::body(Ctx&) const {
  // Everything below dereferences the mirror, row included. This early return also skips the
  // appear hook at the end.
  if (!mirror) return EmptyView();
  const auto& state = mirror->state.get();
  const auto& items = mirror->items.get();
  View shown = [&]() -> View {
    switch (notificationsViewBlock(state)) {
      case NotificationsViewBlock::off:
        // The Mac's Full Disk Access does not stand in the way here: the words say what does.
        return centred(VStack(HAlign::center, 8,
                              {bell(), View(line("Mirror your notifications", 12.5, Font::semibold, 0.60)),
                               centredWords("See your Messages, Mail and app notifications here. Halvo follows only the "
                                            "notifications that arrive while mirroring is on, so this one is off until you "
                                            "turn it on.",
                                            0.42, 360),
                               View(AmberPill{"Turn on", std::nullopt, "Start mirroring notifications", false, actions.turnOn})
                                   .padding(Edge::top, 2)}));
      case NotificationsViewBlock::failed:
        return centred(VStack(HAlign::center, 7,
                              {bell(), View(line("Mirroring didn't start", 12.5, Font::semibold, 0.60)),
                               centredWords(state.reason, 0.42, 360),
                               View(QuietPill{"Not now", "Leave mirroring off", false, actions.turnOff}).padding(Edge::top, 2)}));
      case NotificationsViewBlock::unavailable:
        return centred(VStack(HAlign::center, 6, {bell(), centredWords(state.reason, 0.60, 340)}));
      // The list is the one block that leaves the switch; its view is built below, still inside
      // the lambda.
      case NotificationsViewBlock::list: break;
    }
    std::vector<View> parts;
    parts.push_back(HStack(VAlign::center, 6,
                           {View(line("Recent", 10, Font::medium, 0.42)), Spacer(0),
                            View(QuietPill{"Turn off", "Stop mirroring notifications", false, actions.turnOff})}));
    parts.push_back(View(ink(0.085)).frame(FrameSpec{}.maxWidth(infinity).minHeight(1).maxHeight(1)));
    if (items.empty()) {
      parts.push_back(centred(View(line("Nothing recent. New notifications appear here as they arrive.", 10.5,
                                        Font::regular, 0.42))
                                  .multilineTextAlignment(TextAlignment::center)));
    } else {
      std::vector<View> rows;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // The identity comes from the item's id, not its position, so a row stays the same row
        // when a new arrival pushes it down. Ids must be unique within the list.
        rows.push_back(row(*mirror, items[i]).id(ViewId("notification." + items[i].id)));
        // Lines go between rows only: three items get two. The inset of 34 is the row's 24 point
        // icon plus its gap of 10, so a line starts under the text.
        if (i + 1 < items.size())
          rows.push_back(View(ink(0.05)).frame(FrameSpec{}.maxWidth(infinity).minHeight(1).maxHeight(1)).padding(Edge::leading, 34));
      }
      parts.push_back(ScrollView(VStack(HAlign::leading, 0, std::move(rows)), Axis::vertical));
    }
    return VStack(HAlign::leading, 6, std::move(parts));
  }();
  return shown.frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .onAppear(appeared ? appeared : std::function<void()>{});
}

}  // namespace halvo
