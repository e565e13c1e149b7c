// The Glances page: its meters as a table of readings, the weather and battery lines, the
// samplers watched only while shown, the switches writing exactly the asked value, and
// the page drawn into $HALVO_ARTIFACT_DIR/system/.
#include <gtest/gtest.h>

#include <algorithm>

#include "features/system/pages/GlancesPage.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string artifact(const std::string& name) { return kittest::artifact(name, "system"); }

// Each case fills a fresh monitor and checks one meter by its index: 0 is CPU, 1 memory, 2 disk
// and 3 network. The fraction is compared apart from the text because the text is rounded.
TEST(GlancesMeters, EachReadingShowsItsTextFractionAndRed) {
  struct Case {
    const char* what;
    std::function<void(SystemMonitor&)> set;
    std::size_t meter;
    std::optional<std::string> value;
    double fraction;
    bool alert;
  };
  // The first two cases both read "85%" but differ in alert, which shows that the alert follows
  // the raw load and not the rounded text. 0.125 is 12.5 % and rounds up to 13.
  const Case cases[] = {
      {"cpu just under the alert", [](auto& m) { m.cpu = 0.849; }, 0, "85%", 0.849, false},
      {"cpu at the alert", [](auto& m) { m.cpu = 0.85; }, 0, "85%", 0.85, true},
      {"cpu rounds half up", [](auto& m) { m.cpu = 0.125; }, 0, "13%", 0.125, false},
      {"no cpu reading", [](auto&) {}, 0, std::nullopt, 0, false},
      {"no memory reading", [](auto& m) { m.memoryTotal = 16ull << 30; }, 1, std::nullopt, 0, false},
      {"memory at 90 %",
       [](auto& m) {
         // Multiplying before dividing keeps the integer result within one byte of nine tenths,
         // well inside the 1e-9 tolerance. It is 14.4 GB, shown as "14".
         m.memoryUsed = (16ull << 30) * 9 / 10;
         m.memoryTotal = 16ull << 30;
       },
       1, "14 of 16 GB", 0.9, true},
      {"no disk", [](auto& m) { m.diskFree = 5; }, 2, std::nullopt, 0, false},
      {"download's share of the traffic",
       [](auto& m) {
         // The bar is the download's part of both rates: 30 / (30 + 10) = 0.75.
         m.netDownHistory = std::vector<double>{30};
         m.netDownKBs = 30;
         m.netUpKBs = 10;
       },
       3, "\u2193 30 KB/s \u00b7 \u2191 10 KB/s", 0.75, false},
      {"traffic at the least share",
       [](auto& m) {
         // The plain share would be 0.03 / 0.05 = 0.6, but traffic this small is expected to leave
         // the bar empty, so noise near zero does not swing it.
         m.netDownHistory = std::vector<double>{0.03};
         m.netDownKBs = 0.03;
         m.netUpKBs = 0.02;
       },
       3, "\u2193 0 KB/s \u00b7 \u2191 0 KB/s", 0, false},
      {"fast download in MB/s",
       [](auto& m) {
         // 1536 / 1024 = 1.5 MB/s. The upload is left unset and counts as 0, so the download has
         // the whole share.
         m.netDownHistory = std::vector<double>{1536};
         m.netDownKBs = 1536;
       },
       3, "\u2193 1.5 MB/s \u00b7 \u2191 0 KB/s", 1, false},
  };
  for (const auto& c : cases) {
    SystemMonitor m;
    c.set(m);
    const auto meters = GlancesPage::meters(m);
    // This has to stop the test, since the next line indexes into the result.
    ASSERT_EQ(meters.size(), 4u);
    const auto& got = meters[c.meter];
    EXPECT_EQ(got.value, c.value) << c.what;
    EXPECT_NEAR(got.fraction, c.fraction, 1e-9) << c.what;
    EXPECT_EQ(got.alert, c.alert) << c.what;
  }
}

