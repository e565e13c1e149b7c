#pragma once
// The compact month calendar of the quick jot's date choosers: the month and year with
// paging chevrons (and a close cross when asked), the weekday initials and the days in
// seven columns. Clicking a day moves the bound date there, keeping its hour and minute;
// days before the lower bound are faint and take no clicks.
#include <functional>
#include <optional>

#include "kit/controls/MonthGrid.hpp"
#include "ui/View.hpp"

namespace halvo {

struct MiniMonthGrid {
  ui::Binding<Date> selection;
  std::optional<Date> lowerBound;
  ui::Color accent;  // accepted; the marks are drawn in the kit's amber
  std::function<void()> onClose;
  GridCalendar calendar = GridCalendar::current();

  // The clicked day at the selection's hour and minute (seconds dropped), or none.
  static std::optional<Date> pick(Date cell, Date selection, const GridCalendar& calendar);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
