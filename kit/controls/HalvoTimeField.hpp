#pragma once
// The compact time-of-day control of the quick jot: minus, a small field with the time
// and plus in a capsule. The buttons move the date by a quarter of an hour; a typed time
// (a fixed set of English clock forms) replaces the hour and minute on Return or when the
// field loses focus, and anything unreadable gives way to the time in force.
#include <optional>
#include <string>

#include "kit/controls/MonthGrid.hpp"
#include "ui/View.hpp"

namespace halvo {

struct HalvoTimeField {
  static constexpr int step = 15;  // minutes per button click
  static constexpr const char* acceptedPatterns[] = {"h:mm a", "h:mma", "H:mm", "h a", "ha"};

  ui::Binding<Date> date;
  GridCalendar calendar = GridCalendar::current();
  std::string locale;  // the shown form's; empty = the user's

  // The hour and minute typed text reads as, by the first accepted pattern that reads all
  // of it (trimmed of spaces and tabs, upper-cased; narrow and no-break spaces count as
  // plain spaces).
  static std::optional<std::pair<int, int>> read(const std::string& text);
  // The date a commit of `text` gives on the day of `current` (seconds dropped), or none.
  static std::optional<Date> committed(const std::string& text, Date current, const GridCalendar& calendar);
  // `current` moved by `minutes`, or unchanged when the calendar cannot add them.
  static Date nudged(Date current, int minutes, const GridCalendar& calendar);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
