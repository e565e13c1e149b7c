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
// An event clipped to the day, in hours after the day's start; none when it misses the day.
std::optional<std::pair<double, double>> hourSpan(const Event& e, double day);
// The first of the ten hours the day's grid shows: 9 unless the events need earlier or
// later hours, kept within 0...14.
int timelineFirstHour(double day, const std::vector<Event>& events);
// "9", "15" on a 24-hour clock; "9a", "12p", "3p" otherwise.
std::string hourLabel(int hour, bool twentyFourHour);
bool usesTwentyFourHourClock();
}  // namespace CalendarDay

// Ten hour rows of a day with its events as blocks over them.
struct DayTimeline {
  double day = 0;
  std::vector<CalendarDay::Event> events;
  double rowHeight = 19;
  ui::View body(ui::Ctx& ctx) const;
};

struct CalendarWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
