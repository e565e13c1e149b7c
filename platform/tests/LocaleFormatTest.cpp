/*
 * Checks date, relative-time, calendar-difference and number formatting against literal expected
 * text, mostly from tables of cases run through one loop per test. Date and wall-time cases share
 * one fixed moment, kMoment, so that only the pattern, locale and zone vary. Locale and zone are
 * passed in explicitly except in TheDefaultsAreReadAtEachCall, which changes the process defaults
 * through scoped guards and leaves those arguments out. The expected strings come from ICU's
 * locale data, down to its narrow no-break spaces.
 */
#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <memory>
#include <vector>

#include "platform/LocaleFormat.hpp"
#include "platform/tests/ScopedLocale.hpp"

namespace halvo::platform {
namespace {

// 2024-03-05 14:07:09.250 UTC, a Tuesday.
constexpr double kMoment = 1709647629250.0;

// ICU's default zone set for one test, put back after it.
class ScopedZone {
 public:
  // createDefault() hands over a copy that the caller owns, and it must be taken before
  // adoptDefault() replaces the default. An unknown name still gives a usable zone, since
  // createTimeZone() falls back to GMT.
  explicit ScopedZone(const char* name) : saved_(icu::TimeZone::createDefault()) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(name));
  }
  // adoptDefault() takes ownership, hence release(): with get() the zone would be deleted twice.
  ~ScopedZone() { icu::TimeZone::adoptDefault(saved_.release()); }

 private:
  std::unique_ptr<icu::TimeZone> saved_;
};

TEST(LocaleFormat, PatternsAndSkeletonsInALocaleAndZone) {
  struct Case {
    // Each case sets either pattern or skeleton and leaves the other null; a null pattern sends
    // the case to formatDateSkeleton.
    const char* pattern;
    const char* skeleton;
    const char* locale;
    const char* zone;
    const char* text;
  };
  // A pattern fixes the field order and punctuation, while a skeleton only names the fields and
  // lets the locale arrange them. The "j" in "jmm" stands for the locale's own hour cycle, so
  // 14:07 comes out as 2:07 PM in en_US and 14:07 in de_DE. New York is still on winter time on 5
  // March, UTC-5, which makes it 09:07.
  for (const Case& c : std::vector<Case>{
           {"d MMM yyyy", nullptr, "en_GB", "UTC", "5 Mar 2024"},
           {"d MMM yyyy HH:mm", nullptr, "en_GB", "Asia/Tokyo", "5 Mar 2024 23:07"},
           {"HH:mm", nullptr, "en_GB", "America/New_York", "09:07"},
           {"HH:mm", nullptr, "en_GB", "No/Such_Zone", "14:07"},  // an unknown zone reads as GMT
           {nullptr, "MMMd", "en_US", "UTC", "Mar 5"},
           {nullptr, "MMMd", "de_DE", "UTC", "5. März"},
           {nullptr, "EEEMMMd", "en_US", "Europe/Berlin", "Tue, Mar 5"},
           {nullptr, "jmm", "en_US", "UTC", "2:07\u202fPM"},
           {nullptr, "jmm", "de_DE", "UTC", "14:07"},
       }) {
    const auto text = c.pattern ? formatDatePattern(kMoment, c.pattern, c.locale, c.zone)
                                : formatDateSkeleton(kMoment, c.skeleton, c.locale, c.zone);
    EXPECT_EQ(text, c.text) << (c.pattern ? c.pattern : c.skeleton) << " " << c.locale << " " << c.zone;
  }
  // The same skeleton gives a different field order and punctuation in each locale.
  EXPECT_EQ(bestDatePattern("MMMd", "en_US"), "MMM d");
  EXPECT_EQ(bestDatePattern("MMMd", "de_DE"), "d. MMM");
}

TEST(LocaleFormat, Styles) {
  // DateStyle::none drops that half: here no date, in the next check no time.
  EXPECT_EQ(formatDateStyle(kMoment, DateStyle::none, DateStyle::shortStyle, "de_DE", "UTC"), "14:07");
  EXPECT_EQ(formatDateStyle(kMoment, DateStyle::mediumStyle, DateStyle::none, "en_US", "UTC"), "Mar 5, 2024");
  EXPECT_EQ(formatDateStyle(kMoment, DateStyle::mediumStyle, DateStyle::shortStyle, "en_GB", "UTC"),
            "5 Mar 2024, 14:07");
  // Kiritimati is at UTC+14, so 14:07 on Tuesday becomes 04:07 on Wednesday 6 March.
  EXPECT_EQ(formatDateStyle(kMoment, DateStyle::fullStyle, DateStyle::none, "en_US", "Pacific/Kiritimati"),
            "Wednesday, March 6, 2024");
}

