// The day view's words for when a meeting happens and its detail lines.
#include "features/calendar/CalendarDay.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace halvo {
namespace {

// Local time on 2026-03-04 (a Wednesday), plus whole days.
double at(int hour, int minute, int second = 0, int plusDays = 0, int year = 2026) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4 + plusDays;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<double>(std::mktime(&tm));
}

CalendarDay::Event event(double start, double end, bool link = false) {
  CalendarDay::Event e;
  e.id.append("E");
  e.title.append("E");
  e.start = start;
  e.end = end;
  if (link) e.joinURL = "https://zoom.us/j/1";
  return e;
}

TEST(CalendarDayWords, WhenTextNamesTheMomentFromNowToMonthsAhead) {
  const double now = at(10, 0);
  struct Case {
    const char* what;
    CalendarDay::Event e;
    std::string text;
  } cases[] = {
      {"a link two minutes ahead", event(now + 120, now + 1800, true), "Now"},
      {"a link 121 seconds ahead", event(now + 121, now + 1800, true), "in 2m"},
      {"no link, 59 seconds ahead", event(now + 59, now + 1800), "Starting now"},
      {"no link, starting this second", event(now, now + 1800), "In progress"},
      {"ended a second ago", event(now - 1800, now - 1), "Ended"},
      {"a minute ahead", event(now + 60, now + 1800), "in 1m"},
      {"59:59 ahead", event(now + 3599, now + 5400), "in 59m"},
      {"an hour ahead, same day", event(now + 3600, now + 5400), "11:00 AM"},
      {"past midnight", event(at(0, 30, 0, 1), at(1, 0, 0, 1)), "Tomorrow, 12:30 AM"},
      {"in two days", event(at(9, 30, 0, 2), at(10, 0, 0, 2)), "Fri, 9:30 AM"},
      {"in six days", event(at(9, 30, 0, 6), at(10, 0, 0, 6)), "Tue, 9:30 AM"},
      {"in a week", event(at(9, 30, 0, 7), at(10, 0, 0, 7)), "Mar 11, 9:30 AM"},
      {"next year", event(at(9, 30, 0, 0, 2027), at(10, 0, 0, 0, 2027)), "Mar 4, 2027, 9:30 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(CalendarDay::whenText(c.e, now, "en_US"), c.text) << c.what;
  EXPECT_EQ(CalendarDay::whenText(event(at(9, 30, 0, 2), at(10, 0, 0, 2)), now, "de_DE"), "Fri, 09:30")
      << "weekday words stay English";
}

// A day steps by calendar days from its noon; on the last day the calendar can count
// (no date after it can be formed) the day's own start plus whole days of 86,400 s stand
// in, never the instant given.
TEST(CalendarDayWords, DayStartsStepByCalendarDaysOrWholeDaysFromTheStart) {
  std::tm last{};
  last.tm_year = std::numeric_limits<int>::max();
  last.tm_mon = 11;
  last.tm_mday = 31;
  last.tm_isdst = -1;
  const double lastMidnight = static_cast<double>(std::mktime(&last));
  last.tm_hour = 15;
  last.tm_isdst = -1;
  const double lastAfternoon = static_cast<double>(std::mktime(&last));
  ASSERT_GT(lastAfternoon, lastMidnight);
  struct Case {
    const char* what;
    double at;
    int plusDays;
    double start;
  } cases[] = {
      {"this morning", at(10, 30, 15), 0, at(0, 0)},
      {"tomorrow", at(10, 30, 15), 1, at(0, 0, 0, 1)},
      {"the day after", at(23, 59, 59), 2, at(0, 0, 0, 2)},
      {"the last day itself", lastAfternoon, 0, lastMidnight},
      {"past the last day", lastAfternoon, 1, lastMidnight + 86400},
      {"two past the last day", lastAfternoon, 2, lastMidnight + 172800},
  };
  for (const auto& c : cases) EXPECT_EQ(CalendarDay::dayStart(c.at, c.plusDays), c.start) << c.what;
}

TEST(CalendarDayWords, TheDayCutoffIsHalfPastFive) {
  EXPECT_FALSE(CalendarDay::isPastDayCutoff(at(17, 29, 59)));
  EXPECT_TRUE(CalendarDay::isPastDayCutoff(at(17, 30)));
}

TEST(CalendarDayWords, DetailLinesDropWhatIsMissingAndNeverRepeat) {
  auto e = event(at(9, 0), at(9, 45));
  e.location = "  Room 4 \n";
  EXPECT_EQ(CalendarDay::detailVariants(e, "en_US"),
            (std::vector<std::string>{"9:00 AM \u00B7 Room 4 \u00B7 45m", "9:00 AM \u00B7 Room 4", "9:00 AM"}));
  EXPECT_EQ(CalendarDay::detailLine(e, "en_US"), "9:00 AM \u00B7 Room 4");
  auto bare = event(at(9, 0), at(9, 0, 30));
  bare.location = "   ";
  EXPECT_EQ(CalendarDay::detailVariants(bare, "en_US"), std::vector<std::string>{"9:00 AM"});
  bare.location = "\u00a0\u3000\u2028";
  EXPECT_EQ(CalendarDay::detailVariants(bare, "en_US"), std::vector<std::string>{"9:00 AM"});
  e.location = "\u3000Room 4\u00a0\u2028";
  EXPECT_EQ(CalendarDay::detailLine(e, "en_US"), "9:00 AM \u00B7 Room 4");
}

TEST(CalendarDayWords, HourLabelsFollowTheLocalesClock) {
  struct Case {
    int hour;
    const char* twelve;
    const char* twentyFour;
  } cases[] = {{0, "12a", "0"}, {-1, "11p", "23"}, {12, "12p", "12"}, {25, "1a", "1"}, {17, "5p", "17"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CalendarDay::hourLabel(c.hour, false), c.twelve) << c.hour;
    EXPECT_EQ(CalendarDay::hourLabel(c.hour, true), c.twentyFour) << c.hour;
  }
  EXPECT_FALSE(CalendarDay::uses24HourClock("en_US"));
  EXPECT_TRUE(CalendarDay::uses24HourClock("de_DE"));
}

}  // namespace
}  // namespace halvo
