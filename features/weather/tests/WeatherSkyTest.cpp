// The forecast as cells and rows: "Now" first, the hours on the locale's dial, the day
// flag from the hour when the answer gave none, "Today" and short weekdays, the span.
#include <gtest/gtest.h>

#include "features/weather/WeatherSky.hpp"

namespace halvo {
namespace {

using W = WeatherService;
using WeatherSky::Mark;

// 2026-05-01T00:00 UTC, a Friday.
constexpr double kSkyMay1 = 1777593600;

// A clear night now, then a week listed as day, high, low, code. Three of the four hours carry no
// day flag, so their marks depend on the clock hour.
W::Weather sample() {
  W::Weather w;
  w.temp = 12;
  w.code = 0;
  w.isDay = false;
  w.condition = "Clear";
  w.hourForecasts = {{kSkyMay1 + 9 * 3600, 14, 61, std::nullopt},
                     {kSkyMay1 + 14 * 3600, 18, 2, true},
                     {kSkyMay1 + 18 * 3600, 15, 0, std::nullopt},
                     {kSkyMay1 + 19 * 3600, 13, 0, std::nullopt}};
  w.week = {{kSkyMay1, 24, 16, 0}, {kSkyMay1 + 86400, 20, 11, 61}, {kSkyMay1 + 2 * 86400, 19, 10, 95}};
  return w;
}

// The tab's hours as each locale writes an hour alone, its marker kept apart from the digits.
TEST(WeatherSkyCells, AnHourAloneInTheLocalesOwnWords) {
  struct Case {
    const char* locale;
    double at;
    const char* written;
  };
  // U+202F, a narrow no-break space, stands between the digits and the marker. The German hours
  // are padded to two digits.
  for (const auto& c : {Case{"en_US", kSkyMay1 + 9 * 3600, "9\u202fAM"}, Case{"en_US", kSkyMay1 + 14 * 3600, "2\u202fPM"},
                        Case{"en_US", kSkyMay1, "12\u202fAM"}, Case{"de_DE", kSkyMay1 + 9 * 3600, "09"},
                        Case{"de_DE", kSkyMay1 + 14 * 3600, "14"}}) {
    std::string got = WeatherSky::hourOfDay(c.at, c.locale, "UTC");
    EXPECT_EQ(got, c.written) << c.locale << " " << c.at;
  }
}

TEST(WeatherSkyCells, HoursOnTheLocalesDialAndTheDayFlagFromTheHour) {
  // The count includes "Now": six asked give five because the sample has four hours, and three
  // asked below give "Now" and two hours.
  const auto us = WeatherSky::hours(sample(), 6, "en_US", "UTC");
  ASSERT_EQ(us.size(), 5u) << "Now and the four hours there are";
  EXPECT_EQ(us[0], (WeatherSky::Hour{"Now", Mark::moon, 12, "Clear"}));
  EXPECT_EQ(us[1].stamp, "9AM");
  EXPECT_EQ(us[1].glyph, Mark::rain);
  EXPECT_EQ(us[2].stamp, "2PM");
  EXPECT_EQ(us[2].glyph, Mark::cloudSun);
  EXPECT_EQ(us[3].glyph, Mark::sun) << "18:00 counts as day";
  EXPECT_EQ(us[4].glyph, Mark::moon) << "19:00 as night";
  const auto de = WeatherSky::hours(sample(), 3, "de_DE", "UTC");
  ASSERT_EQ(de.size(), 3u);
  // Unpadded, unlike hourOfDay(), which writes the same hour as 09.
  EXPECT_EQ(de[1].stamp, "9");
  EXPECT_EQ(de[2].stamp, "14");
  EXPECT_EQ(WeatherSky::hours(sample(), 0, "en_US", "UTC").size(), 1u) << "Now, whatever the count";
  auto noon = sample();
  // Midnight and noon both read 12 on a twelve-hour dial, so hour 0 must not be written as 0.
  noon.hourForecasts = {{kSkyMay1, 1, 3, std::nullopt}, {kSkyMay1 + 12 * 3600, 1, 3, std::nullopt}};
  const auto dial = WeatherSky::hours(noon, 3, "en_US", "UTC");
  EXPECT_EQ(dial[1].stamp, "12AM");
  EXPECT_EQ(dial[2].stamp, "12PM");
}

TEST(WeatherSkyRows, TodayThenWeekdaysOnTheSpanOfTheShownDays) {
  const auto rows = WeatherSky::days(sample(), kSkyMay1 + 10 * 3600, 5, "en_US", "UTC");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Today");
  EXPECT_EQ(rows[1].name, "Sat");
  EXPECT_EQ(rows[2].name, "Sun");
  EXPECT_EQ(rows[2].glyph, Mark::zap);
  // The shown days run from the lowest low, 10, to the highest high, 24. Saturday's low of 11
  // gives (11 - 10) / 14, and today's high gives (24 - 10) / 14 = 1.
  EXPECT_DOUBLE_EQ(rows[1].from, 1.0 / 14);
  EXPECT_DOUBLE_EQ(rows[0].to, 1.0);
  auto flat = sample();
  // Highs and lows all at 5 make a span of zero, where the same sum would be 0 / 0. Both ends must
  // then be exactly 0.
  flat.week = {{kSkyMay1, 5, 5, 3}, {kSkyMay1 + 86400, 5, 5, 3}};
  for (const auto& r : WeatherSky::days(flat, kSkyMay1, 5, "en_US", "UTC")) {
    EXPECT_EQ(r.from, 0);
    EXPECT_EQ(r.to, 0);
  }
  // No days asked gives no rows, while hours() keeps "Now" even for a count of 0.
  EXPECT_TRUE(WeatherSky::days(sample(), kSkyMay1, 0, "en_US", "UTC").empty());
  EXPECT_EQ(WeatherSky::rangeText(24, 16), "H:24\u00b0 L:16\u00b0");
  EXPECT_EQ(WeatherSky::rangeText(-3, -10), "H:-3\u00b0 L:-10\u00b0");
  EXPECT_EQ(WeatherSky::glyph(1, true), Mark::cloudSun) << "the icon and the drawing classify 1 apart";
  EXPECT_EQ(WeatherSky::glyph(4, false), Mark::cloud);
  EXPECT_EQ(WeatherSky::glyph(58, true), Mark::rain);
}

}  // namespace
}  // namespace halvo
