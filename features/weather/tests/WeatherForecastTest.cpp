// The outside parties' answers: the forecast body read into the records (rounding, the
// hours after now, the days from tomorrow, the week, broken lists and non-numbers), the
// two position services' bodies, and the weather codes' names and drawings.
#include <gtest/gtest.h>

#include <string>

#include "features/weather/WeatherService.hpp"

namespace halvo {
namespace {

using W = WeatherService;

// 2026-05-01T00:00 UTC.
constexpr double kMay1 = 1777593600;

// `rest` is raw member text without a leading comma; an empty one leaves "current" as the only
// member.
std::string body(const std::string& current, const std::string& rest = "") {
  return "{\"current\":" + current + (rest.empty() ? "" : "," + rest) + "}";
}

// Builds hourly lists whose values tell their position: entry i has temperature 10.5 + i and code
// i, and is day before 20:00. With hours(8, 16), 11:00 is entry 3, so 13.5 and code 3. Keep from +
// count at 24 or less, or the stamps name hours that do not exist.
std::string hours(int from, int count) {
  std::string times, temps, codes, days;
  for (int i = 0; i < count; ++i) {
    char t[32];
    std::snprintf(t, sizeof t, "\"2026-05-01T%02d:00\"", from + i);
    const char* sep = i ? "," : "";
    // Piece by piece: g++ 12 at -O3 warns falsely of `"…" + std::string`.
    times += sep;
    times += t;
    temps += sep;
    temps += std::to_string(10 + i);
    temps += ".5";
    codes += sep;
    codes += std::to_string(i);
    days += sep;
    days += from + i < 20 ? "1" : "0";
  }
  return "\"hourly\":{\"time\":[" + times + "],\"temperature_2m\":[" + temps + "],\"weather_code\":[" + codes +
         "],\"is_day\":[" + days + "]}";
}

// Six days, one more than the week may hold, so the cut to five shows. The first day's 24.4 and
// 15.5 round to 24 and 16.
const std::string kDaily =
    R"("daily":{"time":["2026-05-01","2026-05-02","2026-05-03","2026-05-04","2026-05-05","2026-05-06"],)"
    R"("weather_code":[0,61,3,95,2,1],"temperature_2m_max":[24.4,20,19,18,17,16],"temperature_2m_min":[15.5,11,10,9,8,7]})";

TEST(ForecastDecoding, CurrentConditionsRoundHalvesAwayFromZero) {
  struct Case {
    const char* current;
    int temp, code;
    bool isDay;
  };
  // Temperatures round (21.5 to 22, -0.5 to -1) while codes are cut towards zero (2.9 to 2, -7.9
  // to -7). Numeric texts count as numbers, but a leading space or trailing letter makes them 0,
  // as does a value too large for an int. A missing or null day flag reads as day.
  const Case cases[] = {
      {"{}", 0, 0, true},
      {R"({"temperature_2m":21.5,"weather_code":2.9,"is_day":0})", 22, 2, false},
      {R"({"temperature_2m":-0.5,"weather_code":"61","is_day":"1"})", -1, 61, true},
      {R"({"temperature_2m":"12.5x","weather_code":true,"is_day":null})", 0, 0, true},
      {R"({"temperature_2m":1e300,"weather_code":-7.9})", 0, -7, true},
      {R"({"temperature_2m":" 4"})", 0, 0, true},
  };
  for (const auto& c : cases) {
    const auto w = W::readForecast(body(c.current), "UTC");
    ASSERT_TRUE(w) << c.current;
    EXPECT_EQ(w->temp, c.temp) << c.current;
    EXPECT_EQ(w->code, c.code) << c.current;
    EXPECT_EQ(w->isDay, c.isDay) << c.current;
    EXPECT_EQ(w->condition, W::conditionName(c.code));
    EXPECT_EQ(w->high, w->temp) << "no daily lists: today's range is now";
    EXPECT_EQ(w->low, w->temp);
  }
  // Without a "current" object there is no forecast at all: an empty array in its place, or hourly
  // lists alone, are not enough.
  for (const char* bad : {"", "null", "[]", "{", R"({"current":[]})", R"({"hourly":{}})", "\"x\""})
    EXPECT_FALSE(W::readForecast(bad, "UTC")) << bad;
}

TEST(ForecastDecoding, HoursStartAfterNowAndDaysFromTomorrow) {
  // The answer's own "time" serves as now, so the test does not depend on the clock. At 10:45 the
  // first hour kept is 11:00, and of the thirteen from there to 23:00 the list takes twelve.
  const auto w = W::readForecast(body(R"({"time":"2026-05-01T10:45","temperature_2m":12})", hours(8, 16) + "," + kDaily), "UTC");
  ASSERT_TRUE(w);
  ASSERT_EQ(w->hourly.size(), 12u) << "from 11:00, twelve of them";
  EXPECT_EQ(w->hourly.front(), 14) << "11:00's 13.5 rounds to 14";
  ASSERT_EQ(w->hourForecasts.size(), 6u);
  EXPECT_EQ(w->hourForecasts[0].date, kMay1 + 11 * 3600);
  EXPECT_EQ(w->hourForecasts[0].temp, 14);
  EXPECT_EQ(w->hourForecasts[0].code, 3);
  EXPECT_EQ(w->hourForecasts[0].isDay, std::optional<bool>(true));
  EXPECT_EQ(w->high, 24);
  EXPECT_EQ(w->low, 16);
  ASSERT_EQ(w->days.size(), 3u);
  // Tomorrow is the second entry of the daily lists, while the week below starts with the first.
  EXPECT_EQ(w->days[0], (W::DayForecast{kMay1 + 86400, 20, 11, 61}));
  ASSERT_EQ(w->week.size(), 5u);
  EXPECT_EQ(w->week[0], (W::DayForecast{kMay1, 24, 16, 0}));
  EXPECT_EQ(w->week[4].date, kMay1 + 4 * 86400);

  // Exactly on the hour: that hour is in the list, not among the hours to come.
  const auto on = W::readForecast(body(R"({"time":"2026-05-01T11:00"})", hours(8, 16)), "UTC");
  // The two lists treat the boundary differently: the twelve-hour list includes an hour equal to
  // now, the hour records need a later one. So one starts at 11:00 and the other at 12:00.
  EXPECT_EQ(on->hourly.front(), 14);
  EXPECT_EQ(on->hourForecasts.front().date, kMay1 + 12 * 3600);
}

TEST(ForecastDecoding, BrokenListsLoseOnlyWhatTheyMust) {
  // A null temperature: the twelve-hour list needs numbers throughout, the hours skip one.
  const std::string hourly = R"("hourly":{"time":["2026-05-01T11:00","2026-05-01T12:00","2026-05-01T13:00","bad"],)"
                             R"("temperature_2m":[1,null,3,4],"weather_code":[0,0,"2"],"is_day":[1,"x"]})";
  const auto w = W::readForecast(body(R"({"time":"2026-05-01T10:00"})", hourly), "UTC");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->hourly.empty());
  // Of four stamps, 11:00 and 13:00 survive: 12:00 has a null temperature, and the last has no
  // code and is no time either. The text "2" still reads as code 2.
  ASSERT_EQ(w->hourForecasts.size(), 2u) << "the null hour and the hour past the codes' end are skipped";
  EXPECT_EQ(w->hourForecasts[0].isDay, std::optional<bool>(true));
  EXPECT_EQ(w->hourForecasts[1].code, 2);
  EXPECT_EQ(w->hourForecasts[1].isDay, std::nullopt) << "no is_day entry there";

