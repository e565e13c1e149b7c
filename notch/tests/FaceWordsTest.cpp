/*
 * Checks the short texts that the notch's faces show, and the wing widths measured from such
 * texts, by calling the word and measure functions directly and comparing exact results. Times are
 * built by one helper from New York wall time, and the current time is passed in as an argument,
 * so the machine's clock and zone play no part. Most cases sit on either side of a limit where the
 * unit, the rounding or the wording changes. The width tests compute their expected values with
 * the same font measurement, so they don't depend on fixed glyph sizes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "notch/faces/WingMeasure.hpp"

namespace halvo {
namespace {

using namespace std::chrono;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const GridCalendar ny{"en_US", "America/New_York"};

// 2026-03-10 (a Tuesday) at the given New York wall time (EDT from March 8: UTC−4).
Date nyAt(int day, int h, int m = 0, int s = 0) {
  // The parameter hides std::chrono::day, hence the full name. Hours past 24 roll into the next
  // UTC day: nyAt(10, 23, 30) is 03:30 UTC on the 11th. The fixed offset of 4 hours is right only
  // for dates in daylight time.
  return Date(sys_days(year_month_day(year(2026), month(3), std::chrono::day(static_cast<unsigned>(day)))) +
              hours(h + 4) + minutes(m) + seconds(s));
}

TEST(FaceWords, PercentSpeedTimeLeftAndClock) {
  struct Case {
    std::string got, want;
  };
  // The rounding differs by function. Percentages and clocks cut off, so 0.999 gives 99% and 59.9
  // gives 0:59. Time left rounds up: 3'541 s is just over 59 min and reads as 1 h 0 min. Timer
  // lengths go to the nearest minute, with 90 s going up. The speed unit is chosen before
  // rounding, so 999'500 reads 1000 KB/s, not 1.0 MB/s.
  const Case cases[] = {
      {percentWords(kNaN), "0%"},           {percentWords(-0.2), "0%"},
      {percentWords(0.999), "99%"},         {percentWords(1.5), "100%"},
      {speedWords(0), "0 KB/s"},            {speedWords(-5), "0 KB/s"},
      {speedWords(kNaN), "0 KB/s"},         {speedWords(kInf), "0 KB/s"},
      {speedWords(999'499), "999 KB/s"},    {speedWords(999'500), "1000 KB/s"},
      {speedWords(1'000'000), "1.0 MB/s"},  {timeLeftWords(-1), "0 s left"},
      {timeLeftWords(kNaN), "0 s left"},    {timeLeftWords(0), "0 s left"},
      {timeLeftWords(0.2), "1 s left"},     {timeLeftWords(59.5), "1 min left"},
      {timeLeftWords(3'541), "1 h 0 min left"}, {timeLeftWords(5'400), "1 h 30 min left"},
      {clockWords(59.9), "0:59"},           {clockWords(3'599), "59:59"},
      {clockWords(3'600), "1:00:00"},       {clockWords(-5), "0:00"},
      {clockWords(kNaN), "0:00"},           {timerLengthWords(90), "2 min timer"},
      {timerLengthWords(89), "1 min timer"}, {timerLengthWords(kNaN), "0 min timer"},
      {timerLengthWords(1e300), timerLengthWords(1e300)},  // clamped, no overflow
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FaceWords, DownloadUnitsAndStatusLines) {
  EXPECT_EQ(DownloadWords::Unit::forTotal(999'999).name, "KB");
  EXPECT_EQ(DownloadWords::Unit::forTotal(1'000'000).name, "MB");
  EXPECT_EQ(DownloadWords::Unit::forTotal(999'999'999).name, "MB");
  const auto gb = DownloadWords::Unit::forTotal(1'000'000'000);
  EXPECT_EQ(gb.name, "GB");
  EXPECT_EQ(gb.decimals, 1);

  using Download = ActivityContent::Download;
  struct Case {
    Download download;
    std::string want;
  };
  // The total picks the unit for both numbers. In the first case 33 MB remain at 2 MB/s, which is
  // 16.5 s and rounds up to 17. Without a usable total the byte count picks its own unit, and a
  // negative count reads as zero.
  const Case cases[] = {
      {{"a", Download::State::running, 12'000'000, 45'000'000, 2'000'000, {}}, "12 of 45 MB · 2.0 MB/s · 17 s left"},
      {{"a", Download::State::running, 1'200'000'000, 4'700'000'000, {}, {}}, "1.2 of 4.7 GB"},
      // Reached the total: no time left.
      {{"a", Download::State::running, 45'000'000, 45'000'000, 500, {}}, "45 of 45 MB · 1 KB/s"},
      // A total of 0 counts as none: the byte count alone.
      {{"a", Download::State::running, 12'400'000, 0, {}, {}}, "12.4 MB"},
      {{"a", Download::State::running, -5, {}, {}, {}}, "Zero KB"},
      {{"a", Download::State::running, 400, {}, {}, {}}, "1 KB"},
      {{"a", Download::State::running, 1'234'567'890, {}, {}, {}}, "1.23 GB"},
      {{"a", Download::State::paused, 12'000'000, 45'000'000, {}, {}}, "Paused at 12 of 45 MB. No progress for 20 s."},
      {{"a", Download::State::finished, 3'000'000, {}, {}, {}}, "3 MB · drag it from the notch, or open it"},
  };
  for (const auto& c : cases) EXPECT_EQ(downloadStatusWords(c.download, "en_US"), c.want);
}

TEST(FaceWords, DueMeetingAndAgoOnAFixedClockAndZone) {
  ActivityContent::TaskDue task{"r1", "Milk", nyAt(10, 15), "  Groceries\t"};
  EXPECT_EQ(dueWords(task, nyAt(10, 9), ny), "Today, 3:00 PM · Groceries");
  // A list name of nothing but spaces counts as none, so the separator goes too.
  task.listName = "   ";
  EXPECT_EQ(dueWords(task, nyAt(10, 9), ny), "Today, 3:00 PM");
  task.due = nyAt(9, 18);
  EXPECT_EQ(dueWords(task, nyAt(10, 9), ny), "Yesterday, 6:00 PM");
  task.due = nyAt(11, 9);
  // At 23:30 in New York it is already the 11th in UTC, the due time's own date there. Only
  // counting days in the calendar's zone gives "Tomorrow".
  EXPECT_EQ(dueWords(task, nyAt(10, 23, 30), ny), "Tomorrow, 9:00 AM");
  task.due = nyAt(13, 9);
  EXPECT_EQ(dueWords(task, nyAt(10, 9), ny), "Mar 13, 2026, 9:00 AM");

  const auto now = nyAt(10, 20);
  struct Case {
    Date start;
    std::string want;
  };
  // Minutes are cut off, so 59 min 59 s is still "in 59m". From a full hour on the start's clock
  // time replaces the countdown, with the weekday once it falls on another day.
  const Case cases[] = {
      {now, "In progress"},
      {now + seconds(30), "now"},
      {now + seconds(60), "in 1m"},
      {now + minutes(5), "in 5m"},
      {now + minutes(59) + seconds(59), "in 59m"},
      {now + minutes(60), "9:00 PM"},
      {nyAt(11, 9), "Wed 9:00 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(meetingCountdownWords(c.start, now, ny), c.want);
  EXPECT_EQ(meetingSpanWords(Meeting{"Standup", nyAt(10, 9), nyAt(10, 9, 30), {}, {}}, ny), "9:00 AM to 9:30 AM");

  EXPECT_EQ(agoWords(now - milliseconds(900), now), "just now");
  // Ages are cut off to whole units, hours are the largest unit tried here, and a time in the
  // future reads as "just now".
  EXPECT_EQ(agoWords(now - milliseconds(59'900), now), "59 s ago");
  EXPECT_EQ(agoWords(now - seconds(3'599), now), "59 min ago");
  EXPECT_EQ(agoWords(now - hours(48), now), "48 h ago");
  EXPECT_EQ(agoWords(now + hours(1), now), "just now");

  TeamNotice notice{"n", "Deploy freeze", now - minutes(5), std::nullopt};
  EXPECT_EQ(noticeWords(notice, now, ny), "From your team · posted 5 min ago");
  notice.expiresAt = nyAt(13, 12);
  // The British locale puts the day before the month; the zone stays the same.
  EXPECT_EQ(noticeWords(notice, now, {"en_GB", "America/New_York"}), "From your team · posted 5 min ago · until 13 Mar");
}

TEST(WingMeasures, TextWidthsAreCappedAndEmptyIsZero) {
  EXPECT_EQ(measuredTextWidth("", WingType::wingLabel), 0);
  const double w = measuredTextWidth("Download", WingType::wingLabel);
  EXPECT_GT(w, 30);
  // The width is rounded up to a whole number and gets one more as slack. Empty text skips this,
  // or it would measure 1.
  EXPECT_EQ(w, std::ceil(WingType::wingLabel.width("Download")) + 1);
  EXPECT_EQ(measuredTextWidth("How is Halvo treating you? Tell us everything", WingType::wingLabel), kWingWordLimit);
}

TEST(WingMeasures, WingWidthIsTheWiderSideRoundedUpPlusMargin) {
  using Download = ActivityContent::Download;
  auto wing = [](ActivityContent c) { return ClosedPanes::wingMeasure(c, ActivityFaceTable{}); };
  // The finished download is measured on the word it draws.
  const auto finished = wing(Download{"a", Download::State::finished, 5, 5, {}, {}});
  EXPECT_EQ(finished.trailing, measuredTextWidth("Downloaded", WingType::wingLabel) + 25);
  EXPECT_EQ(finished.wing(), std::max(96.0, std::ceil(finished.trailing) + 11));
  // The review nudge's capped sentence keeps its minimum side.
  EXPECT_EQ(wing(ActivityContent::ReviewNudge{}).wing(), 150);
  // Without a total the byte count is measured, never a percentage.
  const auto noTotal = wing(Download{"a", Download::State::running, 123'456'789, 0, {}, {}});
  // The width of "100%" is the floor, so a short byte count does not make the side narrower than a
  // percentage would.
  EXPECT_EQ(noTotal.trailing, std::max(measuredTextWidth("100%", WingType::wingNameTabular),
                                       measuredTextWidth("123.5 MB", WingType::wingNameTabular)));
  // An empty shelf counts "0 files" with one stacked item's width.
  const auto shelf = wing(ActivityContent::Shelf{});
  EXPECT_EQ(shelf.leading, 17);
  EXPECT_EQ(shelf.trailing, measuredTextWidth("0 files", WingType::wingNote));
  WingMeasure m{54, 22, 40.2};
  // The trailing side needs 41 + 11 = 52, less than the minimum of 54. At 60.2 it needs 61 + 11 =
  // 72 and wins.
  EXPECT_EQ(m.wing(), 54);
  m.trailing = 60.2;
  EXPECT_EQ(m.wing(), 72);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {
// The quota peek's reset time is the locale's: the short time, after the weekday for the
// weekly limit (2026-03-10 is a Tuesday).
TEST(FaceWords, AQuotaWarningsResetReadsInTheLocalesShortTime) {
  QuotaWarning weekly;
  weekly.kind = QuotaWarning::Kind::weekly;
  weekly.resetsAt = nyAt(10, 15);
  QuotaWarning pace;
  pace.kind = QuotaWarning::Kind::pace;
  pace.resetsAt = nyAt(10, 15);
  pace.paceSpan = 600;
  // The warning decides whether the weekday is wanted, and this callback does the formatting. Both
  // warnings reset at the same moment, so the weekday comes from the kind alone.
  auto words = [](Date at, bool withWeekday) { return shortTimeWords(at, withWeekday, ny); };
  EXPECT_EQ(weekly.detail(words), "Resets Tue 3:00 PM.");
  EXPECT_EQ(pace.detail(words), "An estimate from the last 10 min of use. The 5-hour window resets at 3:00 PM.");
}
}  // namespace
}  // namespace halvo