// A page over a pretend desktop. The switch callbacks and the app factory capture the fixture
// itself, so a harness has to be gone before the fixture is; the tests keep theirs as locals.
struct GlancesFixture : ::testing::Test {
  std::shared_ptr<SystemMonitor> system = std::make_shared<SystemMonitor>();
  std::shared_ptr<WeatherService> weather = std::make_shared<WeatherService>();
  std::shared_ptr<PowerMonitor> power = std::make_shared<PowerMonitor>();
  // What the pretend desktop currently has. Dark starts off and night on, so that first taps ask
  // for opposite values and a switch that sent a constant would be caught.
  bool dark = false, night = true, icons = false;
  // Requests in the order made, each with the value asked for, logged even when the desktop
  // refuses.
  std::vector<std::string> writes;
  std::shared_ptr<GlanceSwitches> switches = std::make_shared<GlanceSwitches>();
  // When false, the dark and night setters log the request, leave the state alone and return
  // false. The icons setter does not look at it.
  bool desktopTakes = true;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<controls::RunningAppEntry> running{{31, "Safari", "safari", 1800ull << 20}, {32, "Mail", "mail", std::nullopt}};
  // Null until the page calls its factory, and then the model of the page made last.
  std::shared_ptr<controls::RunningAppsModel> apps;

  void SetUp() override {
    switches->isDark = [this] { return dark; };
    switches->setDark = [this](bool on) {
      writes.push_back(std::string("dark ") + (on ? "on" : "off"));
      if (desktopTakes) dark = on;
      return desktopTakes;
    };
    switches->nightShift = [this] { return night; };
    switches->setNightShift = [this](bool on) {
      writes.push_back(std::string("night ") + (on ? "on" : "off"));
      if (desktopTakes) night = on;
      return desktopTakes;
    };
    switches->iconsHidden = [this] { return icons; };
    switches->setIconsHidden = [this](bool on) {
      writes.push_back(std::string("icons ") + (on ? "on" : "off"));
      icons = on;
      return true;
    };
  }
  // The opaque black ground gives the pixel checks a known colour behind the page.
  View page() {
    return ZStack(Alignment::topLeading(),
                  {View(Color{0, 0, 0, 1}), View(GlancesPage{system, weather, power, switches, [this] {
                                                          controls::RunningAppsModel::Actions a;
                                                          a.list = [this] { return running; };
                                                          apps = std::make_shared<controls::RunningAppsModel>(a);
                                                          return apps;
                                                        },
                                                        &loop})
                                                   .padding(16)});
  }
};

// The page while `shown` says so: leaving the screen as the notch removes it.
struct WhileShown {
  // Not owned: the tests declare the flag before the harness so that it outlives the view.
  const platform::Published<bool>* shown;
  View page;
  View body(Ctx&) const { return shown->get() ? page : EmptyView(); }
};

// Watching is counted, not just tested, so a start without its stop would show as 2 or as a count
// left behind after the page is gone.
TEST_F(GlancesFixture, TheMonitorIsWatchedOnlyWhileThePageShows) {
  platform::Published<bool> shown{true};
  test::Harness h(View(WhileShown{&shown, page()}), {620, 300});
  h.settle();
  EXPECT_EQ(system->watchers(), 1);
  // Five seconds cover several rounds of the page's timed reads, during which the count must stay
  // at 1.
  h.advance(5);
  EXPECT_EQ(system->watchers(), 1) << "redraws add no watcher";
  ASSERT_TRUE(apps);
  EXPECT_TRUE(apps->isOpen.get()) << "the apps column lists while the page shows";
  shown.set(false);
  h.settle();
  EXPECT_EQ(system->watchers(), 0);
  EXPECT_FALSE(apps->isOpen.get());
  shown.set(true);
  h.settle();
  EXPECT_EQ(system->watchers(), 1) << "coming back watches again";
}

