/*
 * Turns a decoded forecast into the texts, icons and bar positions the views draw, keeping no
 * state between calls. The hour and day builders run each record's code through the icon mapping
 * here and the condition names of WeatherService. Dates arrive in seconds and are multiplied by
 * 1000 for the platform's calendar and format helpers. When ICU or a formatter fails, the caller
 * gets an empty text or the 24-hour form, not an error.
 */
#include "features/weather/WeatherSky.hpp"

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>

#include <algorithm>
#include <memory>

#include "platform/CalendarDays.hpp"
#include "platform/LocaleFormat.hpp"

namespace halvo::WeatherSky {

namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string withoutSpaces(std::string s) {
  // Plain and no-break spaces (the locale data uses U+202F and U+00A0 before AM/PM).
  for (const char* space : {"\u202f", "\u00a0", " "}) {
    for (auto at = s.find(space); at != std::string::npos; at = s.find(space)) s.erase(at, std::string(space).size());
  }
  return s;
}

}  // namespace

// The rain test covers 51 to 67 and 80 to 82. What matches no test, such as 3, 48 (fog) or 77
// (snow), falls through to the cloud, as do codes without a name.
Mark glyph(int code, bool isDay) {
  if (code == 0) return isDay ? Mark::sun : Mark::moon;
  if (code == 1 || code == 2) return isDay ? Mark::cloudSun : Mark::cloudMoon;
  if ((code >= 51 && code <= 67) || (code >= 80 && code <= 82)) return Mark::rain;
  if (code >= 95 && code <= 99) return Mark::zap;
  return Mark::cloud;
}

std::string rangeText(int high, int low) { return "H:" + std::to_string(high) + "\u00b0 L:" + std::to_string(low) + "\u00b0"; }

std::string hourOfDay(double date, const std::string& locale, const std::string& zone) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(loc, status));
  if (U_FAILURE(status)) return {};
  // The skeleton "j" asks ICU for the locale's own preferred hour, so the pattern itself decides
  // between 12 and 24 hours.
  const icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString("j"), status);
  if (U_FAILURE(status)) return {};
  // The hour and its marker only: a locale's words around them ("09 Uhr") are left out.
  icu::UnicodeString pattern;
  bool quoted = false;
  for (int32_t i = 0; i < best.length(); ++i) {
    const char16_t c = best.charAt(i);
    // A quote flips the state and is itself dropped, so "HH 'Uhr'" leaves "HH " and the trim below
    // removes the space that remains.
    if (c == u'\'') quoted = !quoted;
    else if (!quoted) pattern.append(c);
  }
  pattern.trim();
  return platform::formatDatePattern(date * 1000.0, utf8(pattern), locale, zone).value_or("");
}

std::vector<Hour> hours(const WeatherService::Weather& weather, int count, const std::string& locale, const std::string& zone) {
  // The "Now" cell comes from the current conditions and is returned even for a count of zero or
  // less. Leaving early also keeps a negative count from turning into a huge size in the loop's
  // cast.
  std::vector<Hour> out{{"Now", glyph(weather.code, weather.isDay), weather.temp, weather.condition}};
  if (count <= 1) return out;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(loc, status));
  const icu::UnicodeString pattern = U_SUCCESS(status) ? generator->getBestPattern(icu::UnicodeString("j"), status) : icu::UnicodeString();
  // An "a" in the pattern is the AM/PM field. If no generator could be made, the pattern is empty
  // and the cells use the 24-hour form.
  const bool twelveHour = U_SUCCESS(status) && pattern.indexOf(u'a') >= 0;
  status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(loc, status);
  int32_t n = 0;
  // The returned array belongs to `symbols`, which therefore has to live until the loop is done.
  const icu::UnicodeString* ampm = U_SUCCESS(status) ? symbols.getAmPmStrings(n) : nullptr;
  // The "Now" cell counts towards `count`: a count of 6 adds at most five forecast hours.
  for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(count) && i < weather.hourForecasts.size(); ++i) {
    const auto& h = weather.hourForecasts[i];
    const auto wall = platform::wallTime(h.date * 1000.0, zone, locale);
    const int hour = wall ? wall->hour : 0;
    // Without a day flag in the answer, 6:00 up to and including the 18 o'clock hour counts as
    // day.
    const bool isDay = h.isDay.value_or(hour >= 6 && hour <= 18);
    std::string stamp;
    if (twelveHour && ampm && n >= 2) {
      // A 12-hour dial has no zero: 0 and 12 both show 12, and 13 shows 1.
      const int dial = hour % 12 == 0 ? 12 : hour % 12;
      stamp = std::to_string(dial) + withoutSpaces(utf8(ampm[hour < 12 ? 0 : 1]));
    } else {
      stamp = std::to_string(hour);
    }
    out.push_back({stamp, glyph(h.code, isDay), h.temp, WeatherService::conditionName(h.code)});
  }
  return out;
}

std::vector<Day> days(const WeatherService::Weather& weather, double now, int count, const std::string& locale,
                      const std::string& zone) {
  std::vector<Day> out;
  if (count <= 0 || weather.week.empty()) return out;
  const std::size_t n = std::min(weather.week.size(), static_cast<std::size_t>(count));
  int lowest = weather.week[0].lo, highest = weather.week[0].hi;
  // The extremes come from the `n` shown days only, so a hidden colder day does not shift the
  // bars.
  for (std::size_t i = 0; i < n; ++i) {
    lowest = std::min(lowest, weather.week[i].lo);
    highest = std::max(highest, weather.week[i].hi);
  }
  // When every shown temperature is equal the span would be 0. Using 1 avoids the division by zero
  // and puts both ends at 0.
  const double span = highest - lowest > 0 ? double(highest) - lowest : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& d = weather.week[i];
    // "Today" is decided by comparing calendar days in `zone`, not by position, so a first entry
    // that is already yesterday gets its weekday name.
    const std::string name = platform::daysBetween(now * 1000.0, d.date * 1000.0, zone) == 0
                                 ? std::string("Today")
                                 : platform::formatDateSkeleton(d.date * 1000.0, "EEE", locale, zone).value_or("");
    // Day rows use the daylight icon throughout. With shown extremes of 10 and 20, a day from 12
    // to 18 runs from 0.2 to 0.8.
    out.push_back({name, glyph(d.code, true), d.lo, d.hi, WeatherService::conditionName(d.code), (d.lo - lowest) / span,
                   (d.hi - lowest) / span});
  }
  return out;
}

}  // namespace halvo::WeatherSky
