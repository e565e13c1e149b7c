// The weather tile: its face model (the two messages, the condition with the place, the
// hours a size shows and their stamps, the high and low), each face drawn, and the watch it
// keeps on the service while it is on screen.
#include <gtest/gtest.h>

#include "platform/Observation.hpp"
#include "tiles/music/WeatherTile.hpp"
#include "tiles/tests/TileArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using Status = WeatherService::Status;

// Forecast dates here are the hour itself, read back by the fixed calendar below.
int hourIsDate(double date) { return static_cast<int>(date); }

// Copies the first entries of a five-row table, in table order, so sample(3) holds the hours 9, 10
// and 0. Nothing checks the count: a caller must ask for five or fewer, or the loop reads past the
// table.
WeatherService::Weather sample(std::size_t hours) {
  WeatherService::Weather w;
  w.temp = 18;
  w.condition = "Partly cloudy";
  w.high = 21;
  w.low = 9;
  const WeatherService::HourForecast all[] = {{9, 18, 0}, {10, 19, 61}, {0, 12, 95}, {12, 20, 3}, {13, 21, 2}};
  for (std::size_t i = 0; i < hours; ++i) w.hourForecasts.push_back(all[i]);
  return w;
}

// Checks the model as plain values, with no view or service object. The calendar function is
// passed in, so the expected stamps don't depend on the machine's time zone.
TEST(WeatherFace, MessagesReadingsAndHours) {
  using WeatherFace::Message;
  // With no reading the status picks the message. The place and the size are given here and must
  // not show in it.
  EXPECT_EQ(WeatherFace::model(std::nullopt, Status::loading, "Oslo", 2, 1, hourIsDate),
            WeatherFace::Model(Message{"Reading the sky\u2026", std::nullopt}));
  // A service that says loaded but holds no reading still gets the waiting message.
  EXPECT_EQ(WeatherFace::model(std::nullopt, Status::loaded, std::nullopt, 1, 1, hourIsDate),
            WeatherFace::Model(Message{"Reading the sky\u2026", std::nullopt}));
  // Here the headline loses its ellipsis, as nothing is under way, and a second line says what to
  // do.
  EXPECT_EQ(WeatherFace::model(std::nullopt, Status::unavailable, std::nullopt, 1, 2, hourIsDate),
            WeatherFace::Model(Message{"Reading the sky", std::string("Nothing came back. Open to pin your city.")}));

  struct Case {
    TileSize size;
    std::size_t forecasts, shown;
  };
  // Each row is a size, the hours supplied and the hours expected. Of five supplied, 2x1 and 1x2
  // keep four; three supplied stay three. The other sizes expect none even with five at hand.
  const Case cases[] = {{{2, 1}, 5, 4}, {{2, 1}, 3, 3}, {{1, 2}, 5, 4}, {{1, 1}, 5, 0}, {{2, 2}, 5, 0}, {{4, 1}, 5, 0}, {{1, 2}, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.text() + " of " + std::to_string(c.forecasts));
    const auto m = WeatherFace::model(sample(c.forecasts), Status::loaded, std::nullopt, c.size.w, c.size.h, hourIsDate);
    // This must stop the test on failure, since std::get below throws when the model holds a
    // message.
    ASSERT_TRUE(std::holds_alternative<WeatherFace::Reading>(m));
    EXPECT_EQ(std::get<WeatherFace::Reading>(m).hours.size(), c.shown);
  }
  // Stale data while the service says unavailable still reads; the place joins the condition.
  const auto r = std::get<WeatherFace::Reading>(WeatherFace::model(sample(4), Status::unavailable, "Oslo", 2, 1, hourIsDate));
  EXPECT_EQ(r.condition, "Partly cloudy \u00b7 Oslo");
  EXPECT_EQ(r.highLow, "H 21 \u00b7 L 9");
  EXPECT_EQ(r.temp, 18);
  // The dates 9, 10, 0 and 12 become the stamps through hourIsDate, and the codes 0, 61, 95 and 3
  // become the names. The order is the forecast's own, so 0h stays after 10h.
  EXPECT_EQ(r.hours, (std::vector<WeatherFace::Hour>{{"9h", "Clear", 18}, {"10h", "Rain", 19}, {"0h", "Thunderstorm", 12}, {"12h", "Cloudy", 20}}));
  // Without a place the condition stands alone, with no separator left hanging.
  EXPECT_EQ(std::get<WeatherFace::Reading>(WeatherFace::model(sample(0), Status::loaded, std::nullopt, 1, 1)).condition, "Partly cloudy");
  EXPECT_EQ(WeatherService::conditionName(48), "Fog");
  EXPECT_EQ(WeatherService::conditionName(86), "Snow showers");
  EXPECT_EQ(WeatherService::conditionName(4), "\u2014");
}

