/*
 * Turns byte counts, fractions, durations and instants into the short phrases the notch shows. The
 * caller passes in `now` and the calendar, so the functions read no clock and hold no state.
 * Instants go through toMs to the platform's formatters in the calendar's locale and time zone,
 * and a format that fails becomes an empty string. Computed numbers pass clampedInt or an explicit
 * check before they turn into integers. The longer lines, such as downloadStatusWords and
 * dueWords, are put together from the smaller functions.
 */
#include "notch/faces/ActivityWords.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "features/agents/TeamRules.hpp"
#include "platform/LocaleFormat.hpp"

namespace halvo {

namespace {

// A plain char pointer, so one side of each + beside it has to be a std::string.
constexpr const char* kSep = " \u00B7 ";
// A paused download has shown no growth for this long (the download manager's rule).
constexpr int kPausedAfterSeconds = 20;

double toMs(Date d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
}
// Far beyond any real value; keeps the casts defined.
std::int64_t clampedInt(double v) {
  constexpr double limit = 9.0e18;
  // NaN fails the comparison and gives 0, as minus infinity does; plus infinity gives the limit.
  if (!std::isfinite(v)) return v > 0 ? static_cast<std::int64_t>(limit) : 0;
  return static_cast<std::int64_t>(std::clamp(v, -limit, limit));
}
double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

// Days from `a`'s calendar day to `b`'s.
std::optional<int> dayDistance(const GridCalendar& c, Date a, Date b) {
  // Both instants are read in the calendar's own zone and compared by day number, so midnights
  // count and not spans of 24 hours: 23:50 to 00:10 is a distance of 1.
  const auto wa = platform::wallTime(toMs(a), c.timeZone, c.locale), wb = platform::wallTime(toMs(b), c.timeZone, c.locale);
  if (!wa || !wb) return std::nullopt;
  return wb->julianDay - wa->julianDay;
}
// Narrow and no-break spaces (ICU's en_US puts one before AM/PM) read as plain spaces.
std::string formatted(Date at, const GridCalendar& c, platform::DateStyle date, platform::DateStyle time) {
  return platform::withPlainSpaces(platform::formatDateStyle(toMs(at), date, time, c.locale, c.timeZone).value_or(""));
}
std::string patterned(Date at, const GridCalendar& c, const char* skeleton, bool fromTemplate) {
  // A skeleton leaves order and punctuation to the locale; a pattern is used as written.
  const auto text = fromTemplate ? platform::formatDateSkeleton(toMs(at), skeleton, c.locale, c.timeZone)
                                 : platform::formatDatePattern(toMs(at), skeleton, c.locale, c.timeZone);
  return platform::withPlainSpaces(text.value_or(""));
}
std::string trimSpacesAndTabs(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  // Blank text has to leave here, because the substr below needs a first character to start from.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

DownloadWords::Unit DownloadWords::Unit::forTotal(std::int64_t total, const std::string& locale) {
  // The total alone picks the unit, so both amounts of "x of y" share it: 300,000,000 of
  // 1,200,000,000 bytes reads "0.3 of 1.2 GB".
  if (total < 1'000'000) return {"KB", 1e3, 0, locale};
  if (total < 1'000'000'000) return {"MB", 1e6, 0, locale};
  return {"GB", 1e9, 1, locale};
}

std::string formattedNumber(double value, int decimals, const std::string& locale) {
  // When the platform gives no text or an empty one, the printf form below stands in, so the
  // caller still gets digits.
  if (const auto out = platform::formatNumber(value, platform::NumberStyle{}.grouped(false).fixed(decimals), locale);
      out && !out->empty())
    return *out;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string percentWords(double fraction) {
  if (!std::isfinite(fraction)) return "0%";
  // Rounds down, so 0.999 reads "99%" and "100%" waits for a fraction of 1.
  return std::to_string(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
}
std::string DownloadWords::percent(double fraction) { return percentWords(fraction); }

std::string speedWords(double bps, const std::string& locale) {
  if (!std::isfinite(bps) || bps <= 0) return "0 KB/s";
  if (bps >= 1e6) return formattedNumber(bps / 1e6, 1, locale) + " MB/s";
  return formattedNumber(std::round(bps / 1e3), 0, locale) + " KB/s";
}

std::string timeLeftWords(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "0 s left";
  // Rounding up keeps a running download from reading 0 seconds. The minutes are rounded up from
  // the raw seconds too: 59.2 s gives "1 min left", and 3,541 s gives 60 minutes, told as "1 h 0
  // min left".
  const auto s = clampedInt(std::ceil(seconds));
  if (s <= 59) return std::to_string(s) + " s left";
  const auto m = clampedInt(std::ceil(seconds / 60));
  if (m <= 59) return std::to_string(m) + " min left";
  return std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min left";
}

std::string byteCountWords(std::int64_t bytes, const std::string& locale) {
  bytes = std::max<std::int64_t>(bytes, 0);
  if (bytes == 0) return "Zero KB";
  const double b = static_cast<double>(bytes);
  // File style: KB whole, MB to one decimal, GB to two, trailing zeros dropped.
  auto upTo = [&locale](double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    int shown = decimals;
    // Drops a decimal while the rounded value stays the same without it: 4.50 shows one decimal,
    // 5.00 none. The tolerance absorbs binary rounding in the products.
    while (shown > 0 && std::abs(rounded * std::pow(10.0, shown - 1) - std::round(rounded * std::pow(10.0, shown - 1))) < 1e-9)
      --shown;
    return formattedNumber(rounded, shown, locale);
  };
  // The limits sit where rounding would reach 1000 of a unit: 999,499 bytes is "999 KB" and
  // 999,500 is "1 MB"; likewise 999,950,000 is "1 GB". Anything from 1 byte up shows at least 1
  // KB.
  if (b < 999'500) return upTo(std::max(1.0, std::round(b / 1e3)), 0) + " KB";
  if (b < 999'950'000) return upTo(b / 1e6, 1) + " MB";
  return upTo(b / 1e9, 2) + " GB";
}

std::string downloadStatusWords(const ActivityContent::Download& d, const std::string& locale) {
  using State = ActivityContent::Download::State;
  // A total below 1 counts as unknown, which leaves out both "of y" and the time left.
  const bool hasTotal = d.totalBytes && *d.totalBytes >= 1;
  const auto soFar = std::max<std::int64_t>(d.bytesSoFar, 0);
  std::string amount;
  if (!hasTotal) {
    amount = byteCountWords(soFar, locale);
  } else {
    const auto unit = DownloadWords::Unit::forTotal(*d.totalBytes, locale);
    amount = formattedNumber(static_cast<double>(soFar) / unit.bytes, unit.decimals, locale) + " of " +
             formattedNumber(static_cast<double>(*d.totalBytes) / unit.bytes, unit.decimals, locale) + " " + unit.name;
  }
  switch (d.state) {
    case State::running: {
      std::string out = amount;
      if (d.bytesPerSecond && *d.bytesPerSecond > 0) out += kSep + speedWords(*d.bytesPerSecond, locale);
      // Needs a known total, bytes still to come and a speed above 0, which also keeps the
      // division defined: 50,000,000 bytes left at 2,000,000 a second gives "25 s left".
      if (hasTotal && soFar < *d.totalBytes && d.bytesPerSecond && *d.bytesPerSecond > 0)
        out += kSep + timeLeftWords(static_cast<double>(*d.totalBytes - soFar) / *d.bytesPerSecond);
      return out;
    }
    case State::paused:
      // The seconds are the fixed threshold, not a measured pause.
      return "Paused at " + amount + ". No progress for " + std::to_string(kPausedAfterSeconds) + " s.";
    case State::finished:
      return byteCountWords(hasTotal ? *d.totalBytes : soFar, locale) + " \u00B7 drag it from the notch, or open it";
  }
  return amount;
}
std::string DownloadWords::detail(const ActivityContent::Download& d) { return downloadStatusWords(d); }

std::string shortTimeWords(Date at, const GridCalendar& c) {
  return formatted(at, c, platform::DateStyle::none, platform::DateStyle::shortStyle);
}

std::string fullWeekdayWords(Date at, const GridCalendar& c) { return patterned(at, c, "EEEE", false); }

std::optional<int> calendarDaysBetween(Date from, Date to, const GridCalendar& c) { return dayDistance(c, from, to); }

std::string dueWords(const ActivityContent::TaskDue& task, Date now, const GridCalendar& c) {
  std::string day;
  const auto distance = dayDistance(c, now, task.due);
  // An unreadable distance equals none of these numbers and falls through to the written date.
  if (distance == 0) day = "Today";
  else if (distance == 1) day = "Tomorrow";
  else if (distance == -1) day = "Yesterday";
  else day = formatted(task.due, c, platform::DateStyle::mediumStyle, platform::DateStyle::none);
  std::string out = day + ", " + shortTimeWords(task.due, c);
  const auto list = trimSpacesAndTabs(task.listName);
  if (!list.empty()) out += kSep + list;
  return out;
}

std::string meetingWhenWords(Date start, Date now, const GridCalendar& c) {
  // No end is passed in, so a start in the past reads this way however long ago it was.
  if (start <= now) return "In progress";
  // Whole minutes, cut and not rounded: 45 s gives "now", 90 s "in 1m", 59 min 59 s "in 59m". From
  // 60 minutes on the clock time is shown, with the weekday unless the start is known to fall
  // today.
  const auto m = clampedInt(std::trunc(secondsBetween(now, start) / 60));
  if (m < 1) return "now";
  if (m <= 59) return "in " + std::to_string(m) + "m";
  const auto time = shortTimeWords(start, c);
  if (dayDistance(c, now, start) == 0) return time;
  return patterned(start, c, "EEE", false) + " " + time;
}

std::string shortTimeWords(Date at, bool withWeekday, const GridCalendar& c) {
  if (!withWeekday) return shortTimeWords(at, c);
  return patterned(at, c, "EEE", false) + " " + shortTimeWords(at, c);
}

std::string meetingSpanWords(const Meeting& meeting, const GridCalendar& c) {
  return shortTimeWords(meeting.start, c) + " to " + shortTimeWords(meeting.end, c);
}

std::string clockWords(double seconds) {
  // Negative, NaN and infinite lengths all read "0:00". Otherwise part seconds are dropped: 65.9
  // gives "1:05" and 3,725 gives "1:02:05".
  const double f = std::isfinite(seconds) ? std::floor(seconds) : 0;
  const auto s = f < 0 ? 0 : clampedInt(f);
  char buf[64];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

std::string timerLengthWords(double seconds) {
  const double s = std::isnan(seconds) || seconds < 0 ? 0 : seconds;
  // Rounds to the nearest minute, halves up: 90 s is a "2 min timer".
  return std::to_string(clampedInt(std::round(s / 60))) + " min timer";
}

std::string agoWords(Date since, Date now) {
  const auto s = clampedInt(std::trunc(secondsBetween(since, now)));
  // A `since` later than `now` gives a negative count and lands here too.
  if (s < 1) return "just now";
  if (s < 60) return std::to_string(s) + " s ago";
  if (s < 3600) return std::to_string(s / 60) + " min ago";
  return std::to_string(s / 3600) + " h ago";
}

std::string dayMonthWords(Date at, const GridCalendar& c) {
  return platform::formatDateSkeleton(toMs(at), "d MMM", c.locale, c.timeZone).value_or("");
}

std::string noticeWords(const TeamNotice& notice, Date now, const GridCalendar& c) {
  std::string out = std::string("From your team") + kSep + "posted " + agoWords(notice.postedAt, now);
  // The parentheses build a std::string first; two char pointers can't be added.
  if (notice.expiresAt) out += kSep + ("until " + dayMonthWords(*notice.expiresAt, c));
  return out;
}

}  // namespace halvo
