// The weather screen, its place card and the weather widget over one weather model: the
// state card and its ways out, the place card's hold on the panel, the delayed search
// with its status line, the widget's arrangements by size and its ask for a place; and
// the parts' geometry (range bars, the sky's clouds and twinkle).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "features/weather/tests/HandHttp.hpp"
#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "pager/WidgetAccent.hpp"
#include "widgets/tests/WidgetsFixture.hpp"
#include "features/weather/WeatherPlaceSearch.hpp"
#include "widgets/weather/WeatherParts.hpp"
#include "widgets/weather/WeatherPlaceRequest.hpp"
#include "widgets/weather/WeatherScreen.hpp"
#include "widgets/weather/WeatherWidget.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using namespace ui;
using testing::WidgetsFixture;
using ui::test::byLabel;
using ui::test::byText;
using ui::test::byTextContaining;
using Status = WeatherService::Status;

// This is midnight UTC, so a whole number of hours added to it is the clock hour itself: 9 * 3600
// reads as 9AM on a screen built with the zone "UTC".
constexpr double kMay1 = 1777593600;  // 2026-05-01T00:00 UTC

std::string weatherScreenArtifact(const std::string& name) { return testing::artifactIn("weather", name); }

// Five days from the day of `now` (UTC).
WeatherService::Weather reading(bool day, bool withHours = true, double now = kMay1) {
  WeatherService::Weather w;
  // The two readings differ in every visible way: day is 21 degrees with code 2, night is -3 with
  // code 0, so a night check also covers the minus sign.
  w.temp = day ? 21 : -3;
  w.code = day ? 2 : 0;
  w.isDay = day;
  w.condition = WeatherService::conditionName(w.code);
  w.high = 24;
  w.low = 16;
  // Six hours from 09:00 at 18 to 23 degrees, with code 61 at 11:00 and code 2 elsewhere. They
  // hang on kMay1 whatever `now` is, so the first cell is labelled 9AM in every test. Without them
  // the list stays empty, the case behind "No hourly forecast yet."
  if (withHours)
    for (int i = 0; i < 6; ++i) w.hourForecasts.push_back({kMay1 + (9 + i) * 3600.0, 18 + i, i == 2 ? 61 : 2, std::nullopt});
  // `now` is floored to its UTC midnight, so 15:00 on a day still starts the list on that day.
  // Highs run 20, 21, 22, 20, 21 and lows 10 to 14, with code 61 on the second day.
  for (int i = 0; i < 5; ++i) w.week.push_back({std::floor(now / 86400) * 86400 + i * 86400.0, 20 + i % 3, 10 + i, i == 1 ? 61 : 3});
  return w;
}

// Puts one real weather model, fed by a hand-answered HTTP source and the fixture's manual clock,
// behind both the mounted widget and the full screen. Tests either write the model's published
// values directly or answer its requests, then call settleAll() before looking at the view.
struct WeatherScreenFixture : WidgetsFixture {
  halvo::test::HandHttp http;
  bool live = true;
  std::shared_ptr<WeatherService> service = [this] {
    WeatherService::Sources s;
    s.loop = &loop;
    s.http = &http;
    s.defaults = defaults.get();
    // Reads the member at each call instead of copying it, so a test can turn fetching on halfway
    // through without building the service again.
    s.live = [this] { return live; };
    // Four different hosts, so a recorded URL tells by itself which source was asked.
    s.origins = {"https://forecast.test", "https://geo.test", "https://first.test", "https://second.test"};
    s.temperatureUnit = [] { return std::string("celsius"); };
    s.log = [](const std::string&) {};
    return std::make_shared<WeatherService>(std::move(s));
  }();

  // The one ask the widget and the screens share, as the app hands it to both.
  std::shared_ptr<WeatherPlaceRequest> placeRequest = std::make_shared<WeatherPlaceRequest>();

  // The widget finds the model and the place request through the shared feeds and services, while
  // ScreenRoot is handed the same two objects directly. Both sides must get the same instances, or
  // an ask made in the widget would never reach the screen.
  WeatherScreenFixture() {
    feeds->weather = service;
    services->weatherPlace = placeRequest;
    vm->open(std::nullopt);
  }

