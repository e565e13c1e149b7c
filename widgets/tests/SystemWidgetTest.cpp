// The system widget: its readings as tables, the trace's scaling, watching that follows
// the page being shown (on the manual clock), the large size's four apps without this
// program, and the red CPU value and trace by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/controls/RunningApps.hpp"
#include "platform/Observation.hpp"
#include "platform/PictureThumbnail.hpp"
#include "ui/Harness.hpp"
#include "widgets/system/SystemWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace R = SystemReadings;

TEST(SystemReadings, PercentAlarmCoresAndRates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(R::percentText(0.849), "85%");
  EXPECT_FALSE(R::cpuAlarm(0.849));
  EXPECT_TRUE(R::cpuAlarm(0.85));
  EXPECT_EQ(R::percentText(1.3), "100%");
  EXPECT_EQ(R::percentText(-0.2), "0%");
  EXPECT_EQ(R::percentText(nan), std::nullopt);
  EXPECT_FALSE(R::cpuAlarm(nan));
  EXPECT_EQ(R::percentText(std::nullopt), std::nullopt);
  EXPECT_EQ(R::coresText(0), "1 core");
  EXPECT_EQ(R::coresText(1), "1 core");
  EXPECT_EQ(R::coresText(8), "8 cores");
  const std::pair<double, R::Rate> rates[] = {
      {999.6, {"1000", "KB/s"}}, {999.4, {"999", "KB/s"}}, {1000, {"1.0", "MB/s"}}, {20480, {"20", "MB/s"}},
      {-5, {"0", "KB/s"}},       {nan, {"0", "KB/s"}},
  };
  for (const auto& [kbs, rate] : rates) EXPECT_EQ(R::rate(kbs), rate) << kbs;
}

TEST(SystemReadings, MemoryShareDropsTheFiguresUnitWhereItIsTheTotals) {
  constexpr std::uint64_t MiB = 1024ull * 1024, GiB = 1024 * MiB;
  EXPECT_EQ(R::memoryShare(9 * GiB + GiB / 10, 16 * GiB), (R::Share{"9.1", "of 16 GB"}));
  EXPECT_EQ(R::memoryShare(512 * MiB, 16 * GiB), (R::Share{"512 MB", "of 16 GB"}));
  EXPECT_EQ(R::memoryShare(0, 16 * GiB), std::nullopt);
  EXPECT_EQ(R::memoryShare(1, 0), std::nullopt);
  const std::pair<std::optional<std::uint64_t>, const char*> rows[] = {
      {std::nullopt, "\u2013"}, {300 * 1024, "300 KB"}, {245 * MiB, "245 MB"}, {GiB + GiB / 2, "1.5 GB"}};
  for (const auto& [bytes, text] : rows) EXPECT_EQ(R::memoryText(bytes), text);
}

TEST(SystemReadings, TraceCeilingAndPoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> history;
    double ceiling;
  };
  const Case cases[] = {{{0.1, 0.42}, 60}, {{0.934}, 94}, {{1.0, 0.2}, 100}, {{}, 60}, {{nan, 0.2}, 60}, {{0.94}, 94}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(R::traceCeiling(c.history), c.ceiling);
  EXPECT_TRUE(R::tracePoints({0.5}, 100, 40, 60).empty());
  EXPECT_TRUE(R::tracePoints({}, 100, 40, 60).empty());
  const auto two = R::tracePoints({0.3, 0.3}, 100, 40, 60);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_DOUBLE_EQ(two[0].x, 0);
  EXPECT_DOUBLE_EQ(two[1].x, 100);
  EXPECT_DOUBLE_EQ(two[0].y, 20);
  // A peak of 0.42 under a ceiling of 60 sits 0.3 of the height below the top; NaN at the bottom.
  const auto p = R::tracePoints({0.42, nan}, 100, 40, R::traceCeiling({0.42, nan}));
  EXPECT_NEAR(p[0].y, 0.3 * 40, 1e-9);
  EXPECT_DOUBLE_EQ(p[1].y, 40);
}

