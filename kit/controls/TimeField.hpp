#pragma once
// The time-of-day field: minus, a typed time and plus in one capsule. Typed text is
// applied on Return or when the field loses focus; unreadable text gives way to the
// bound time again.
#include <optional>
#include <string>

#include "kit/controls/MonthGrid.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The time of day of `d` in the locale's short time style and the calendar's zone, with
// narrow and ordinary no-break spaces made plain spaces. An empty locale is the user's.
std::string formatShortTime(Date d, const GridCalendar& calendar, const std::string& locale);

struct TimeField {
  ui::Binding<Date> date;
  int step = 15;  // minutes
  GridCalendar calendar = GridCalendar::current();
  std::string locale;

  // The base date's day at the typed time, or none when the text cannot be read.
  static std::optional<Date> parse(const std::string& text, Date on, const GridCalendar& calendar);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
