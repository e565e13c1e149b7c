// The weather and focus screens as a user meets them in the launched program from a fresh
// home, the weather's four services on a local stand-in given by the environment: Home's
// weather widget opens the weather screen with the stand-in's forecast and city, and a
// pick in its place card pins that place; the Work page's focus widget opens the focus
// screen, whose Start counts a round down, and the closed notch shows the round; on Home's
// stage the timer and weather tiles open their tabs.
#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "platform/tests/LoopbackHttpServer.hpp"
#include "pager/HomeGridStore.hpp"
// Xlib's macros last.
#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// A forecast whose hours and days start at the machine's current hour, so that the coming
// hours are after now whatever the clock says.
std::string standInForecast() {
  const std::time_t now = std::time(nullptr);
  auto stamp = [](std::time_t at, const char* format) {
    std::tm local{};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return std::string(text);
  };
  std::string times, temps, codes, days;
  for (int i = 0; i < 30; ++i) {
    const char* sep = i ? "," : "";
    times += sep;
    times += '"';
    times += stamp(now + (i - 1) * 3600, "%Y-%m-%dT%H:00");
    times += '"';
    temps += sep;
    temps += std::to_string(14 + i % 6);
    codes += sep;
    codes += i % 3 == 1 ? "61" : "2";
    days += sep;
    days += "1";
  }
  std::string dates, highs, lows, dayCodes;
  for (int i = 0; i < 6; ++i) {
    const char* sep = i ? "," : "";
    dates += sep;
    dates += '"';
    dates += stamp(now + i * 86400, "%Y-%m-%d");
    dates += '"';
    highs += sep;
    highs += std::to_string(20 + i);
    lows += sep;
    lows += std::to_string(9 + i);
    dayCodes += sep;
    dayCodes += i % 2 ? "3" : "61";
  }
  // Appended piece by piece: the optimised build warns falsely on "…" + std::string.
  std::string body = R"({"current":{"time":")";
  for (const std::string& piece :
       {stamp(now, "%Y-%m-%dT%H:00"), std::string(R"(","temperature_2m":17.4,"weather_code":2,"is_day":1},"hourly":{"time":[)"),
        times, std::string(R"(],"temperature_2m":[)"), temps, std::string(R"(],"weather_code":[)"), codes,
        std::string(R"(],"is_day":[)"), days, std::string(R"(]},"daily":{"time":[)"), dates,
        std::string(R"(],"weather_code":[)"), dayCodes, std::string(R"(],"temperature_2m_max":[)"), highs,
        std::string(R"(],"temperature_2m_min":[)"), lows, std::string("]}}")})
    body += piece;
  return body;
}

class FocusWeatherLaunch : public test::LaunchSuite {
 protected:
  void SetUp() override {
    LaunchSuite::SetUp();
    home.setDefaults({{Settings::openOnHoverKey, false}});
    standIn.answer("GET", "/", 200, R"({"success":true,"latitude":38.72,"longitude":-9.14,"city":"Lisbon"})");
    standIn.answer("GET", "/v1/forecast", 200, standInForecast());
    standIn.answer("GET", "/v1/search", 200,
                  R"({"results":[{"name":"Porto","admin1":"Porto","country":"Portugal","latitude":41.15,"longitude":-8.61}]})");
  }
  LaunchedHalvo::Options options() const {
    LaunchedHalvo::Options o{server->display, home.path};
    for (const char* origin : {"HALVO_WEATHER_FORECAST_ORIGIN", "HALVO_WEATHER_GEOCODING_ORIGIN",
                               "HALVO_WEATHER_FIRST_POSITION_ORIGIN", "HALVO_WEATHER_SECOND_POSITION_ORIGIN"})
      o.environment[origin] = standIn.origin();
    return o;
  }
  static constexpr int kPageWidth = 530;
  // How long a paused round's clock is watched for not counting: more than two of its seconds.
  static constexpr std::chrono::milliseconds kPausedSpan{2500};
  int mid() const { return desk->width() / 2; }
  // The pager's grid: 14 in from the column's edge, 44 down; seats 118 on a pitch of 128.
  int grid() const { return mid() - 265 + 14; }
  static constexpr int kGridTop = 44;
  int panelWidth() const { return panelWidthAt(40); }
  bool onPage() const { return std::abs(panelWidth() - kPageWidth) <= 3; }
  void shot(const std::string& name, int rows = 420) { desk->screenshot(name, rows, "focus-weather-launch"); }
  // The open panel's column (a screen is wider than the page), down to what a picture
  // shows, stands still.
  bool columnAtRest(int rows = 420) const { return settled(mid() - 340, mid() + 340, 0, rows - 1); }
  // The weather screen's clouds drift over its upper half for ever; its daily rows and
  // footer, and the place card over them, stand still once a change is done.
  std::size_t weatherFootPrint() const { return printOf(mid() - 300, mid() + 300, 230, 390); }
  bool weatherFootChangedFrom(std::size_t before) const {
    return DesktopDriver::waitFor([&] { return weatherFootPrint() != before; }, kChange) &&
           settled(mid() - 300, mid() + 300, 230, 390);
  }
  // Light pixels (text, glyphs) inside a box of the screen.
  int lightIn(int x0, int x1, int y0, int y1) const {
    return countIn(x0, x1, y0, y1, [](unsigned rgb) {
      return (rgb >> 16 & 0xFF) > 0xB0 && (rgb >> 8 & 0xFF) > 0xB0 && (rgb & 0xFF) > 0xB0;
    });
  }

