// The weather tab: reading the sky until a forecast, the unavailable state and its
// "Set a place", the forecast by day and by night with its hours, days and credit, a
// forecast winning over a later failure, and the place search over the dimmed tab with its
// list built only near what it shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "widgets/weather/WeatherPlacePicker.hpp"
#include "widgets/weather/WeatherView.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::byLabel;
using ui::test::byText;

constexpr double kViewMay1 = 1777593600;  // 2026-05-01T00:00 UTC

std::filesystem::path artifacts() {
  const auto base = halvo::platform::testing::artifactFolder("weather");
  return base;
}

WeatherService::Weather forecast(bool day) {
  WeatherService::Weather w;
  w.temp = day ? 21 : -3;
  w.code = day ? 1 : 0;
  w.isDay = day;
  w.condition = WeatherService::conditionName(w.code);
  w.high = 24;
  w.low = 16;
  for (int i = 0; i < 6; ++i) w.hourForecasts.push_back({kViewMay1 + (9 + i) * 3600.0, 18 + i, i == 2 ? 61 : 2, std::nullopt});
  w.days = {{kViewMay1 + 86400, 20, 11, 61}, {kViewMay1 + 2 * 86400, 19, 10, 95}, {kViewMay1 + 3 * 86400, 22, 12, 3}};
  return w;
}

struct WeatherTabFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<WeatherService> service = [this] {
    WeatherService::Sources s;
    s.loop = &loop;
    s.defaults = defaults.get();
    s.live = [] { return false; };  // nothing fetches; the test sets what the tab shows
    return std::make_shared<WeatherService>(std::move(s));
  }();

  std::unique_ptr<ui::test::Harness> show() {
    auto h = std::make_unique<ui::test::Harness>(
        ZStack({View(Color{0.05, 0.05, 0.06, 1}), View(WeatherView{service, &loop, "en_US", "UTC"}).padding(14)}), Size{560, 280});
    h->settle();
    h->advance(0.3);
    return h;
  }
};

TEST_F(WeatherTabFixture, NoForecastReadsTheSkyThenSaysUnavailable) {
  auto h = show();
  EXPECT_TRUE(h->exists(byText("Reading the sky\u2026")));
  EXPECT_EQ(service->watchers(), 1) << "on screen: one watcher";
  h->writePNG((artifacts() / "tab-reading.png").string());
  service->status.set(WeatherService::Status::unavailable);
  h->settle();
  EXPECT_TRUE(h->exists(byText("Weather unavailable")));
  EXPECT_TRUE(h->exists(byText("Couldn't place you from the network. Pin your city instead.")));
  h->writePNG((artifacts() / "tab-failed.png").string());
  h->tap(byText("Set a place"));
  h->advance(0.3);
  EXPECT_TRUE(h->exists(byText("Weather follows your network location.\nType a city to pin it instead.")))
      << "the picker opens with its hint";
}

TEST_F(WeatherTabFixture, AForecastByDayAndNightWinsOverALaterFailure) {
  service->weather.set(forecast(true));
  service->placeName.set("Berlin");
  auto h = show();
  EXPECT_TRUE(h->exists(byText("21\u00b0")));
  EXPECT_TRUE(h->exists(byText("Partly cloudy")));
  EXPECT_TRUE(h->exists(byText("H 24\u00b0  L 16\u00b0")));
  EXPECT_TRUE(h->exists(byText("9\u202fAM"))) << "the hour as the locale writes it";
  EXPECT_TRUE(h->exists(byText("Sat")));
  EXPECT_TRUE(h->exists(byText("Open-Meteo \u00b7 Berlin")));
  EXPECT_TRUE(h->exists(byText("Pin a place")));
  h->writePNG((artifacts() / "tab-day.png").string());

  service->weather.set(forecast(false));
  service->status.set(WeatherService::Status::unavailable);
  service->isManualPlace.set(true);
  service->placeName.set(std::nullopt);
  h->settle();
  EXPECT_TRUE(h->exists(byText("-3\u00b0"))) << "a forecast is shown whatever the status";
  EXPECT_TRUE(h->exists(byText("Open-Meteo")));
  EXPECT_TRUE(h->exists(byText("Change place")));
  h->writePNG((artifacts() / "tab-night.png").string());
}