  // Unequal lists pair by position up to the shortest; a single day is a week of one.
  const auto one = W::readForecast(
      body("{}", R"("daily":{"time":["2026-05-01","2026-05-02"],"weather_code":[1],"temperature_2m_max":[5,6],"temperature_2m_min":[1,2]})"),
      "UTC");
  // The single weather code limits the pairing to one day although the other lists hold two. That
  // day is today, so nothing is left for the days from tomorrow.
  EXPECT_EQ(one->week.size(), 1u);
  EXPECT_TRUE(one->days.empty());
  // Texts in the daily range are no numbers for today's high and low, and wrong shapes are no lists.
  const auto texts = W::readForecast(
      body(R"({"temperature_2m":7})", R"("daily":{"time":"2026-05-01","temperature_2m_max":["9"],"temperature_2m_min":{}})"), "UTC");
  // With no usable daily range, high and low fall back to the current temperature, 7. The text "9"
  // is not taken here, although numeric texts do count in the current conditions.
  EXPECT_EQ(texts->high, 7);
  EXPECT_EQ(texts->low, 7);
  EXPECT_TRUE(texts->week.empty());
  const auto dates = W::readForecast(
      body("{}", R"("daily":{"time":["2026-02-30","2026-5-01","2026-05-03"],"weather_code":[0,0,0],"temperature_2m_max":[1,1,1],"temperature_2m_min":[0,0,0]})"),
      "UTC");
  // The thirtieth of February does not exist and the second stamp's month lacks its zero. Only the
  // third entry stays, and it keeps its own date instead of moving up.
  ASSERT_EQ(dates->week.size(), 1u) << "dates that are no days are skipped";
  EXPECT_EQ(dates->week[0].date, kMay1 + 2 * 86400);
}

// One stamp that is no text (a number, a null) spoils its whole list of times: the hours
// lose both lists, the days both the three days and the week, not just that one entry.
TEST(ForecastDecoding, OneStampThatIsNoTextEmptiesItsLists) {
  struct Case {
    const char* name;
    std::string member;
  };
  // Each case carries either daily or hourly lists, with the bad stamp between good ones. Skipping
  // just that entry would leave days or hours behind and fail the checks below, which can be the
  // same for all cases because the absent kind is empty anyway.
  const Case cases[] = {
      {"daily number", R"("daily":{"time":["2026-05-01","2026-05-02",20260503,"2026-05-04"],"weather_code":[0,0,0,0],)"
                       R"("temperature_2m_max":[1,1,1,1],"temperature_2m_min":[0,0,0,0]})"},
      {"daily null", R"("daily":{"time":["2026-05-01",null,"2026-05-03"],"weather_code":[0,0,0],)"
                     R"("temperature_2m_max":[1,1,1],"temperature_2m_min":[0,0,0]})"},
      {"hourly number", R"("hourly":{"time":["2026-05-01T11:00",12,"2026-05-01T13:00"],)"
                        R"("temperature_2m":[1,2,3],"weather_code":[0,0,0]})"},
  };
  for (const auto& c : cases) {
    const auto w = W::readForecast(body(R"({"time":"2026-05-01T10:00"})", c.member), "UTC");
    ASSERT_TRUE(w) << c.name;
    EXPECT_TRUE(w->days.empty()) << c.name;
    EXPECT_TRUE(w->week.empty()) << c.name;
    EXPECT_TRUE(w->hourly.empty()) << c.name;
    EXPECT_TRUE(w->hourForecasts.empty()) << c.name;
  }
}

TEST(ForecastDecoding, StampsReadAsThePlacesWallClockInTheMachinesZone) {
  // The stamps carry no offset, so the zone passed in alone decides which instant they mean.
  const auto w = W::readForecast(body(R"({"time":"2026-05-01T10:00"})", hours(11, 1)), "Europe/Berlin");
  ASSERT_EQ(w->hourForecasts.size(), 1u);
  EXPECT_EQ(w->hourForecasts[0].date, kMay1 + 9 * 3600) << "11:00 in Berlin's summer is 09:00 UTC";
}

// The date readers are made once per zone and kept: a second answer in a zone already read
// makes none, and the kept reader reads as a fresh one would.
TEST(ForecastDecoding, EachZonesDateReaderIsMadeOnceAndShared) {
  const std::string answer = body(R"({"time":"2026-05-01T10:00"})", hours(11, 2) + "," + kDaily);
  const auto first = W::readForecast(answer, "Asia/Tokyo");
  // The count covers the whole process and other tests add to it, so only differences from this
  // reading mean anything. It is taken after the first answer, when Tokyo's reader already exists.
  const std::size_t made = W::dateReadersMade();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(W::readForecast(answer, "Asia/Tokyo"), first);
  EXPECT_EQ(W::dateReadersMade(), made) << "the same zone's answers share its reader";
  ASSERT_EQ(first->hourForecasts.size(), 2u);
  EXPECT_EQ(first->hourForecasts[0].date, kMay1 + 2 * 3600) << "11:00 in Tokyo is 02:00 UTC";
  // A day starts at midnight in the zone: Tokyo is nine hours ahead, so its day begins nine hours
  // before the UTC one.
  EXPECT_EQ(first->week[0].date, kMay1 - 9 * 3600);
  (void)W::readForecast(answer, "America/Sao_Paulo");
  // This needs a zone that nothing earlier in the process has read; otherwise its reader would
  // already exist and the count would stay put.
  EXPECT_EQ(W::dateReadersMade(), made + 1) << "another zone has its own";
}

TEST(PositionAnswers, TheFirstServiceChecksSuccessAndBothTakeNumericTexts) {
  using P = W::Position;
  struct Case {
    const char* body;
    std::optional<P> first, second;
  };
  // Only a boolean false under "success" makes the first service refuse; the text "no" passes.
  // Coordinates may be texts, but just plain decimals: a leading space, "nan" and "1e3" are
  // refused. A city that is not text is dropped and the position kept.
  const Case cases[] = {
      {R"({"latitude":52.5,"longitude":13.4,"city":"Berlin"})", P{52.5, 13.4, "Berlin"}, P{52.5, 13.4, "Berlin"}},
      {R"({"success":false,"latitude":1,"longitude":2})", std::nullopt, P{1, 2, std::nullopt}},
      {R"({"success":"no","latitude":"52.5","longitude":"-3","city":7})", P{52.5, -3, std::nullopt}, P{52.5, -3, std::nullopt}},
      {R"({"latitude":" 52.5","longitude":1})", std::nullopt, std::nullopt},
      {R"({"latitude":"nan","longitude":1})", std::nullopt, std::nullopt},
      {R"({"latitude":"1e3","longitude":1})", std::nullopt, std::nullopt},
      {R"({"latitude":1})", std::nullopt, std::nullopt},
      {R"([1,2])", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  // Both readers get every body, which shows that they differ in the success check alone.
  for (const auto& c : cases) {
    EXPECT_EQ(W::readFirstPosition(c.body), c.first) << c.body;
    EXPECT_EQ(W::readSecondPosition(c.body), c.second) << c.body;
  }
  // A search without hits is an object lacking the results member, so it must give an empty list
  // and not the failure that a non-object gives.
  EXPECT_EQ(W::readPlaces(R"({"other":1})"), std::optional(std::vector<W::GeoPlace>{})) << "no results: no places, no failure";
  EXPECT_FALSE(W::readPlaces("[]"));
}

TEST(WeatherCodes, NamesAndDrawingsFollowTheirTables) {
  // One known code per drawing serves as the reference, so the pairs below need only compare the
  // first path instead of repeating path data.
  const std::string sun = W::glyphPaths(0, true)[0], cloud = W::glyphPaths(3, true)[0], rain = W::glyphPaths(61, true)[0];
  EXPECT_EQ(W::glyphPaths(0, false), std::vector<std::string>{"M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z"});
  EXPECT_EQ(W::glyphPaths(0, true).size(), 9u);
  // Drawings cover wider ranges than names: 4 draws the cloud and 58 the rain, yet both have a
  // dash for a name further down.
  const std::pair<int, std::string> drawings[] = {{1, sun}, {2, cloud}, {4, cloud}, {58, rain}, {81, rain}, {95, W::glyphPaths(99, true)[0]}};
  for (const auto& [code, first] : drawings) EXPECT_EQ(W::glyphPaths(code, true)[0], first) << code;
  EXPECT_EQ(W::glyphPaths(95, true), std::vector<std::string>{"M13 2L3 14h9l-1 8 10-12h-9l1-8z"});
  EXPECT_EQ(W::glyphPaths(86, true).size(), 7u) << "snow";
  EXPECT_EQ(W::glyphPaths(48, true)[1], "M16 17H7") << "fog";
  // Mostly edges of the code ranges, where an off-by-one would show: 57 is still drizzle, 58 has
  // no name. A code without a name gives a dash, not an empty text.
  const std::pair<int, const char*> names[] = {{0, "Clear"},   {2, "Partly cloudy"}, {3, "Cloudy"}, {48, "Fog"},
                                               {57, "Drizzle"}, {67, "Rain"},         {77, "Snow"},  {82, "Showers"},
                                               {85, "Snow showers"}, {96, "Thunderstorm"}, {4, "\u2014"}, {58, "\u2014"}};
  for (const auto& [code, name] : names) EXPECT_EQ(W::conditionName(code), name) << code;
}

}  // namespace
}  // namespace halvo