TEST(LocaleFormat, RelativeTimes) {
  struct Case {
    double offset;
    RelativeUnit unit;
    const char* locale;
    const char* longText;
    const char* shortText;
  };
  // A negative offset lies in the past. The long form prefers a word where the locale has one, as
  // for -1 and -2 days, and otherwise counts, as for -3 hours; the short form always keeps the
  // number.
  for (const Case& c : std::vector<Case>{
           {-1, RelativeUnit::day, "en_US", "yesterday", "1 day ago"},
           {-2, RelativeUnit::day, "de_DE", "vorgestern", "vor 2 Tagen"},
           {-1, RelativeUnit::week, "en_GB", "last week", "1 wk ago"},
           {-3, RelativeUnit::hour, "en_US", "3 hours ago", "3 hr. ago"},
           {2, RelativeUnit::minute, "en_US", "in 2 minutes", "in 2 min."},
           {-5, RelativeUnit::year, "en_US", "5 years ago", "5 yr. ago"},
           {-4, RelativeUnit::month, "fr_FR", "il y a 4 mois", "il y a 4 m."},
       }) {
    EXPECT_EQ(formatRelative(c.offset, c.unit, c.locale), c.longText) << c.offset << " " << c.locale;
    EXPECT_EQ(formatRelativeShortNumeric(c.offset, c.unit, c.locale), c.shortText) << c.offset << " " << c.locale;
  }
}

TEST(LocaleFormat, CalendarDifferences) {
  // A fixed 24 hours, not a calendar day; the Berlin case below depends on that difference.
  constexpr double kDay = 86'400'000.0;
  // 2024-01-31 12:00 UTC.
  constexpr double kJanuary31 = 1706702400000.0;
  struct Case {
    double from, to;
    RelativeUnit unit;
    const char* zone;
    int n;
  };
  // Only whole units count, and the rest is cut towards zero: 2.5 days give 2, and 90 minutes back
  // give -1 hour. For months, 28 days after 31 January is 28 February, one day short, and 29 days
  // reaches the leap day.
  for (const Case& c : std::vector<Case>{
           // A month after 31 January is the last of February.
           {kJanuary31, kJanuary31 + 28 * kDay, RelativeUnit::month, "UTC", 0},
           {kJanuary31, kJanuary31 + 29 * kDay, RelativeUnit::month, "UTC", 1},
           {kJanuary31, kJanuary31 - 366 * kDay, RelativeUnit::year, "UTC", -1},
           {kJanuary31, kJanuary31 + 13 * kDay, RelativeUnit::week, "UTC", 1},
           {kJanuary31, kJanuary31 + 2.5 * kDay, RelativeUnit::day, "UTC", 2},
           {kJanuary31, kJanuary31 - 90 * 60'000.0, RelativeUnit::hour, "UTC", -1},
           {kJanuary31, kJanuary31 + 59 * 60'000.0, RelativeUnit::minute, "UTC", 59},
           // 31 March 2024 has 23 hours in Berlin: from its 00:30 to the next day's is 23 hours.
           {1711841400000.0, 1711841400000.0 + 23 * 3'600'000.0, RelativeUnit::day, "Europe/Berlin", 1},
           {1711841400000.0, 1711841400000.0 + 23 * 3'600'000.0, RelativeUnit::day, "UTC", 0},
       })
    EXPECT_EQ(calendarDifference(c.from, c.to, c.unit, c.zone, "en_US"), c.n) << c.from << " " << c.to << " " << c.zone;
}

TEST(LocaleFormat, PlainSpaces) {
  EXPECT_EQ(withPlainSpaces("2:07\u202fPM"), "2:07 PM");
  // Each no-break space becomes one plain space, with no merging or trimming: the two in the
  // middle stay two.
  EXPECT_EQ(withPlainSpaces("\u00a0a\u202f\u202fb\u00a0"), " a  b ");
  EXPECT_EQ(withPlainSpaces("\u2009thin stays"), "\u2009thin stays");
  EXPECT_EQ(withPlainSpaces(""), "");
}

// Formatters are kept per thread; one made for the default locale or zone must not outlive it.
TEST(LocaleFormat, TheDefaultsAreReadAtEachCall) {
  {
    testing::ScopedLocale german("de_DE");
    ScopedZone tokyo("Asia/Tokyo");
    EXPECT_EQ(formatDateSkeleton(kMoment, "MMMd"), "5. März");
    EXPECT_EQ(formatDateStyle(kMoment, DateStyle::none, DateStyle::shortStyle), "23:07");
    EXPECT_EQ(formatNumber(std::int64_t{1234567}), "1.234.567");
    EXPECT_EQ(numberSeparators()->decimal, ",");
    EXPECT_EQ(systemTimeZone(), "Asia/Tokyo");
  }
  {
    // Same thread, same moment and same calls as the block above, so a formatter kept from the
    // German defaults would show up here as "5. März".
    testing::ScopedLocale english("en_US");
    ScopedZone utc("UTC");
    EXPECT_EQ(formatDateSkeleton(kMoment, "MMMd"), "Mar 5");
    EXPECT_EQ(formatDateStyle(kMoment, DateStyle::none, DateStyle::shortStyle), "2:07\u202fPM");
    EXPECT_EQ(formatNumber(std::int64_t{1234567}), "1,234,567");
    EXPECT_EQ(numberSeparators()->decimal, ".");
    EXPECT_EQ(systemTimeZone(), "UTC");
  }
}

TEST(LocaleFormat, Numbers) {
  struct Case {
    double value;
    NumberStyle style;
    const char* locale;
    const char* text;
  };
  // 0.25 is exact in binary, so it is a true tie and rounds to the even digit, 0.2. Indian
  // grouping takes three digits first and then pairs, which shows only from 100,000 upwards.
  for (const Case& c : std::vector<Case>{
           {1234567.0, {}, "en_US", "1,234,567"},
           {1234.5678, {}, "en_US", "1,234.568"},  // the locale's own: up to three digits
           {1234.5, NumberStyle{}.grouped(false), "en_US", "1234.5"},
           {1234.5, NumberStyle{}.grouped(true).fixed(2), "de_DE", "1.234,50"},
           {0.25, NumberStyle{}.grouped(false).fixed(1), "fr_FR", "0,2"},  // half to even
           {2.0, NumberStyle{}.fixed(0), "en_US", "2"},
           {-1500.0, {}, "en_IN", "-1,500"},
           {12345678.0, {}, "en_IN", "1,23,45,678"},
       })
    EXPECT_EQ(formatNumber(c.value, c.style, c.locale), c.text) << c.value << " " << c.locale;
  // This is 2^53 + 1, which a double cannot hold: passing through one would end in 992.
  EXPECT_EQ(formatNumber(std::int64_t{9007199254740993}, {}, "en_US"), "9,007,199,254,740,993");
  EXPECT_EQ(formatNumber(std::int64_t{12345}, NumberStyle{}.grouped(false), "en_US"), "12345");
}

TEST(LocaleFormat, WallTimes) {
  struct Case {
    const char* zone;
    const char* locale;
    WallTime wall;
  };
  // Months count from 1 and weekdays from Sunday as 1, so Tuesday is 3. The Buddhist year is 543
  // ahead: 2024 + 543 = 2567.
  for (const Case& c : std::vector<Case>{
           {"UTC", "en_GB", {2024, 3, 5, 14, 7, 9, 3}},
           {"Pacific/Kiritimati", "en_GB", {2024, 3, 6, 4, 7, 9, 4}},  // UTC+14: the next day
           {"America/St_Johns", "en_US", {2024, 3, 5, 10, 37, 9, 3}},  // a half-hour offset
           {"UTC", "th_TH", {2567, 3, 5, 14, 7, 9, 3}},                // the Buddhist era
       }) {
    const auto wall = wallTime(kMoment, c.zone, c.locale);
    ASSERT_TRUE(wall) << c.zone;
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector{wall->year, wall->month, wall->day, wall->hour, wall->minute, wall->second, wall->weekday}),
              (std::vector{c.wall.year, c.wall.month, c.wall.day, c.wall.hour, c.wall.minute, c.wall.second,
                           c.wall.weekday}))
        << c.zone << " " << c.locale;
    // 2024-03-05 is Julian day 2460375; the zone moves it, the calendar does not.
    EXPECT_EQ(wall->julianDay, 2460375 + (c.wall.day - 5)) << c.zone << " " << c.locale;
  }
  // Across a year's end and a leap day, in an Islamic calendar too.
  const auto before = wallTime(kMoment - 70 * 86'400'000.0, "UTC", "ar_SA@calendar=islamic");
  ASSERT_TRUE(before);
  // Seventy days back is 26 December 2023. Julian days count straight through, so the two can be
  // subtracted although their calendars number years and months differently.
  EXPECT_EQ(wallTime(kMoment, "UTC", "en_US")->julianDay - before->julianDay, 70);
}

