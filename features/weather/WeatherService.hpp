#pragma once
// The one weather model: it places the machine (a pinned place, else the network address's
// position from one of two position services), fetches the current conditions, hours and
// days for it, and publishes them with a loading / loaded / unavailable status. Views count
// themselves as watchers while on screen: the first fetches when the forecast is missing or
// 900 s old, and a 900 s timer refreshes while any remains. Only the pinned place is stored.
//
// Refreshes may overlap (timer, watcher, pin, clear): each takes a generation, and only the
// latest one's answer is applied, so a late answer never shows under another place's name.
// Answers are decoded on the work pool; published state changes on the loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Http.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

// The four services' base addresses: https, or http on loopback. Each is a setting and,
// over it, an environment variable (so a launch can point them elsewhere and store nothing).
struct WeatherOrigins {
  std::string forecast = "https://api.open-meteo.com";
  std::string geocoding = "https://geocoding-api.open-meteo.com";
  std::string firstPosition = "https://ipwho.is";
  std::string secondPosition = "https://get.geojs.io";
  bool operator==(const WeatherOrigins&) const = default;

  struct Key {
    std::string_view setting, environment;
    std::string WeatherOrigins::*field;
  };
  static const std::vector<Key>& keys();
  // The settings' values over the built-in ones, the environment's over both; an origin that
  // is not https (or loopback http) is kept as given and refused when a request is built.
  static WeatherOrigins read(const platform::UserDefaults* defaults,
                             const std::function<const char*(const char*)>& environment);
};

class WeatherService : public platform::Observable {
 public:
  enum class Status { loading, loaded, unavailable };
  enum class FailureCause { locating, forecast };

  // What the screens show of a failure; its log line is "Halvo <area>: <what> (<why>)".
  struct Failure {
    std::string area, what, why, sentence;
    std::string logLine() const { return "Halvo " + area + ": " + what + " (" + why + ")"; }
    bool operator==(const Failure&) const = default;
  };

  struct HourForecast {
    double date = 0;  // the hour's start, seconds since 1970
    int temp = 0, code = 0;
    std::optional<bool> isDay{};
    bool operator==(const HourForecast&) const = default;
  };
  struct DayForecast {
    double date = 0;  // the day's start
    int hi = 0, lo = 0, code = 0;
    bool operator==(const DayForecast&) const = default;
  };
  struct Weather {
    int temp = 0;
    std::string condition;
    int high = 0, low = 0, code = 0;
    std::vector<int> hourly;                  // up to 12, from the current hour on
    bool isDay = true;
    std::vector<HourForecast> hourForecasts;  // up to 6, strictly after now
    std::vector<DayForecast> days;            // up to 3, from tomorrow
    std::vector<DayForecast> week;            // up to 5, from today
    bool operator==(const Weather&) const = default;
  };

  struct GeoPlace {
    std::string name{}, detail{};
    double lat = 0, lon = 0;
    std::string id() const;
    bool operator==(const GeoPlace&) const = default;
  };
  struct SearchOutcome {
    std::variant<std::vector<GeoPlace>, std::string> value;  // places, or the failure's reason
    bool operator==(const SearchOutcome&) const = default;
    const std::vector<GeoPlace>* places() const { return std::get_if<std::vector<GeoPlace>>(&value); }
    const std::string* failed() const { return std::get_if<std::string>(&value); }
  };
  using SearchDone = std::function<void(SearchOutcome)>;

  struct Position {
    double lat = 0, lon = 0;
    std::optional<std::string> city{};
    bool operator==(const Position&) const = default;
  };

  static constexpr std::chrono::seconds kRefreshInterval{900};
  static constexpr std::chrono::seconds kRefreshTolerance{60};
  static constexpr std::chrono::seconds kPositionTimeLimit{10};
  static constexpr std::chrono::seconds kSearchTimeLimit{8};
  static constexpr std::size_t kBodyCapBytes = 2 * 1024 * 1024;
  static constexpr int kSearchCount = 6;

