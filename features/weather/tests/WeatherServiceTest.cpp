// The weather service against stand-ins: placing the machine from the two position
// services, the forecast request's address, pinning and clearing, failures before and
// after a shown forecast, overlapping refreshes, the 900 s rhythm while watched, and the
// place search. One road goes through the real client to a loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "features/weather/WeatherService.hpp"
#include "platform/Clock.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "features/weather/tests/HandHttp.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Status = WeatherService::Status;

using test::HandHttp;

// Smallest answer the tests take as a full forecast, with no hourly or daily part. Just the
// temperature varies, so it tells a test which of several answers is on show.
std::string forecast(int temp) {
  return R"({"current":{"time":"2026-01-01T10:00","temperature_2m":)" + std::to_string(temp) +
         R"(,"weather_code":3,"is_day":1}})";
}

struct WeatherFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  HandHttp http;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> logged;
  bool live = true;
  // Must stay the last member: make() takes the addresses of loop, http and the defaults, and its
  // lambdas read live and logged, so all of these have to be built first. Members are destroyed in
  // reverse, so the service also goes before what it points to.
  std::unique_ptr<WeatherService> service = make();

  // Calling this again within a test acts like a restart, since the new service shares the store
  // the old one wrote to. In service = make() the new one is built before the old one is
  // destroyed.
  std::unique_ptr<WeatherService> make() {
    WeatherService::Sources s;
    s.loop = &loop;
    s.http = &http;
    s.defaults = defaults.get();
    s.live = [this] { return live; };
    // The order is forecast, place search, first position, second position. Each has its own host
    // so that a test can pick out a request by a part of its address.
    s.origins = {"https://forecast.test", "https://geo.test", "https://first.test", "https://second.test"};
    s.temperatureUnit = [] { return std::string("celsius"); };
    s.log = [this](const std::string& line) { logged.push_back(line); };
    return std::make_unique<WeatherService>(std::move(s));
  }
  void settle() { loop.runUntilIdle(); }
};

TEST_F(WeatherFixture, ABadFirstPositionFallsToTheSecondAndItsCityNamesTheForecast) {
  service->startWatching();
  ASSERT_EQ(http.urls, (std::vector<std::string>{"https://first.test/"}));
  ASSERT_TRUE(http.answer("first.test", R"({"success":false,"latitude":1,"longitude":2,"city":"Nowhere"})"));
  settle();
  ASSERT_EQ(http.urls.size(), 2u) << "success false goes on even with coordinates";
  EXPECT_EQ(http.urls[1], "https://second.test/v1/ip/geo.json");
  // This service sends its coordinates as JSON strings, and they must still be read as numbers:
  // "52.52" comes back in the forecast address as latitude=52.52.
  ASSERT_TRUE(http.answer("second.test", R"({"latitude":"52.52","longitude":"13.405","city":"Berlin"})"));
  settle();
  EXPECT_EQ(service->placeName.peek(), std::optional<std::string>("Berlin"));
  ASSERT_EQ(http.urls.size(), 3u);
  // Compared as a whole, so a changed order of parameters fails here too. The unit at the end
  // comes from the fixture's temperatureUnit callback.
  EXPECT_EQ(http.urls[2],
            "https://forecast.test/v1/forecast?latitude=52.52&longitude=13.405&current=temperature_2m,is_day,weather_code"
            "&hourly=temperature_2m,weather_code,is_day&daily=weather_code,temperature_2m_max,temperature_2m_min"
            "&timezone=auto&forecast_days=5&temperature_unit=celsius");
  ASSERT_TRUE(http.answer("forecast.test", forecast(21)));
  settle();
  ASSERT_TRUE(service->weather.peek());
  EXPECT_EQ(service->weather.peek()->temp, 21);
  EXPECT_EQ(service->status.peek(), Status::loaded);
  EXPECT_FALSE(service->isManualPlace.peek());
}

