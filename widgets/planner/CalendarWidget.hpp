#pragma once
// The calendar widget: the day's remaining meetings (tomorrow's from 17:30 when today has
// none left), a Join button from 120 s before a meeting with a link, and the access state
// when the calendar can't be read.
#include <optional>
#include <string>
#include <vector>

#include "pager/WidgetKind.hpp"
#include "features/calendar/CalendarDay.hpp"
#include "features/calendar/screens/DayParts.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {


// The medium and wide faces: the weekday at the top of a 70-point heading column, the day
// number under it (lowered to the middle of the spare height when the list is taller), and
// the list 80 points in. Exactly three subviews: weekday, day number, list.
struct CalendarMediumLayout {
  static constexpr double kHeadingColumn = 70, kGap = 10;  // points
  ui::Size sizeThatFits(ui::ProposedSize proposal, const ui::LayoutSubviews& subviews) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize proposal, const ui::LayoutSubviews& subviews) const;
};

struct CalendarWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
