// The shell's plate-flight layer in the root's surface layer: it announces a coming
// flight before the director switches, departs it with the switch, lands a page-to-screen
// flight on the screen's card once the screen's height is measured, flies it on the
// island's loop and draws the plate until it lands; the codes screen and a widget missing
// from the page take no plate.
#include <gtest/gtest.h>

#include "kit/ShellIsland.hpp"
#include "notch/PlateFlightLayer.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "notch/tests/ShellArtifacts.hpp"
#include "pager/PlateFlights.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using Leg = PlateFlight::Leg;

// The notes widget's seat on the page: first row, first column, from the centre line.
constexpr platform::Rect kNotesSeat{-251, 44, 118, 118};

struct PlateLayerFixture : ::testing::Test, halvo::test::PanelFixture {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> island;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell = std::make_shared<ShellEnvironment>();
  std::shared_ptr<PlateFlights> flights = PlateFlights::make(loop);
  ShellSurface showing = ShellSurface::page("home");
  std::unique_ptr<ui::test::Harness> h;

  PlateLayerFixture() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    island = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    director = std::make_shared<ShellDirector>(vm, island->model());
    vm->plateFlights = flights;
    vm->plateSeat = [](WidgetKind k) -> std::optional<platform::Rect> {
      if (k == WidgetKind::notes || k == WidgetKind::codes) return kNotesSeat;
      return std::nullopt;
    };
    shell->loop = &loop;
    shell->panelWidth = [] { return 880.0; };
    shell->openView = [](const ShellSurface&) -> std::optional<View> {
      return View(Color::clear()).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(300));
    };
    vm->openSurfaceProvider = [this] { return showing; };
  }
  void show() {
    h = std::make_unique<ui::test::Harness>(View(ShellRootView{vm, director, shell}), Size{880, 700});
    h->settle();
  }
  void present(ShellSurface s) {
    showing = std::move(s);
    if (vm->state() != NotchViewModel::PanelState::open) vm->open(std::nullopt);
    director->judge();
  }
  void measure(double height) {
    director->measured(SurfaceMeasurement::of(director->surface().key(), height));
    h->settle();
  }
  void rest() {
    for (int i = 0; i < 600 && driver->running; ++i) {
      driver->run(1.0 / 60, 1);
      h->settle();
    }
    driver->deliver();
    h->settle();
  }
};

TEST_F(PlateLayerFixture, PageToNotesScreenAnnouncesLandsOnTheMeasuredCardAndFlies) {
  present(ShellSurface::page("home"));
  show();
  measure(400);
  ASSERT_TRUE(director->willPresent) << "the shown layer hooks the director";

  present(ShellSurface::screen(WidgetKind::notes));
  ASSERT_TRUE(flights->announced);
  EXPECT_EQ(*flights->announced, (PlateFlights::Announcement{WidgetKind::notes, Leg::toScreen}))
      << "announced before the switch is drawn";
  h->settle();
  ASSERT_TRUE(flights->flight.peek());
  EXPECT_EQ(flights->flight.peek()->from, kNotesSeat);
  EXPECT_FALSE(flights->flight.peek()->to) << "waits for the screen's height";
  EXPECT_TRUE(flights->hidesScreen(WidgetKind::notes));

  measure(300);
  ASSERT_TRUE(flights->flight.peek() && flights->flight.peek()->to);
  EXPECT_EQ(*flights->flight.peek()->to, (platform::Rect{-316, 43, 632, 300 - 57}));
  EXPECT_EQ(flights->heights[ShellSurface::screen(WidgetKind::notes).key()], 300);
  EXPECT_TRUE(flights->flying);
  // Part-way the plate is drawn between its two ends.
  driver->run(1.0 / 60, 6);
  h->settle();
  const double p = flights->progress.peek();
  EXPECT_GT(p, 0);
  EXPECT_LT(p, 1);
  ASSERT_TRUE(h->writePNG(halvo::test::shellArtifact("plate-flight.png")));
  rest();
  EXPECT_TRUE(flights->landed.peek() || !flights->flight.peek()) << "the flight lands at the end of its spring";
  advance(0.2);
  loop.runUntilIdle();
  EXPECT_FALSE(flights->flight.peek()) << "cleared shortly after landing";
  EXPECT_FALSE(flights->hidesScreen(WidgetKind::notes));

  // Back to the page: the plate flies from the card to its seat at once.
  present(ShellSurface::page("home"));
  EXPECT_EQ(flights->announced, (PlateFlights::Announcement{WidgetKind::notes, Leg::toPage}));
  h->settle();
  ASSERT_TRUE(flights->flight.peek());
  EXPECT_EQ(flights->flight.peek()->leg, Leg::toPage);
  EXPECT_EQ(flights->flight.peek()->to, kNotesSeat);
  EXPECT_TRUE(flights->flying);
}

