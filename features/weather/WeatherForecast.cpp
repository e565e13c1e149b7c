// The outside parties' answers read into the weather records: the forecast, the two
// position services and the geocoder. Any shape is read or refused, never trusted.
#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <memory>
#include <nlohmann/json.hpp>

#include "features/weather/WeatherService.hpp"

namespace halvo {

namespace {

using Json = nlohmann::json;

// Parses with exceptions turned off, so malformed text comes back as a discarded value instead of
// a throw. A top-level array or scalar is refused too, which lets the readers below look members
// up at once.
std::optional<Json> parseObject(std::string_view body) {
  if (body.empty()) return std::nullopt;
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// The pointer leads into the caller's parsed value and lasts only as long as that value does. A
// JSON null that is present still gives a pointer, so callers check the type as well.
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A JSON number, or a text that is wholly a decimal number; finite only.
std::optional<double> number(const Json* v, bool textsToo = true) {
  if (!v) return std::nullopt;
  if (v->is_number()) {
    const double d = v->get<double>();
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
  }
  if (!textsToo || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  double d = 0;
  // The whole text must be consumed: "12.5" reads as 12.5, while "1e3" stops at the e and "12 C"
  // at the space, and both are refused. The parse ignores the locale, so the decimal mark is a
  // point everywhere.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::fixed);
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Must come before every cast to int, since casting a double outside int's range is undefined
// behaviour.
bool fitsInt(double d) { return d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max(); }

// Halves away from zero; none when the value is no whole number this program can hold.
std::optional<int> rounded(std::optional<double> d) {
  if (!d) return std::nullopt;
  const double r = std::round(*d);
  return fitsInt(r) ? std::optional(static_cast<int>(r)) : std::nullopt;
}

// Drops the fraction toward zero, so 3.9 stays code 3. Weather codes are names, not amounts, and
// rounding would turn one into its neighbour.
std::optional<int> cut(std::optional<double> d) {
  if (!d) return std::nullopt;
  const double r = std::trunc(*d);
  return fitsInt(r) ? std::optional(static_cast<int>(r)) : std::nullopt;
}

// Takes a null object so that a missing "hourly" or "daily" section needs no check at each lookup;
// anything but an array counts as missing.
const Json* list(const Json* object, const char* name) {
  if (!object) return nullptr;
  const Json* v = member(*object, name);
  return v && v->is_array() ? v : nullptr;
}

// Goes before any get_ref<const std::string&> on the elements, which throws on another type. An
// empty array passes.
bool allTexts(const Json& array) {
  for (const auto& e : array)
    if (!e.is_string()) return false;
  return true;
}

// Stricter than reading element by element: a number written as text, or a single null, refuses
// the whole array.
bool allNumbers(const Json& array) {
  for (const auto& e : array)
    if (!number(&e, false)) return false;
  return true;
}

// "yyyy-MM-dd" or "yyyy-MM-dd'T'HH:mm", as the place's wall clock read in `zone`.
class StampReader {
 public:
  explicit StampReader(const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of the zone, so it is not deleted here.
    icu::TimeZone* tz = zone.empty() ? icu::TimeZone::createDefault() : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone));
    // The fixed locale keeps the calendar Gregorian whatever locale the machine uses.
    calendar_.reset(icu::Calendar::createInstance(tz, icu::Locale("en_US_POSIX"), status));
    if (U_FAILURE(status)) calendar_.reset();
    // With leniency off, 30 February makes getTime() fail instead of rolling over into March.
    if (calendar_) calendar_->setLenient(false);
  }

  std::optional<double> read(const std::string& text, bool withTime) const {
    // The exact length comes first because the fixed positions below are indexed without further
    // checks: 16 characters for "2026-03-02T10:00", 10 for "2026-03-02".
    if (!calendar_ || text.size() != (withTime ? 16u : 10u)) return std::nullopt;
    auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
      int v = 0;
      for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
      }
      return v;
    };
    if (text[4] != '-' || text[7] != '-' || (withTime && (text[10] != 'T' || text[13] != ':'))) return std::nullopt;
    const auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    // A stamp without a time stands for midnight at the start of its day.
    const auto h = withTime ? digits(11, 2) : std::optional(0), mi = withTime ? digits(14, 2) : std::optional(0);
    // The day has only a lower bound here; whether the month has a 31st is left to the strict
    // calendar.
    if (!y || !m || !d || !h || !mi || *m < 1 || *m > 12 || *d < 1 || *h > 23 || *mi > 59) return std::nullopt;
    // Drops what the last read, or the calendar's creation, left behind, milliseconds included.
    calendar_->clear();
    // ICU counts months from 0, so March goes in as 2.
    calendar_->set(*y, *m - 1, *d, *h, *mi, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate at = calendar_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU gives milliseconds since 1970; the weather records hold seconds.
    return at / 1000.0;
  }

 private:
  std::unique_ptr<icu::Calendar> calendar_;
};

// The readers are made once per zone and shared by every answer: the machine's zone is
// the one it had at the first answer. One lock, since a reader's calendar is set per read.
std::mutex& stampReadersLock() {
  static std::mutex lock;
  return lock;
}

std::size_t stampReadersMade = 0;

// Call with stampReadersLock() held, and keep holding it while the reader is in use. Readers are
// never removed, so the reference stays valid.
const StampReader& sharedStampReader(const std::string& zone) {
  static std::map<std::string, std::unique_ptr<const StampReader>> readers;
  auto& slot = readers[zone];
  if (!slot) {
    slot = std::make_unique<const StampReader>(zone);
    ++stampReadersMade;
  }
  return *slot;
}

std::optional<WeatherService::Position> readPosition(std::string_view body, bool checkSuccess) {
  const auto j = parseObject(body);
  if (!j) return std::nullopt;
  // Only a boolean false refuses the answer. A missing flag, or one of another type, leaves the
  // decision to the coordinates.
  if (checkSuccess)
    if (const Json* ok = member(*j, "success"); ok && ok->is_boolean() && !ok->get<bool>()) return std::nullopt;
  const auto lat = number(member(*j, "latitude")), lon = number(member(*j, "longitude"));
  if (!lat || !lon) return std::nullopt;
  WeatherService::Position p{*lat, *lon, std::nullopt};
  if (const Json* city = member(*j, "city"); city && city->is_string()) p.city = city->get<std::string>();
  return p;
}

}  // namespace

std::optional<WeatherService::Position> WeatherService::readFirstPosition(std::string_view body) { return readPosition(body, true); }
std::optional<WeatherService::Position> WeatherService::readSecondPosition(std::string_view body) { return readPosition(body, false); }

// None means the answer was unreadable, an empty list that nothing was found; searchPlaces()
// reports only the first as a failure.
std::optional<std::vector<WeatherService::GeoPlace>> WeatherService::readPlaces(std::string_view body) {
  const auto j = parseObject(body);
  if (!j) return std::nullopt;
  std::vector<GeoPlace> places;
  const Json* results = list(&*j, "results");
  if (!results) return places;
  for (const auto& entry : *results) {
    // A malformed entry is dropped alone and the others are kept in their order.
    if (!entry.is_object()) continue;
    const Json* name = member(entry, "name");
    const auto lat = number(member(entry, "latitude")), lon = number(member(entry, "longitude"));
    if (!name || !name->is_string() || !lat || !lon) continue;
    GeoPlace p{name->get<std::string>(), "", *lat, *lon};
    // Joins what is there: "Bavaria" and "Germany" give "Bavaria, Germany", and without the region
    // it is "Germany" with no stray comma.
    for (const char* part : {"admin1", "country"}) {
      const Json* v = member(entry, part);
      if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) continue;
      if (!p.detail.empty()) p.detail += ", ";
      p.detail += v->get<std::string>();
    }
    places.push_back(std::move(p));
  }
  return places;
}