// A bar whose fraction follows a published value, on black, 100 points wide.
struct BarHost {
  std::shared_ptr<platform::Published<double>> fraction;
  bool redlined = false;
  bool reduce = false;
  View body(Ctx&) const {
    return View(CapacityBar{fraction->get(), 6, redlined, reduce}).frame(100, 6).background(View(Color::black(1)));
  }
};

// Points of the bar's middle row drawn in its fill (white, or red when redlined).
int barFill(test::Harness& h, bool red) {
  int n = 0;
  for (double x = 0; x < 100; ++x) {
    const Color c = h.pixel(x + 0.5, 3);
    n += red ? (c.r > 0.8 && c.g < 0.4) : (c.r > 0.8 && c.g > 0.8 && c.b > 0.8);
  }
  return n;
}

TEST(CapacityBarFill, WidthRedAndTheSlideOfAChange) {
  struct Case {
    double from, to;
    bool redlined, reduce;
    int settledFill;
  };
  const Case cases[] = {
      {0.2, 0.8, false, false, 80},
      {0.2, 0.8, true, false, 80},
      {0.2, 0.8, false, true, 80},
      {0.5, std::numeric_limits<double>::quiet_NaN(), false, false, 0},
      {0.5, 1.7, false, false, 100},
      {0.5, -0.3, false, false, 0},
  };
  int defaultEarly = -1;  // the first case's fill 0.06 s into its slide
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << (c.redlined ? " red" : "") << (c.reduce ? " reduced" : ""));
    auto value = std::make_shared<platform::Published<double>>(c.from);
    test::Harness h(BarHost{value, c.redlined, c.reduce}, {100, 6});
    h.advance(2);
    EXPECT_NEAR(barFill(h, c.redlined), std::round(100 * c.from), 2);
    value->set(c.to);
    h.advance(0.06);
    const int early = barFill(h, c.redlined);
    h.advance(2);
    EXPECT_NEAR(barFill(h, c.redlined), c.settledFill, 2);
    if (c.to == 0.8) {
      EXPECT_LT(early, 75) << "the change slides rather than jumps";
      EXPECT_GT(early, 21);
      if (defaultEarly < 0) defaultEarly = early;
      if (c.reduce) {
        EXPECT_GT(early, defaultEarly + 10) << "reduce motion takes the shorter spring";
      }
    }
  }
}

TEST(AppTile, TheInitialOfAName) {
  EXPECT_EQ(AppTile::initial("  zed"), "z");
  EXPECT_EQ(AppTile::initial(" \t"), "?");
  EXPECT_EQ(AppTile::initial(""), "?");
  EXPECT_EQ(AppTile::initial("E\u0301clair"), "E\u0301") << "a letter and its accent are one character";
  EXPECT_EQ(AppTile::initial("\U0001F1EB\U0001F1F7 Maps"), "\U0001F1EB\U0001F1F7") << "a flag whole";
}