// A flight can outlive its island (the window closed for good): it then asks the system's
// Reduce Motion setting at each step, not the reading its view took at layout.
TEST_F(PlateLayerFixture, AFlightWithoutItsIslandFollowsTheSystemSettingAsItChanges) {
  bool systemReduce = false;
  shell->systemReduceMotion = std::make_shared<const std::function<bool()>>([&] { return systemReduce; });
  present(ShellSurface::page("home"));
  show();
  measure(400);
  present(ShellSurface::screen(WidgetKind::notes));
  h->settle();
  measure(300);
  ASSERT_TRUE(flights->flying);
  driver->run(1.0 / 60, 3);
  EXPECT_LT(flights->progress.peek(), 0.9);

  const auto motion = island->loop();  // the loop runs on with the flight on it
  std::weak_ptr<IslandModel> gone = island->model();
  h.reset();
  director.reset();
  island.reset();
  ASSERT_TRUE(gone.expired());
  systemReduce = true;
  // Under Reduce Motion the flight's spring is stiff enough to settle within these frames;
  // its own would take more than twice as long.
  for (int i = 0; i < 20 && driver->running; ++i) driver->run(1.0 / 60, 1);
  EXPECT_FALSE(driver->running) << "the flight still moved at its full spring";
  EXPECT_DOUBLE_EQ(flights->progress.peek(), 1);
}

// The flying plate wears its kind's ground: the weather plate its sky gradient (a blue),
// not a grey fill.
TEST_F(PlateLayerFixture, TheWeatherPlateFliesInItsSky) {
  vm->plateSeat = [](WidgetKind k) -> std::optional<platform::Rect> {
    if (k == WidgetKind::weather) return kNotesSeat;
    return std::nullopt;
  };
  present(ShellSurface::page("home"));
  show();
  measure(400);
  present(ShellSurface::screen(WidgetKind::weather));
  h->settle();
  measure(300);
  ASSERT_TRUE(flights->flight.peek() && flights->flight.peek()->to);
  driver->run(1.0 / 60, 6);
  h->settle();
  const auto r = PlateFlightLayer::rectAt(*flights->flight.peek(), flights->progress.peek());
  ASSERT_TRUE(r);
  ASSERT_TRUE(h->writePNG(halvo::test::shellArtifact("plate-flight-weather.png")));
  const auto c = h->pixel(r->midX() + 440, r->midY());
  EXPECT_GT(c.b, c.r + 0.1) << "r " << c.r << " g " << c.g << " b " << c.b;
}

TEST_F(PlateLayerFixture, NoPlateFliesForAWidgetOffThePageOrForTheCodesScreen) {
  present(ShellSurface::page("home"));
  show();
  measure(400);
  for (const WidgetKind k : {WidgetKind::weather, WidgetKind::codes}) {
    SCOPED_TRACE(std::string(toString(k)));
    flights->announced = PlateFlights::Announcement{WidgetKind::notes, Leg::toPage};
    present(ShellSurface::screen(k));
    EXPECT_FALSE(flights->announced) << "a failed condition clears the announcement";
    h->settle();
    measure(300);
    EXPECT_FALSE(flights->flight.peek());
    EXPECT_FALSE(flights->hidesScreen(k));
    present(ShellSurface::page("home"));
    h->settle();
    EXPECT_FALSE(flights->flight.peek());
  }
}

TEST_F(PlateLayerFixture, ClosingMidFlightEndsTheFlight) {
  present(ShellSurface::page("home"));
  show();
  measure(400);
  present(ShellSurface::screen(WidgetKind::notes));
  h->settle();
  ASSERT_TRUE(flights->flight.peek());
  vm->close();
  director->judge();
  h->settle();
  EXPECT_FALSE(flights->flight.peek()) << "the closed notch is neither page nor screen";
}

// Shows the layer alone until the panel model's detail flag is set.
struct LayerWhileFlagOff {
  std::shared_ptr<NotchViewModel> vm;
  PlateFlightLayer layer;
  bool operator==(const LayerWhileFlagOff&) const { return false; }
  View body(Ctx&) const { return vm->activityDetailOpen.get() ? EmptyView() : View(layer); }
};

TEST_F(PlateLayerFixture, TheDirectorsHookLivesWhileTheLayerIsShown) {
  present(ShellSurface::page("home"));
  ui::test::Harness alone(View(LayerWhileFlagOff{vm, PlateFlightLayer{director, flights, vm->plateSeat}}), {880, 400});
  alone.settle();
  ASSERT_TRUE(director->willPresent);
  vm->activityDetailOpen.set(true);
  alone.settle();
  loop.runUntilIdle();
  EXPECT_FALSE(director->willPresent);
  present(ShellSurface::screen(WidgetKind::notes));
  EXPECT_FALSE(flights->announced) << "nothing announces once the layer left";
}

TEST(PlateCard, TheScreensCardIsInsetFromItsTableWidth) {
  EXPECT_EQ(PlateFlightLayer::screenCard(WidgetKind::notes, 300), (platform::Rect{-316, 43, 632, 243}));
  EXPECT_EQ(PlateFlightLayer::screenCard(WidgetKind::weather, 40).height(), 0) << "never below zero";
  PlateFlight f{1, WidgetKind::notes, Leg::toScreen, {0, 0, 100, 100}, platform::Rect{100, 50, 200, 300}};
  EXPECT_EQ(PlateFlightLayer::rectAt(f, 0.5), (platform::Rect{50, 25, 150, 200}));
  f.to.reset();
  EXPECT_FALSE(PlateFlightLayer::rectAt(f, 0.5));
}

}  // namespace
}  // namespace halvo
