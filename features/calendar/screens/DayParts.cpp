/*
 * Draws a day's heading, its events as coloured lines, and a timeline of hour rows with event
 * blocks laid over them. Wording, hour spans and the first hour shown come from CalendarDay; the
 * code here turns them into points and views. The timeline first builds its rows, then clips each
 * event to their range, and only then makes the blocks, so rows and blocks must share one starting
 * hour and row height. Event lines and blocks take their colour from dayEventColour and their
 * title from oneLine, which keeps the two alike.
 */
#include "features/calendar/screens/DayParts.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "features/calendar/CalendarDay.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

// Hour rows a timeline shows.
constexpr int kTimelineHours = 10;
// Titles are cut to this many characters before layout; a line shows far fewer.
constexpr std::size_t kTitleLimit = 120;

// Floors before the cast because a cast alone rounds toward zero: -0.5 would become 0, a second
// late, where floor gives -1.
std::tm local(double at) {
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The day of the month in the user's locale's digits.
std::string dayNumber(int mday) {
  return platform::formatNumber(std::int64_t(mday), platform::NumberStyle{}.grouped(false).fixed(0))
      .value_or(std::to_string(mday));
}

// Another program's text on one line: control characters become spaces.
std::string oneLine(const std::string& text) {
  // The cut comes first, so the loop below runs over bounded text however long the title is.
  std::string out(platform::charactersWithin(text, kTitleLimit * 4));
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there, pass
  // the test and turn accented letters into spaces.
  for (auto& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

}  // namespace

// Opacity is reset so that a block's 0.3 fill starts from the full colour.
PaletteColor dayEventColour(const MeetingManager::EventInfo& e) {
  return (e.colour ? *e.colour : Palette::inkSecondary).opacity(1);
}

View DayHeading::weekdayText(double day) {
  // The user's language's full weekday name.
  return textStyle(10.5, W::bold, 1.0, 0.06, Palette::red)
      .apply(Text(CalendarDay::formattedBySkeleton(day, "EEEE")))
      .textCase(TextCase::uppercase)
      .lineLimit(1)
      .fixedSize()
      .accessibilityLabel(CalendarDay::completeDate(day));
}

// Hidden from accessibility because the weekday text's label already speaks the complete date.
View DayHeading::dayNumberText(double day) {
  return textStyle(30, W::regular, 1.0, -0.02, Palette::ink)
      .apply(Text(dayNumber(local(day).tm_mday)))
      .fixedSize()
      .accessibilityHidden();
}

View DayHeading::body(Ctx&) const {
  View weekday = weekdayText(day), number = dayNumberText(day);
  View heading = isInline ? HStack(VAlign::firstTextBaseline, 8, {weekday, number}) : VStack(HAlign::leading, 2, {weekday, number});
  return heading.accessibilityElement(AccessibilityChildren::combine);
}

View EventLine::body(Ctx&) const {
  const HalvoType detailType = textStyle(10.5, W::medium, 1.2, 0, Palette::inkSecondary);
  auto detail = [&detailType](const std::string& text) { return detailType.apply(Text(text)).lineLimit(1); };
  const auto variants = CalendarDay::detailVariants(event);
  const std::string shortForm = CalendarDay::detailLine(event);
  std::vector<View> tries;
  for (const auto& v : variants) {
    // The short form is added after the loop with its own layout, so the loop stops there to avoid
    // offering it twice; variants after it are dropped.
    if (v == shortForm) break;
    tries.push_back(detail(v).fixedSize(true, false));
  }
  // The last candidate: with a reach it keeps its full width, otherwise it may shrink and end in
  // an ellipsis.
  tries.push_back(reach ? detail(shortForm).fixedSize(true, false) : detail(shortForm).truncationMode(TruncationMode::tail));
  // Negative padding widens the room the candidates are measured in: a reach of 12 lets them run
  // 12 points past the edge.
  View info = ViewThatFits(std::move(tries), Axis::horizontal).padding(Edge::trailing, -reach.value_or(0));
  View title = textStyle(11.5, W::semibold, 1.2, 0, Palette::ink).apply(Text(oneLine(event.title))).lineLimit(1).truncationMode(TruncationMode::tail);
  const Tint tint = Tint::of(dayEventColour(event));
  return VStack(HAlign::leading, 2, {title, info})
      .padding(Edge::leading, 10)
      .overlay(Shape::rect().fill(Color(tint)).frame(3, std::nullopt).frame(FrameSpec().maxHeight(infinity)), Alignment::leading())
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
      .accessibilityElement(AccessibilityChildren::combine);
}

View DayTimeline::body(Ctx&) const {
  const int first = CalendarDay::timelineStartHour(events, day);
  const bool twentyFour = CalendarDay::uses24HourClock();
  std::vector<View> rows;
  for (int h = first; h < first + kTimelineHours; ++h)
    rows.push_back(HStack(VAlign::top, 6,
                          {textStyle(9, W::medium, 1.0, 0, Palette::inkTertiary)
                               .apply(Text(CalendarDay::hourLabel(h, twentyFour)))
                               .frame(20, std::nullopt, Alignment::trailing())
                               .offset(0, -4),
                           Shape::rect().fill(Color(Palette::hairline)).frame(FrameSpec().maxWidth(infinity).minHeight(1).maxHeight(1))})
                       .frame(FrameSpec().maxWidth(infinity).minHeight(rowHeight).maxHeight(rowHeight).alignment(Alignment::top())));
  // Every block takes the whole width past the hour labels; where events overlap, the one
  // later in the list draws over the earlier.
  struct Placed {
    MeetingManager::EventInfo event;
    double top, bottom;
  };
  std::vector<Placed> placed;
  // The 4 matches the shift in each block's top; at 19 points a row the limit is 194.
  const double bottomEdge = rowHeight * kTimelineHours + 4;
  for (const auto& e : events) {
    const auto span = CalendarDay::hourSpan(e, day);
    if (!span) continue;
    // With a first hour of 8 and 19-point rows, an event from 9.5 to 10 starts at 19 * 1.5 + 4 =
    // 32.5.
    const double top = rowHeight * (span->first - first) + 4;
    // Two points are left free below a block, but 18 is the least height: half an hour gives 7.5
    // and is drawn as 18, past its real end.
    const double height = std::max(rowHeight * (span->second - span->first) - 2, 18.0);
    const double y = std::max(top, 0.0), bottom = std::min(top + height, bottomEdge);
    // Nothing is left after clipping when the event lies wholly outside the rows: 6 to 7 with a
    // first hour of 8 ends at -16, above the clipped top of 0.
    if (y >= bottom) continue;
    placed.push_back({e, y, bottom});
  }
  constexpr double kLead = 28;  // points, past the hour labels
  std::vector<View> shown;
  shown.reserve(placed.size());
  for (const auto& p : placed) {
    const auto& e = p.event;
    const Tint tint = Tint::of(dayEventColour(e));
    const Shape corners = Shape::roundedRect(6);
    View block = textStyle(10, W::semibold, 1.3, 0, Palette::ink)
                     .apply(Text(oneLine(e.title)))
                     .lineLimit(1)
                     .padding(EdgeInsets{2, 9, 2, 6})
                     .frame(FrameSpec().maxWidth(infinity).minHeight(p.bottom - p.top).maxHeight(p.bottom - p.top).alignment(Alignment::topLeading()))
                     .background(corners.fill(Color(tint.value.opacity(0.3))))
                     .overlay(Shape::rect().fill(Color(tint)).frame(3, std::nullopt).frame(FrameSpec().maxHeight(infinity)),
                              Alignment::leading())
                     .clipShape(corners)
                     .contentShape(corners);
    // The button's closure holds its own copies of the handler and event, since both locals are
    // gone when a tap arrives.
    if (onTap)
      block = Button(block, [tap = onTap, e] { tap(e); })
                  .buttonStyle(PressStyle{0.97})
                  .help(e.isManual || e.ekID ? "Edit " + e.title : e.title);
    else
      block = block.accessibilityElement(AccessibilityChildren::combine);
    shown.push_back(block.id(ViewId(e.id)).padding(EdgeInsets{p.top, kLead, 0, 0}));
  }
  View blocks = ZStack(Alignment::topLeading(), std::move(shown))
                    .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  // As an overlay the blocks are laid out in the rows' size and don't add to the timeline's
  // height.
  std::vector<View> layers{VStack(HAlign::leading, 0, std::move(rows)).overlay(blocks, Alignment::topLeading())};
  return ZStack(Alignment::topLeading(), std::move(layers)).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()));
}

}  // namespace halvo
