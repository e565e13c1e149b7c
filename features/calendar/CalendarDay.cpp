/*
 * Turns calendar events and a moment in time into what a day view shows: which day and events, the
 * wording for times, and the hours of a timeline. Every day boundary comes from dayStart, which
 * goes through the C library's local-time calls, so days follow the clock changes of the local
 * zone instead of being fixed 86,400 s blocks. Times are seconds held in doubles and become
 * milliseconds or chrono dates only where they are formatted. The agenda is worked out first, and
 * emptyDaySentence then words one that has no events. No state is kept between calls.
 */
#include "features/calendar/CalendarDay.hpp"


#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>

#include "kit/controls/TimeField.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::CalendarDay {

namespace {

// floor, not a plain cast, keeps fractions before 1970 in the right second: -0.5 becomes -1, where
// truncation would give 0.
std::tm local(double at) {
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

Date dateOf(double seconds) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::string bestPattern(const std::string& locale, const char* skeleton) {
  return platform::bestDatePattern(skeleton, locale).value_or("");
}

std::string formatted(double at, const std::string& locale, const char* skeleton) {
  const auto pattern = bestPattern(locale, skeleton);
  return platform::withPlainSpaces(platform::formatDatePattern(at * 1000, pattern, locale).value_or(""));
}

std::string shortTime(double at, const std::string& locale) {
  return formatShortTime(dateOf(at), GridCalendar::current(), locale);
}

// The first instant of the local day of `at`; where the calendar cannot form it, `at`
// less the time of day its clock shows.
double calendarDayStartOf(double at) {
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::floor(at / 86400) * 86400;
  std::tm day = tm;
  day.tm_hour = 0, day.tm_min = 0, day.tm_sec = 0;
  // -1 lets mktime decide whether summer time applies at midnight, which can differ from the state
  // at `at` on a day the clocks change.
  day.tm_isdst = -1;
  // mktime's -1 is also a real instant, one second before 1970, so only errno tells it from a
  // failure; it must be cleared first because a successful call need not reset it.
  errno = 0;
  const std::time_t start = std::mktime(&day);
  if (start == static_cast<std::time_t>(-1) && errno != 0)
    return std::floor(at) - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  return static_cast<double>(start);
}

}  // namespace

double dayStart(double at, int plusDays) {
  const double today = calendarDayStartOf(at);
  if (plusDays == 0) return today;
  // Noon first, so a day without its midnight still steps by one day; where the days
  // cannot be counted on, whole days of 86,400 s from the day's start stand in.
  std::tm tm = local(today);
  tm.tm_hour = 12, tm.tm_min = 0, tm.tm_sec = 0;
  // The day of the month may run past the month's end or below 1; mktime normalizes it, so January
  // 31 plus 1 becomes February 1.
  tm.tm_mday += plusDays;
  tm.tm_isdst = -1;
  errno = 0;
  const std::time_t noon = std::mktime(&tm);
  if (noon == static_cast<std::time_t>(-1) && errno != 0) return today + 86400.0 * plusDays;
  std::tm day = local(static_cast<double>(noon));
  day.tm_hour = 0, day.tm_min = 0, day.tm_sec = 0;
  day.tm_isdst = -1;
  errno = 0;
  const std::time_t start = std::mktime(&day);
  if (start == static_cast<std::time_t>(-1) && errno != 0) return today + 86400.0 * plusDays;
  return static_cast<double>(start);
}

// Compares noon with noon. Across a clock change two neighbouring noons are 23 or 25 hours apart,
// and rounding 0.96 or 1.04 still gives 1. The result is negative when a's day is earlier.
int calendarDaysBetween(double a, double b) {
  std::tm ta = local(a), tb = local(b);
  ta.tm_hour = tb.tm_hour = 12;
  ta.tm_min = tb.tm_min = ta.tm_sec = tb.tm_sec = 0;
  ta.tm_isdst = tb.tm_isdst = -1;
  const double d = (static_cast<double>(std::mktime(&ta)) - static_cast<double>(std::mktime(&tb))) / 86400;
  return static_cast<int>(std::lround(d));
}

bool isPastDayCutoff(double now) {
  const std::tm tm = local(now);
  // Minutes since midnight: 17:30 is 1050, the first value above 1049.
  return tm.tm_hour * 60 + tm.tm_min > 1049;
}

Agenda agenda(const std::vector<Event>& events, double now) {
  std::vector<Event> timed;
  for (const auto& e : events)
    if (!e.isAllDay) timed.push_back(e);
  // Stable, so events with the same start keep the order they were given in.
  std::stable_sort(timed.begin(), timed.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
  const double today = dayStart(now, 0), tomorrow = dayStart(now, 1), after = dayStart(now, 2);
  Agenda a;
  a.day = today;
  // An event still running counts even if it began on an earlier day; one that ends exactly at
  // `now` does not.
  for (const auto& e : timed)
    if (e.end > now && e.start < tomorrow) a.events.push_back(e);
  if (!a.events.empty()) return a;
  std::vector<Event> next;
  for (const auto& e : timed)
    if (e.start >= tomorrow && e.start < after) next.push_back(e);
  if (!next.empty() && isPastDayCutoff(now)) {
    a.day = tomorrow;
    a.isTomorrow = true;
    a.events = std::move(next);
    return a;
  }
  // Set only when nothing is left today and the cutoff has not passed; in the other cases the
  // events themselves are shown.
  if (!next.empty()) a.tomorrowFirst = next.front();
  return a;
}

std::optional<Event> joinableNow(const std::vector<Event>& events, double now) {
  for (const auto& e : events)
    if (e.joinURL && now >= e.start - kJoinLead && now < e.end) return e;
  return std::nullopt;
}

std::string whenText(const Event& e, double now, const std::string& locale) {
  // Must precede the started test below, or a running event with a link would read "In progress"
  // instead of "Now".
  if (e.joinURL && e.start - kJoinLead <= now && now < e.end) return "Now";
  if (e.start <= now) return e.end > now ? "In progress" : "Ended";
  // Rounds down: 59 s left gives 0 and "Starting now", 119 s gives "in 1m". Under an hour the
  // countdown is used even across midnight.
  const auto minutes = static_cast<long long>(std::trunc((e.start - now) / 60));
  if (minutes < 1) return "Starting now";
  if (minutes < 60) return "in " + std::to_string(minutes) + "m";
  const int days = calendarDaysBetween(e.start, now);
  const std::string time = shortTime(e.start, locale);
  if (days == 0 && dayStart(e.start) == dayStart(now)) return time;
  static const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string word;
  if (days == 1)
    word = "Tomorrow";
  else if (days >= 2 && days <= 6)
    word = weekdays[local(e.start).tm_wday];
  else if (days == 0)
    word = "Today";
  else
    word = formatted(e.start, locale, local(e.start).tm_year == local(now).tm_year ? "MMMd" : "yMMMd");
  return word + ", " + time;
}

std::string emptyDaySentence(const Agenda& agenda, bool shortForm, const std::string& locale) {
  if (!agenda.tomorrowFirst) return "Nothing today or tomorrow.";
  const std::string time = shortTime(agenda.tomorrowFirst->start, locale);
  if (shortForm) return "Next: tomorrow at " + time + ".";
  const std::string title = std::string(platform::trimmed(agenda.tomorrowFirst->title));
  return title.empty() ? "Nothing else today. Tomorrow at " + time + "."
                       : "Nothing else today. Tomorrow at " + time + ": " + title + ".";
}

std::optional<std::string> durationText(double start, double end) {
  const double span = (end - start) / 60;
  // Converting an infinity or NaN to an integer is undefined, so such spans end here.
  if (!std::isfinite(span)) return std::nullopt;
  const auto n = static_cast<long long>(std::trunc(span));
  if (n < 1) return std::nullopt;
  if (n < 60) return std::to_string(n) + "m";
  const long long h = n / 60, r = n % 60;
  return r == 0 ? std::to_string(h) + "h" : std::to_string(h) + "h " + std::to_string(r) + "m";
}

std::vector<std::string> detailVariants(const Event& e, const std::string& locale) {
  const std::string time = shortTime(e.start, locale);
  const std::string place = std::string(platform::trimmed(e.location.value_or("")));
  const auto length = durationText(e.start, e.end);
  const std::string dot = " \u00B7 ";
  std::vector<std::string> out;
  // With neither place nor length all three variants are the bare time, and the list holds one
  // entry.
  auto add = [&](std::string s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  std::string full = time;
  if (!place.empty()) full += dot + place;
  if (length) full += dot + *length;
  add(full);
  add(place.empty() ? time : time + dot + place);
  add(time);
  return out;
}

std::string detailLine(const Event& e, const std::string& locale) {
  const std::string time = shortTime(e.start, locale);
  const std::string place = std::string(platform::trimmed(e.location.value_or("")));
  return place.empty() ? time : time + " \u00B7 " + place;
}

std::string completeDate(double day, const std::string& locale) { return formatted(day, locale, "yMMMMEEEEd"); }

std::string formattedBySkeleton(double at, const char* skeleton, const std::string& locale) {
  return formatted(at, locale, skeleton);
}

std::optional<std::pair<double, double>> hourSpan(const Event& e, double day) {
  const double start = dayStart(day, 0), end = dayStart(day, 1);
  // An event that ends before it starts is treated as having no length. Such an event belongs to
  // the day holding its start, while one that ends exactly at midnight does not touch the day that
  // begins then.
  const double effectiveEnd = std::max(e.start, e.end);
  const bool touches = e.start < end && (e.start == effectiveEnd ? e.start >= start : effectiveEnd > start);
  if (!touches) return std::nullopt;
  return std::pair{(std::max(start, e.start) - start) / 3600, (std::min(end, effectiveEnd) - start) / 3600};
}

int timelineStartHour(const std::vector<Event>& events, double day) {
  std::optional<double> earliest, latest;
  for (const auto& e : events)
    if (auto span = hourSpan(e, day)) {
      earliest = earliest ? std::min(*earliest, span->first) : span->first;
      latest = latest ? std::max(*latest, span->second) : span->second;
    }
  if (!earliest) return 9;
  const double first = std::floor(*earliest);
  const double lower = std::min(first, 9.0);
  if (*latest <= lower + 10) return static_cast<int>(std::max(lower, 0.0));
  return static_cast<int>(std::clamp(std::min(std::ceil(*latest) - 10, first), 0.0, 14.0));
}

std::string hourLabel(int hour, bool twentyFour) {
  // % keeps the sign of a negative number, so 24 is added before the second one: -1 becomes 23,
  // and 24 becomes 0.
  hour = ((hour % 24) + 24) % 24;
  if (twentyFour) return std::to_string(hour);
  std::string s = std::to_string(hour % 12 == 0 ? 12 : hour % 12);
  s += hour < 12 ? "a" : "p";
  return s;
}

bool uses24HourClock(const std::string& locale) {
  // "j" is ICU's skeleton for the locale's preferred hour format; H and k in the resulting pattern
  // are its 24-hour symbols. With no pattern the 12-hour clock is assumed.
  std::string pattern = bestPattern(locale, "j");
  if (pattern.empty()) pattern = "h a";
  return pattern.find('H') != std::string::npos || pattern.find('k') != std::string::npos;
}

}  // namespace halvo::CalendarDay