  // Read in ScreenRoot's body. Setting it to false swaps the screen for an empty view while the
  // harness lives on, which is how a test makes the screen leave and then checks what it let go.
  std::shared_ptr<platform::Published<bool>> screenShown = std::make_shared<platform::Published<bool>>(true);
  struct ScreenRoot {
    std::shared_ptr<WeatherService> service;
    platform::RunLoop* loop;
    std::shared_ptr<NotchViewModel> vm;
    std::shared_ptr<platform::Published<bool>> shown;
    std::shared_ptr<WeatherPlaceRequest> placeRequest;
    View body(Ctx&) const {
      View screen = shown->get() ? View(WeatherScreen{service, loop, "en_US", "UTC", placeRequest}) : View(Color::clear());
      // 500 points plus 20 of padding on each side make the harness's width of 540, and the
      // 290-point screen plus 40 makes its height of 330. Positions checked by the tests therefore
      // start 20 in from the window's edge.
      return ZStack(Alignment::topLeading(), {View(Color{0.05, 0.05, 0.06, 1}), screen.frame(500, std::nullopt).padding(20)})
          .environmentObject(vm);
    }
  };
  // Replaces whatever harness `h` held, a mounted widget included, so frames taken from the
  // earlier one no longer apply. Model values set beforehand are there from the first frame.
  void showScreen(ui::EnvValues env = {}) {
    h = std::make_unique<ui::test::Harness>(View(ScreenRoot{service, &loop, vm, screenShown, placeRequest}), Size{540, 330}, std::move(env));
    settleAll();
  }
  // The order matters: the loop's queued work reaches the model first, then the view takes the
  // change in, then half a second lets animations finish. The delayed search waits on `clock`, so
  // a test moves that separately.
  void settleAll() {
    loop.runUntilIdle();
    h->settle();
    h->advance(0.5);
  }
  // The edit has to settle before the clock moves, since the pause before a search counts from the
  // edit the view has seen. 300 ms is that whole pause, so the request is out when this returns.
  void typeAndWait(const std::string& text) {
    h->type(text);
    h->settle();
    clock.advance(300ms);
    settleAll();
  }
  // Writes the failed state straight into the model, with no request behind it. The reading is
  // left as it is, so a test that wants the state card after a forecast clears the reading itself.
  void fail(WeatherService::FailureCause cause) {
    service->status.set(Status::unavailable);
    service->failureCause.set(cause);
    service->failure.set(WeatherService::Failure{"Weather", "no forecast", "refused",
                                                 cause == WeatherService::FailureCause::forecast ? "The forecast didn't come back."
                                                                                                 : "Halvo couldn't place you."});
  }
};

TEST_F(WeatherScreenFixture, TheStateCardOffersTheWayOutThatFitsWhatFailed) {
  live = false;  // nothing fetches; the test says what the model holds
  showScreen();
  EXPECT_EQ(service->watchers(), 1) << "on screen and visible: one watcher";
  EXPECT_TRUE(shows("Reading the sky\u2026"));
  EXPECT_TRUE(h->exists(byText("Pin a place")));
  h->writePNG(weatherScreenArtifact("screen-reading.png"));

  // Same status, different cause: a failure to locate offers "Set a place", a failed forecast
  // offers "Try again".
  fail(WeatherService::FailureCause::locating);
  settleAll();
  EXPECT_TRUE(shows("Halvo couldn't place you."));
  EXPECT_TRUE(h->exists(byText("Set a place")));

  fail(WeatherService::FailureCause::forecast);
  settleAll();
  EXPECT_TRUE(shows("The forecast didn't come back."));
  h->writePNG(weatherScreenArtifact("screen-failed.png"));
  h->tap(byText("Try again"));
  settleAll();
  EXPECT_TRUE(http.urls.empty()) << "not the live app: Try again fetches nothing";
  // The screen is not rebuilt here: the same button now fetches because the service asks for
  // `live` again on each try.
  live = true;
  h->tap(byText("Try again"));
  settleAll();
  // Comparing the whole list also shows that the earlier tap left nothing queued. With no place
  // pinned the refresh starts by locating, and as that request is never answered, the forecast
  // host is not reached.
  EXPECT_EQ(http.urls, (std::vector<std::string>{"https://first.test/"})) << "live: it refreshes from the network's guess";

  screenShown->set(false);
  settleAll();
  EXPECT_EQ(service->watchers(), 0) << "off screen: no longer a watcher";
}

