/*
 * Turns times, events, device levels, rates and note text into the values and words the tiles
 * show. The calendar readings share the local-time helpers, so day limits follow the machine's
 * time zone, and times pass through as seconds until they are put into words. PowerMonitor is the
 * part that keeps state: its start runs once, and from then on followLowPower renews its own
 * tracking after each change.
 */
#include "tiles/ModuleFeeds.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "kit/controls/MonthGrid.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

std::tm localParts(double at) {
  // Rounds down rather than toward zero, so a fraction before 1970 stays in its own second: -0.5
  // becomes -1, not 0.
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts;
}

}  // namespace

double MeetingReading::startOfDay(double at) {
  std::tm parts = localParts(at);
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  // Lets mktime work out whether summer time applies at midnight. Keeping the flag of `at` could
  // put the result an hour off on a day when the clocks change.
  parts.tm_isdst = -1;
  return static_cast<double>(std::mktime(&parts));
}

namespace {
double startOfNextDay(double at) {
  std::tm parts = localParts(at);
  // Steps the calendar day instead of adding 86400 seconds, since a day with a clock change lasts
  // 23 or 25 hours. mktime carries an overflow, so January 32 becomes February 1.
  parts.tm_mday += 1;
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  parts.tm_isdst = -1;
  const std::time_t t = std::mktime(&parts);
  // mktime returns -1 when it can't give a time; a plain 24 hours then stands in.
  return t == static_cast<std::time_t>(-1) ? at + 86400 : static_cast<double>(t);
}
}  // namespace

namespace {
platform::Clock::WallTime wallTimeOf(double seconds) {
  return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
      std::chrono::duration<double>(seconds)));
}
double secondsOf(platform::Clock::WallTime at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }
}  // namespace

std::string MeetingReading::shortTime(double at) { return shortTimeWords(wallTimeOf(at), GridCalendar::current()); }

std::string MeetingReading::when(double start, double now) {
  const double minutes = std::trunc((start - now) / 60);
  // Less than a whole minute ahead, or already past, reads as "now": 59 s truncates to 0, while 90
  // s gives 1 and goes on to the words. The negated test also catches NaN.
  if (!(minutes >= 1)) return "now";
  return meetingWhenWords(wallTimeOf(start), wallTimeOf(now), GridCalendar::current());
}

std::optional<MeetingReading> MeetingReading::current(const MeetingManager& meetings, double at) {
  auto reading = [at](const std::string& title, double start, double end) {
    MeetingReading r;
    r.title = title;
    r.start = start;
    r.countdown = start <= at ? "In progress" : when(start, at);
    // A meeting under way has a negative lead, so it stays urgent until its end. One 600 s ahead
    // is urgent, one 601 s ahead is not.
    r.urgent = end > at && start - at <= kUrgentLead;
    return r;
  };
  // The meeting service's current meeting first: it is the one that can be joined.
  if (const auto& m = meetings.current.get()) {
    const double start = secondsOf(m->start), end = secondsOf(m->end);
    MeetingReading r = reading(m->title, start, end);
    // The end itself is excluded, so a meeting stops being armed at the very second it ends.
    r.armed = at >= start - MeetingManager::kStartingLead && at < end;
    r.canJoin = true;
    r.joinURL = m->joinURL;
    return r;
  }
  // The first timed event that has not ended wins, in the order the list has; nothing is sorted
  // here. Its link is passed on, but canJoin and armed keep their false defaults.
  for (const auto& e : meetings.upcomingEvents.get()) {
    if (e.isAllDay || !(e.end > at)) continue;
    MeetingReading r = reading(e.title, e.start, e.end);
    r.joinURL = e.joinURL;
    return r;
  }
  return std::nullopt;
}

std::vector<MeetingManager::EventInfo> MeetingReading::todayEvents(const std::vector<MeetingManager::EventInfo>& events,
                                                                   double now) {
  // At 23:00 an event from 22:00 to 01:00 is kept, as it ends later and began before midnight; one
  // starting exactly at midnight belongs to tomorrow.
  const double tomorrow = startOfNextDay(now);
  std::vector<MeetingManager::EventInfo> out;
  for (const auto& e : events)
    if (!e.isAllDay && e.end > now && e.start < tomorrow) out.push_back(e);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return out;
}

std::optional<MeetingManager::EventInfo> MeetingReading::firstTomorrow(
    const std::vector<MeetingManager::EventInfo>& events, double now) {
  const double tomorrow = startOfNextDay(now);
  // One second into tomorrow, the next midnight is the day after's, which closes the range.
  const double after = startOfNextDay(tomorrow + 1);
  std::optional<MeetingManager::EventInfo> best;
  // The strict comparison keeps the earlier-listed event when two start together.
  for (const auto& e : events)
    if (!e.isAllDay && e.start >= tomorrow && e.start < after && (!best || e.start < best->start)) best = e;
  return best;
}

