/*
 * Checks how a clip's age is worded, in long form, beside an app's name and as a short relative
 * time, and which texts count as hex colours. The age and colour calls get all they need as
 * arguments, with fixed times, zone and locale, so their results do not depend on the day or the
 * machine. The relative times take no locale argument, so that test sets one around each call.
 */
#include <gtest/gtest.h>

#include "features/clipboard/ClipAge.hpp"
#include "platform/tests/ScopedLocale.hpp"

namespace halvo {
namespace {

constexpr std::int64_t kNoon = 1'766'836'800'000;  // Sat 27 Dec 2025 12:00 UTC

TEST(ClipAge, WordsByElapsedTime) {
  struct Row {
    std::int64_t agoSeconds;
    std::string words;
  };
  // Whole units are rounded down, so 7,199 seconds is still 1 hour, and a copy dated 100 seconds
  // ahead of now reads as just made. Hours hold up to a full day even across midnight: 86,399
  // seconds before Saturday noon is Friday, yet it says 23 hours. Thirty hours back is Friday
  // 06:00, "Yesterday". Ten days back gives a date, and 365 days back a date with its year.
  for (const Row& r : std::vector<Row>{{59, "Just now"},
                                       {-100, "Just now"},
                                       {60, "1 min ago"},
                                       {7'199, "1 hour ago"},
                                       {7'200, "2 hours ago"},
                                       {86'399, "23 hours ago"},
                                       {30 * 3'600, "Yesterday"},
                                       {2 * 86'400, "2 days ago"},
                                       {6 * 86'400, "6 days ago"},
                                       {10 * 86'400, "Dec 17"},
                                       {365 * 86'400, "Dec 27, 2024"}}) {
    EXPECT_EQ(clipAgeText(kNoon - r.agoSeconds * 1000, kNoon, "UTC", "en_US"), r.words) << r.agoSeconds;
  }
  EXPECT_EQ(clipAgeLine(std::string("  Safari \n"), kNoon - 120'000, kNoon, "UTC", "en_US"), "Safari \u00B7 2 min ago");
  // An app name that is blank once trimmed leaves out the separator too.
  EXPECT_EQ(clipAgeLine(std::string("   "), kNoon, kNoon, "UTC", "en_US"), "Just now");
  // Trimming must know Unicode spaces: here a no-break space, a narrow no-break space and, in the
  // next check, an ideographic space.
  EXPECT_EQ(clipAgeLine(std::string("\u00a0Safari\u202f"), kNoon, kNoon, "UTC", "en_US"), "Safari \u00B7 Just now");
  EXPECT_EQ(clipAgeLine(std::string("\u00a0\u3000"), kNoon, kNoon, "UTC", "en_US"), "Just now");
}

// "The same year" is the user's calendar's: the Persian year turns on 21 March.
TEST(ClipAge, AnOlderDateCarriesItsYearByTheUsersCalendar) {
  constexpr std::int64_t kDay = 86'400'000;
  constexpr std::int64_t kMarch25 = 1'774'440'000'000;  // Wed 25 Mar 2026 12:00 UTC, early in 1405 AP
  constexpr std::int64_t kJan5 = 1'767'614'400'000;     // Mon 5 Jan 2026 12:00 UTC, late in 1404 AP
  // Fifteen days before 25 March is 10 March, still 1404 in the Persian calendar, so the year is
  // shown although both dates are in 2026. Sixteen days before 5 January is 20 December 2025: two
  // Gregorian years, but both in 1404, so none is shown.
  const struct {
    const char* what;
    std::int64_t copied, now;
    std::string_view locale;
    bool yearShown;
  } cases[] = {
      {"same Gregorian year, Persian years apart", kMarch25 - 15 * kDay, kMarch25, "en_US@calendar=persian", true},
      {"Gregorian years apart, one Persian year", kJan5 - 16 * kDay, kJan5, "en_US@calendar=persian", false},
      {"same Gregorian year", kMarch25 - 15 * kDay, kMarch25, "en_US", false},
      {"Gregorian years apart", kJan5 - 16 * kDay, kJan5, "en_US", true},
  };
  for (const auto& c : cases) {
    const std::string words = clipAgeText(c.copied, c.now, "UTC", c.locale);
    // The years that can appear are 1404 and 1405 or 2025 and 2026, so these two fragments find
    // either kind without fixing the rest of the wording.
    const bool year = words.find("140") != std::string::npos || words.find("202") != std::string::npos;
    EXPECT_EQ(year, c.yearShown) << c.what << ": " << words;
  }
}

TEST(ClipAge, HexColours) {
  EXPECT_EQ(clipColor("#fff"), (ClipColor{1, 1, 1, 1}));
  // Eight digits end with the alpha: 0x80 is 128, so 128/255. Six or three digits give an alpha of
  // 1.
  EXPECT_EQ(clipColor("  #FF000080 "), (ClipColor{1, 0, 0, 128.0 / 255.0}));
  EXPECT_EQ(clipColor("#00ff00"), (ClipColor{0, 1, 0, 1}));
  for (const char* bad : {"#ffff", "fff", "#", "#ggg", ""}) EXPECT_FALSE(clipColor(bad)) << bad;
  // The Shelf page's rows put aside only spaces and tabs around the colour.
  const struct {
    const char* text;
    bool history, shelfRow;
  } around[] = {{" \t#fff\t ", true, true}, {"#fff\n", true, false}, {"\u00a0#fff", true, false}, {"#ffff ", false, false}};
  // The history trims line breaks and no-break spaces as well, so "#fff\n" is a colour there and
  // not in a Shelf row. Four digits are refused by both.
  for (const auto& c : around) {
    EXPECT_EQ(clipColor(c.text).has_value(), c.history) << c.text;
    EXPECT_EQ(clipColorWithinSpacesAndTabs(c.text).has_value(), c.shelfRow) << c.text;
  }
}

// The user's locale says the unit, short; the largest whole unit between the two times is
// the one said.
TEST(ClipAge, RelativeTimes) {
  using namespace std::chrono_literals;
  const auto now = platform::Clock::WallTime(1'800'000'000s);
  // The offset is added to now, so a negative one lies in the past. 72 h + 23 h is 95 hours, still
  // 3 whole days, and ten days is 1 whole week.
  const struct {
    const char* locale;
    platform::Clock::Duration offset;
    const char* text;
  } cases[] = {
      {"en_US", -59s, "now"},
      {"en_US", 59s, "now"},
      {"en_US", -61s, "1 min. ago"},
      {"en_US", 2h, "in 2 hr."},
      {"en_US", -72h, "3 days ago"},
      {"en_US", -(72h + 23h), "3 days ago"},
      {"en_US", -10 * 24h, "1 wk. ago"},
      {"de_DE", -59s, "now"},
      {"de_DE", -61s, "vor 1 Min."},
      {"de_DE", 2h, "in 2 Std."},
      {"fr_FR", -72h, "il y a 3\u00A0j"},  // a no-break space
  };
  for (const auto& c : cases) {
    // The locale lasts for one pass of the loop, so no row inherits the language of the row before
    // it.
    platform::testing::ScopedLocale language(c.locale);
    EXPECT_EQ(relativeAgo(now + c.offset, now), c.text) << c.locale << " " << c.offset.count();
  }
}

}  // namespace
}  // namespace halvo