TEST_F(WeatherFixture, NeitherPositionNorForecastPublishTheFailureOnlyBeforeAnyForecast) {
  service->refresh();
  http.refuse("first.test");
  settle();
  // An unreadable answer counts like a refused connection: both mean no position from that
  // service, and after the second one the refresh ends.
  http.answer("second.test", "not json");
  settle();
  EXPECT_EQ(service->status.peek(), Status::unavailable);
  EXPECT_EQ(service->failureCause.peek(), WeatherService::FailureCause::locating);
  ASSERT_TRUE(service->failure.peek());
  EXPECT_EQ(service->failure.peek()->sentence, "Halvo couldn't place you. Pin your city.");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Halvo Weather: placing this Mac from the network failed (first.test and second.test gave no position)");

  service->pin("Paris", 48.85, 2.35);
  // Valid JSON of the wrong shape: current is an array where an object is expected. The pin has
  // skipped the position services, which is why the cause moves from locating to forecast.
  http.answer("latitude=48.85", "{\"current\":[]}");
  settle();
  EXPECT_EQ(service->failure.peek()->sentence, "The forecast didn't come back.");
  EXPECT_EQ(service->failureCause.peek(), WeatherService::FailureCause::forecast);
  EXPECT_EQ(logged.back(), "Halvo Weather: reading the forecast failed (Open-Meteo sent no current conditions)");

  service->refresh();
  http.answer("latitude=48.85", forecast(14));
  settle();
  EXPECT_EQ(service->status.peek(), Status::loaded);
  EXPECT_FALSE(service->failure.peek()) << "a forecast clears the failure";
  const auto lines = logged.size();
  service->refresh();
  http.refuse("latitude=48.85");
  settle();
  EXPECT_EQ(service->weather.peek()->temp, 14) << "a later failure keeps the forecast";
  EXPECT_EQ(service->status.peek(), Status::loaded);
  EXPECT_FALSE(service->failure.peek());
  EXPECT_EQ(logged.size(), lines + 1) << "and is one log line";
}

TEST_F(WeatherFixture, PinningRefetchesAndClearingGoesBackToTheNetwork) {
  service->pin("Paris", 48.8566, 2.3522);
  EXPECT_TRUE(service->isManualPlace.peek());
  EXPECT_EQ(service->placeName.peek(), std::optional<std::string>("Paris"));
  EXPECT_EQ(defaults->stringForKey("weatherPlaceName"), std::optional<std::string>("Paris"));
  // Sent by pin() itself, before the loop has run and with no position request ahead of it.
  ASSERT_EQ(http.urls.size(), 1u);
  EXPECT_NE(http.urls[0].find("latitude=48.8566&longitude=2.3522"), std::string::npos);
  http.answer("forecast.test", forecast(9));
  settle();

  service->clearPin();
  EXPECT_FALSE(service->isManualPlace.peek());
  // Clearing must remove the stored keys and not just the flag, or the next start would find the
  // pin again.
  EXPECT_FALSE(defaults->object("weatherPlaceLat"));
  EXPECT_EQ(service->weather.peek()->temp, 9) << "the shown forecast stays until the new one";
  // There is no success member here, yet the answer is accepted: success counts against a position
  // when it is false, not when it is absent.
  http.answer("first.test", R"({"latitude":40.7,"longitude":-74,"city":"New York"})");
  settle();
  EXPECT_EQ(service->placeName.peek(), std::optional<std::string>("New York"));
  http.answer("latitude=40.7", forecast(3));
  settle();
  EXPECT_EQ(service->weather.peek()->temp, 3);
}

// Two pins without an answer between them leave two requests open, and the newer one is answered
// first. The latitude in the address picks the request that an answer belongs to.
TEST_F(WeatherFixture, AnOlderRefreshsLateAnswerIsDropped) {
  service->pin("Paris", 48.85, 2.35);
  service->pin("Oslo", 59.91, 10.75);
  http.answer("latitude=59.91", forecast(-4));
  settle();
  http.answer("latitude=48.85", forecast(18));
  settle();
  EXPECT_EQ(service->placeName.peek(), std::optional<std::string>("Oslo"));
  EXPECT_EQ(service->weather.peek()->temp, -4) << "Paris's late answer never shows under Oslo";

  // The same across a clear: the pinned place's answer arriving after the network took over.
  service->pin("Rome", 41.9, 12.5);
  // The refresh this starts waits for first.test, which is left unanswered. So nothing new may
  // appear: Oslo's -4 has to stay and Rome's 25 is dropped.
  service->clearPin();
  http.answer("latitude=41.9", forecast(25));
  settle();
  EXPECT_EQ(service->weather.peek()->temp, -4);
}