std::vector<DeviceBatteryManager::Device> deviceReadings(const std::vector<DeviceBatteryManager::Device>& devices,
                                                         int low) {
  std::vector<DeviceBatteryManager::Device> kept;
  for (const auto& d : devices)
    if (d.single || d.left || d.right || d.caseLevel) kept.push_back(d);
  const bool anyLow = std::any_of(kept.begin(), kept.end(), [low](const auto& d) {
    auto l = d.level();
    return l && *l < low;
  });
  // Otherwise the incoming order stands. With `low` at 20, levels 50 and 30 stay as they are,
  // while 50 and 15 become 15 and 50.
  if (anyLow)
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      auto la = a.level(), lb = b.level();
      if (la && lb) return *la < *lb;
      // A device without a level goes after those that have one; two without compare as equal,
      // which the sort needs for a consistent order.
      return la.has_value() && !lb.has_value();
    });
  return kept;
}

double SystemMonitor::memoryFraction() const {
  const auto total = memoryTotal.get();
  return total == 0 ? 0 : std::min(1.0, static_cast<double>(memoryUsed.get()) / static_cast<double>(total));
}

double SystemMonitor::diskFraction() const {
  const auto total = diskTotal.get();
  if (total < 1) return 0;
  return std::min(1.0, static_cast<double>(total - diskFree.get()) / static_cast<double>(total));
}

std::string formatByteRate(double kilobytesPerSecond) {
  // NaN fails this comparison too and becomes 0. A rate of 1536 prints as "1.5 MB/s".
  const double v = kilobytesPerSecond > 0 ? kilobytesPerSecond : 0;
  char text[48];
  if (v >= 1024) std::snprintf(text, sizeof text, "%.1f MB/s", v / 1024);
  else std::snprintf(text, sizeof text, "%.0f KB/s", v);
  return text;
}

double historyFraction(const std::vector<double>& history, double current) {
  if (history.empty()) return 0;
  const double largest = *std::max_element(history.begin(), history.end());
  if (!(largest > 0.05)) return 0;
  const double f = current / largest;
  // clamp would let NaN through, so that is turned into 0 first. For a history of 2 and 10, a
  // current 5 gives 0.5 and a current 12 gives 1.
  return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0;
}

std::string noteTitle(const std::string& text) {
  auto first = noteLines(text, 1);
  return first.empty() ? "Note" : std::move(first.front());
}

std::vector<std::string> noteLines(const std::string& text, std::size_t limit) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // `limit` counts kept lines, not blank ones. "a\n\n b" gives "a", drops the empty piece, gives
  // "b", then `from` is 6, past the size of 5, and the loop ends.
  while (from <= text.size() && out.size() < limit) {
    auto to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    // Spaces of every width and tabs go; a line break other than the line feed stays the line's.
    std::string line(platform::trimmedOfSpaces(std::string_view(text).substr(from, to - from)));
    if (!line.empty()) out.push_back(std::move(line));
    from = to + 1;
  }
  return out;
}

std::string NotificationMirror::appName(const std::string& bundleID) const {
  // Asked each time, so an app installed or renamed meanwhile is named as the workspace
  // now knows it; the workspace answers from its index in memory.
  std::string name;
  if (nameLookup) {
    if (auto found = nameLookup(bundleID)) {
      // Every ".app" goes, not only a trailing one.
      for (std::size_t at = 0; (at = found->find(".app", at)) != std::string::npos;) found->erase(at, 4);
      name = *found;
    }
  }
  // Also taken when removing ".app" left nothing. The halvo:: prefix is needed: a bare appName
  // would find this method and recurse without end.
  if (name.empty()) name = halvo::appName(bundleID);
  return name;
}

std::string appName(const std::string& bundleID) {
  // The last part that is not empty: "com.example." names "example".
  const auto end = bundleID.find_last_not_of('.');
  // Empty, or nothing but dots: there is no part to pick.
  if (end == std::string::npos) return bundleID;
  const auto dot = bundleID.rfind('.', end);
  // For "com.example." `end` is 10 and `dot` is 3, so 7 characters are taken from position 4.
  return bundleID.substr(dot == std::string::npos ? 0 : dot + 1, end - (dot == std::string::npos ? 0 : dot + 1) + 1);
}

void PowerMonitor::start(LowPowerMode* lowPowerMode) {
  if (started_) return;
  // Set before `watch` runs, so a start called from inside it returns at once, and because
  // followLowPower does nothing until it is set.
  started_ = true;
  // Only the pointer is kept, so a passed object must outlive its use here.
  lowPowerMode_ = lowPowerMode ? lowPowerMode : &LowPowerMode::shared();
  if (watch) watch();
  followLowPower();
}

// Each reading re-arms the tracking, so the next change calls back once; the change is
// taken on the main loop, where everything else touches the monitor.
void PowerMonitor::followLowPower() {
  if (!started_ || !lowPowerMode_) return;
  bool on = false;
  std::weak_ptr<bool> alive = alive_;
  lowPowerTracking_ = platform::track([this, &on] { on = lowPowerMode_->isEnabled(); },
                                      [this, alive] {
                                        auto again = [this, alive] {
                                          // The posted call may run after the monitor is gone, so
                                          // the token is checked before the method is entered.
                                          if (alive.lock()) followLowPower();
                                        };
                                        if (loop)
                                          loop->post(again);
                                        else
                                          again();
                                      });
  // Compared first, so a renewed reading that finds the same value assigns nothing.
  if (on != shouldReduceAnimations.peek()) shouldReduceAnimations = on;
}

}  // namespace halvo