std::size_t WeatherService::dateReadersMade() {
  const std::lock_guard hold(stampReadersLock());
  return stampReadersMade;
}

// Only a "current" object is required. Every other section may be missing or misshapen and then
// leaves its list empty or its value at a fallback.
std::optional<WeatherService::Weather> WeatherService::readForecast(std::string_view body, const std::string& zone) {
  const auto j = parseObject(body);
  if (!j) return std::nullopt;
  const Json* current = member(*j, "current");
  if (!current || !current->is_object()) return std::nullopt;
  Weather w;
  w.temp = rounded(number(member(*current, "temperature_2m"))).value_or(0);
  w.code = cut(number(member(*current, "weather_code"))).value_or(0);
  const auto isDay = number(member(*current, "is_day"));
  // A missing flag counts as day; any number but 0 does too.
  w.isDay = !isDay || *isDay != 0;
  w.condition = conditionName(w.code);
  std::optional<std::string> now;
  // Kept as text: stamps of this fixed-width form sort as text in time order, so the hours can be
  // compared with it without a calendar.
  if (const Json* t = member(*current, "time"); t && t->is_string()) now = t->get<std::string>();

  const Json* daily = member(*j, "daily");
  if (daily && !daily->is_object()) daily = nullptr;
  // One element that is no number refuses the whole list, and the day's high or low then falls
  // back to the current temperature.
  auto firstOf = [&](const char* name) -> std::optional<int> {
    const Json* l = list(daily, name);
    if (!l || l->empty() || !allNumbers(*l)) return std::nullopt;
    return rounded(number(&(*l)[0], false));
  };
  w.high = firstOf("temperature_2m_max").value_or(w.temp);
  w.low = firstOf("temperature_2m_min").value_or(w.temp);

  // Held until the return, because the reader serves both the hours and the days below. The lock
  // is not recursive, so nothing from here on may call dateReadersMade().
  const std::lock_guard hold(stampReadersLock());
  const StampReader& reader = sharedStampReader(zone);
  const Json* hourly = member(*j, "hourly");
  if (hourly && !hourly->is_object()) hourly = nullptr;
  const Json* times = list(hourly, "time");
  const Json* temps = list(hourly, "temperature_2m");
  // This list carries bare temperatures without their hours, so it is filled only when stamps and
  // temperatures pair up exactly.
  if (times && temps && allTexts(*times) && allNumbers(*temps) && times->size() == temps->size() && !times->empty()) {
    for (std::size_t i = 0; i < times->size(); ++i) {
      // Finds the first hour not before now: at 10:15 the 10:00 entry is passed over and the list
      // starts at 11:00, while at 10:00 sharp it starts with 10:00.
      if (now && (*times)[i].get_ref<const std::string&>() < *now) continue;
      for (std::size_t k = i; k < times->size() && w.hourly.size() < 12; ++k)
        if (auto t = rounded(number(&(*temps)[k], false))) w.hourly.push_back(*t);
      // The inner loop has already taken up to 12 hours from the start, so the search ends here.
      break;
    }
  }
  const Json* codes = list(hourly, "weather_code");
  const Json* days = list(hourly, "is_day");
  if (times && temps && codes && allTexts(*times)) {
    for (std::size_t i = 0; i < times->size() && i < temps->size() && i < codes->size() && w.hourForecasts.size() < 6; ++i) {
      const auto& stamp = (*times)[i].get_ref<const std::string&>();
      // Strictly later than now, unlike the list above: at 10:00 sharp the first forecast hour is
      // 11:00.
      if (now && !(stamp > *now)) continue;
      const auto date = reader.read(stamp, true);
      const auto temp = rounded(number(&(*temps)[i]));
      const auto code = cut(number(&(*codes)[i]));
      // A skipped hour does not count toward the six, so a later one takes its place.
      if (!date || !temp || !code) continue;
      HourForecast h{*date, *temp, *code, std::nullopt};
      if (days && i < days->size())
        if (auto d = number(&(*days)[i])) h.isDay = *d != 0;
      w.hourForecasts.push_back(h);
    }
  }
  const Json* dayTimes = list(daily, "time");
  const Json* maxes = list(daily, "temperature_2m_max");
  const Json* mins = list(daily, "temperature_2m_min");
  const Json* dayCodes = list(daily, "weather_code");
  // One stamp that is no text makes the whole daily list unreadable, as for the hours.
  if (dayTimes && maxes && mins && dayCodes && allTexts(*dayTimes)) {
    // The four lists are read side by side only as far as the shortest reaches.
    const std::size_t n = std::min({dayTimes->size(), maxes->size(), mins->size(), dayCodes->size()});
    for (std::size_t i = 0; i < n; ++i) {
      const auto date = reader.read((*dayTimes)[i].get_ref<const std::string&>(), false);
      const auto hi = rounded(number(&(*maxes)[i])), lo = rounded(number(&(*mins)[i]));
      const auto code = cut(number(&(*dayCodes)[i]));
      if (!date || !hi || !lo || !code) continue;
      const DayForecast d{*date, *hi, *lo, *code};
      if (w.week.size() < 5) w.week.push_back(d);
      // Goes by the entry's position, not by how many were kept. With five readable days, week
      // holds entries 0 to 4 and days holds 1 to 3; if entry 0 is unreadable, days still begins at
      // entry 1.
      if (i >= 1 && w.days.size() < 3) w.days.push_back(d);
    }
  }
  return w;
}

