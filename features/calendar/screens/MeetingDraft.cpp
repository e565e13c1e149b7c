#include "features/calendar/screens/MeetingDraft.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "features/calendar/CalendarDay.hpp"
#include "features/calendar/JoinLinks.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {
std::tm meetingDraftLocal(double at) {
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
}  // namespace

MeetingDraft MeetingDraft::editingEvent(const MeetingManager::EventInfo& event) {
  MeetingDraft d;
  d.title = event.title;
  d.link = event.joinURL.value_or("");
  d.start = event.start;
  d.minutes = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc((event.end - event.start) / 60)), 5);
  d.editing = event;
  return d;
}

double MeetingDraft::defaultStart(double onDay, double now) {
  if (CalendarDay::dayStart(onDay) == CalendarDay::dayStart(now)) {
    std::tm tm = meetingDraftLocal(now);
    const int m = tm.tm_min;
    tm.tm_min = m / 15 * 15 + 15;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? now : static_cast<double>(t);
  }
  std::tm tm = meetingDraftLocal(onDay);
  tm.tm_hour = 9;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? onDay : static_cast<double>(t);
}

std::vector<std::int64_t> MeetingDraft::durationChoices() const {
  if (editing && editing->isAllDay) return {};
  std::vector<std::int64_t> out{15, 30, 45, 60};
  if (std::find(out.begin(), out.end(), minutes) == out.end()) {
    out.push_back(minutes);
    std::sort(out.begin(), out.end());
  }
  return out;
}

std::optional<std::string> MeetingDraft::linkToSave() const {
  if (auto found = joinLink(link)) return found;
  if (platform::isBlank(link)) return std::nullopt;
  return std::string(platform::trimmed(link));
}

std::string durationLabel(std::int64_t minutes) {
  if (minutes < 120) return std::to_string(minutes) + " min";
  const auto h = minutes / 60, rest = minutes % 60;
  return rest == 0 ? std::to_string(h) + "h" : std::to_string(h) + "h " + std::to_string(rest) + "m";
}

namespace {
// "Today", "Tomorrow", else the date by the locale's pattern for `skeleton`, with the
// formatter's no-break spaces made plain like every other calendar date.
std::string dayWords(double date, double now, const std::string& locale, const char* skeleton) {
  const int days = CalendarDay::calendarDaysBetween(date, now);
  if (days == 0) return "Today";
  if (days == 1) return "Tomorrow";
  return CalendarDay::formattedBySkeleton(date, skeleton, locale);
}
}  // namespace

std::string dayLabel(double date, double now, const std::string& locale) { return dayWords(date, now, locale, "EEEMMMd"); }

std::string dayTitle(double date, double now, const std::string& locale) { return dayWords(date, now, locale, "EEEEMMMd"); }

}  // namespace halvo