// A latitude kept without its longitude still reads as the user's pin (any value counts, a
// text too), yet fetching needs both numbers: the refresh places the machine from the network.
TEST_F(WeatherFixture, ALoneStoredLatitudeIsAManualPlaceThatFetchesTheNetworksPlace) {
  // One value is a number and one is a text that can't be a latitude. Both count as a pin for
  // isManualPlace, and neither gives a place to fetch for.
  for (const auto& lat : {platform::PlistValue(48.85), platform::PlistValue(std::string("north"))}) {
    defaults->remove("weatherPlaceLon");
    defaults->set("weatherPlaceLat", lat);
    defaults->set("weatherPlaceName", platform::PlistValue(std::string("Paris")));
    http.urls.clear();
    // Rebuilt after the store is changed: the flag is checked before any refresh, so the service
    // has to take it from the store when it is constructed.
    service = make();
    EXPECT_TRUE(service->isManualPlace.peek());
    service->refresh();
    ASSERT_EQ(http.urls.size(), 1u);
    EXPECT_EQ(http.urls[0], "https://first.test/");
    service->clearPin();
    EXPECT_FALSE(service->isManualPlace.peek());
  }
  service = make();
  EXPECT_FALSE(service->isManualPlace.peek()) << "Automatic cleared the latitude";
}

TEST_F(WeatherFixture, WatchersRefreshEvery900SecondsOnlyWhileWatchedAndLive) {
  live = false;
  service->startWatching();
  service->pin("Paris", 48.85, 2.35);
  EXPECT_TRUE(http.urls.empty()) << "not live: counts, stores and shows, fetches nothing";
  EXPECT_EQ(service->placeName.peek(), std::optional<std::string>("Paris"));
  service->stopWatching();
  live = true;

  // The pin made while not live was kept, so this first live watcher fetches the forecast
  // directly, without a position request.
  service->startWatching();
  ASSERT_EQ(http.urls.size(), 1u);
  http.answer("forecast.test", forecast(10));
  settle();
  service->startWatching();
  EXPECT_EQ(http.urls.size(), 1u) << "a fresh forecast needs no second fetch";
  EXPECT_EQ(loop.nextTimerWake(), *loop.nextTimerDeadline() + 60s) << "the refresh may come a minute late";
  // One second short of the period must do nothing. 899 s and 1 s make exactly 900 s, and the
  // fetch goes out during advance() without settle().
  clock.advance(899s);
  EXPECT_EQ(http.urls.size(), 1u);
  clock.advance(1s);
  EXPECT_EQ(http.urls.size(), 2u) << "the timer refreshes at 900 s";
  // One stop more than there were starts. The count must end at zero: from -1 the next
  // startWatching() would just bring it back to 0, and nobody would seem to be watching.
  service->stopWatching();
  service->stopWatching();
  service->stopWatching();
  EXPECT_EQ(service->watchers(), 0);
  EXPECT_FALSE(service->isTimerRunning());
  clock.advance(2000s);
  EXPECT_EQ(http.urls.size(), 2u) << "nothing while unwatched";
  // The request sent at 900 s got no answer, so the forecast on show is 899 + 1 + 2000 = 2900 s
  // old. That open request must not hold back a new one.
  service->startWatching();
  EXPECT_EQ(http.urls.size(), 3u) << "a stale forecast fetches at once";
  EXPECT_TRUE(service->isTimerRunning());
}