struct SystemWidgetFace : testing::WidgetsFixture {
  int samples = 0, appReads = 0;
  SystemWidgetFace() {
    // The monitor samples once a second while watched, as the desktop's sampler does.
    // A plain pointer: the monitor holding a shared_ptr to itself in its own hook never went.
    SystemMonitor* m = feeds->system.get();
    m->watch = [this, m] {
      if (m->watchers() != 1) return;
      sample();
    };
    // The running apps model over fake operations; its ticker runs on the seconds below.
    services->makeRunningApps = [this] {
      controls::RunningAppsModel::Actions a;
      a.list = [this] {
        ++appReads;
        return running;
      };
      a.startTicker = [this](double interval, std::function<void()> ticked) -> std::function<void()> {
        EXPECT_EQ(interval, 2.0);
        ++tickers;
        tick = std::move(ticked);
        return [this] { tick = nullptr; };
      };
      return std::make_shared<controls::RunningAppsModel>(a);
    };
    const char* names[] = {"Halvo", "Firefox", "Terminal", "Files", "Mail", "Music"};
    for (int i = 0; i < 6; ++i)
      running.push_back({i == 0 ? 42 : 50 + i, names[i], std::nullopt, std::uint64_t(900'000'000 - i * 100'000'000), i == 0});
    running[1].icon = solidIcon(255, 0, 255);
    // A panel of some program: not a regular app, so never listed whatever it uses.
    running.push_back({70, "Panel", std::nullopt, std::uint64_t(2'000'000'000), false, false});
  }
  // The models go with the harness, before the ticker they stop.
  ~SystemWidgetFace() override { h.reset(); }
  std::vector<controls::RunningAppEntry> running;
  std::function<void()> tick;
  int tickers = 0, seconds = 0;
  static std::shared_ptr<const platform::RgbaPicture> solidIcon(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    platform::RgbaPicture p;
    p.width = p.height = 44;
    for (int i = 0; i < 44 * 44; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
    return std::make_shared<const platform::RgbaPicture>(std::move(p));
  }
  void sample() {
    ++samples;
    feeds->system->cpu = 0.2 + 0.1 * (samples % 3);
    feeds->system->memoryUsed = 9'771'050'598;  // 9.1 GB in binary units
    feeds->system->memoryTotal = 17'179'869'184;  // 16 GB
  }
  // One second of sampling, as the sampler's timer would run it.
  void second() {
    if (feeds->system->watchers() > 0) sample();
    if (++seconds % 2 == 0 && tick) tick();
    h->advance(1.0);
    settle();
  }
};

TEST_F(SystemWidgetFace, WatchingFollowsTheShownPage) {
  visible->set(false);
  mount(WidgetKind::system, WidgetSize::large);
  EXPECT_EQ(feeds->system->watchers(), 0) << "a hidden page starts no sampling";
  EXPECT_EQ(appReads, 0);
  EXPECT_TRUE(shows("Sampling"));
  shot("system-large-sampling");
  visible->set(true);
  settle();
  EXPECT_EQ(feeds->system->watchers(), 1);
  EXPECT_EQ(appReads, 1) << "shown: the app list is read at once";
  for (int i = 0; i < 3; ++i) second();
  EXPECT_EQ(samples, 4);
  EXPECT_FALSE(shows("Sampling") && !shows("Memory"));
  EXPECT_TRUE(shows("9.1"));
  EXPECT_TRUE(shows("of 16 GB"));
  // Four apps, most memory first, never this program nor a panel.
  EXPECT_FALSE(shows("Halvo"));
  EXPECT_FALSE(shows("Panel"));
  for (const char* name : {"Firefox", "Terminal", "Files", "Mail"}) EXPECT_TRUE(shows(name)) << name;
  EXPECT_FALSE(shows("Music"));
  EXPECT_EQ(tickers, 1);
  EXPECT_GE(appReads, 2) << "refreshed every 2 s while shown";
  {
    // Firefox's own icon on its tile, 9 points before its name.
    const Rect name = h->get(test::byText("Firefox")).frame();
    int magenta = 0;
    for (double x = name.minX() - 31; x < name.minX() - 9; ++x)
      for (double y = name.midY() - 11; y < name.midY() + 11; ++y) {
        const Color c = h->pixel(x, y);
        magenta += c.r > 0.8 && c.g < 0.2 && c.b > 0.8;
      }
    EXPECT_GT(magenta, 200) << "the app's icon is drawn on its tile";
  }
  shot("system-large");
  visible->set(false);
  settle();
  EXPECT_EQ(feeds->system->watchers(), 0);
  const int reads = appReads;
  h->advance(6);
  settle();
  EXPECT_EQ(appReads, reads) << "a hidden page polls no apps";
  EXPECT_FALSE(tick) << "hidden, the model's ticker stopped";
  visible->set(true);
  settle();
  EXPECT_EQ(feeds->system->watchers(), 1);
  mounted->set(false);
  settle();
  EXPECT_EQ(feeds->system->watchers(), 0) << "the page went";
}

// Open with nothing but this program running: the line says so.
TEST_F(SystemWidgetFace, NothingElseRunningIsSaid) {
  running.resize(1);
  mount(WidgetKind::system, WidgetSize::large);
  EXPECT_TRUE(shows("Nothing else is running."));
  EXPECT_FALSE(shows("Halvo"));
}

TEST_F(SystemWidgetFace, HighLoadIsRedOverItsTrace) {
  mount(WidgetKind::system, WidgetSize::medium);
  // The monitor keeps the samples; the widget draws its history.
  for (double load : {0.3, 0.5, 0.7, 0.95}) {
    feeds->system->cpu = load;
    feeds->system->cpuHistory.modify([load](auto& trail) { trail.push_back(load); });
    settle();
  }
  feeds->system->memoryUsed = 512'000'000;
  feeds->system->memoryTotal = 17'179'869'184;  // 16 GB
  settle();
  ASSERT_TRUE(shows("95%"));
  const Rect value = h->get(test::byText("95%")).frame();
  int red = 0;
  for (double x = value.minX(); x < value.maxX(); ++x)
    for (double y = value.minY(); y < value.maxY(); ++y) {
      const Color c = h->pixel(x, y);
      red += c.r > 0.8 && c.g < 0.45 && c.b < 0.4;
    }
  EXPECT_GT(red, 10) << "CPU at or above 0.85 is drawn in the alarm red";
  // The trace's line along the card's bottom 30 points.
  int cyan = 0;
  for (double x = 12; x < width(WidgetSize::medium) + 8; x += 2)
    for (double y = halvo::height(WidgetSize::medium) - 20; y < halvo::height(WidgetSize::medium) + 10; ++y) {
      const Color c = h->pixel(x, y);
      cyan += c.b > 0.6 && c.g > 0.5 && c.r < 0.6;
    }
  EXPECT_GT(cyan, 5) << "the load trace is drawn";
  EXPECT_FALSE(shows("Network")) << "medium has two columns";
  shot("system-medium-red");
}

TEST_F(SystemWidgetFace, EverySizeInItsStates) {
  for (WidgetSize size : allowedSizes(WidgetKind::system)) {
    mount(WidgetKind::system, size);
    shot(std::string("system-") + std::string(letter(size)) + "-sampling");
    for (double load : {0.2, 0.4, 0.3, 0.6}) {
      feeds->system->cpu = load;
      settle();
    }
    feeds->system->memoryUsed = 9'771'050'598;  // 9.1 GB in binary units
    feeds->system->memoryTotal = 17'179'869'184;  // 16 GB
    feeds->system->netDownKBs = 2048;
    feeds->system->netUpKBs = 420;
    feeds->system->netDownHistory = std::vector<double>{100, 2048};
    settle();
    EXPECT_TRUE(shows("60%")) << letter(size);
    // The memory figure without the unit it shares with the total, wherever the column shows.
    EXPECT_EQ(shows("9.1"), size != WidgetSize::small) << letter(size);
    EXPECT_FALSE(shows("9.1 GB")) << letter(size);
    const bool network = size != WidgetSize::medium && size != WidgetSize::small;
    EXPECT_EQ(shows("Network"), network) << letter(size);
    // The column reads the upload rate, not the download's 2.0 MB/s.
    EXPECT_EQ(shows("420"), network) << letter(size);
    EXPECT_EQ(shows("KB/s up"), network) << letter(size);
    EXPECT_FALSE(shows("2.0")) << letter(size);
    shot(std::string("system-") + std::string(letter(size)));
  }
  // No monitor at all: the failed state.
  services->feeds = nullptr;
  mount(WidgetKind::system, WidgetSize::medium);
  EXPECT_TRUE(shows("Halvo can't read this computer's load here."));
  shot("system-M-failed");
}

}  // namespace
}  // namespace halvo