TEST_F(WeatherTabFixture, ThePlaceSearchOpensOverTheTabAndCloses) {
  service->weather.set(forecast(true));
  service->pin("Paris", 48.85, 2.35);
  auto h = show();
  h->tap(byText("Change place"));
  h->advance(0.3);
  EXPECT_TRUE(h->exists(byText("Automatic"))) << "a pinned place offers the way back";
  EXPECT_TRUE(h->exists(byText("Guess from the network (city-level)")));
  h->writePNG((artifacts() / "picker.png").string());
  h->tap(byLabel("Close"));
  h->advance(0.3);
  EXPECT_FALSE(h->exists(byText("Automatic")));
  h->tap(byText("Change place"));
  h->advance(0.3);
  h->tap(byText("Automatic"));
  h->advance(0.3);
  EXPECT_FALSE(service->isManualPlace.peek()) << "Automatic clears the pin";
  EXPECT_FALSE(h->exists(byText("Guess from the network (city-level)"))) << "and closes the search";
}

// The picker's list builds only the rows near what its 180-point window shows: a list far
// longer than the window leaves its last rows unbuilt until it is scrolled to them.
TEST_F(WeatherTabFixture, ThePlaceListBuildsOnlyTheRowsNearWhatItShows) {
  auto search = std::make_shared<WeatherPlaceSearch>(*service, loop);
  std::vector<WeatherService::GeoPlace> places;
  for (int i = 0; i < 40; ++i) places.push_back({"Place " + std::to_string(i), "Region", 10.0 + i, 20.0});
  search->results.set(places);
  ui::test::Harness h(ZStack({View(Color{0.05, 0.05, 0.06, 1}), View(WeatherPlacePicker{service, search, [] {}})}), Size{400, 280});
  h.settle();
  ASSERT_TRUE(h.exists(byText("Place 0")));
  EXPECT_FALSE(h.exists(byText("Place 39"))) << "a row far below the window is built";
  h.scroll(byText("Place 0"), 0, 100000);
  EXPECT_TRUE(h.exists(byText("Place 39"))) << "scrolled to the end, its last row";
  EXPECT_FALSE(h.exists(byText("Place 0"))) << "and the first, far above, let go";
}

// A place's detail far wider than the panel is cut to one line: the row stays inside the
// panel and its chevron still shows at the row's end.
TEST_F(WeatherTabFixture, ALongPlaceDetailIsCutInsideTheRow) {
  auto search = std::make_shared<WeatherPlaceSearch>(*service, loop);
  std::string detail = "Region";
  while (detail.size() < 300) detail += ", Very Long Administrative Area Name";
  search->results.set({{"Springfield", detail, 10.0, 20.0}});
  constexpr double width = 400;
  ui::test::Harness h(ZStack({View(Color{0.05, 0.05, 0.06, 1}), View(WeatherPlacePicker{service, search, [] {}})}),
                      Size{width, 280});
  h.settle();
  h.hover(byLabel("Springfield"));
  h.advance(0.3);
  h.writePNG((artifacts() / "picker-long-detail.png").string());
  const Rect row = h.get(byLabel("Springfield")).frame();
  EXPECT_LE(row.maxX(), width);
  std::optional<DrawnText> cut;  // the panel's own drawing, the largest (a backdrop draws it small)
  for (const auto& t : h.drawnTexts())
    if (t.text == detail && (!cut || t.box.width() > cut->box.width())) cut = t;
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->ellipsized);
  EXPECT_LE(cut->ink().maxX(), row.maxX() - 10 - 11) << "the detail leaves the chevron its room";
  double chevron = 0;  // the brightest ink where the chevron stands
  for (double y = row.midY() - 5; y <= row.midY() + 5; y += 1)
    for (double x = row.maxX() - 21; x <= row.maxX() - 10; x += 1) chevron = std::max(chevron, double(h.pixel(x, y).r));
  EXPECT_GT(chevron, 0.25);
}

}  // namespace
}  // namespace halvo
