#pragma once
// What a day view says about the meetings: the day shown and its events (today until
// 17:30, then tomorrow when today has nothing left), the event to join now, the words for
// when an event happens, its detail lines and the numbers of a day's timeline. Pure
// functions of their arguments; times are seconds since 1970 in the local time zone, and
// an empty locale is the user's.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/calendar/MeetingManager.hpp"

namespace halvo::CalendarDay {

using Event = MeetingManager::EventInfo;

struct Agenda {
  double day = 0;  // start of the day shown
  std::vector<Event> events;
  bool isTomorrow = false;
  std::optional<Event> tomorrowFirst;
  bool operator==(const Agenda&) const = default;
};

// From 17:30:00 on (17:29:59 is not).
bool isPastDayCutoff(double now);
Agenda agenda(const std::vector<Event>& events, double now);
// The first with a link from 120 s before its start until its end, in the order given.
std::optional<Event> joinableNow(const std::vector<Event>& events, double now);
inline constexpr double kJoinLead = 120;  // seconds
// "Now", "In progress", "Ended", "Starting now", "in 5m", "9:30 AM", "Tomorrow, 9:30 AM",
// "Thu, 14:00", "Mar 5, 9:30 AM".
std::string whenText(const Event& e, double now, const std::string& locale = {});
// Time · place · length, then time · place, then time alone, without repeats.
std::vector<std::string> detailVariants(const Event& e, const std::string& locale = {});
std::string detailLine(const Event& e, const std::string& locale = {});
// The day's complete date without a time ("Thursday, March 5, 2026").
std::string completeDate(double day, const std::string& locale = {});
// An instant by an ICU skeleton ("EEEE", "yMMMd") in the locale (empty: the user's).
std::string formattedBySkeleton(double at, const char* skeleton, const std::string& locale = {});
// An agenda with no events: "Nothing today or tomorrow.", "Next: tomorrow at {time}." (short)
// or "Nothing else today. Tomorrow at {time}: {title}.".
std::string emptyDaySentence(const Agenda& agenda, bool shortForm, const std::string& locale = {});
// "45m", "1h", "1h 35m"; none under a minute.
std::optional<std::string> durationText(double start, double end);
// The first of the ten hours a day's timeline shows.
int timelineStartHour(const std::vector<Event>& events, double day);
// An event clipped to the day, in hours after the day's start; none when it misses the day.
std::optional<std::pair<double, double>> hourSpan(const Event& e, double day);
// "9", "23" on a 24-hour clock; "12a", "9a", "12p", "5p" otherwise.
std::string hourLabel(int hour, bool twentyFourHour);
bool uses24HourClock(const std::string& locale = {});
// Whole calendar days from b's day to a's day.
int calendarDaysBetween(double a, double b);
// The local start of the day `plusDays` after the day of `at`.
double dayStart(double at, int plusDays = 0);

}  // namespace halvo::CalendarDay