  // Home's stage with the timer and weather tiles side by side, reached as a user reaches it.
  static constexpr int kStageY = 44;
  int stageX() const { return mid() - 362; }
  void seedStage() const {
    home.setDefaults({{"mode.manual", "home"},
                      {HomeGridStore::key("home"), platform::PlistValue(HomeGridStore::encodeRack(
                                                       {{NotchTab::timer, {1, 1}}, {NotchTab::weather, {1, 1}}}))}});
  }
  // A 1 × 1 tile's middle: seats 175 × 84 on a pitch of 183.
  std::pair<int, int> tileMiddle(int seat) const { return {stageX() + seat * 183 + 87, kStageY + 42}; }
  // The first row under the open panel, just left of the stage.
  int panelBottom() const {
    int y = 60;
    while (y < desk->height() && desk->darkAt(stageX() - 3, y)) ++y;
    return y;
  }
  // Pixels of a colour (each channel within 40) inside a box of the screen.
  int inkIn(int x0, int x1, int y0, int y1, unsigned want) const {
    return countIn(x0, x1, y0, y1, [want](unsigned rgb) {
      for (int shift : {16, 8, 0})
        if (std::abs(int(rgb >> shift & 0xFF) - int(want >> shift & 0xFF)) > 40) return false;
      return true;
    });
  }

  test::LoopbackHttpServer standIn;
};

