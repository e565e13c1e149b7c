#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <memory>
#include <vector>

#include "platform/CalendarDays.hpp"

namespace halvo::platform {
namespace {

// 2024-03-05 14:07:09.250 UTC, a Tuesday.
constexpr double kMoment = 1709647629250.0;
constexpr double kHour = 3'600'000.0;
// Berlin's 31 March 2024 has 23 hours: it starts at 23:00 UTC the day before, the next at 22:00.
constexpr double kBerlinMarch31 = 1711839600000.0, kBerlinApril1 = 1711922400000.0;
// São Paulo's clocks went from 23:59:59 on 3 November 2018 to 01:00 on the 4th: no midnight.
constexpr double kSaoPauloNovember4 = 1541300400000.0;

TEST(CalendarDays, DatesInAZone) {
  struct Case {
    double ms;
    const char* zone;
    CivilDate date;
  };
  for (const Case& c : std::vector<Case>{
           {kMoment, "UTC", {2024, 3, 5}},
           {kMoment, "Pacific/Kiritimati", {2024, 3, 6}},  // UTC+14: the next day
           {kMoment - 15 * kHour, "America/St_Johns", {2024, 3, 4}},
           {kMoment, "No/SuchZone", {2024, 3, 5}},  // read as GMT
       })
    EXPECT_EQ(civilDate(c.ms, c.zone), c.date) << c.ms << " " << c.zone;
}

TEST(CalendarDays, WhereADayStarts) {
  struct Case {
    double ms;
    const char* zone;
    double start;
  };
  for (const Case& c : std::vector<Case>{
           {kMoment, "UTC", 1709596800000.0},
           {kMoment, "Pacific/Kiritimati", 1709632800000.0},
           {kBerlinMarch31 + 12 * kHour, "Europe/Berlin", kBerlinMarch31},
           {kBerlinApril1 - 1, "Europe/Berlin", kBerlinMarch31},
           {kBerlinApril1, "Europe/Berlin", kBerlinApril1},
           {kSaoPauloNovember4 + 11 * kHour, "America/Sao_Paulo", kSaoPauloNovember4},
       })
    EXPECT_EQ(startOfDay(c.ms, c.zone), c.start) << c.ms << " " << c.zone;

  struct DateCase {
    CivilDate date;
    const char* zone;
    double start;
  };
  for (const DateCase& c : std::vector<DateCase>{
           {{2024, 3, 31}, "Europe/Berlin", kBerlinMarch31},
           {{2018, 11, 4}, "America/Sao_Paulo", kSaoPauloNovember4},
           {{2024, 2, 30}, "UTC", 1709251200000.0},  // rolls into 1 March: 2024 is a leap year
           {{2023, 13, 1}, "UTC", 1704067200000.0},  // rolls into January
       })
    EXPECT_EQ(startOfDate(c.date, c.zone), c.start) << c.date.year << "-" << c.date.month << "-" << c.date.day << " " << c.zone;
}

TEST(CalendarDays, DaysBetweenTwoTimes) {
  struct Case {
    double from, to;
    const char* zone;
    int days;
  };
  for (const Case& c : std::vector<Case>{
           {kMoment, kMoment + 9 * kHour, "UTC", 0},
           {kMoment, kMoment + 10 * kHour, "UTC", 1},            // past midnight
           {kMoment, kMoment - 14.2 * kHour, "UTC", -1},         // the evening before
           {kMoment, kMoment - 14.1 * kHour, "UTC", 0},
           {kMoment, kMoment + 10 * kHour, "Pacific/Kiritimati", 0},
           {1704065400000.0, 1704067800000.0, "UTC", 1},         // across a year's end
           {kBerlinMarch31, kBerlinMarch31 + 23 * kHour, "Europe/Berlin", 1},  // a 23-hour day
           {kBerlinMarch31 + 22 * kHour, kBerlinMarch31 + 23 * kHour, "Europe/Berlin", 1},  // an hour apart
           {1729981800000.0, 1729981800000.0 + 24 * kHour, "Europe/Berlin", 0},  // a 25-hour day
           {kMoment, kMoment - 366 * 24 * kHour, "UTC", -366},
       })
    EXPECT_EQ(daysBetween(c.from, c.to, c.zone), c.days) << c.from << " " << c.to << " " << c.zone;
}

// An empty zone is the one ICU takes as the system's, read at each call.
TEST(CalendarDays, AnEmptyZoneIsTheSystems) {
  const std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Pacific/Kiritimati"));
  const auto kiritimati = civilDate(kMoment);
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
  const auto utc = civilDate(kMoment);
  icu::TimeZone::adoptDefault(saved->clone());
  EXPECT_EQ(kiritimati, (CivilDate{2024, 3, 6}));
  EXPECT_EQ(utc, (CivilDate{2024, 3, 5}));
}

}  // namespace
}  // namespace halvo::platform