TEST_F(WeatherFixture, PlaceSearchAsksForSixAndReadsWhatItCan) {
  std::vector<WeatherService::SearchOutcome> outcomes;
  auto keep = [&](WeatherService::SearchOutcome o) { outcomes.push_back(std::move(o)); };
  service->searchPlaces(" a ", keep);
  ASSERT_EQ(outcomes.size(), 1u) << "too short: answered at once";
  service->searchPlaces("\u00a0a\u3000\u2028", keep);
  ASSERT_EQ(outcomes.size(), 2u) << "too short once trimmed of wide spaces and line breaks: answered at once";
  service->searchPlaces("e\u0301", keep);
  ASSERT_EQ(outcomes.size(), 3u) << "one character written as a letter and its accent is too short";
  // Two of the three outcomes are dropped so that the indexes below are simple: 0 for too short, 1
  // for São Paulo, 2 for the failure.
  outcomes.pop_back();
  outcomes.pop_back();
  EXPECT_EQ(outcomes[0], WeatherService::SearchOutcome{std::vector<WeatherService::GeoPlace>{}});
  EXPECT_TRUE(http.urls.empty());

  // Outer spaces and the line break are trimmed, the inner space goes out as %20, and ã becomes
  // its two UTF-8 bytes, %C3%A3.
  service->searchPlaces("  São Paulo\n", keep);
  ASSERT_EQ(http.urls.size(), 1u);
  EXPECT_EQ(http.urls[0], "https://geo.test/v1/search?name=S%C3%A3o%20Paulo&count=6&language=en&format=json");
  // Of the four entries two can be used. The second has a text for its latitude and the third has
  // no name; each is left out without spoiling the rest.
  http.answer("geo.test", R"({"results":[{"name":"São Paulo","latitude":-23.5,"longitude":-46.6,"admin1":"São Paulo","country":"Brazil"},
                                        {"name":"No coords","latitude":"x","longitude":1},{"latitude":1,"longitude":2},
                                        {"name":"Solo","latitude":1,"longitude":2,"admin1":"","country":"Nowhere"}]})");
  settle();
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_TRUE(outcomes[1].places());
  // Region and country are joined with a comma; an empty region leaves the country alone, as in
  // Solo's "Nowhere".
  EXPECT_EQ(*outcomes[1].places(), (std::vector<WeatherService::GeoPlace>{{"São Paulo", "São Paulo, Brazil", -23.5, -46.6},
                                                                          {"Solo", "Nowhere", 1, 2}}));
  EXPECT_EQ(outcomes[1].places()->front().id(), "-23.5,-46.6");

  // The log wraps the typed text in the marks ‹ and ›. The same marks inside the text are turned
  // into < and >, so typed text can't look like the end of the wrapping: Pa›ri‹s is logged as
  // ‹Pa>ri<s›.
  service->searchPlaces("Pa\u203ari\u2039s", keep);
  http.answer("geo.test", "<html>");
  settle();
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[2], WeatherService::SearchOutcome{std::string("the geocoder sent nothing readable")});
  EXPECT_EQ(logged.back(), "Halvo Weather: searching places for \"\u2039Pa>ri<s\u203a\" failed (the geocoder sent nothing readable)");
}

TEST(WeatherUnits, StoredSettingThenMeasurementSystem) {
  EXPECT_EQ(WeatherService::temperatureUnit(std::nullopt, true), "fahrenheit");
  EXPECT_EQ(WeatherService::temperatureUnit(std::nullopt, false), "celsius");
  EXPECT_EQ(WeatherService::temperatureUnit("Celsius", true), "celsius");
  EXPECT_EQ(WeatherService::temperatureUnit("Fahrenheit", false), "fahrenheit");
  // A whole number keeps one decimal, so 52 is written as 52.0.
  EXPECT_EQ(WeatherService::shortest(52), "52.0");
  EXPECT_EQ(WeatherService::shortest(0.1), "0.1");
  EXPECT_FALSE(WeatherService::forecastURL("http://example.com", 1, 2, "celsius")) << "http only on loopback";
  EXPECT_TRUE(WeatherService::forecastURL("http://127.0.0.1:9", 1, 2, "celsius"));
}

// Each origin is settled on its own. The forecast has both a variable and a setting, the geocoder
// just a setting and the first position neither, so one read shows all three sources.
TEST(WeatherOriginsTest, TheEnvironmentWinsOverSettingsOverBuiltIns) {
  auto defaults = platform::UserDefaults::inMemory();
  defaults->set("weatherGeocodingOrigin", platform::PlistValue(std::string("https://geo.example")));
  defaults->set("weatherForecastOrigin", platform::PlistValue(std::string("https://stored.example")));
  // The environment comes in as a function, so the test leaves the real process environment alone.
  // Here nullptr means that the variable isn't set.
  const auto o = WeatherOrigins::read(defaults.get(), [](const char* name) -> const char* {
    return std::string(name) == "HALVO_WEATHER_FORECAST_ORIGIN" ? "http://127.0.0.1:4000" : nullptr;
  });
  EXPECT_EQ(o.forecast, "http://127.0.0.1:4000");
  EXPECT_EQ(o.geocoding, "https://geo.example");
  EXPECT_EQ(o.firstPosition, WeatherOrigins{}.firstPosition);
}