TEST_F(WeatherScreenFixture, TheForecastShowsOverTheSkyWithItsLink) {
  live = false;
  service->weather.set(reading(true));
  service->placeName.set("Paris");
  showScreen();
  for (const char* text : {"Paris", "21\u00b0", "Partly cloudy", "H:24\u00b0 L:16\u00b0", "Forecast by Open-Meteo", "Pin a place"})
    EXPECT_TRUE(shows(text)) << text;
  EXPECT_TRUE(h->exists(byLabel("9AM, Partly cloudy, 18\u00b0"))) << "the first hour cell, as one element";
  const auto screen = h->find(byText("Forecast by Open-Meteo"));
  ASSERT_TRUE(screen);
  // The screen starts at 20, so its foot is at 20 + 290 = 310. The footer's text should end about
  // 6 above that, at 304, give or take 8.
  EXPECT_NEAR(screen.frame().maxY(), 20 + WeatherScreen::kHeight - 6, 8) << "the footer sits at the 290-point screen's foot";
  h->writePNG(weatherScreenArtifact("screen-day.png"));

  // The mounted screen takes the new reading without being shown again. The second false leaves
  // the hours out.
  service->weather.set(reading(false, false));
  service->isManualPlace.set(true);
  settleAll();
  EXPECT_TRUE(shows("No hourly forecast yet."));
  EXPECT_TRUE(shows("Change place")) << "a pinned place is changed, not pinned";
  EXPECT_TRUE(shows("-3\u00b0"));
  h->writePNG(weatherScreenArtifact("screen-night.png"));
}

// In the notch the pointer is the panel's hover bus: the footer's link comes up from its rest
// opacity while the bus puts the pointer on it, and settles back when the pointer leaves.
TEST_F(WeatherScreenFixture, TheLinkBrightensUnderTheBusPointer) {
  live = false;
  service->weather.set(reading(true));
  service->placeName.set("Paris");
  auto bus = std::make_shared<HoverBus>();
  ui::EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  showScreen(env);
  // Measured before the pointer arrives, so the resting and the hovered scans cover the same area.
  const auto link = h->get(byText("Pin a place")).frame();
  // Text covers little of its frame, so one fixed pixel could fall between strokes. Scanning in
  // half-point steps and keeping the highest red value follows the ink's own brightness.
  auto brightest = [&] {
    double most = 0;
    for (double x = link.minX(); x < link.maxX(); x += 0.5)
      for (double y = link.minY(); y < link.maxY(); y += 0.5) most = std::max(most, h->pixel(x, y).r);
    return most;
  };
  const double rest = brightest();
  // The pointer is set on the bus and not through the harness, so the change can only come from
  // the screen listening to the bus.
  bus->location.set(Point{link.midX(), link.midY()});
  h->advance(1);
  EXPECT_GT(brightest(), rest + 0.05) << "the link stayed at its rest opacity";
  bus->location.set(std::nullopt);
  h->advance(1);
  EXPECT_NEAR(brightest(), rest, 0.01);
}

TEST_F(WeatherScreenFixture, ThePlaceCardHoldsThePanelOpenUntilItClosesOrTheScreenLeaves) {
  live = false;
  service->weather.set(reading(true));
  showScreen();
  h->tap(byText("Pin a place"));
  settleAll();
  EXPECT_TRUE(vm->pinnedOpen.peek()) << "the card keeps the panel open";
  EXPECT_TRUE(shows("Weather follows your network location. Type a city to pin it instead."));
  h->writePNG(weatherScreenArtifact("screen-place-card.png"));

  // The backdrop: a click outside the card.
  h->tapAt({30, 30});
  settleAll();
  EXPECT_FALSE(vm->pinnedOpen.peek());
  EXPECT_FALSE(shows("Weather follows your network location. Type a city to pin it instead."));

  // Escape in the field closes it too.
  h->tap(byText("Pin a place"));
  settleAll();
  h->key(Key::escape);
  settleAll();
  EXPECT_FALSE(vm->pinnedOpen.peek());
  EXPECT_FALSE(h->exists(byLabel("Close")));

  // Something else's pin is not this screen's to clear.
  vm->pinnedOpen.set(true);
  settleAll();
  screenShown->set(false);
  settleAll();
  EXPECT_TRUE(vm->pinnedOpen.peek()) << "a screen that holds nothing releases nothing";
  // Cleared by hand so that the next pin seen can only be the card's own.
  vm->pinnedOpen.set(false);

  screenShown->set(true);
  settleAll();
  h->tap(byText("Pin a place"));
  settleAll();
  // An assertion that ends the test: had the card never pinned the panel, the check for its
  // release below would pass without proving anything.
  ASSERT_TRUE(vm->pinnedOpen.peek());
  screenShown->set(false);
  settleAll();
  EXPECT_FALSE(vm->pinnedOpen.peek()) << "leaving with the card up lets the panel close";
}

