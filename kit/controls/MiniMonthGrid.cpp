/*
 * Builds a month as a title row, a row of weekday initials and a seven-column grid of day buttons.
 * The month on show is view state that starts from the selection and is moved by the chevrons,
 * while the selection itself is written only by a day's button, through pick. Date arithmetic and
 * localized text come from GridCalendar, and monthRows decides which cell holds which day.
 */
#include "kit/controls/MiniMonthGrid.hpp"

#include "kit/controls/Gauges.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

// Only the hour and minute come from `sel`: 9:45:30 on the 3rd and a click on the 12th give the
// 12th at 9:45:00.
std::optional<Date> MiniMonthGrid::pick(Date cell, Date sel, const GridCalendar& cal) {
  const auto [h, m] = cal.hourMinute(sel);
  return cal.timeOnDay(cell, h, m);
}

View MiniMonthGrid::body(Ctx& ctx) const {
  const GridCalendar cal = calendar;
  const Date selected = selection.get();
  auto displayed = ctx.state("displayedMonth", selected);
  // `displayed` may hold any moment of its month; the first is worked out here on each pass.
  const Date first = cal.startOfMonth(displayed.get());
  const Date today = ctx.clock().wallNow();
  auto page = [displayed, cal](int by) {
    // Paging can pull the day back, as from 31 January to the end of February, which does not show
    // because only the month is used.
    if (const auto next = cal.addMonths(displayed.get(), by)) displayed.set(*next);
  };

  auto titleButton = [](std::vector<std::string> paths, std::function<void()> action, std::string label) {
    return capIconButton(std::move(paths), 10, 2.2, {24, 24}, std::move(action), std::move(label));
  };
  std::vector<View> title{
      Text(cal.monthTitle(first)).font(Font::system(11.5, Font::semibold).monospacedDigit())
          .foregroundColor(Palette::strongInk).lineLimit(1).padding(Edge::leading, 2).layoutPriority(1),
      Spacer(),
      titleButton({"M15 18l-6-6 6-6"}, [page] { page(-1); }, "Previous month"),
      titleButton({"M9 18l6-6-6-6"}, [page] { page(1); }, "Next month")};
  if (onClose) title.push_back(titleButton({"M18 6L6 18", "M6 6l12 12"}, onClose, "Close").help("Close").padding(Edge::leading, 3));

  std::vector<View> initials;
  for (const auto& s : cal.weekdaySymbols())
    initials.push_back(Text(s).font(Font::system(10, Font::semibold)).foregroundColor(Palette::faintInk)
                           .frame(FrameSpec().maxWidth(infinity)));

  std::vector<View> cells;
  for (const auto& row : monthRows(first, cal))
    for (int day : row) {
      // Zero marks a blank before the 1st; the clear cell keeps the following days under their
      // weekdays.
      if (day == 0) {
        cells.push_back(View(Palette::clear).frame(std::nullopt, 20).allowsHitTesting(false));
        continue;
      }
      // A day the calendar cannot build shows its number and takes no press.
      const std::optional<Date> built = cal.dayInMonth(first, day);
      // The first of the month only fills in for a day that was not built; the tests of `built`
      // below keep it from being marked, pressed or read out.
      const Date date = built.value_or(first);
      const bool isSelected = built && cal.sameDay(date, selected), isToday = built && cal.sameDay(date, today);
      // Compared with the start of the bound's day, so a bound at 15:00 still leaves that day
      // open.
      const bool disabled = !built || (lowerBound && date < cal.startOfDay(*lowerBound));
      // The order matters: a disabled day stays faint even when it is selected or today.
      const Color ink = disabled                ? Color(Palette::faintInk).opacity(0.4)
                        : isSelected || isToday ? Color(Palette::strongInk)
                                                : Color(Palette::normalInk);
      View label = Text(cal.dayNumber(day))
                       .font(Font::system(10.5, isSelected || isToday ? Font::bold : Font::regular).monospacedDigit())
                       .foregroundColor(ink)
                       .frame(FrameSpec().maxWidth(infinity).minHeight(20).maxHeight(20));
      // Selection wins over today, so a selected today gets the ring and no dot.
      if (isSelected)
        label = label.background(View(Shape::circle().fill(Palette::fillSoft))
                                     .overlay(Shape::circle().strokeBorder(Palette::amber, 1.5))
                                     .frame(19, 19)
                                     .shadow(Palette::black50, 1, 0, 1));
      else if (isToday)
        label = label.overlay(View(Shape::circle().fill(Palette::amber)).frame(3, 3).padding(Edge::bottom, 0.5),
                              Alignment::bottom());
      // The button keeps its own copy of the binding and reads it when pressed, so the hour and
      // minute are those of that moment.
      auto sel = selection;
      View b = Button(label.contentShape(Shape::rect()),
                      [sel, date, cal] {
                        if (auto d = pick(date, sel.get(), cal)) sel.set(*d);
                      })
                   .buttonStyle(NoPressStyle{})
                   .disabled(disabled)
                   .accessibilityLabel(built ? cal.fullDate(date) : cal.dayNumber(day));
      if (isSelected) b = b.accessibilityAddTraits(AccessibilityTrait::selected);
      cells.push_back(b);
    }

  View grid = VStack(HAlign::center, 5,
                     {HStack(VAlign::center, 3, std::move(title)),
                      VStack(HAlign::center, 3,
                             {HStack(VAlign::center, 0, std::move(initials)).accessibilityHidden(),
                              Grid(7, 2, 2, std::move(cells), 10)})})
                  .padding(EdgeInsets{8, 10, 8, 10})
                  .frame(FrameSpec().maxWidth(320));
  // The grid stops at 320 points, while this outer frame takes whatever width is offered.
  return washBackground(grid, false, 9).frame(FrameSpec().maxWidth(infinity));
}

}  // namespace halvo