// One harness goes through two states, so the second half also proves that changes to the services
// reach a page already on screen.
TEST_F(GlancesFixture, MetersNormalAndRedWeatherAndNoBattery) {
  system->cpu = 0.31;
  system->memoryUsed = 6ull << 30;
  system->memoryTotal = 16ull << 30;
  // Disk sizes count in powers of ten, memory in powers of two: 500 − 200 billion bytes free reads
  // "300 of 500 GB", and 6 << 30 bytes reads "6 of 16 GB".
  system->diskTotal = 500'000'000'000;
  system->diskFree = 200'000'000'000;
  system->netDownHistory = std::vector<double>{3, 12, 8, 20};
  system->netDownKBs = 20;
  system->netUpKBs = 4;
  // The width the open notch gives a page: its 760 pt less 18 pt each side.
  test::Harness h(page(), {724, 300});
  h.settle();
  h.advance(0.5);
  EXPECT_TRUE(h.exists(test::byText("31%")));
  EXPECT_TRUE(h.exists(test::byText("Reading the sky")));
  EXPECT_FALSE(h.exists(test::byText("Battery"))) << "no battery, no battery section";
  // The meters' labels and the memory and disk readings are whole, each value ending at
  // the column's trailing edge.
  for (const char* text : {"CPU", "Memory", "Disk", "Network", "31%", "6 of 16 GB", "300 of 500 GB"}) {
    ASSERT_TRUE(h.exists(test::byText(text))) << text << "\n" << h.tree();
    EXPECT_FALSE(h.get(test::byText(text)).isTruncated()) << text;
  }
  EXPECT_NEAR(h.get(test::byText("6 of 16 GB")).frame().maxX(), h.get(test::byText("31%")).frame().maxX(), 0.5);
  // Both network rates are drawn whole inside the meters column, clear of every other text.
  {
    const auto drawn = h.drawnTexts();
    // The rates are looked up among the drawn texts because the checks below need the ink that was
    // really painted, not only the layout frame.
    const auto net = std::find_if(drawn.begin(), drawn.end(),
                                  [](const ui::DrawnText& t) { return t.text == "\u2193 20 KB/s \u00b7 \u2191 4 KB/s"; });
    ASSERT_NE(net, drawn.end());
    EXPECT_TRUE(net->whole());
    EXPECT_LE(net->ink().maxX(), h.get(test::byText("31%")).frame().maxX() + 0.5) << "past the meters column";
    EXPECT_NEAR(net->ink().midY(), h.get(test::byText("Network")).frame().midY(), 2) << "one header row: the rates beside their label";
    for (const auto& t : drawn) {
      // The loop runs by reference over the same vector the iterator points into, so comparing
      // addresses skips exactly the rates' own entry.
      if (&t == &*net) continue;
      for (const auto& l : t.lines) {
        EXPECT_FALSE(l.intersects(net->ink())) << t.text;
      }
    }
  }
  EXPECT_TRUE(h.writePNG(artifact("glances-normal.png")));

  // Both are past the 0.85 alert: the load at 0.93 and the disk at 490 / 500 = 0.98.
  system->cpu = 0.93;
  system->diskFree = 10'000'000'000;
  WeatherService::Weather w;
  w.temp = 21;
  w.condition = "Partly cloudy";
  w.high = 24;
  w.low = 13;
  weather->weather = w;
  weather->placeName = std::string("Lisbon");
  // Setting a percentage is what brings in the battery section that was absent above.
  power->batteryPercent = 19;
  h.settle();
  h.advance(0.5);
  EXPECT_TRUE(h.exists(test::byText("H 24\u00b0 \u00b7 L 13\u00b0")));
  EXPECT_TRUE(h.exists(test::byText("Partly cloudy \u00b7 Lisbon")));
  EXPECT_TRUE(h.exists(test::byText("19%")));
  EXPECT_TRUE(h.exists(test::byText("On battery")));
  power->onACPower = true;
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("Plugged in"))) << "on mains without charging";
  EXPECT_TRUE(h.writePNG(artifact("glances-red.png")));
  // Somewhere along the CPU bar's filled part the alert red shows.
  bool red = false;
  // The search takes every second column and stops at the first match, so it does not depend on
  // exactly where the bar is drawn.
  for (int x = 16; x < 300 && !red; x += 2)
    for (int y = 16; y < 60 && !red; ++y) {
      const auto p = h.pixel(x, y);
      // A difference of up to 12 in 255 per channel leaves room for blending at the edges.
      red = std::abs(p.r * 255 - 232) < 12 && std::abs(p.g * 255 - 83) < 12 && std::abs(p.b * 255 - 74) < 12;
    }
  EXPECT_TRUE(red) << "a load of 85 % or more draws its bar in the alert red";
}