// Codes not listed give a dash, so a new code from the service shows no wrong name.
std::string WeatherService::conditionName(int code) {
  switch (code) {
    case 0: return "Clear";
    case 1: case 2: return "Partly cloudy";
    case 3: return "Cloudy";
    case 45: case 48: return "Fog";
    case 51: case 53: case 55: case 56: case 57: return "Drizzle";
    case 61: case 63: case 65: case 66: case 67: return "Rain";
    case 71: case 73: case 75: case 77: return "Snow";
    case 80: case 81: case 82: return "Showers";
    case 85: case 86: return "Snow showers";
    case 95: case 96: case 99: return "Thunderstorm";
    default: return "\u2014";
  }
}

// Each string is one path of the drawing. The references are to statics and stay valid. The code
// ranges are wider than conditionName()'s lists: 54 draws rain though its name is the dash.
const std::vector<std::string>& WeatherService::glyphPaths(int code, bool isDay) {
  static const std::vector<std::string> sun{"M12 7a5 5 0 1 0 0 10 5 5 0 0 0 0-10z", "M12 1v2", "M12 21v2", "M4 4l1.5 1.5", "M18.5 18.5L20 20",
                                            "M1 12h2", "M21 12h2", "M4 20l1.5-1.5", "M18.5 5.5L20 4"};
  static const std::vector<std::string> moon{"M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z"};
  static const std::vector<std::string> cloud{"M17.5 19H9a7 7 0 1 1 6.71-9h1.79a4.5 4.5 0 1 1 0 9z"};
  static const std::vector<std::string> fog{"M20 16.58A5 5 0 0 0 18 7h-1.26A8 8 0 1 0 4 15.25", "M16 17H7", "M17 21H9"};
  static const std::vector<std::string> rain{"M20 16.58A5 5 0 0 0 18 7h-1.26A8 8 0 1 0 4 15.25", "M16 13v8", "M8 13v8", "M12 15v8"};
  static const std::vector<std::string> snow{"M20 17.58A5 5 0 0 0 18 8h-1.26A8 8 0 1 0 4 16.25", "M8 16h.01", "M8 20h.01",
                                             "M12 18h.01", "M12 22h.01", "M16 16h.01", "M16 20h.01"};
  static const std::vector<std::string> bolt{"M13 2L3 14h9l-1 8 10-12h-9l1-8z"};
  // Only these two codes differ by day and night; 2, 3 and codes matched by no range below fall
  // through to the cloud.
  if (code == 0 || code == 1) return isDay ? sun : moon;
  if (code == 45 || code == 48) return fog;
  if ((code >= 51 && code <= 67) || (code >= 80 && code <= 82)) return rain;
  if ((code >= 71 && code <= 77) || code == 85 || code == 86) return snow;
  if (code >= 95 && code <= 99) return bolt;
  return cloud;
}

}  // namespace halvo
