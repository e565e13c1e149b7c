#pragma once
// The closed notch's short phrases: how far a download has come and how fast, how long
// until a meeting, when a to-do is due, how long ago, what a clock reads. English words;
// only numbers, clock times and dates follow the locale. Pure functions.
#include <cstdint>
#include <string>

#include "activity/LiveActivity.hpp"
#include "kit/controls/MonthGrid.hpp"

namespace halvo {

namespace DownloadWords {
// The unit a download's amount is told in (decimal: 1 KB is 1,000 bytes).
struct Unit {
  std::string name;
  double bytes = 1000;
  int decimals = 0;
  std::string locale;
  static Unit forTotal(std::int64_t total, const std::string& locale = {});
  bool operator==(const Unit&) const = default;
};
// The one-line detail of a download (the status line).
std::string detail(const ActivityContent::Download& download);
std::string percent(double fraction);
}  // namespace DownloadWords

// Exactly `decimals` fraction digits, no grouping, in the locale (empty: the user's).
std::string formattedNumber(double value, int decimals, const std::string& locale = {});
std::string percentWords(double fraction);
std::string speedWords(double bytesPerSecond, const std::string& locale = {});
std::string timeLeftWords(double seconds);
// The byte-count text in file style, KB, MB and GB only ("Zero KB", "12 KB", "4.7 MB").
std::string byteCountWords(std::int64_t bytes, const std::string& locale = {});
std::string downloadStatusWords(const ActivityContent::Download& download, const std::string& locale = {});
// A clock time in the short style, its narrow spaces read as plain spaces.
std::string shortTimeWords(Date at, const GridCalendar& calendar);
// A time in the calendar's locale: its short time, after its abbreviated weekday when asked.
std::string shortTimeWords(Date at, bool withWeekday, const GridCalendar& calendar);
// The weekday's full name in the calendar's locale ("Thursday").
std::string fullWeekdayWords(Date at, const GridCalendar& calendar);
// Whole calendar days from `from`'s day to `to`'s (1: `to` is tomorrow); none when unreadable.
std::optional<int> calendarDaysBetween(Date from, Date to, const GridCalendar& calendar);
std::string dueWords(const ActivityContent::TaskDue& task, Date now, const GridCalendar& calendar);
std::string meetingWhenWords(Date start, Date now, const GridCalendar& calendar);
inline std::string meetingCountdownWords(Date start, Date now, const GridCalendar& calendar) {
  return meetingWhenWords(start, now, calendar);
}
std::string meetingSpanWords(const Meeting& meeting, const GridCalendar& calendar);
std::string clockWords(double seconds);
std::string timerLengthWords(double seconds);
std::string agoWords(Date since, Date now);
// "d MMM" in the locale's own order, kept per locale.
std::string dayMonthWords(Date at, const GridCalendar& calendar);
std::string noticeWords(const TeamNotice& notice, Date now, const GridCalendar& calendar);
inline std::string teamNoticeWords(const TeamNotice& notice, Date now, const GridCalendar& calendar) {
  return noticeWords(notice, now, calendar);
}

}  // namespace halvo
