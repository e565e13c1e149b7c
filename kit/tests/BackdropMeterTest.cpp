#include "kit/style/BackdropMeter.hpp"
#include "platform/FileURL.hpp"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace halvo {
namespace {

using platform::Rect;

void expectLight(const std::optional<BackdropLight>& got, double lum, double peak, double dev) {
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->lum, lum, 1e-9);
  EXPECT_NEAR(got->peak, peak, 1e-9);
  EXPECT_NEAR(got->dev, dev, 1e-9);
}

TEST(BackdropSampler, BlendTable) {
  expectLight(BackdropSampler::blend(BackdropLight{0.5, 0.6, 0.1}, 0.5, 0.82), 0.66, 0.82, 0.16);
  expectLight(BackdropSampler::blend(std::nullopt, 0.5, 0.04), 0.07, 0.2, 0);
  EXPECT_EQ(BackdropSampler::blend(std::nullopt, 0, 0.82), std::nullopt);
  EXPECT_EQ(BackdropSampler::blend(BackdropLight{0.3, 0.4, 0.1}, 0, 0.82), (BackdropLight{0.3, 0.4, 0.1}));
  EXPECT_EQ(BackdropSampler::blend(std::nullopt, NAN, 0.82), std::nullopt);
  expectLight(BackdropSampler::blend(BackdropLight{0.2, 0.2, 0}, 7, 0.82), 0.82, 0.82, 0);  // clamped to 1
}

// A 16 × 9 picture whose left and right quarters are white and middle black; a 16:10
// screen crops it at the sides.
BackdropSampler::Thumb bandedThumb() {
  BackdropSampler::Thumb t{16, 9, {}};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) t.lum.push_back(y == 0 ? 0.5 : (x < 4 || x >= 12 ? 1.0 : 0.0));
  return t;
}

TEST(BackdropSampler, RegionLightCropsAndMapsFromTheTop) {
  const auto t = bandedThumb();
  const Rect screen{0, 0, 1600, 1000};  // k = min(16/1600, 9/1000) = 0.009; ox = 0.8
  // The screen's left edge maps to column floor(0.8) = 0: still the white band.
  auto left = BackdropSampler::regionLight(t, screen, {0, 100, 100, 400});
  ASSERT_TRUE(left);
  EXPECT_EQ(left->lum, 1);
  // A strip at the top of the screen reads the picture's top row.
  auto top = BackdropSampler::regionLight(t, screen, {700, 990, 200, 10});
  expectLight(top, 0.5, 0.5, 0);
  // The centre is black.
  expectLight(BackdropSampler::regionLight(t, screen, {700, 300, 200, 300}), 0, 0, 0);
  // Bad inputs give none.
  EXPECT_EQ(BackdropSampler::regionLight({16, 9, {0.1}}, screen, {0, 0, 10, 10}), std::nullopt);
  EXPECT_EQ(BackdropSampler::regionLight(t, {0, 0, 0, 100}, {0, 0, 10, 10}), std::nullopt);
}

platform::Screen screenAt(Rect frame) {
  platform::Screen s;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  s.id = "s" + std::to_string(static_cast<int>(frame.minX()));
#pragma GCC diagnostic pop
  s.frame = frame;
  s.visibleFrame = frame;
  return s;
}

platform::WindowInfo window(Rect bounds, int pid = 42, int layer = 0, std::optional<double> alpha = std::nullopt) {
  platform::WindowInfo w;
  w.bounds = bounds;
  w.ownerPid = pid;
  w.layer = layer;
  w.alpha = alpha;
  return w;
}

TEST(BackdropSampler, WindowCoverageCountsOnlyOtherProgramsOpaqueNormalWindows) {
  std::vector<platform::WindowInfo> windows;
  BackdropSources src;
  src.screens = [] { return std::vector{screenAt({0, 0, 1000, 800})}; };
  src.windows = [&windows] { return windows; };
  src.ownPid = 7;
  BackdropSampler s(src);
  const Rect r{100, 100, 160, 160};
  struct Case {
    const char* name;
    platform::WindowInfo w;
    double coverage;
  };
  const Case cases[] = {
      {"left half", window({0, 0, 180, 800}), 0.5},
      {"our own", window({0, 0, 1000, 800}, 7), 0},
      {"alpha 0.1", window({0, 0, 1000, 800}, 42, 0, 0.1), 0},
      {"alpha 0.5", window({0, 0, 1000, 800}, 42, 0, 0.5), 1},
      {"dock layer", window({0, 0, 1000, 800}, 42, platform::WindowLayer::dock), 0},
      {"beside", window({300, 0, 100, 800}), 0},
  };
  for (const auto& c : cases) {
    windows = {c.w};
    EXPECT_DOUBLE_EQ(s.windowCoverage(r), c.coverage) << c.name;
  }
  EXPECT_EQ(s.windowCoverage({0, 0, 0, 10}), 0);
}

// Runs background work when the test says so, as a worker and the main loop would.
struct ManualBackground {
  std::deque<std::function<std::function<void()>()>> pending;
  void runAll() {
    while (!pending.empty()) {
      auto work = std::move(pending.front());
      pending.pop_front();
      auto back = work();
      back();
    }
  }
};

std::string writePicture(const std::filesystem::path& dir, const char* name, double grey) {
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 200);
  auto* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_paint(cr);
  cairo_destroy(cr);
  const auto path = (dir / name).string();
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  return path;
}