TEST_F(GlancesFixture, ASwitchWritesExactlyTheAskedValueAndShowsTheReadBack) {
  test::Harness h(page(), {620, 300});
  h.settle();
  h.tap(test::byLabel("Dark mode"));
  h.settle();
  h.tap(test::byLabel("Night Shift"));
  h.settle();
  EXPECT_EQ(writes, (std::vector<std::string>{"dark on", "night off"}));
  EXPECT_TRUE(dark);

  // A desktop that refuses keeps its value, and the page shows that after the read-back.
  desktopTakes = false;
  // The first tap left dark on, so this one asks for "off" and is refused.
  h.tap(test::byLabel("Dark mode"));
  h.settle();
  // Just over the 2-second read, so the page has taken the desktop's real value again.
  h.advance(2.1);
  EXPECT_EQ(writes.back(), "dark off") << "the asked value, never an inversion of a stale reading";
  EXPECT_TRUE(dark);
  EXPECT_TRUE(h.writePNG(artifact("glances-switches.png")));

  // Under the pointer a row lights faintly, and only that row.
  const auto row = h.get(test::byLabel("Night Shift")).frame();
  // Three points in from the row's leading edge, at mid-height, the sample falls on the row's
  // ground and can be compared before, during and after the hover.
  const auto before = h.pixel(row.minX() + 3, row.midY());
  h.hover(test::byLabel("Night Shift"));
  h.settle();
  h.advance(0.3);
  const auto lit = h.pixel(row.minX() + 3, row.midY());
  EXPECT_GT(lit.r, before.r + 0.01) << "the hovered row's ground";
  h.unhover();
  h.settle();
  h.advance(0.3);
  EXPECT_NEAR(h.pixel(row.minX() + 3, row.midY()).r, before.r, 0.005);
}

// The desktop's appearance notice moves the dark switch at once; without it the switch waits
// for its 2-s read. What a click asks shows what the switch showed.
TEST_F(GlancesFixture, TheAppearanceNoticeMovesTheDarkSwitchAtOnce) {
  // Declared outside the loop so that it outlives both harnesses and can be asked for its slots at
  // the end.
  platform::Signal<> appearance;
  for (const bool noticed : {false, true}) {
    SCOPED_TRACE(noticed ? "with the notice" : "without it");
    dark = false;
    writes.clear();
    // Both rounds share the fixture, so the state, the log and the callback are set back before
    // each page is built.
    switches->appearanceChanged = nullptr;
    // The connection goes back to the page, which holds it for as long as it listens; letting go
    // of it disconnects.
    if (noticed) switches->appearanceChanged = [&](std::function<void()> changed) { return appearance.connect(changed); };
    test::Harness h(page(), {620, 300});
    h.settle();
    dark = true;  // changed in the desktop's own settings
    appearance.emit();
    h.settle();
    // No time is advanced between the change and this tap, so the timed read cannot have helped.
    // With the notice the switch already shows on and asks "off"; without it, it still shows off
    // and asks "on".
    h.tap(test::byLabel("Dark mode"));
    h.settle();
    EXPECT_EQ(writes, std::vector<std::string>{noticed ? "dark off" : "dark on"});
  }
  // Each harness ends with its round of the loop, so by now no page is left to listen.
  EXPECT_EQ(appearance.slotCount(), 0u) << "the page left its notice behind";
}

TEST_F(GlancesFixture, TheWeatherOpensThePlacePickerOverTheBlurredPage) {
  test::Harness h(page(), {880, 300});
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("2 running")));
  EXPECT_TRUE(h.exists(test::byText("Safari")));
  EXPECT_FALSE(h.exists(test::byText("Search your city\u2026")));
  h.tap(test::byLabel("Set weather location"));
  h.settle();
  h.advance(0.5);
  EXPECT_TRUE(h.exists(test::byText("Weather follows your network location.\nType a city to pin it instead.")))
      << "a fresh picker with nothing pinned shows the hint";
  // The blur is read from a text of the page itself, which stays in the tree behind the picker.
  EXPECT_GT(h.get(test::byText("CPU")).blur(), 1.5) << "the page behind the picker is blurred";
  EXPECT_TRUE(h.writePNG(artifact("glances-picker.png")));
  // A click on the dark layer, away from the panel, closes it.
  h.tapAt(Point{20, 280});
  h.settle();
  // The closing fade needs this time; the blur is checked to be back near zero below.
  h.advance(0.5);
  EXPECT_FALSE(h.exists(test::byText("Weather follows your network location.\nType a city to pin it instead.")));
  EXPECT_LT(h.get(test::byText("CPU")).blur(), 0.1);
  EXPECT_TRUE(h.writePNG(artifact("glances-apps.png")));
}

}  // namespace
}  // namespace halvo