TEST(LocaleFormat, ShortMonthNames) {
  EXPECT_EQ(shortMonthName(1, "en_US"), "Jan");
  EXPECT_EQ(shortMonthName(12, "en_US"), "Dec");
  EXPECT_EQ(shortMonthName(3, "de_DE"), "März");
  EXPECT_EQ(shortMonthName(2, "fr_FR"), "févr.");
  // Months run from 1 to 12; a number just outside either end gives nullopt rather than wrapping
  // round.
  EXPECT_EQ(shortMonthName(0, "en_US"), std::nullopt);
  EXPECT_EQ(shortMonthName(13, "en_US"), std::nullopt);
}

TEST(LocaleFormat, Separators) {
  struct Case {
    const char* locale;
    const char* decimal;
    const char* grouping;
  };
  // French groups with a narrow no-break space and Swiss German with a right single quotation
  // mark, so a separator may take several bytes in UTF-8.
  for (const Case& c : std::vector<Case>{{"en_US", ".", ","},
                                         {"de_DE", ",", "."},
                                         {"fr_FR", ",", "\u202f"},
                                         {"de_CH", ".", "\u2019"}}) {
    const auto separators = numberSeparators(c.locale);
    ASSERT_TRUE(separators) << c.locale;
    EXPECT_EQ(separators->decimal, c.decimal) << c.locale;
    EXPECT_EQ(separators->grouping, c.grouping) << c.locale;
  }
}

}  // namespace
}  // namespace halvo::platform
