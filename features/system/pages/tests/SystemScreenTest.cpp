// The System page: the download trace's scale, the readings before and after the first
// samples, red from the alert load, the split usage texts, the sampler and the apps model
// running only while the page is on screen with its loops visible, and the page drawn into
// $HALVO_ARTIFACT_DIR/system/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "features/system/pages/SystemScreen.hpp"
#include "kit/Glyph.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "widgets/system/SystemWidget.hpp"

namespace halvo {
namespace {

using namespace ui;
using controls::RunningAppsModel;

std::string systemScreenArtifact(const std::string& name) { return kittest::artifact(name, "system"); }

bool near(const Color& p, int r, int g, int b) {
  return std::abs(p.r * 255 - r) < 14 && std::abs(p.g * 255 - g) < 14 && std::abs(p.b * 255 - b) < 14;
}

TEST(SystemScreenTrace, TheDownloadTraceScalesToItsPeakButNeverBelowOneKBs) {
  struct Case {
    const char* what;
    std::vector<double> history, trace;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"a quiet line is drawn against 1 KB/s", {0.2, 0.5}, {0.12, 0.3}},
      {"the peak reaches the top", {5, 10}, {0.3, 0.6}},
      {"a broken sample does not set the scale", {inf, 2, 4}, {inf, 0.3, 0.6}},
      {"nothing finite: against 1 KB/s", {}, {}},
  };
  for (const auto& c : cases) {
    const auto got = SystemScreen::networkTrace(c.history);
    ASSERT_EQ(got.size(), c.trace.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.trace[i]) << c.what << " #" << i;
  }
}

struct PageFixture : ::testing::Test {
  std::shared_ptr<SystemMonitor> monitor = std::make_shared<SystemMonitor>();
  std::vector<controls::RunningAppEntry> running{{21, "Safari", "safari", 1800ull << 20}, {22, "Mail", "mail", 600ull << 20}};
  int opens = 0, closes = 0;
  std::shared_ptr<RunningAppsModel> apps;

  SystemScreen page() {
    return SystemScreen{monitor, [this] {
                          RunningAppsModel::Actions a;
                          a.list = [this] { return running; };
                          a.startTicker = [this](double, std::function<void()>) -> std::function<void()> {
                            ++opens;
                            return [this] { ++closes; };
                          };
                          apps = std::make_shared<RunningAppsModel>(a);
                          return apps;
                        }};
  }
  // The page while shown, with the notch's loops visible or not, as the panel mounts it.
  struct Mounted {
    const platform::Published<bool>* shown;
    const platform::Published<bool>* loops;
    SystemScreen page;
    View body(Ctx&) const {
      if (!shown->get()) return EmptyView();
      return ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(page).frame(SystemScreen::kWidth, 300).padding(16)})
          .env(kitenv::loopsVisible, loops->get());
    }
  };
};

TEST_F(PageFixture, SamplingRunsOnlyWhileThePageIsOnScreenWithItsLoopsVisible) {
  platform::Published<bool> shown{true}, loops{true};
  test::Harness h(View(Mounted{&shown, &loops, page()}), {602, 332});
  h.settle();
  EXPECT_EQ(monitor->watchers(), 1);
  ASSERT_TRUE(apps);
  EXPECT_TRUE(apps->isOpen.get());
  EXPECT_TRUE(h.exists(test::byText("Safari"))) << "the list comes with the page";
  loops.set(false);
  h.settle();
  EXPECT_EQ(monitor->watchers(), 0) << "hidden loops stop the sampling";
  EXPECT_FALSE(apps->isOpen.get());
  loops.set(true);
  h.settle();
  EXPECT_EQ(monitor->watchers(), 1);
  EXPECT_EQ(opens, 2);
  shown.set(false);
  h.settle();
  EXPECT_EQ(monitor->watchers(), 0);
  EXPECT_EQ(closes, 2) << "leaving the screen closes the page's model";
}