// Through the real client: the stand-in answers the three requests of a first refresh.
TEST(WeatherStandIn, TheRealClientPlacesAndFetches) {
  test::LoopbackHttpServer server;
  // Readable JSON without coordinates: the first position yields nothing and the service goes on
  // to the second.
  server.answer("GET", "/", 200, "{}");
  server.answer("GET", "/v1/ip/geo.json", 200, R"({"latitude":"48.85","longitude":"2.35","city":"Paris"})");
  server.answer("GET", "/v1/forecast", 200, forecast(17));
  platform::RunLoop loop;
  platform::CurlHttp http;
  WeatherService::Sources s;
  s.loop = &loop;
  s.http = &http;
  // One server plays all four roles; the paths keep the requests apart.
  s.origins = {server.origin(), server.origin(), server.origin(), server.origin()};
  s.temperatureUnit = [] { return std::string("fahrenheit"); };
  s.log = [](const std::string&) {};
  WeatherService service(std::move(s));
  service.startWatching();
  // This test uses real sockets and real time, so it waits for the forecast to appear, for 20 s at
  // most.
  ASSERT_TRUE(loop.runUntil([&] { return service.weather.peek().has_value(); }, 20s));
  EXPECT_EQ(service.placeName.peek(), std::optional<std::string>("Paris"));
  EXPECT_EQ(service.weather.peek()->temp, 17);
  const auto asked = server.requestsTo("GET", "/v1/forecast");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].path.find("&temperature_unit=fahrenheit"), std::string::npos);
}

}  // namespace
}  // namespace halvo

#include "features/weather/WeatherPlaceSearch.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

TEST_F(WeatherFixture, ThePickerSearchesOncePerPauseAndDropsAnOlderTextsAnswer) {
  WeatherPlaceSearch search(*service, loop);
  // Each key restarts the pause. The third is typed at 200 ms and this loop ends at 300 ms, so the
  // 200 ms below bring the time since that key to 300 ms.
  for (const char* text : {"P", "Pa", "Par"}) {
    search.type(text);
    clock.advance(100ms);
  }
  EXPECT_TRUE(http.urls.empty()) << "still typing";
  clock.advance(200ms);
  ASSERT_EQ(http.urls.size(), 1u) << "one search, 0.3 s after the last key";
  EXPECT_NE(http.urls[0].find("name=Par&count=6"), std::string::npos);
  EXPECT_EQ(WeatherPlaceSearch::footer(search.query.peek(), false, false), std::optional<std::string>("No match"))
      << "while the answer is pending";

  // The old answer arrives after the text has changed but before the new search goes out. So
  // dropping it has to depend on the text, not on a newer request having been sent.
  search.type("Pari");
  http.answer("name=Par&", R"({"results":[{"name":"Parma","latitude":44.8,"longitude":10.3}]})");
  settle();
  EXPECT_TRUE(search.results.peek().empty()) << "the older text's answer is dropped";
  clock.advance(300ms);
  std::string places = "[";
  for (int i = 0; i < 6; ++i) places += std::string(i ? "," : "") + R"({"name":"Paris )" + std::to_string(i) + R"(","latitude":48.8,"longitude":)" + std::to_string(i) + "}";
  http.answer("name=Pari&", R"({"results":)" + places + "]}");
  settle();
  ASSERT_EQ(search.results.peek().size(), 6u);

  search.pick(search.results.peek()[0]);
  EXPECT_TRUE(service->isManualPlace.peek());
  EXPECT_EQ(service->placeName.peek(), std::optional<std::string>("Paris 0"));
  EXPECT_EQ(WeatherPlaceSearch::footer("", false, true), std::nullopt) << "pinned: the Automatic row, no hint";
  search.automatic();
  EXPECT_FALSE(service->isManualPlace.peek());
  EXPECT_EQ(http.urls.back(), "https://first.test/") << "Automatic goes back to the network's guess";
}

