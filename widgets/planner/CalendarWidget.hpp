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


struct CalendarWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
