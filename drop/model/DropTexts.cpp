/*
 * Turns byte counts, hour counts, dates and a sender's name into short display strings. Byte texts
 * pick a decimal unit from one table and share one rounding rule. Date texts convert to
 * milliseconds since the epoch, then go through the platform formatter, and a formatting failure
 * becomes an empty string. Nothing here keeps state between calls.
 */
#include "drop/model/DropTexts.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>

#include "platform/CalendarDays.hpp"
#include "platform/LocaleFormat.hpp"

namespace halvo {

namespace {

struct Unit {
  const char* name;
  std::int64_t divisor;
};
// Largest first: unitFor takes the first divisor that fits, so another order would show gigabytes
// as KB.
constexpr Unit kUnits[] = {{"GB", 1'000'000'000}, {"MB", 1'000'000}, {"KB", 1'000}};

// Null below 1,000 bytes, and callers then write the plain number.
const Unit* unitFor(std::int64_t bytes) {
  for (const Unit& unit : kUnits)
    if (unit.divisor <= bytes) return &unit;
  return nullptr;
}

std::string wholeText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return buffer;
}

double udate(DropDate date) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::string formatWithSkeleton(DropDate date, std::string_view locale, std::string_view timeZone, const char* skeleton) {
  return platform::formatDateSkeleton(udate(date), skeleton, locale, timeZone).value_or("");
}

}  // namespace

// One decimal below 100 and none from there, with a zero decimal dropped: 12.34 gives "12.3",
// 12.04 gives "12", 99.96 gives "100".
std::string dropAmountText(double x) {
  if (x >= 100) return wholeText(std::round(x));
  double r = std::round(x * 10) / 10;
  if (r >= 100) return "100";
  if (r != std::floor(r)) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", r);
    return buffer;
  }
  return wholeText(r);
}

std::string dropByteCountText(std::int64_t given) {
  std::int64_t n = std::max<std::int64_t>(0, given);
  if (const Unit* unit = unitFor(n))
    return dropAmountText(static_cast<double>(n) / static_cast<double>(unit->divisor)) + " " + unit->name;
  if (given == 1) return "1 byte";
  return std::to_string(n) + " bytes";
}

std::string dropByteProgressText(std::int64_t done, std::int64_t total) {
  std::int64_t t = std::max<std::int64_t>(0, total);
  std::int64_t d = std::clamp<std::int64_t>(done, 0, t);
  std::string head;
  if (const Unit* unit = unitFor(t)) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(d) / static_cast<double>(unit->divisor));
    head = buffer;
  } else {
    head = std::to_string(d);
  }
  return head + " of " + dropByteCountText(total);
}

std::string dropHoursText(std::int64_t h) {
  constexpr std::int64_t year = 8'760, day = 24;
  // Years go first because 8,760 also divides by 24 and would read "365 days". Only exact
  // multiples change unit: 48 gives "2 days", 36 stays "36 hours".
  if (h >= year && h % year == 0) return h == year ? "1 year" : std::to_string(h / year) + " years";
  if (h >= day && h % day == 0) return h == day ? "1 day" : std::to_string(h / day) + " days";
  return h == 1 ? "1 hour" : std::to_string(h) + " hours";
}

std::string dropTimeText(DropDate date, std::string_view locale, std::string_view timeZone) {
  return platform::formatDateStyle(udate(date), platform::DateStyle::none, platform::DateStyle::shortStyle, locale, timeZone)
      .value_or("");
}

std::string dropDayText(DropDate date, std::string_view locale, std::string_view timeZone) {
  return formatWithSkeleton(date, locale, timeZone, "EEEdMMM");
}

std::string dropMonthYearText(DropDate date, std::string_view locale, std::string_view timeZone) {
  return formatWithSkeleton(date, locale, timeZone, "MMMy");
}

std::string dropClockText(DropDate date, std::string_view timeZone) {
  const auto wall = platform::wallTime(udate(date), timeZone);
  // A wall time that can't be worked out reads "0:00".
  const int hour = wall ? wall->hour : 0, minute = wall ? wall->minute : 0;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d:%02d", hour, minute);
  return buffer;
}

std::optional<int> dropDayOffset(DropDate date, DropDate now, std::string_view timeZone) {
  const auto days = platform::daysBetween(udate(now), udate(date), timeZone);
  if (days && (*days == 0 || *days == -1)) return days;
  return std::nullopt;
}

std::string dropSenderFolderName(std::string_view senderName) {
  std::string out(senderName);
  for (char& c : out)
    if (c == '/') c = '_';
  for (char& c : out)
    if (c == ':') c = '_';
  std::size_t dots = 0;
  while (dots < out.size() && out[dots] == '.') ++dots;
  // Leading dots go so the folder isn't hidden and can't be "." or "..": "../Ann" becomes
  // ".._Ann", then "_Ann". A name of dots alone falls back to "friend".
  out.erase(0, dots);
  return out.empty() ? "friend" : out;
}

}  // namespace halvo