// Mounts the tile in a harness for each case, then takes it off screen and counts the service's
// watchers. One service and one flag serve all the cases, so each pass must leave both ready for
// the next.
TEST(WeatherTile, FacesAndTheWatchWhileShown) {
  auto service = std::make_shared<WeatherService>();
  service->placeName.set("Oslo");
  auto shown = std::make_shared<platform::Published<bool>>(true);
  struct Holder {
    TileSize size;
    std::shared_ptr<WeatherService> service;
    std::shared_ptr<platform::Published<bool>> shown;
    // The flag is read while building, so setting it swaps the tile for a clear view of the same
    // size. The tile leaves the tree while the layout around it holds still.
    View body(Ctx&) const {
      const auto s = testing::tileFaceSize(size);
      View tile = shown->get() ? View(WeatherTile{size, service}).frame(s.width, s.height) : View(Color::clear()).frame(s.width, s.height);
      return ZStack({View(Color{0.06, 0.06, 0.06, 1}), tile});
    }
  };
  struct Case {
    std::string name;
    TileSize size;
    // None means no reading at all, while zero means a reading with an empty hour list. The two
    // lead to different faces.
    std::optional<std::size_t> forecasts;
    Status status;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"1x1", {1, 1}, 5, Status::loaded, {"18\u00b0", "Partly cloudy \u00b7 Oslo", "H 21 \u00b7 L 9"}},
      {"2x1", {2, 1}, 5, Status::loaded, {"18\u00b0", "9h 18\u00b0", "0h 12\u00b0", "H 21 \u00b7 L 9"}},
      {"1x2", {1, 2}, 5, Status::loaded, {"18\u00b0", "Thunderstorm", "20\u00b0"}},
      {"1x2-no-hours", {1, 2}, 0, Status::loaded, {"No hourly forecast yet"}},
      {"loading", {2, 1}, std::nullopt, Status::loading, {"Reading the sky\u2026"}},
      {"unavailable", {1, 2}, std::nullopt, Status::unavailable, {"Reading the sky", "Nothing came back. Open to pin your city."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.forecasts) {
      auto w = sample(*c.forecasts);
      // The calendar is the machine's: write the hours as local times of today.
      for (auto& h : w.hourForecasts) {
        // Turns a bare hour into seconds since the epoch: 9 becomes 09:00 today in local time. The
        // hour is read out of date before date is overwritten.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        local.tm_hour = static_cast<int>(h.date);
        local.tm_min = local.tm_sec = 0;
        h.date = static_cast<double>(std::mktime(&local));
      }
      service->weather.set(w);
    } else {
      service->weather.set(std::nullopt);
    }
    service->status.set(c.status);
    const auto s = testing::tileFaceSize(c.size);
    test::Harness h(View(Holder{c.size, service, shown}), s);
    h.settle();
    h.advance(0.8);
    for (const auto& t : c.texts) EXPECT_TRUE(h.exists(test::byText(t))) << t;
    h.writePNG(testing::tileArtifact("weather-" + c.name + ".png"));
    // Exactly one watcher is expected in each pass, which also shows that the case before left
    // none behind.
    EXPECT_EQ(service->watchers(), 1) << "watched while on screen";
    shown->set(false);
    h.settle();
    EXPECT_EQ(service->watchers(), 0) << "let go on leaving";
    // The next case shares this flag; left false, its tile would not be drawn and its texts not
    // found.
    shown->set(true);
  }
  service->startWatching();  // another page watching keeps it watched
  test::Harness h(View(Holder{{1, 1}, service, shown}), {200, 80});
  h.settle();
  // One watcher is the direct call above, the other is the tile.
  EXPECT_EQ(service->watchers(), 2);
  shown->set(false);
  h.settle();
  // The tile gives back its own watch and leaves the other, so the service must count watchers
  // rather than keep a single on or off flag.
  EXPECT_EQ(service->watchers(), 1);
}

}  // namespace
}  // namespace halvo
