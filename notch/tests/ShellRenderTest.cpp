// The shell's layers drawn offscreen: the housing, the hint pill of an idle notch-less
// island, a download's wings and peek, the glance on a fixed clock, the drop bay with a
// hot tile and the open page; written under shell/ with probes on ink, pill and page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "kit/ShellIsland.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "notch/tests/ShellArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string shellRenderArtifact(const std::string& name) { return halvo::test::shellArtifact(name); }

platform::Clock::WallTime nineInTheMorning() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

LiveActivity shellRenderDownload() {
  LiveActivity a;
  a.id = "dl";
  a.content = ActivityContent::Download{"report.pdf", ActivityContent::Download::State::running, 42'000'000,
                                        100'000'000, 1.5e6, {}};
  return a;
}

struct ShellPicture : ::testing::Test, halvo::test::PanelFixture {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> island;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell = std::make_shared<ShellEnvironment>();
  platform::ManualClock wall{nineInTheMorning()};

  ShellPicture() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    island = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    director = std::make_shared<ShellDirector>(vm, island->model());
    shell->clock = &wall;
    shell->panelWidth = [] { return 880.0; };
    shell->glance = [] {
      GlanceFacts f;
      f.firstName = greetingName("Ann Lee");
      f.batteryPercent = 84;
      return f;
    };
  }
  void rest() {
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
    driver->deliver();
  }
  // Draws the root as the panel would, writes it and hands the harness back for probes.
  std::unique_ptr<ui::test::Harness> draw(const std::string& name, double height = 300) {
    rest();
    auto h = std::make_unique<ui::test::Harness>(View(ShellRootView{vm, director, shell}), Size{880, height});
    h->settle();
    loop.runUntilIdle();
    rest();
    h->advance(1.5);  // the pieces' entrances
    h->settle();
    EXPECT_TRUE(h->writePNG(shellRenderArtifact(name))) << name;
    return h;
  }
  static bool black(Color c) { return c.r < 0.05 && c.g < 0.05 && c.b < 0.05 && c.a > 0.95; }
};

TEST_F(ShellPicture, TheClosedPanesAndTheOpenPage) {
  // A notched screen at rest: the housing's ink in the middle, nothing beside it.
  {
    auto h = draw("housing.png", 120);
    EXPECT_TRUE(black(h->pixel(440, 10)));
    EXPECT_LT(h->pixel(440 + 140, 10).a, 0.05);
  }
  // A download's wings widen the island beside the housing.
  vm->setClosedLayout([] {
    ClosedLayout l;
    l.wings.kind = ClosedLayout::Wings::Kind::activity;
    l.wings.activity = shellRenderDownload();
    return l;
  }());
  {
    auto h = draw("download-wings.png", 120);
    EXPECT_TRUE(black(h->pixel(440 - 120, 10)));
  }
  vm->peek();
  director->judge();
  draw("download-peek.png", 260);
  // The glance on a fixed clock.
  vm->setClosedLayout(ClosedLayout{});
  director->judge();
  {
    auto h = draw("glance.png", 200);
    EXPECT_TRUE(h->exists(ui::test::byText("Good morning, Ann.")));
    EXPECT_TRUE(black(h->pixel(440 - 220, 20)));  // 452 wide
  }
  // The drop bay: with no Drop or Cloud store at hand, Shelf and Ask Zeruzi.
  director->bayTiles = [] { return ShellSurface::BayTiles{true, true}; };
  vm->dropBay.set(true);
  director->judge();
  {
    auto h = draw("drop-bay.png", 200);
    EXPECT_TRUE(black(h->pixel(440 - 300, 20)));  // 620 wide
    EXPECT_TRUE(h->exists(ui::test::byText("Ask Zeruzi")));
    EXPECT_FALSE(h->exists(ui::test::byText("Keep in Cloud")));
    // A file held over Ask Zeruzi: that tile lights, its neighbour stays dim.
    DropPayload file;
    file.fileURLs = {"file:///tmp/report.pdf"};
    h->dragFiles(ui::test::byText("Ask Zeruzi"), DragEvent::Kind::enter, file);
    h->dragFiles(ui::test::byText("Ask Zeruzi"), DragEvent::Kind::move, file);
    h->advance(0.3);
    h->settle();
    EXPECT_TRUE(h->writePNG(shellRenderArtifact("drop-bay-hot.png")));
    const auto zeruzi = h->get(ui::test::byText("Ask Zeruzi")).frame();
    const auto shelf = h->get(ui::test::byText("Shelf")).frame();
    const auto hot = h->pixel(zeruzi.midX() - 40, zeruzi.minY() - 6), cold = h->pixel(shelf.midX() - 40, shelf.minY() - 6);
    EXPECT_NEAR(hot.r, 0.17, 0.03) << "the hot tile's fill";
    EXPECT_NEAR(cold.r, 0.07, 0.03) << "the other tile's";
  }
  vm->dropBay.set(false);
  // The open page surface.
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  vm->open(std::nullopt);
  director->judge();
  director->measured(SurfaceMeasurement{"page", 240});
  {
    auto h = draw("page-open.png", 320);
    EXPECT_TRUE(black(h->pixel(440 - 255, 150)));  // 530 wide
    EXPECT_LT(h->pixel(440 - 280, 150).a, 0.05);
  }
}

TEST_F(ShellPicture, AnIdleIslandOnAScreenWithoutANotchShowsItsHintPill) {
  halvo::test::PanelFixture external;
  external.vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::external()), grid, modes, loop);
  auto d = std::make_unique<ManualFrameDriver>();
  auto* drv = d.get();
  ShellIsland ext(std::move(d), false, 200, 24);
  auto dir = std::make_shared<ShellDirector>(external.vm, ext.model());
  dir->setRestsAsPill([] { return true; });  // as the notch's window sets it on such a screen
  drv->deliver();
  shell->idleStyle = [] { return ExternalNotchStyle::pill; };
  ui::test::Harness h(View(ShellRootView{external.vm, dir, shell}), Size{880, 60});
  h.settle();
  ASSERT_TRUE(h.writePNG(shellRenderArtifact("hint-pill.png")));
  // 52 × 7 of black at 0.62 near the top, nothing of the body.
  const auto c = h.pixel(440, 4);
  EXPECT_NEAR(c.a, 0.62, 0.08);
  EXPECT_LT(h.pixel(440 + 30, 4).a, 0.05);
  EXPECT_LT(h.pixel(440, 14).a, 0.05);
}

}  // namespace
}  // namespace halvo