TEST_F(WeatherScreenFixture, TheCardSearchesOncePerPauseAndPinsTheChoice) {
  live = false;
  service->weather.set(reading(true));
  showScreen();
  h->tap(byText("Pin a place"));
  settleAll();
  // Key by key, each within 0.3 s: one search for all three letters.
  for (const char* key : {"P", "a", "r"}) {
    h->type(key);
    h->settle();
    // With 100 ms after each letter, the loop ends 300 ms after "P" but 100 ms after "r". No
    // request by then shows that each key restarts the pause. The 200 ms that follow complete it
    // for "r".
    clock.advance(100ms);
    loop.runUntilIdle();
  }
  EXPECT_TRUE(http.urls.empty());
  clock.advance(200ms);
  settleAll();
  ASSERT_EQ(http.urls.size(), 1u);
  EXPECT_NE(http.urls[0].find("name=Par&count=6"), std::string::npos);

  // The trailing "&" makes the match cover the whole name: "name=Par&" does not match a request
  // for "Pari".
  ASSERT_TRUE(http.refuse("name=Par&"));
  settleAll();
  EXPECT_TRUE(h->exists(byTextContaining("Halvo couldn't search for places (")));
  h->writePNG(weatherScreenArtifact("place-card-failed.png"));
  // The clock stands still here, so the message goes because the text changed and not because a
  // new search began.
  h->type("i");
  h->settle();
  EXPECT_FALSE(h->exists(byTextContaining("Halvo couldn't search for places ("))) << "an edit hides the old failure at once";
  clock.advance(300ms);
  settleAll();
  // Two places share a name, so each row's label carries region and country to tell them apart.
  ASSERT_TRUE(http.answer("name=Pari&", R"({"results":[)"
                                        R"({"name":"Paris","admin1":"Île-de-France","country":"France","latitude":48.85,"longitude":2.35},)"
                                        R"({"name":"Paris","admin1":"Texas","country":"United States","latitude":33.66,"longitude":-95.55}]})"));
  settleAll();
  EXPECT_TRUE(h->exists(byLabel("Paris, Île-de-France, France")));
  h->writePNG(weatherScreenArtifact("place-card-results.png"));

  typeAndWait("x");
  ASSERT_TRUE(http.answer("name=Parix&", R"({"results":[]})"));
  settleAll();
  EXPECT_TRUE(shows("No match"));
  EXPECT_TRUE(h->exists(byLabel("Paris, Île-de-France, France")) == false) << "an empty answer empties the list";

  // Back at "Pari", the text is searched again. This answer leaves out the region, so the label
  // "Paris, France" can only come from it and not from the first list.
  h->key(Key::backspace);
  h->settle();
  clock.advance(300ms);
  settleAll();
  ASSERT_TRUE(http.answer("name=Pari&", R"({"results":[{"name":"Paris","country":"France","latitude":48.85,"longitude":2.35}]})"));
  settleAll();
  h->tap(byLabel("Paris, France"));
  settleAll();
  EXPECT_TRUE(service->isManualPlace.peek());
  EXPECT_EQ(service->placeName.peek(), std::optional<std::string>("Paris"));
  EXPECT_EQ(defaults->stringForKey("weatherPlaceName"), std::optional<std::string>("Paris")) << "the detail is not pinned";
  EXPECT_FALSE(vm->pinnedOpen.peek()) << "a choice closes the card";

  h->tap(byText("Change place"));
  settleAll();
  // The card closes on a choice, so it was opened again above. This row is the way back from a
  // pinned place.
  h->tap(byLabel("Automatic, Follow the network (city level)"));
  settleAll();
  EXPECT_FALSE(service->isManualPlace.peek()) << "Automatic follows the network again";
}

