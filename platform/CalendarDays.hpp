#pragma once
// Calendar days as a wall clock in a time zone counts them, by ICU's Gregorian calendar (Julian
// before October 1582): the date of a time, where its day starts, how many days lie between two
// times. A time is milliseconds since the epoch; a zone an IANA name, empty for the system's (an
// unknown name reads as GMT, as ICU does). A day starts at local midnight, or where a zone skips
// midnight at the first time after it. Each call gives none when ICU cannot make the calendar.
#include <optional>
#include <string_view>

namespace halvo::platform {

// A Gregorian date; the year counts on through zero before year 1 (0 is 1 BC).
struct CivilDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // of the month
  bool operator==(const CivilDate&) const = default;
};

// The date a wall clock in the zone shows at the time.
std::optional<CivilDate> civilDate(double ms, std::string_view timeZone = {});

// The first time of the day that holds `ms` in the zone.
std::optional<double> startOfDay(double ms, std::string_view timeZone = {});

// The first time of a date in the zone; a day or month past its range rolls into the next.
std::optional<double> startOfDate(CivilDate date, std::string_view timeZone = {});

// Calendar days from the day of `fromMs` to the day of `toMs` in the zone: 0 on the same day,
// -1 when `toMs` is on the day before, whatever the hours between.
std::optional<int> daysBetween(double fromMs, double toMs, std::string_view timeZone = {});

}  // namespace halvo::platform
