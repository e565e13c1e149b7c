/*
 * Fetches the forecast for a pinned or network-found position, publishes it, and searches places
 * by name. refresh() takes the pinned coordinates or asks locate(), then goes through
 * fetchForecast() to apply() or fail(). Answers are decoded where they come back and posted to the
 * run loop before published state is touched. Each refresh, pin and unpin raises generation_, and
 * an answer carrying an older number changes nothing published. The callbacks of a refresh reach
 * the service through a weak pointer that the destructor nulls.
 */
#include "features/weather/WeatherService.hpp"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace {

constexpr std::string_view kLatKey = Settings::weatherPlaceLatKey;
constexpr std::string_view kLonKey = Settings::weatherPlaceLonKey;
constexpr std::string_view kNameKey = Settings::weatherPlaceNameKey;

// The host of "scheme://host[:port]"; the origin itself when it has no such shape.
std::string hostOf(const std::string& origin) {
  const auto start = origin.find("://");
  if (start == std::string::npos) return origin;
  std::string rest = origin.substr(start + 3);
  // A bracketed IPv6 host has colons of its own, so it is cut after the bracket instead of at the
  // first colon.
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find_first_of(":/"));
}

// Percent-encodes a query value (RFC 3986's unreserved characters stay).
std::string queryValue(std::string_view text) {
  std::string out;
  // Works byte by byte, so "é" in UTF-8 becomes %C3%A9. The byte is unsigned because isalnum() is
  // undefined for negative values.
  for (unsigned char c : text) {
    // The comma stays as well, so the field lists in forecastURL() go out as written.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ',') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Only the values are encoded; names go in as they are and must be plain.
std::string withQuery(const std::string& origin, std::string_view path,
                      const std::vector<std::pair<std::string, std::string>>& items) {
  std::string url = platform::joinUrl(origin, path);
  char sep = '?';
  for (const auto& [name, value] : items) {
    url += sep;
    url += name;
    url += '=';
    url += queryValue(value);
    sep = '&';
  }
  return url;
}

// A place name in a log line: between ‹ and ›, any of those inside made plain.
std::string quotedName(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\u2039") == 0) {
      out += '<';
      // Each mark is three bytes in UTF-8: two are skipped here and the loop's own step takes the
      // third.
      i += 2;
    } else if (text.compare(i, 3, "\u203a") == 0) {
      out += '>';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return "\u2039" + out + "\u203a";
}

}  // namespace


// One row ties a setting and an environment name to the field they fill, so read() needs no code
// of its own for a new origin.
const std::vector<WeatherOrigins::Key>& WeatherOrigins::keys() {
  static const std::vector<Key> all{
      {Settings::weatherForecastOriginKey, "HALVO_WEATHER_FORECAST_ORIGIN", &WeatherOrigins::forecast},
      {Settings::weatherGeocodingOriginKey, "HALVO_WEATHER_GEOCODING_ORIGIN", &WeatherOrigins::geocoding},
      {Settings::weatherFirstPositionOriginKey, "HALVO_WEATHER_FIRST_POSITION_ORIGIN", &WeatherOrigins::firstPosition},
      {Settings::weatherSecondPositionOriginKey, "HALVO_WEATHER_SECOND_POSITION_ORIGIN", &WeatherOrigins::secondPosition},
  };
  return all;
}

// Later sources win: the built-in origin, then the stored setting, then the environment. Empty
// values are passed over, so they cannot blank an origin.
WeatherOrigins WeatherOrigins::read(const platform::UserDefaults* defaults,
                                    const std::function<const char*(const char*)>& environment) {
  WeatherOrigins o;
  for (const auto& key : keys()) {
    if (defaults)
      if (auto stored = defaults->stringForKey(key.setting); stored && !stored->empty()) o.*key.field = *stored;
    if (environment)
      if (const char* v = environment(std::string(key.environment).c_str()); v && *v) o.*key.field = v;
  }
  return o;
}


WeatherService::WeatherService(Sources sources) : sources_(std::move(sources)), life_(std::make_shared<WeatherService*>(this)) {
  // Without a live check the service counts as live, and canFetch() can call it without testing
  // for one.
  if (!sources_.live) sources_.live = [] { return true; };
  // Any stored latitude says the user pinned a place, even one whose longitude was lost;
  // fetching still wants both (pinned()), and "Automatic" clears the remnant.
  isManualPlace.set(sources_.defaults && sources_.defaults->object(kLatKey).has_value());
}

// Nulling the shared pointer makes callbacks still queued do nothing. They check it on the run
// loop, so destruction belongs there too; otherwise it could fall between a check and the use
// after it.
WeatherService::~WeatherService() {
  *life_ = nullptr;
  timer_.cancel();
}

void WeatherService::log(const std::string& line) const {
  if (sources_.log)
    sources_.log(line);
  else
    platform::Log::line(line);
}

// Both coordinates must be stored as finite numbers; otherwise refresh() treats the place as not
// pinned and locates by network.
std::optional<WeatherService::Pinned> WeatherService::pinned() const {
  if (!sources_.defaults) return std::nullopt;
  auto lat = sources_.defaults->object(kLatKey), lon = sources_.defaults->object(kLonKey);
  if (!lat || !lon) return std::nullopt;
  auto a = lat->asNumber(), b = lon->asNumber();
  if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
  return Pinned{*a, *b};
}

bool WeatherService::canFetch() const { return sources_.loop && sources_.live(); }

void WeatherService::startWatching() {
  // Counted even when nothing can be fetched, so that each stopWatching() has its match.
  ++watchers_;
  if (!canFetch()) return;
  auto& clock = sources_.loop->clock();
  // lastFetch_ is set only by apply(), so after a failure the next watcher tries again at once,
  // while a recent success is reused.
  if (!lastFetch_ || clock.now() - *lastFetch_ >= kRefreshInterval) refresh();
  // One timer serves all watchers; a second watcher finds it pending and adds none.
  if (!timer_.isPending()) {
    std::weak_ptr<WeatherService*> life = life_;
    timer_ = sources_.loop->every(kRefreshInterval, kRefreshTolerance, [life] {
      if (auto self = life.lock(); self && *self) (*self)->refresh();
    });
  }
}

void WeatherService::stopWatching() {
  // Held at 0, so a surplus stop cannot swallow the next start.
  watchers_ = std::max(watchers_ - 1, 0);
  if (watchers_ == 0) {
    timer_.cancel();
    timer_ = {};
  }
}

void WeatherService::refresh() {
  if (!sources_.loop) return;
  const auto generation = ++generation_;
  if (auto place = pinned()) {
    // Set before the forecast arrives; with no name stored it clears the one shown.
    placeName.set(sources_.defaults->stringForKey(kNameKey));
    fetchForecast(place->lat, place->lon, generation);
    return;
  }
  std::weak_ptr<WeatherService*> life = life_;
  locate(generation, [life, generation](std::optional<Position> position) {
    auto self = life.lock();
    if (!self || !*self) return;
    WeatherService& s = **self;
    // No generation check is needed before this, since fail() makes its own and logs the failure
    // either way.
    if (!position) {
      s.fail(FailureCause::locating,
             hostOf(s.sources_.origins.firstPosition) + " and " + hostOf(s.sources_.origins.secondPosition) + " gave no position",
             generation);
      return;
    }
    if (generation != s.generation_) return;  // a newer refresh or a pin took over
    // An answer without a city leaves the previous name standing.
    if (position->city) s.placeName.set(*position->city);
    s.fetchForecast(position->lat, position->lon, generation);
  });
}

void WeatherService::pin(const std::string& name, double lat, double lon) {
  if (sources_.defaults) {
    sources_.defaults->set(kNameKey, platform::PlistValue(name));
    sources_.defaults->set(kLatKey, platform::PlistValue(lat));
    sources_.defaults->set(kLonKey, platform::PlistValue(lon));
  }
  isManualPlace.set(true);
  placeName.set(name);
  // Raised even when no fetch follows, so that an answer still coming for the former place cannot
  // replace this one.
  const auto generation = ++generation_;
  // Uses the coordinates given, not the stored ones, so it works without defaults as well.
  if (canFetch()) fetchForecast(lat, lon, generation);
}

void WeatherService::clearPin() {
  if (sources_.defaults) {
    sources_.defaults->remove(kNameKey);
    sources_.defaults->remove(kLatKey);
    sources_.defaults->remove(kLonKey);
  }
  isManualPlace.set(false);
  ++generation_;  // an answer still coming for the pinned place is not applied
  if (canFetch()) refresh();
}

// done runs on the work executor when there is one, otherwise on the loop, so it must not touch
// the service directly. A loop is required.
void WeatherService::get(const std::string& url, std::chrono::milliseconds limit,
                         std::function<void(platform::HttpResult)> done) {
  if (!sources_.http) {
    // Posted instead of called, so that done never runs inside get(), with or without a client.
    sources_.loop->post([done = std::move(done)] {
      done(platform::HttpResult(std::unexpected(platform::HttpFailure{platform::HttpFailureKind::invalidRequest, "no client"})));
    });
    return;
  }
  platform::HttpRequest request;
  request.url = url;
  request.timeLimit = limit;
  request.bodyCapBytes = kBodyCapBytes;
  platform::Executor& back = sources_.work ? *sources_.work : static_cast<platform::Executor&>(*sources_.loop);
  sources_.http->send(std::move(request), back, std::move(done));
}

void WeatherService::fetchForecast(double lat, double lon, std::uint64_t generation) {
  const std::string unit = sources_.temperatureUnit ? sources_.temperatureUnit() : localeTemperatureUnit();
  const auto url = forecastURL(sources_.origins.forecast, lat, lon, unit);
  if (!url) {
    fail(FailureCause::forecast, "the forecast address did not build", generation);
    return;
  }
  std::weak_ptr<WeatherService*> life = life_;
  // Copied out so that the answer can be posted without reaching through the service, which may be
  // gone by then. The loop must outlive the request.
  platform::RunLoop* loop = sources_.loop;
  // Runs where the answer comes back (the work pool): decoding touches nothing of the service.
  get(*url, platform::kHttpDefaultTimeLimit, [life, loop, generation](platform::HttpResult result) {
    std::optional<Weather> decoded;
    std::string detail = "Open-Meteo sent no current conditions";
    if (result)
      decoded = readForecast(result->body);
    else
      detail = result.error().sentence();
    loop->post([life, generation, decoded = std::move(decoded), detail]() mutable {
      auto self = life.lock();
      if (!self || !*self) return;
      if (decoded)
        (*self)->apply(std::move(*decoded), generation);
      else
        (*self)->fail(FailureCause::forecast, detail, generation);
    });
  });
}

// Asks the first service and turns to the second only when that gives no position. done runs on
// the loop, but before locate() returns if neither origin is allowed, and not at all if the
// service is gone before the second is asked.
void WeatherService::locate(std::uint64_t generation, std::function<void(std::optional<Position>)> done) {
  (void)generation;
  std::weak_ptr<WeatherService*> life = life_;
  platform::RunLoop* loop = sources_.loop;
  auto second = [life, loop, done](std::optional<Position> first) {
    if (first) {
      done(first);
      return;
    }
    auto self = life.lock();
    if (!self || !*self) return;
    const std::string& origin = (*self)->sources_.origins.secondPosition;
    // An origin that is not allowed is passed over like a service that gave no position, and no
    // request goes out.
    if (!platform::isAllowedHttpOrigin(origin)) {
      done(std::nullopt);
      return;
    }
    (*self)->get(platform::joinUrl(origin, "/v1/ip/geo.json"), kPositionTimeLimit, [loop, done](platform::HttpResult result) {
      auto position = result ? readSecondPosition(result->body) : std::nullopt;
      loop->post([done, position] { done(position); });
    });
  };
  const std::string& origin = sources_.origins.firstPosition;
  if (!platform::isAllowedHttpOrigin(origin)) {
    second(std::nullopt);
    return;
  }
  get(platform::joinUrl(origin, "/"), kPositionTimeLimit, [loop, second](platform::HttpResult result) {
    auto position = result ? readFirstPosition(result->body) : std::nullopt;
    loop->post([second, position] { second(position); });
  });
}

void WeatherService::fail(FailureCause cause, const std::string& detail, std::uint64_t generation) {
  Failure f;
  f.area = "Weather";
  f.why = detail;
  if (cause == FailureCause::forecast) {
    f.what = "reading the forecast failed";
    f.sentence = "The forecast didn't come back.";
  } else {
    f.what = "placing this Mac from the network failed";
    f.sentence = "Halvo couldn't place you. Pin your city.";
  }
  // Logged before the check below, so failures of outdated refreshes are recorded too.
  log(f.logLine());
  // Weather already loaded stays on screen: a failed refresh shows as unavailable only while there
  // has been no forecast at all.
  if (generation != generation_ || weather.peek()) return;
  status.set(Status::unavailable);
  failure.set(std::move(f));
  failureCause.set(cause);
}

void WeatherService::apply(Weather w, std::uint64_t generation) {
  if (generation != generation_) return;  // an older refresh's late answer
  weather.set(std::move(w));
  status.set(Status::loaded);
  failure.set(std::nullopt);
  failureCause.set(std::nullopt);
  // The interval in startWatching() counts from this success, on the loop's clock and not the
  // wall's.
  lastFetch_ = sources_.loop->clock().now();
}

void WeatherService::searchPlaces(const std::string& query, SearchDone done) {
  const std::string trimmed(platform::trimmed(query));
  // The early exits call done before returning; otherwise it runs later on the loop. Callers must
  // cope with both.
  if (!sources_.loop) {
    done(SearchOutcome{std::vector<GeoPlace>{}});
    return;
  }
  // Counted as a person counts characters, not bytes or code points.
  const auto url = platform::characterCount(trimmed) < 2 ? std::nullopt : searchURL(sources_.origins.geocoding, trimmed);
  if (!url) {
    done(SearchOutcome{std::vector<GeoPlace>{}});
    return;
  }
  // The loop and the log function are copied because this callback holds no link to the service.
  // The answer is delivered even after the service is gone, so a caller must guard its own
  // lifetime, as WeatherPlaceSearch does.
  platform::RunLoop* loop = sources_.loop;
  auto logLine = sources_.log;
  get(*url, kSearchTimeLimit, [loop, done = std::move(done), trimmed, logLine](platform::HttpResult result) {
    std::optional<std::vector<GeoPlace>> places;
    std::string reason = "the geocoder sent nothing readable";
    if (result)
      places = readPlaces(result->body);
    else
      reason = result.error().sentence();
    SearchOutcome outcome;
    if (places) {
      outcome.value = std::move(*places);
    } else {
      const std::string line = "Halvo Weather: searching places for \"" + quotedName(trimmed) + "\" failed (" + reason + ")";
      // Runs where the answer came back, not on the loop, so the log function must bear calls from
      // the work executor.
      logLine ? logLine(line) : platform::Log::line(line);
      outcome.value = reason;
    }
    loop->post([done, outcome = std::move(outcome)] { done(outcome); });
  });
}

// For callers that do not tell a failure from an empty answer: both arrive as an empty list.
void WeatherService::searchPlaces(const std::string& query, std::function<void(std::vector<GeoPlace>)> places) {
  searchPlaces(query, SearchDone([places = std::move(places)](SearchOutcome o) {
                 places(o.places() ? *o.places() : std::vector<GeoPlace>{});
               }));
}


std::string WeatherService::shortest(double value) {
  char text[64];
  // Writes the fewest digits that read back to the same double, with a point in any locale.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc()) return "0.0";
  std::string s(text, end);
  // Whole numbers gain a fraction: 52 becomes "52.0". Texts with an exponent, and "inf" or "nan",
  // which the n catches, stay as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Made from the coordinates alone, so two places at the same point share an id whatever their
// names.
std::string WeatherService::GeoPlace::id() const { return shortest(lat) + "," + shortest(lon); }

std::optional<std::string> WeatherService::forecastURL(const std::string& origin, double lat, double lon, const std::string& unit) {
  // Checked here because shortest() would write "nan" or "inf" into the address without complaint.
  if (!platform::isAllowedHttpOrigin(origin) || !std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  // The five days asked for are what readForecast() needs to fill week; fewer would leave it
  // short.
  return withQuery(origin, "/v1/forecast",
                   {{"latitude", shortest(lat)},
                    {"longitude", shortest(lon)},
                    {"current", "temperature_2m,is_day,weather_code"},
                    {"hourly", "temperature_2m,weather_code,is_day"},
                    {"daily", "weather_code,temperature_2m_max,temperature_2m_min"},
                    {"timezone", "auto"},
                    {"forecast_days", "5"},
                    {"temperature_unit", unit}});
}

std::optional<std::string> WeatherService::searchURL(const std::string& origin, const std::string& trimmedQuery) {
  if (!platform::isAllowedHttpOrigin(origin)) return std::nullopt;
  return withQuery(origin, "/v1/search",
                   {{"name", trimmedQuery}, {"count", std::to_string(kSearchCount)}, {"language", "en"}, {"format", "json"}});
}

std::string WeatherService::temperatureUnit(const std::optional<std::string>& stored, bool usMeasurement) {
  // A stored choice outranks the locale, and any stored text other than exactly "Fahrenheit" means
  // Celsius.
  if (stored) return *stored == "Fahrenheit" ? "fahrenheit" : "celsius";
  return usMeasurement ? "fahrenheit" : "celsius";
}

std::string WeatherService::localeTemperatureUnit() {
  bool us = false;
  // Opens the environment's locale for measurement alone, without changing the one the process
  // uses. If it cannot be opened, us stays false and the unit is Celsius.
  if (locale_t loc = ::newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(nullptr))) {
    const char* m = ::nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
    // The item is a raw byte, so it is compared with the number 2 and not the character '2'. It
    // belongs to loc and must be read before loc is freed.
    us = m && m[0] == 2;
    ::freelocale(loc);
  }
  // The machine keeps no separate temperature setting.
  return temperatureUnit(std::nullopt, us);
}

}  // namespace halvo
