#pragma once
// The kit's month calendar for picking a day: a header with the month's name and its
// buttons, the weekday letters from the calendar's first weekday, and the month's days
// seven to a row. Choosing a day moves the bound date there and keeps its time of day.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "ui/Views.hpp"

namespace halvo {

using Date = platform::Clock::WallTime;

// The calendar all date arithmetic runs in: a locale ("en_US") and a time zone ("UTC");
// empty means the user's own.
struct GridCalendar {
  std::string locale;
  std::string timeZone;
  bool operator==(const GridCalendar&) const = default;
  static GridCalendar current() { return {}; }

  Date startOfMonth(Date d) const;
  // `d` moved by whole months, the day clamped to the new month's last; none when the
  // calendar cannot add them or the result lies past what a Date holds.
  std::optional<Date> addMonths(Date d, int months) const;
  int daysInMonth(Date monthStart) const;
  int weekday(Date d) const;  // 1 = Sunday
  int firstWeekday() const;
  int dayOfMonth(Date d) const;
  bool sameDay(Date a, Date b) const;
  Date startOfDay(Date d) const;
  // The date of `day` in the month starting at `monthStart`, at `hour`:`minute`; none when
  // the calendar cannot build it.
  std::optional<Date> dayInMonth(Date monthStart, int day, int hour = 0, int minute = 0) const;
  std::pair<int, int> hourMinute(Date d) const;
  // `d` moved by whole minutes; none when the calendar cannot add them.
  std::optional<Date> addMinutes(Date d, int minutes) const;
  // The day of `base` at hour:minute:00; a time in a daylight-saving gap moves to the
  // next existing time, a repeated one takes the first.
  std::optional<Date> timeOnDay(Date base, int hour, int minute) const;
  std::string monthTitle(Date monthStart) const;         // "MMMMy" in the locale
  std::vector<std::string> weekdaySymbols() const;       // very short, from the first weekday
  std::string fullDate(Date d) const;                    // for accessibility
  std::string dayNumber(int day) const;                  // the day's number in the locale's digits
};

Date startOfMonth(Date d, const GridCalendar& calendar);

// The cells of a month: leading blanks (0) then the day numbers, cut into rows of seven.
std::vector<std::vector<int>> monthRows(Date monthStart, const GridCalendar& calendar);

struct MonthGrid {
  ui::Binding<Date> selection;
  std::optional<Date> lowerBound;
  std::set<int> marked;
  std::function<void()> onClose;
  std::function<void(Date)> onMonthChange;
  GridCalendar calendar = GridCalendar::current();
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
