#pragma once
// Dates, times and numbers written a locale's way, through ICU.
// A locale is an ICU name ("de_DE", "en_GB"); empty means the user's (ICU's default).
// A time zone is an IANA name; empty means the system's. An unknown name reads as GMT, as ICU does.
// A time is milliseconds since the epoch. Each call gives none when ICU cannot make the formatter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::platform {

// The name of the zone ICU takes as the system's ("Europe/Berlin"), read at each call.
std::string systemTimeZone();

// The locale's best pattern for a skeleton ("MMMd" gives "MMM d" in en_US, "d. MMM" in de_DE).
std::optional<std::string> bestDatePattern(std::string_view skeleton, std::string_view locale = {});

// A time written by a pattern ("d MMM yyyy").
std::optional<std::string> formatDatePattern(double ms, std::string_view pattern, std::string_view locale = {},
                                             std::string_view timeZone = {});

// A time written by the locale's best pattern for a skeleton.
std::optional<std::string> formatDateSkeleton(double ms, std::string_view skeleton, std::string_view locale = {},
                                              std::string_view timeZone = {});

// ICU's date and time styles; none leaves that half out.
enum class DateStyle { none, shortStyle, mediumStyle, longStyle, fullStyle };

// A time written in the locale's style for its date half and its time half.
std::optional<std::string> formatDateStyle(double ms, DateStyle date, DateStyle time, std::string_view locale = {},
                                           std::string_view timeZone = {});

// A time before or after now (a negative offset is before) in a unit, in the locale's words.
enum class RelativeUnit { year, month, week, day, hour, minute };
// Long, with the language's own words where it has them for the offset ("yesterday", "vorgestern",
// "last week"), else counted ("3 days ago").
std::optional<std::string> formatRelative(double offset, RelativeUnit unit, std::string_view locale = {});
// Short and always counted ("3 days ago", "in 2 hr.").
std::optional<std::string> formatRelativeShortNumeric(double offset, RelativeUnit unit, std::string_view locale = {});

// Whole units of the calendar from one time to another, as the locale's calendar counts them in
// the zone (a month after 31 January is the last of February); negative when `to` is before `from`.
std::optional<int> calendarDifference(double fromMs, double toMs, RelativeUnit unit, std::string_view timeZone = {},
                                      std::string_view locale = {});

// The text with each narrow no-break space (U+202F) and no-break space (U+00A0) a plain space:
// ICU puts them before "PM" and inside dates, where a field or a title wants a plain one.
std::string withPlainSpaces(std::string text);

// How a number is written: grouping on or off (or the locale's own), and a fixed count of
// fraction digits (or the locale's own, up to three).
struct NumberStyle {
  std::optional<bool> grouping;
  std::optional<int> fractionDigits;

  NumberStyle grouped(bool on) const {
    NumberStyle style = *this;
    style.grouping = on;
    return style;
  }
  NumberStyle fixed(int digits) const {
    NumberStyle style = *this;
    style.fractionDigits = digits;
    return style;
  }
};

std::optional<std::string> formatNumber(std::int64_t value, NumberStyle style = {}, std::string_view locale = {});
std::optional<std::string> formatNumber(double value, NumberStyle style = {}, std::string_view locale = {});

// The locale's short name of a month (1 is January: "Jan", "janv."); none when it has none.
std::optional<std::string> shortMonthName(int month, std::string_view locale = {});

// A time as a wall clock in a zone reads it, by the locale's calendar (Buddhist years in th_TH).
struct WallTime {
  int year = 0;
  int month = 0;    // 1 to 12
  int day = 0;      // of the month
  int hour = 0;     // 0 to 23
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 1 is Sunday
  int julianDay = 0;  // the day's number, the same in every calendar: days between two are a subtraction
};
std::optional<WallTime> wallTime(double ms, std::string_view timeZone = {}, std::string_view locale = {});

// The locale's decimal and grouping separators; none when ICU has no symbols for it.
struct NumberSeparators {
  std::string decimal;
  std::string grouping;
};
std::optional<NumberSeparators> numberSeparators(std::string_view locale = {});

}  // namespace halvo::platform