// Emptying the field: the picker keeps its rows for the pause and then has the service's
// empty answer (no request goes out); the place card empties its list at once.
TEST_F(WeatherFixture, AShortTextEmptiesThePickerAfterThePauseAndTheCardAtOnce) {
  struct Case {
    WeatherPlaceSearch::ShortText mode;
    bool emptyAtOnce;
  };
  for (const Case c : {Case{WeatherPlaceSearch::ShortText::askTheService, false},
                       Case{WeatherPlaceSearch::ShortText::clearAtOnce, true}}) {
    SCOPED_TRACE(c.emptyAtOnce ? "card" : "picker");
    WeatherPlaceSearch search(*service, loop, c.mode);
    search.type("Bern");
    clock.advance(300ms);
    // Taken after Bern's request has gone out, so an unchanged count below proves that the short
    // text sent nothing.
    const auto asked = http.urls.size();
    http.answer("name=Bern&", R"({"results":[{"name":"Bern","latitude":46.9,"longitude":7.4}]})");
    settle();
    ASSERT_EQ(search.results.peek().size(), 1u);

    search.type(" B ");
    EXPECT_EQ(search.results.peek().empty(), c.emptyAtOnce);
    clock.advance(300ms);
    settle();
    EXPECT_TRUE(search.results.peek().empty()) << "one character leaves no rows";
    EXPECT_EQ(http.urls.size(), asked) << "one character asks the geocoder nothing";
  }
}

// A text is short by the characters a person counts, not by its code points: one accented
// letter written as two, a toned thumb or a flag is one character, so the card empties at
// once and neither line says "No match"; two such characters are a search.
TEST_F(WeatherFixture, ACharacterOfSeveralCodePointsCountsAsOne) {
  struct Case {
    const char* text;
    bool shortText;
  };
  // The first four are one character each once trimmed, though each has at least two code points.
  // The doubled accented letter is four code points and two characters, and Zü is two of each.
  for (const Case c : {Case{"e\u0301", true}, Case{"\U0001F44D\U0001F3FD", true}, Case{"\U0001F1E8\U0001F1ED", true},
                       Case{" e\u0301\u00a0", true}, Case{"e\u0301e\u0301", false}, Case{"Z\u00fc", false}}) {
    SCOPED_TRACE(c.text);
    // Built without a mode, and below the rows go before any pause, so clearing at once is the
    // default.
    WeatherPlaceSearch search(*service, loop);
    search.type("Bern");
    clock.advance(300ms);
    http.answer("name=Bern&", R"({"results":[{"name":"Bern","latitude":46.9,"longitude":7.4}]})");
    settle();
    ASSERT_EQ(search.results.peek().size(), 1u);

    const auto asked = http.urls.size();
    search.type(c.text);
    EXPECT_EQ(search.results.peek().empty(), c.shortText) << "the card empties at once only for one character";
    const std::optional<std::string> noMatch = c.shortText ? std::nullopt : std::optional<std::string>("No match");
    EXPECT_EQ(WeatherPlaceSearch::footer(c.text, false, true), noMatch);
    const std::string trimmed(platform::trimmedOfSpaces(c.text));
    EXPECT_EQ(WeatherPlaceSearch::cardStatus(c.text, trimmed, false, std::nullopt, true), noMatch);
    clock.advance(300ms);
    EXPECT_EQ(http.urls.size(), asked + (c.shortText ? 0 : 1)) << "two characters go to the geocoder";
  }
}

TEST(WeatherPickerFooter, HintNoMatchOrNothing) {
  const std::string hint = "Weather follows your network location.\nType a city to pin it instead.";
  EXPECT_EQ(WeatherPlaceSearch::footer("", false, false), hint);
  EXPECT_EQ(WeatherPlaceSearch::footer("", true, false), hint);
  EXPECT_EQ(WeatherPlaceSearch::footer(" a ", false, false), std::nullopt) << "one character: neither";
  EXPECT_EQ(WeatherPlaceSearch::footer("\u00a0a\u3000", false, false), std::nullopt) << "wide spaces trim too";
  // U+2028 is a line break and isn't trimmed here, so it counts and the text has two characters.
  EXPECT_EQ(WeatherPlaceSearch::footer("a\u2028", false, false), std::optional<std::string>("No match"))
      << "spaces trim, line breaks stay";
  // Being pinned takes away the hint of an empty field but not the "No match" of a typed text.
  EXPECT_EQ(WeatherPlaceSearch::footer("Zü", false, true), std::optional<std::string>("No match"));
  EXPECT_EQ(WeatherPlaceSearch::footer("Zurich", true, true), std::nullopt);
}

}  // namespace
}  // namespace halvo