TEST(WeatherCardStatus, TheLineUnderTheListFollowsTheTrimmedText) {
  // One call to cardStatus and the line it should give, where nullopt means no line. `query` is
  // the raw field text and `searched` the text the last finished search was for. A result or
  // failure counts only while the trimmed query equals `searched`: "  Zug " matches "Zug" and
  // gives "No match", while "Zugs" drops the failure that belonged to "Zug".
  struct Case {
    const char* query;
    const char* searched;
    bool hasResults;
    std::optional<std::string> failed;
    bool pinned;
    std::optional<std::string> line;
  };
  // Expected just for an empty field with no pinned place. A single letter such as " a " gets
  // neither this hint nor "No match".
  const std::string hint = "Weather follows your network location. Type a city to pin it instead.";
  for (const auto& c : std::vector<Case>{
           {"", "", false, std::nullopt, false, hint},
           {"", "", false, std::nullopt, true, std::nullopt},
           {" a ", "a", false, std::nullopt, false, std::nullopt},
           {"  Zug ", "Zug", false, std::nullopt, false, "No match"},
           {"Zug", "Zu", false, std::nullopt, false, std::nullopt},
           {"Zug", "Zug", true, std::nullopt, false, std::nullopt},
           {" Zug", "Zug", false, "timed out", false, "Halvo couldn't search for places (timed out)."},
           {"Zugs", "Zug", false, "timed out", false, std::nullopt},
       }) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(WeatherPlaceSearch::cardStatus(c.query, c.searched, c.hasResults, c.failed, c.pinned), c.line);
  }
}

TEST(WeatherRangeBarSpan, ClampsToTheTrackAndKeepsFourPoints) {
  struct Case {
    double from, to, start, width;
  };
  // On a track of 100, both ends are clamped to 0..1 before the width is taken: 0.2 to 1.4 starts
  // at 20 and is 80 wide. An end at or before the start gives the minimum of 4, never a negative
  // width. At 1.0 the start stays at 100, and a start that is not a number counts as 0.
  for (const Case c : std::vector<Case>{{0.25, 0.75, 25, 50},
                                        {0.5, 0.5, 50, 4},
                                        {0.6, 0.2, 60, 4},
                                        {1.0, 1.0, 100, 4},
                                        {-0.3, 0.5, 0, 50},
                                        {0.2, 1.4, 20, 80},
                                        {std::nan(""), 0.5, 0, 50}}) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(WeatherRangeBar::span(c.from, c.to, 100), (WeatherRangeBar::Span{c.start, c.width}));
  }
}

TEST(WeatherSkyLayerMotion, CloudsRestStillAndSlideFromTheirDelays) {
  const auto& clouds = WeatherSkyLayer::clouds();
  ASSERT_EQ(clouds.size(), 3u);
  const double w = 300;
  // The still flag makes the time of 5 irrelevant. Each rectangle reaches 9 points beyond its
  // cloud on both sides, so the second one, at 0.4 * 300 = 120, has its left edge at 111 and a
  // width of 120 + 18 = 138.
  EXPECT_DOUBLE_EQ(WeatherSkyLayer::cloudRect(clouds[0], w, 5, true).minX(), -39);
  EXPECT_DOUBLE_EQ(WeatherSkyLayer::cloudRect(clouds[1], w, 5, true).minX(), 0.4 * w - 9);
  EXPECT_DOUBLE_EQ(WeatherSkyLayer::cloudRect(clouds[2], w, 5, true).minX(), 0.7 * w - 9);
  EXPECT_DOUBLE_EQ(WeatherSkyLayer::cloudRect(clouds[1], w, 5, true).width(), 120 + 18);
  // At t = 0 running: cloud 1 starts its slide, cloud 2 is 12/34 and cloud 3 20/30 through.
  EXPECT_DOUBLE_EQ(WeatherSkyLayer::cloudRect(clouds[0], w, 0, false).minX(), -39 - 60);
  // A slide covers 320 points, starting 60 left of the resting place. Here 320 * 12 / 34 is about
  // 112.9, less 60 is 52.9, so the left edge is near 163.9. The third cloud comes out near 354.3,
  // already past the 300-point width.
  EXPECT_NEAR(WeatherSkyLayer::cloudRect(clouds[1], w, 0, false).minX(), 0.4 * w - 9 + 320 * 12.0 / 34 - 60, 1e-9);
  EXPECT_NEAR(WeatherSkyLayer::cloudRect(clouds[2], w, 0, false).minX(), 0.7 * w - 9 + 320 * 20.0 / 30 - 60, 1e-9);
  // Twinkle: full while still, 45 % at each cycle's start, full 4 s in, halfway between at 2 s.
  EXPECT_DOUBLE_EQ(WeatherSkyLayer::twinkle(3, true), 1);
  EXPECT_NEAR(WeatherSkyLayer::twinkle(0, false), 0.45, 1e-6);
  EXPECT_NEAR(WeatherSkyLayer::twinkle(4, false), 1.0, 1e-6);
  EXPECT_NEAR(WeatherSkyLayer::twinkle(2, false), 0.725, 1e-3);
  // The same value as at 2 s, now falling: four seconds up and four down make a cycle of eight.
  EXPECT_NEAR(WeatherSkyLayer::twinkle(6, false), 0.725, 1e-3) << "and back down";
}