TEST_F(FocusWeatherLaunch, TheWeatherWidgetOpensTheForecastAndItsPlaceCardPins) {
  IslandProbe island{*desk};
  LaunchedHalvo halvo(options());
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return onPage(); }, kChange)) << "not on Home (" << panelWidth() << " wide)";
  // Home's weather widget is a watcher: the stand-in places the machine and sends the forecast.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !standIn.requestsTo("GET", "/v1/forecast").empty(); }, kChange))
      << "no forecast was asked for\n" << halvo.standardError();
  // The widget is shot, and pressed, once its forecast is drawn and the page stands.
  const int wx0 = grid() + 256, wx1 = grid() + 256 + 118;
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return lightIn(wx0, wx1, kGridTop, kGridTop + 118) > 60; }, kChange))
      << "the weather widget drew no forecast";
  // Home stands once the grid left of the widget (whose sky drifts) holds still.
  ASSERT_TRUE(settled(mid() - 265, wx0 - 8, 0, 300)) << "Home never came to rest";
  shot("home-weather-widget");
  desk->clickAt(grid() + 256 + 59, kGridTop + 59);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !onPage() && panelWidth() > 200; }, kChange))
      << "the weather widget opened no screen (" << panelWidth() << " wide)";
  // The stand-in's city and forecast are on it: the place line and the large temperature.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return lightIn(mid() - 280, mid() - 150, 60, 140) > 150; }, kChange))
      << "no place and temperature were drawn";
  ASSERT_TRUE(settled(mid() - 300, mid() + 300, 230, 390)) << "the weather screen never came to rest";
  shot("weather-screen");

  // Its footer link raises the place card; a typed city is searched at the stand-in.
  const auto screen = weatherFootPrint();
  desk->clickAt(mid() + 220, 347);
  ASSERT_TRUE(weatherFootChangedFrom(screen)) << "the footer link raised no place card";
  shot("weather-place-card");
  for (char c : std::string("por")) desk->chord({KeySym(XK_a + (c - 'a'))});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !standIn.requestsTo("GET", "/v1/search").empty(); }, kChange))
      << "the place card searched nothing\n" << halvo.standardError();
  EXPECT_NE(standIn.requestsTo("GET", "/v1/search").front().path.find("name=por&count=6"), std::string::npos);
  // Porto's row is pressed once it is drawn and stands.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return lightIn(mid() - 200, mid() + 200, 158, 178) > 40; }, kChange))
      << "no result row under the search field";
  ASSERT_TRUE(settled(mid() - 160, mid() + 160, 100, 330)) << "the place card's results never came to rest";
  shot("weather-place-card-results");
  const auto card = weatherFootPrint();
  // The first row, under the search field: Porto. Choosing it pins it and fetches its forecast.
  desk->clickAt(mid(), 168);
  auto askedForPorto = [&] {
    for (const auto& r : standIn.requestsTo("GET", "/v1/forecast"))
      if (r.path.find("latitude=41.15&longitude=-8.61") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(DesktopDriver::waitFor(askedForPorto, kChange)) << "the pick pinned no place\n" << halvo.standardError();
  EXPECT_TRUE(weatherFootChangedFrom(card)) << "the pinned place never came to rest";
  shot("weather-pinned");

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

TEST_F(FocusWeatherLaunch, TheFocusWidgetOpensTheFocusScreenWhoseStartShowsOnTheClosedNotch) {
  IslandProbe island{*desk};
  LaunchedHalvo halvo(options());
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return onPage(); }, kChange)) << "not on Home (" << panelWidth() << " wide)";
  desk->moveTo(mid(), 150);
  // The page dots under the grid show the turn: the wide one moves to the second page.
  const auto dots = [&] { return printOf(mid() - 40, mid() + 40, 302, 316); };
  const auto onHome = dots();
  desk->chord({XK_Right});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return dots() != onHome; }, kChange)) << "Right turned no page";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return onPage(); }, kChange));
  ASSERT_TRUE(columnAtRest()) << "the turned page never came to rest";
  shot("work");
  desk->clickAt(grid() + 256 + 59, kGridTop + 128 + 59);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !onPage() && panelWidth() > 200; }, kChange))
      << "the focus widget opened no screen (" << panelWidth() << " wide)";
  ASSERT_TRUE(columnAtRest(600)) << "the focus screen never came to rest";
  shot("focus-screen", 600);

  // The card's Start: a Pomodoro round, counting down in the ring.
  auto ring = [&] {
    std::vector<unsigned> px;
    for (int x = mid() - 230; x < mid() - 130; ++x)
      for (int y = 100; y < 135; ++y) px.push_back(desk->pixelAt(x, y));
    return px;
  };
  const auto idle = ring();
  desk->clickAt(mid() - 92, 158);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return ring() != idle; }, kChange)) << "Start started no round";
  // The card's buttons, under the ring, stand once the running face is in.
  // Leaving out the ring's foot beside them, which moves on every second.
  EXPECT_TRUE(settled(mid() - 300, mid() + 300, 145, 175, {mid() - 235, mid() - 125, 145, 175}))
      << "the running card never came to rest";
  shot("focus-running", 600);
  const auto first = ring();
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return ring() != first; }, kChange)) << "the round does not count down";

  // Away from the panel it closes, and the closed notch shows the round's countdown.
  desk->moveTo(640, 700);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the panel stayed open";
  // Folded: nothing of the panel's body either side of the notch's band (the focus screen
  // has light ink where the island probe looks for the open panel's black).
  const auto folded = [&] { return !desk->darkAt(mid() - 200, 60) && !desk->darkAt(mid() + 200, 60); };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(island.midX() + 150, 10) && folded(); }, kChange))
      << "the round does not show on the closed notch";
  // The countdown on it moves on its own: the picture waits for a still look, or the cap.
  (void)settled(0, desk->width() - 1, 0, 119);
  shot("focus-closed-notch", 120);
  // Hovered, the closed notch peeks with the round's Pause; a paused round's clock holds still.
  desk->moveTo(island.midX(), 12);
  auto clock = [&] {
    std::vector<unsigned> px;
    for (int x = island.midX() + 150; x < island.midX() + 220; ++x)
      for (int y = 6; y < 26; ++y) px.push_back(desk->pixelAt(x, y));
    return px;
  };
  const int pauseX = island.midX() - 156, pauseY = 104;
  int nudge = 0;
  // Pause's words are a little light ink; the far more there while the hover first shows
  // the round's large clock is not Pause.
  const auto pauseShown = [&] {
    const int ink = lightIn(pauseX - 30, pauseX + 40, pauseY - 8, pauseY + 8);
    return ink > 20 && ink < 600;
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    desk->moveTo(island.midX() + (++nudge % 2), 12);  // the hover keeps coming
    return pauseShown();
  }, kChange)) << "the closed notch showed no Pause";
  // Pause is pressed once it stands; the paused face shows where it was. The hover keeps
  // coming meanwhile, at (x, y): the peek folds under a pointer that rests.
  const int px0 = pauseX - 30, px1 = pauseX + 40, py0 = pauseY - 10, py1 = pauseY + 10;
  const auto standsStirred = [&](int x, int y, std::optional<std::size_t> from, std::array<int, 4> r) {
    auto last = printOf(r[0], r[1], r[2], r[3]);
    auto lookedAt = std::chrono::steady_clock::now();
    bool changed = !from;
    return DesktopDriver::waitFor([&] {
      desk->moveTo(x + (++nudge % 2), y);
      rest(25ms);
      const auto now = printOf(r[0], r[1], r[2], r[3]);
      changed = changed || now != *from;
      if (std::chrono::steady_clock::now() - lookedAt < 150ms) return false;
      const bool same = now == last;
      last = now;
      lookedAt = std::chrono::steady_clock::now();
      return changed && same;
    }, kChange);
  };
  const std::array<int, 4> pauseBox{px0, px1, py0, py1};
  ASSERT_TRUE(standsStirred(island.midX(), 12, std::nullopt, pauseBox) && pauseShown())
      << "the peek's Pause never came to rest";
  shot("focus-closed-peek", 200);
  const auto running = printOf(px0, px1, py0, py1);
  desk->clickAt(pauseX, pauseY);
  ASSERT_TRUE(standsStirred(pauseX, pauseY, running, pauseBox)) << "Pause changed nothing on the peek";
  // The paused clock greys: it is read once that has settled.
  const std::array<int, 4> clockBox{island.midX() + 150, island.midX() + 219, 6, 25};
  ASSERT_TRUE(standsStirred(pauseX + 40, 60, std::nullopt, clockBox)) << "the paused clock never came to rest";
  const auto held = clock();
  EXPECT_TRUE(DesktopDriver::holdsFor([&] {
    desk->moveTo(pauseX + 40 + (++nudge % 2), 60);
    return clock() == held;
  }, kPausedSpan)) << "the paused round still counts down";
  shot("focus-closed-paused", 200);

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