struct SamplerFixture : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("halvo-backdrop-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ManualBackground bg;
  std::optional<std::string> picture;
  std::vector<std::string> logged;
  std::vector<platform::WindowInfo> windows;
  std::unique_ptr<BackdropSampler> sampler;

  void SetUp() override {
    std::filesystem::create_directories(dir);
    BackdropSources src;
    src.screens = [] { return std::vector{screenAt({0, 0, 1600, 1000}), screenAt({1600, 0, 1920, 1080})}; };
    src.picture = [this](const platform::Screen&) { return picture; };
    src.windows = [this] { return windows; };
    src.ownPid = 7;
    src.isDarkAppearance = [] { return false; };
    src.background = [this](auto work) { bg.pending.push_back(std::move(work)); };
    src.log = [this](const std::string& line) { logged.push_back(line); };
    sampler = std::make_unique<BackdropSampler>(src);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  BackdropMeter::Sample sample() {
    return [this](const Rect& r, std::function<void()> done) { return sampler->sample(r, std::move(done)); };
  }
};

TEST_F(SamplerFixture, MeterMeasuresAgainWhenThePictureIsRead) {
  picture = writePicture(dir, "grey.png", 1.0);
  auto meter = BackdropMeter::make(sample());
  int notices = 0;
  platform::Tracking tracking = platform::track([&] { (void)meter->light(); }, [&] { ++notices; });
  meter->measure({100, 100, 200, 60});
  EXPECT_EQ(meter->light(), std::nullopt);  // not read yet, nothing covers it
  EXPECT_TRUE(sampler->isReading(*picture));
  bg.runAll();
  ASSERT_TRUE(meter->light());
  EXPECT_NEAR(meter->light()->lum, 1, 1e-9);
  EXPECT_EQ(notices, 1);
  // The same rectangle with the same result tells nobody.
  tracking = platform::track([&] { (void)meter->light(); }, [&] { ++notices; });
  meter->measure({100, 100, 200, 60});
  EXPECT_EQ(notices, 1);
  // No area: skipped.
  meter->measure({0, 0, 0, 10});
  EXPECT_EQ(meter->lastRect(), (Rect{100, 100, 200, 60}));
}

TEST_F(SamplerFixture, AStaleCompletionDoesNothing) {
  picture = writePicture(dir, "white.png", 1.0);
  auto meter = BackdropMeter::make(sample());
  meter->measure({100, 100, 200, 60});
  picture = std::nullopt;
  windows = {window({0, 0, 5000, 5000})};
  meter->measure({300, 100, 200, 60});  // another rectangle: light from the windows
  expectLight(meter->light(), 0.82, 0.82, 0);
  bg.runAll();  // the old rectangle's completion finds a newer one
  expectLight(meter->light(), 0.82, 0.82, 0);
}

TEST_F(SamplerFixture, AnUnreadablePictureIsLoggedOnceAndNeverRetried) {
  const auto path = (dir / "movie.mov").string();
  std::ofstream(path) << "not a picture at all";
  picture = path;
  auto meter = BackdropMeter::make(sample());
  for (int i = 0; i < 3; ++i) {
    meter->measure({100, 100, 200, 60.0 + i});
    bg.runAll();
  }
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Halvo Look: can't read the wallpaper at " + path +
                           " (not a still picture), dimming the glass for a mid backdrop");
  EXPECT_TRUE(sampler->hasFailed(path));
  EXPECT_EQ(meter->light(), std::nullopt);
}

TEST_F(SamplerFixture, ARectangleOverTwoScreensUsesTheFirstItTouches) {
  // The second screen's picture would be black; the first is white.
  const auto white = writePicture(dir, "w.png", 1.0), black = writePicture(dir, "b.png", 0.0);
  BackdropSources src;
  src.screens = [] { return std::vector{screenAt({0, 0, 1600, 1000}), screenAt({1600, 0, 1920, 1080})}; };
  src.picture = [&](const platform::Screen& s) { return s.frame.minX() == 0 ? white : black; };
  src.background = [this](auto work) { bg.pending.push_back(std::move(work)); };
  BackdropSampler two(src);
  two.sample({1500, 100, 200, 50}, nullptr);
  bg.runAll();
  expectLight(two.sample({1500, 100, 200, 50}, nullptr), 1, 1, 0);
  two.sample({1700, 100, 200, 50}, nullptr);
  bg.runAll();
  expectLight(two.sample({1700, 100, 200, 50}, nullptr), 0, 0, 0);
}

TEST(BackdropSampler, PicturePathsFromDesktopUris) {
  EXPECT_EQ(desktopPicturePath("file:///usr/share/backgrounds/a%20b.jpg"), "/usr/share/backgrounds/a b.jpg");
  EXPECT_EQ(desktopPicturePath("/abs/p.png"), "/abs/p.png");
  EXPECT_EQ(desktopPicturePath("https://example.com/x.png"), std::nullopt);
  EXPECT_EQ(desktopPicturePath("file:///a%00b"), std::nullopt);
  EXPECT_EQ(desktopPicturePath("file://" + platform::localHostName() + "/usr/share/p.jpg"), "/usr/share/p.jpg")
      << "this computer by its name";
  EXPECT_EQ(desktopPicturePath("file://elsewhere/usr/share/p.jpg"), std::nullopt);
  EXPECT_EQ(desktopPicturePath(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace halvo
