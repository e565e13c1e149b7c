#pragma once
// A forecast turned into what the weather views show: the hour cells ("Now", then the
// locale's hours, "9AM" or "14"), the day rows ("Today", then short weekdays) with where
// each day's low and high lie on the span of all shown days, and the range text.
#include <string>
#include <vector>

#include "features/weather/WeatherService.hpp"

namespace halvo::WeatherSky {

// The condition's icon; the views map it onto their glyph set.
enum class Mark { sun, moon, cloud, cloudSun, cloudMoon, rain, zap };

struct Hour {
  std::string stamp;
  Mark glyph = Mark::cloud;
  int temp = 0;
  std::string sky;
  bool operator==(const Hour&) const = default;
};

struct Day {
  std::string name;
  Mark glyph = Mark::cloud;
  int low = 0, high = 0;
  std::string sky;
  double from = 0, to = 0;
  bool operator==(const Day&) const = default;
};

Mark glyph(int code, bool isDay);
// "H:24° L:16°".
std::string rangeText(int high, int low);
// `locale` an ICU locale id ("en_US"; empty: the user's), `zone` an ICU zone id (empty: the machine's).
std::vector<Hour> hours(const WeatherService::Weather& weather, int count, const std::string& locale, const std::string& zone);
// The hour of a date (seconds since 1970) as the locale writes an hour alone: "9 AM" with
// its marker where the locale keeps one, "14" where it does not. Empty when it cannot be read.
std::string hourOfDay(double date, const std::string& locale, const std::string& zone);
std::vector<Day> days(const WeatherService::Weather& weather, double now, int count, const std::string& locale,
                      const std::string& zone);

}  // namespace halvo::WeatherSky