TEST_F(WeatherScreenFixture, TheWidgetArrangesByItsSize) {
  live = false;
  // The days start from the fixture's own present, because the widget names a day "Today" by
  // comparing it with the current date. The hours do not move with it.
  service->weather.set(reading(true, true, wallStart));
  service->placeName.set("Lisbon");
  struct Case {
    WidgetSize size;
    bool condition, hours, week, footLine;
  };
  for (const Case c : {Case{WidgetSize::small, false, false, false, true}, Case{WidgetSize::medium, true, true, false, false},
                       Case{WidgetSize::wide, true, true, false, false}, Case{WidgetSize::large, true, true, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.size));
    mount(WidgetKind::weather, c.size, accent(WidgetKind::weather, true, 12));
    EXPECT_TRUE(shows("Lisbon"));
    EXPECT_TRUE(shows("21\u00b0"));
    EXPECT_EQ(shows("Partly cloudy"), c.condition);
    EXPECT_EQ(h->exists(byLabel("9AM, Partly cloudy, 18\u00b0")), c.hours);
    // True in all four rows: the small size has this line at its foot, the others carry it with
    // the condition.
    EXPECT_EQ(h->exists(byLabel("Partly cloudy, H:24\u00b0 L:16\u00b0")), c.footLine || c.condition);
    EXPECT_EQ(shows("Today"), c.week);
    shot(std::string("widget-") + std::string(letter(c.size)));
    // shot() writes to the widgets' folder, so the picture is moved to the weather one afterwards.
    // This form of rename throws when the source file is missing, so shot() has to come first.
    std::filesystem::rename(testing::widgetArtifact(std::string("widget-") + std::string(letter(c.size)) + ".png"),
                            weatherScreenArtifact(std::string("widget-") + std::string(letter(c.size)) + ".png"));
  }
  // Four widgets were mounted in turn, so a count of one also shows that each replaced widget gave
  // its watch back.
  EXPECT_EQ(service->watchers(), 1) << "one mounted widget: one watcher";
}