TEST_F(PageFixture, ReadingsFromNoSampleToRedAtTheAlertLoad) {
  monitor->memoryTotal = 16ull << 30;
  platform::Published<bool> shown{true}, loops{true};
  test::Harness h(View(Mounted{&shown, &loops, page()}), {602, 332});
  h.settle();
  h.advance(1);
  // Before the second sample every reading waits and the CPU trace is empty.
  EXPECT_EQ(h.findAll(test::byText("Sampling")).size(), 4u);
  EXPECT_EQ(h.findAll(test::byType<LoadTrace>()).size(), 1u) << "no download trace yet";

  // One download value shows the rates, but a trace needs two.
  monitor->netDownHistory = std::vector<double>{12};
  monitor->netDownKBs = 12;
  monitor->netUpKBs = 1536;
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("12 KB/s")));
  EXPECT_TRUE(h.exists(test::byText("1.5 MB/s")));
  EXPECT_EQ(h.findAll(test::byType<LoadTrace>()).size(), 1u);
  {
    // Each rate's arrow is drawn at 8.4 points inside a 12 × 12 frame just before its text.
    const Rect down = h.get(test::byText("12 KB/s")).frame(), up = h.get(test::byText("1.5 MB/s")).frame();
    int arrows = 0;
    for (const auto& d : h.findAll(test::byType<GlyphDrawing>())) {
      const Rect g = d.frame();
      if (std::abs(g.width() - 8.4) > 1e-6) continue;
      const double gap = std::min(std::abs(down.minX() - 5 - (g.midX() + 6)), std::abs(up.minX() - 4 - (g.midX() + 6)));
      arrows += gap < 0.5;
    }
    EXPECT_EQ(arrows, 2);
  }

  monitor->cpu = 0.91;
  monitor->cpuHistory = std::vector<double>{0.3, 0.6, 0.91};
  monitor->memoryUsed = (16ull << 30) * 9 / 10;
  monitor->diskTotal = 500'000'000'000;
  monitor->diskFree = 900'000'000'000;  // more free than the disk holds: nothing used
  monitor->netDownHistory = std::vector<double>{12, 0.4, 30};
  h.settle();
  h.advance(1);
  EXPECT_TRUE(h.exists(test::byText("91%")));
  EXPECT_TRUE(h.exists(test::byText("14"))) << "the unit-less used figure of \"14 of 16 GB\"";
  EXPECT_TRUE(h.exists(test::byText("of 16 GB")));
  EXPECT_TRUE(h.exists(test::byText("0 MB")));
  EXPECT_TRUE(h.exists(test::byText("of 500 GB")));
  EXPECT_EQ(h.findAll(test::byType<LoadTrace>()).size(), 2u);
  EXPECT_EQ(h.findAll(test::byText("Sampling")).size(), 0u);
  {
    // The rates sit on their label's baseline as the memory figure does on its own, not
    // with the arrow's bottom on it.
    const auto top = [&](const char* t) { return h.get(test::byText(t)).frame().minY(); };
    EXPECT_NEAR(top("12 KB/s") - top("Network"), top("14") - top("Memory"), 0.5);
  }
  EXPECT_TRUE(h.writePNG(systemScreenArtifact("system-page.png")));

  // The CPU figure and the memory bar in the alert red.
  auto redIn = [&](const Rect& r) {
    for (double y = r.minY(); y < r.maxY(); y += 1)
      for (double x = r.minX(); x < r.maxX(); x += 1)
        if (near(h.pixel(x, y), 255, 69, 58)) return true;
    return false;
  };
  EXPECT_TRUE(redIn(h.get(test::byText("91%")).frame())) << "a load of 85 % or more draws the figure red";
  const auto memory = h.get(test::byText("Memory")).frame();
  EXPECT_TRUE(redIn(Rect(memory.minX(), memory.maxY(), 300, 14))) << "memory at 90 % redlines its bar";
  const auto disk = h.get(test::byText("Disk")).frame();
  EXPECT_FALSE(redIn(Rect(disk.minX(), disk.maxY(), 300, 14)));

  monitor->cpu = 0.84;
  monitor->memoryUsed = (16ull << 30) * 8 / 10;
  h.settle();
  h.advance(1);
  EXPECT_FALSE(redIn(h.get(test::byText("84%")).frame())) << "below the alert load the figure keeps its ink";
  EXPECT_FALSE(redIn(Rect(memory.minX(), memory.maxY(), 300, 14)));
}

}  // namespace
}  // namespace halvo
