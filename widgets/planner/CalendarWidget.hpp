#pragma once
// The calendar widget: the day's remaining meetings (tomorrow's from 17:30 when today has
// none left), a Join button from 120 s before a meeting with a link, and the access state
// when the calendar can't be read.
#include <optional>
#include <string>
#include <vector>

#include "pager/WidgetKind.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace CalendarDay {
using Event = MeetingManager::EventInfo;
struct Agenda {
  double day = 0;  // start of the day shown, wall seconds
  std::vector<Event> events;
  bool isTomorrow = false;
  std::optional<Event> tomorrowFirst;
  bool operator==(const Agenda&) const = default;
  // "Nothing today or tomorrow.", "Next: tomorrow at <t>." and the long forms.
  std::string emptyText(bool compact) const;
};
// Timed events by start: today's that end after now; else tomorrow's from 17:30 on.
Agenda agenda(const std::vector<Event>& events, double now);
// The first event with a link from 120 s before its start until its end.
std::optional<Event> joinableEvent(const std::vector<Event>& events, double now);
// "45m", "1h", "1h 30m"; none under a minute.
std::optional<std::string> durationText(double start, double end);
inline constexpr double kJoinLead = 120;  // seconds
}  // namespace CalendarDay

struct CalendarWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