// The service's own failure sentences at every size: each drawn whole inside the card,
// clear of the label and the way out, by the glyph runs the painter drew.
TEST_F(WeatherScreenFixture, TheFailedWidgetDrawsItsWholeSentenceInsideTheCard) {
  live = false;
  constexpr double kCardRadius = 22;
  struct Case {
    WeatherService::FailureCause cause;
    const char* sentence;
  };
  const Case causes[] = {{WeatherService::FailureCause::locating, "Halvo couldn't place you. Pin your city."},
                         {WeatherService::FailureCause::forecast, "The forecast didn't come back."}};
  for (const auto& c : causes)
    for (const WidgetSize size : {WidgetSize::small, WidgetSize::medium, WidgetSize::wide, WidgetSize::large}) {
      SCOPED_TRACE(std::string(letter(size)) + " " + c.sentence);
      service->status.set(Status::unavailable);
      service->failureCause.set(c.cause);
      service->failure.set(WeatherService::Failure{"Weather", "no forecast", "refused", c.sentence});
      mount(WidgetKind::weather, size, accent(WidgetKind::weather, true, 12));
      h->advance(0.6);
      // mount() places the card 10 points in from the window's corner, and drawn texts are
      // measured in window coordinates.
      const Rect card{10, 10, width(size), height(size)};
      const auto drawn = h->drawnTexts();
      const auto sentence = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnText& t) { return t.text == c.sentence; });
      // Guards the dereference below. It ends the whole test, so the sizes and causes after a
      // missing sentence are not tried.
      ASSERT_NE(sentence, drawn.end());
      EXPECT_TRUE(sentence->whole());
      const Rect ink = sentence->ink();
      EXPECT_TRUE(card.contains(ink));
      // Each line's corners inside the card's rounded corners, not under them.
      for (const auto& l : sentence->lines)
        for (const Point p : {Point{l.minX(), l.maxY()}, Point{l.maxX(), l.maxY()}}) {
          // Clamping gives the nearest point of the card inset by the radius, and a point is
          // inside the rounded card when it lies within 22 of that. A corner 2 points from both
          // the left and bottom edges is 20 off each way, about 28.3 in all, and fails. At 20 from
          // the left and 2 from the bottom it is about 20.1 and passes.
          const double cx = std::clamp(p.x, card.minX() + kCardRadius, card.maxX() - kCardRadius);
          const double cy = std::clamp(p.y, card.minY() + kCardRadius, card.maxY() - kCardRadius);
          EXPECT_LE(std::hypot(p.x - cx, p.y - cy), kCardRadius) << p.x << "," << p.y;
        }
      for (const auto& t : drawn) {
        // Skips the sentence by address, not by text, so a second copy of the same words would
        // still be checked against the first.
        if (&t == &*sentence) continue;
        EXPECT_TRUE(t.whole()) << t.text;
        for (const auto& l : t.lines) EXPECT_FALSE(l.intersects(ink)) << t.text;
      }
      h->writePNG(weatherScreenArtifact(std::string("widget-failed-") + std::string(letter(size)) + "-" +
                                        (c.cause == WeatherService::FailureCause::forecast ? "forecast" : "locating") + ".png"));
    }
}

TEST_F(WeatherScreenFixture, TheNightWidgetKeepsItsSkyAndAskingForAPlaceReachesTheScreen) {
  live = false;
  service->weather.set(reading(false));
  mount(WidgetKind::weather, WidgetSize::medium, accent(WidgetKind::weather, false, 12));
  // The night gradient's top, clear of the clouds and texts.
  const Color top = h->pixel(10 + width(WidgetSize::medium) * 0.55, 11);
  // The sample is one point below the card's top edge, which is at y = 10. Channels run from 0 to
  // 1 and are scaled to 255 for comparison.
  EXPECT_NEAR(top.r * 255, 8, 4);
  EXPECT_NEAR(top.g * 255, 19, 4);
  EXPECT_NEAR(top.b * 255, 48, 4);
  shot("widget-night");
  std::filesystem::rename(testing::widgetArtifact("widget-night.png"), weatherScreenArtifact("widget-night.png"));

  service->weather.set(std::nullopt);
  fail(WeatherService::FailureCause::locating);
  settle();
  EXPECT_TRUE(shows("Halvo couldn't place you."));
  // Without a forecast there is no sky: the state card lies on the plain card ground.
  const Color ground = h->pixel(10 + width(WidgetSize::medium) * 0.55, 11);
  EXPECT_NEAR(ground.r * 255, 20, 3);
  EXPECT_NEAR(ground.b * 255, 22, 3);
  // While the page is arranged the face's own way out holds back.
  editing->set(true);
  // The widget has to take in the editing state before the tap, or the button would still act as
  // it does on a page at rest.
  settle();
  h->tap(byText("Set a place"));
  settle();
  EXPECT_FALSE(placeRequest->pending) << "arranging the page asks for no place";
  editing->set(false);
  settle();
  h->tap(byText("Set a place"));
  settle();
  EXPECT_TRUE(placeRequest->pending) << "the ask waits for the next weather screen";
  EXPECT_EQ(vm->screen(), std::optional<WidgetKind>(WidgetKind::weather)) << "the open panel shows the weather screen";
  shot("widget-failed");
  std::filesystem::rename(testing::widgetArtifact("widget-failed.png"), weatherScreenArtifact("widget-failed.png"));

  // The screen takes the ask as it appears: it opens with its card up, and the ask is spent.
  showScreen();
  // The ask outlived the widget's harness because it sits in the shared request object. Taking it
  // must also clear it, or the next weather screen would open its card unasked.
  EXPECT_FALSE(placeRequest->pending);
  EXPECT_TRUE(vm->pinnedOpen.peek());
  EXPECT_TRUE(h->exists(byLabel("Close")));
}

}  // namespace
}  // namespace halvo