  struct Sources {
    platform::RunLoop* loop = nullptr;            // published state, timer; required
    platform::Http* http = nullptr;               // none: every request fails at once
    platform::Executor* work = nullptr;           // where answers are decoded; none: on the loop
    platform::UserDefaults* defaults = nullptr;   // the pinned place; none: nothing is pinned
    std::function<bool()> live = [] { return true; };
    WeatherOrigins origins{};
    // "fahrenheit" or "celsius"; default: the locale's measurement system.
    std::function<std::string()> temperatureUnit{};
    std::function<void(const std::string&)> log{};  // default: the system log
  };

  // A service with nothing to fetch from (views under test).
  WeatherService() : WeatherService(Sources{}) {}
  explicit WeatherService(Sources sources);
  ~WeatherService() override;
  WeatherService(const WeatherService&) = delete;
  WeatherService& operator=(const WeatherService&) = delete;

  platform::Published<std::optional<Weather>> weather;
  platform::Published<std::optional<std::string>> placeName;
  platform::Published<Status> status{Status::loading};
  platform::Published<bool> isManualPlace{false};
  platform::Published<std::optional<Failure>> failure;
  platform::Published<std::optional<FailureCause>> failureCause;

  void startWatching();
  void stopWatching();
  void refresh();
  void pin(const std::string& name, double lat, double lon);
  void clearPin();
  // The place search; answers on the loop. Keeps no state: callers drop older answers.
  void searchPlaces(const std::string& query, SearchDone done);
  // The same, with a failure as an empty list.
  void searchPlaces(const std::string& query, std::function<void(std::vector<GeoPlace>)> places);

  // The process runs as the live app: the only time "Try again" may fetch.
  bool isLive() const { return sources_.live && sources_.live(); }
  int watchers() const { return watchers_; }
  bool isTimerRunning() const { return timer_.isPending(); }
  const WeatherOrigins& origins() const { return sources_.origins; }

  // The pure parts, for the views and the tests.
  // The forecast answer's body; none without a "current" object. Times read in `zone`
  // (an ICU zone id; empty: the machine's).
  static std::optional<Weather> readForecast(std::string_view body, const std::string& zone = "");
  // How many date readers the answers have made: one per zone, kept for every later answer.
  static std::size_t dateReadersMade();
  static std::optional<Position> readFirstPosition(std::string_view body);
  static std::optional<Position> readSecondPosition(std::string_view body);
  // The geocoder's places; none when the body is not a JSON object.
  static std::optional<std::vector<GeoPlace>> readPlaces(std::string_view body);
  static std::string conditionName(int code);
  static const std::vector<std::string>& glyphPaths(int code, bool isDay);
  // The forecast request's address, or none when the origin is not one this program uses.
  static std::optional<std::string> forecastURL(const std::string& origin, double lat, double lon, const std::string& unit);
  static std::optional<std::string> searchURL(const std::string& origin, const std::string& trimmedQuery);
  // "AppleTemperatureUnit" when stored, else the measurement system.
  static std::string temperatureUnit(const std::optional<std::string>& stored, bool usMeasurement);
  // The locale's measurement system (LC_MEASUREMENT): US gives "fahrenheit".
  static std::string localeTemperatureUnit();
  // The shortest decimal text that reads back to the same double ("52.0", "13.405").
  static std::string shortest(double value);

 private:
  struct Pinned {
    double lat = 0, lon = 0;
  };
  std::optional<Pinned> pinned() const;
  bool canFetch() const;
  void fetchForecast(double lat, double lon, std::uint64_t generation);
  void locate(std::uint64_t generation, std::function<void(std::optional<Position>)> done);
  void fail(FailureCause cause, const std::string& detail, std::uint64_t generation);
  void apply(Weather weather, std::uint64_t generation);
  void get(const std::string& url, std::chrono::milliseconds limit, std::function<void(platform::HttpResult)> done);
  void log(const std::string& line) const;

  Sources sources_;
  platform::WorkItem timer_;
  std::optional<platform::Clock::MonoTime> lastFetch_;
  int watchers_ = 0;
  std::uint64_t generation_ = 0;
  std::shared_ptr<WeatherService*> life_;
};

}  // namespace halvo