TEST_F(FocusWeatherLaunch, OnTheStageTheTimerAndWeatherTilesOpenTheirTabs) {
  seedStage();
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome(options()));
  ASSERT_TRUE(openOnHomeStage(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int x = stageX();
  // The weather tile reads the stand-in's 17° once the forecast is in (its thin 22-point
  // numeral lights fewer pixels than a heavier one would).
  auto weatherTileRead = [&] { return lightIn(x + 193, x + 243, 90, 122) > 30; };
  ASSERT_TRUE(DesktopDriver::waitFor(weatherTileRead, kChange)) << "the weather tile read no forecast\n"
                                                                 << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(settled(x, x + 360, kStageY, kStageY + 90));
  shot("stage-tiles");

  // The timer tile opens the timer tab: its set-up face with the dial's 25:00 and the amber
  // "Start focus", none of which the tile draws.
  const unsigned amber = 0xF5B041;
  auto startFocus = [&] { return inkIn(x + 100, x + 200, 165, 200, amber); };
  auto dial = [&] { return lightIn(x + 5, x + 85, 145, 172); };
  EXPECT_LT(startFocus(), 50) << "amber under the stage before the tab opened";
  const auto [tx, ty] = tileMiddle(0);
  desk->clickAt(tx, ty);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return startFocus() > 400; }, kChange))
      << "the timer tile opened no timer tab (" << startFocus() << " amber)";
  ASSERT_TRUE(settled(x, x + 724, kStageY, 260));
  shot("stage-timer-tab");
  EXPECT_GT(dial(), 40) << "the dial's 25:00 is not drawn";

  // The dock's stage item, 25 pt above the panel's bottom edge, brings the tiles back.
  desk->clickAt(x + 15, panelBottom() - 25);
  desk->moveTo(x + 560, kStageY + 40);
  ASSERT_TRUE(DesktopDriver::waitFor(weatherTileRead, kChange)) << "the stage item brought no tiles back";
  ASSERT_TRUE(settled(x, x + 360, kStageY, kStageY + 90));
  EXPECT_LT(startFocus(), 50) << "the timer tab stayed under the stage";

  // The weather tile opens the weather tab: the large temperature and the coming hours, whose
  // rainy ones carry the rain's blue glyph.
  auto temperature = [&] { return lightIn(x, x + 50, 80, 128); };
  // The glyph's thin strokes blend into the black: blue well above red and green.
  auto rainyHours = [&] {
    return countIn(x + 150, x + 440, 90, 110, [](unsigned rgb) {
      const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
      return b > 110 && b > r + 50 && b > g + 20;
    });
  };
  EXPECT_EQ(rainyHours(), 0) << "rain under the stage before the tab opened";
  const auto [wx, wy] = tileMiddle(1);
  desk->clickAt(wx, wy);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rainyHours() > 8; }, kChange))
      << "the weather tile opened no weather tab (" << rainyHours() << " rain)" << (shot("stage-weather-tab-missing"), "");
  ASSERT_TRUE(settled(x, x + 724, kStageY, 260));
  // The large temperature may come a frame after the hours on a loaded machine.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return temperature() > 60; }, kChange))
      << "the tab's temperature is not drawn (" << temperature() << " light)";
  shot("stage-weather-tab");

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
