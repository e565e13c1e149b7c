// The screen host's room and band, the swipe back, and the plate flights between a
// page's widget and its screen, on the manual clock with in-memory defaults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/WidgetCard.hpp"
#include "pager/ScreenHost.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "TestLog.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;

namespace {

std::string screenHostArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("screens");
  return (base / name).string();
}

struct ScreenFixture : ::testing::Test {
  pagertest::LogLines log;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  SpacesStore spaces{*defaults, modes, [](const std::string&) {}};
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::Published<std::optional<std::string>> pageID{std::optional<std::string>("home")};
  double notch = 200, module = 500;
  int leaves = 0;
  std::vector<std::string> toasts;
  std::shared_ptr<PlateFlights> flights = PlateFlights::make(loop);
  std::shared_ptr<PagerWatch> watch;

  std::shared_ptr<ScreenHostState> host(WidgetKind kind, std::function<std::optional<ui::View>(WidgetKind)> screen = {}) {
    ScreenHostContext c;
    c.modes = &modes;
    c.spaces = &spaces;
    c.pageID = &pageID;
    c.notchWidth = [this] { return notch; };
    c.modulePanelHeight = [this] { return module; };
    c.leaveScreen = [this] { ++leaves; };
    c.showing = [] { return true; };
    c.reduceMotion = [] { return false; };
    c.flights = flights;
    c.watch = watch;
    c.toast = [this](const std::string& t) { toasts.push_back(t); };
    c.screen = std::move(screen);
    return ScreenHostState::make(kind, std::move(c), loop, clock);
  }
  double now() const { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); }
  void wait(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      clock.advance(std::chrono::microseconds(16667));
      loop.runUntilIdle();
    }
  }
  PagerSwipe::Input in(PagerSwipe::Stage s, double dx, double dy = 0) const { return {dx, dy, s, now(), true, false}; }
  // A slow phased swipe of `dx` points in 10-pt steps, 0.1 s apart.
  void slowSwipe(ScreenSwipeBack& back, double dx) {
    back.feed(in(PagerSwipe::Stage::began, 0));
    for (double done = 0; std::abs(done) < std::abs(dx); done += dx / 10) {
      wait(0.1);
      back.feed(in(PagerSwipe::Stage::changed, dx / 10));
    }
    wait(0.1);
    back.feed(in(PagerSwipe::Stage::ended, 0));
  }
};

TEST_F(ScreenFixture, RoomBesideTheNotchAndForTheContent) {
  struct Case { WidgetKind kind; double notch, module, room, content; };
  for (const auto& c : {Case{WidgetKind::calendar, 200, 500, 160, 565}, Case{WidgetKind::calendar, 700, 600, 0, 593},
                        Case{WidgetKind::notes, NAN, 500, 210, 565}, Case{WidgetKind::music, -5, 500, 250, 565}}) {
    notch = c.notch;
    module = c.module;
    auto h = host(c.kind);
    EXPECT_DOUBLE_EQ(h->room(), c.room) << toString(c.kind) << " beside a notch of " << c.notch;
    EXPECT_DOUBLE_EQ(h->contentRoom(), c.content);
  }
}

TEST_F(ScreenFixture, TheContentScrollsOnlyPastItsRoomAndSaysSoOncePerFlip) {
  auto h = host(WidgetKind::calendar);
  const double q = h->contentRoom();
  h->reportHeight(q + 0.5);
  EXPECT_TRUE(h->fits());
  EXPECT_EQ(log.count("Halvo screens:"), 0);
  h->reportHeight(q + 100);
  EXPECT_FALSE(h->fits());
  EXPECT_EQ(log.count("Halvo screens: the calendar screen's content is 665 pt against 565 pt of room: it scrolls inside its plate"), 1);
  h->reportHeight(q + 150);
  h->reportHeight(q + 150.3);  // jitter under half a point changes nothing
  EXPECT_DOUBLE_EQ(h->contentHeight.peek(), q + 150);
  EXPECT_EQ(log.count("Halvo screens:"), 1);
  h->reportHeight(300);
  EXPECT_EQ(log.count("Halvo screens: the calendar screen's content is 300 pt against 565 pt of room: it fits"), 1);
}

TEST_F(ScreenFixture, TheBandNamesThePageAndAddsTheWidgetOnce) {
  // Home holds weather, not shelf.
  EXPECT_EQ(host(WidgetKind::weather)->backLabel(), "Home");
  EXPECT_FALSE(host(WidgetKind::weather)->addTarget());
  auto shelf = host(WidgetKind::shelf);
  ASSERT_TRUE(shelf->addTarget());
  EXPECT_EQ(shelf->add(), SpacesEditResult::done);
  EXPECT_EQ(toasts, std::vector<std::string>{"Shelf added to Home"});
  EXPECT_FALSE(shelf->addTarget()) << "the button stays once the page holds the widget";
  EXPECT_TRUE(spaces.contains(WidgetKind::shelf, HalvoMode::home()));

  pageID.set("now");
  EXPECT_EQ(shelf->backLabel(), "Now playing");
  EXPECT_FALSE(shelf->addTarget());
  pageID.set("gone");
  EXPECT_EQ(shelf->backLabel(), "Home") << "a page that is not shown names the first page";
  EXPECT_FALSE(shelf->addTarget());

  // Work is full after a large and three more: the refusal's sentence, the button stays.
  pageID.set("work");
  for (auto k : {WidgetKind::weather, WidgetKind::system, WidgetKind::batteries, WidgetKind::controls})
    spaces.add(k, WidgetSize::small, HalvoMode::work(), false);
  auto clip = host(WidgetKind::prs);
  toasts.clear();
  EXPECT_EQ(clip->add(), SpacesEditResult::full);
  EXPECT_EQ(toasts, std::vector<std::string>{"This space is full. Remove or shrink one first."});
  EXPECT_TRUE(clip->addTarget());
}

TEST_F(ScreenFixture, SwipeBackGoesBackOnlyTowardThePreviousPage) {
  std::vector<std::string> said;
  int backs = 0;
  auto back = ScreenSwipeBack::make(WidgetKind::calendar, [&] { ++backs; }, [&](const std::string& t) { said.push_back(t); },
                                    loop, clock);
  EXPECT_FALSE(back->feed(in(PagerSwipe::Stage::wheel, 40))) << "a wheel never goes back";
  slowSwipe(*back, 100);
  EXPECT_EQ(backs, 1);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back().rfind("swipe on screen 'calendar' went back to the page (the fingers lifted; moved 100 pt, ", 0), 0u)
      << said.back();
  wait(1);
  slowSwipe(*back, -100);
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(said.back().rfind("swipe on screen 'calendar' stayed: the other way has nowhere to go (the fingers lifted", 0), 0u)
      << said.back();
  wait(1);
  slowSwipe(*back, 40);
  EXPECT_EQ(said.back().rfind("swipe on screen 'calendar' stayed: not far or fast enough", 0), 0u) << said.back();

  // No lift: settled 0.8 s after the last event.
  wait(1);
  back->feed(in(PagerSwipe::Stage::began, 0));
  for (int i = 0; i < 8; ++i) {
    wait(0.05);
    back->feed(in(PagerSwipe::Stage::changed, 10));
  }
  EXPECT_EQ(backs, 1);
  wait(0.9);
  EXPECT_EQ(backs, 2);
  EXPECT_NE(said.back().find("(the lift never came in 0.8 s; moved 80 pt"), std::string::npos) << said.back();

  // Up or down first: left to the screen's own scrolling.
  wait(1);
  back->feed(in(PagerSwipe::Stage::began, 0));
  EXPECT_FALSE(back->feed(in(PagerSwipe::Stage::changed, 1, 12)));
  EXPECT_EQ(said.back().rfind("swipe on screen 'calendar' dropped: it moved up or down first", 0), 0u) << said.back();
}

TEST_F(ScreenFixture, AStandByEventOnlyKeepsTheJudgesBookkeeping) {
  auto h = host(WidgetKind::calendar);
  h->backSwipe()->swipe.gesture = PagerSwipe::Owner::pager;
  h->onStandBy(in(PagerSwipe::Stage::began, 30));
  EXPECT_FALSE(h->backSwipe()->swipe.gesture);
  EXPECT_EQ(h->backSwipe()->swipe.lastEventAt, now());
  EXPECT_EQ(h->backSwipe()->swipe.drag, 0);
  EXPECT_EQ(leaves, 0);
}

// ---- Plate flights

const platform::Rect kWidget{-251 + 256, 44, 118, 118};

TEST_F(ScreenFixture, FlightsStartKeepAndClearByTheSurfaceChange) {
  auto rect = [](WidgetKind k) -> std::optional<platform::Rect> {
    if (k == WidgetKind::weather || k == WidgetKind::codes) return kWidget;
    return std::nullopt;
  };
  using S = PlateSurface;
  flights->surfaceChanged(S::page(), S::screen(WidgetKind::weather), rect);
  ASSERT_TRUE(flights->flight.peek());
  const auto first = *flights->flight.peek();
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.leg, PlateFlight::Leg::toScreen);
  EXPECT_EQ(first.from, kWidget);
  EXPECT_FALSE(first.to);
  EXPECT_FALSE(flights->isReady()) << "unmeasured";
  EXPECT_TRUE(flights->hidesWidget(WidgetKind::weather));
  EXPECT_TRUE(flights->hidesScreen(WidgetKind::weather));
  // The same switch again keeps the flight.
  flights->surfaceChanged(S::page(), S::screen(WidgetKind::weather), rect);
  EXPECT_EQ(flights->departures, 1);
  // Going back from a screen never measured starts nothing.
  flights->surfaceChanged(S::screen(WidgetKind::weather), S::page(), rect);
  EXPECT_FALSE(flights->flight.peek());
  // Going back once measured: from the screen plate to the widget, ready at once.
  flights->heights[S::screenKey(WidgetKind::weather)] = 300;
  flights->surfaceChanged(S::screen(WidgetKind::weather), S::page(), rect);
  ASSERT_TRUE(flights->flight.peek());
  EXPECT_EQ(flights->flight.peek()->from, platform::Rect(-300 + 14, 43, 600 - 28, 300 - 57));
  EXPECT_EQ(flights->flight.peek()->to, kWidget);
  EXPECT_TRUE(flights->isReady());
  // Codes never flies; nor a kind the page lacks; any other change clears.
  for (auto k : {WidgetKind::codes, WidgetKind::shelf}) {
    flights->surfaceChanged(S::page(), S::screen(k), rect);
    EXPECT_FALSE(flights->flight.peek()) << toString(k);
  }
  flights->surfaceChanged(S::page(), S::screen(WidgetKind::weather), rect);
  flights->surfaceChanged(S::screen(WidgetKind::weather), S::other(), rect);
  EXPECT_FALSE(flights->flight.peek());
  EXPECT_EQ(PlateFlights::screenPlate(WidgetKind::calendar, 50).height(), 0);
}

TEST_F(ScreenFixture, ALandedFlightClearsAfterATickAndALateSpringMovesNoNewerFlight) {
  auto rect = [](WidgetKind) -> std::optional<platform::Rect> { return kWidget; };
  using S = PlateSurface;
  flights->surfaceChanged(S::page(), S::screen(WidgetKind::weather), rect);
  flights->setDestination(PlateFlights::screenPlate(WidgetKind::weather, 300));
  ASSERT_TRUE(flights->isReady());
  flights->launch([] { return false; });
  wait(0.1);
  const double midway = flights->progress.peek();
  EXPECT_GT(midway, 0);
  EXPECT_LT(midway, 1);
  // Back before it landed: a new flight, which the first spring no longer moves.
  flights->heights[S::screenKey(WidgetKind::weather)] = 300;
  flights->surfaceChanged(S::screen(WidgetKind::weather), S::page(), rect);
  EXPECT_EQ(flights->flight.peek()->id, 2);
  EXPECT_EQ(flights->progress.peek(), 0);
  wait(0.2);
  EXPECT_EQ(flights->progress.peek(), 0);
  flights->launch([] { return false; });
  wait(3);
  EXPECT_FALSE(flights->flight.peek()) << "cleared 0.12 s after landing";
  EXPECT_FALSE(flights->hidesWidget(WidgetKind::weather));
  EXPECT_FALSE(flights->hidesScreen(WidgetKind::weather));
  // Reduced motion lands at once.
  flights->surfaceChanged(S::page(), S::screen(WidgetKind::weather), rect);
  flights->setDestination(PlateFlights::screenPlate(WidgetKind::weather, 300));
  flights->launch([] { return true; });
  EXPECT_TRUE(flights->landed.peek());
  wait(0.05);
  EXPECT_TRUE(flights->flight.peek());
  wait(0.1);
  EXPECT_FALSE(flights->flight.peek());
}

TEST_F(ScreenFixture, AFlightOnTheIslandAsksTheSystemOnceTheIslandIsGone) {
  auto rect = [](WidgetKind) -> std::optional<platform::Rect> { return kWidget; };
  for (const bool systemReduces : {false, true}) {
    SCOPED_TRACE(systemReduces ? "the system reduces motion" : "it does not");
    auto d = std::make_unique<ManualFrameDriver>();
    auto* driver = d.get();
    auto motion = MotionLoop::make(std::move(d));
    auto island = IslandModel::make(motion, Palette::ink, false, 200, 32, 10);
    flights->surfaceChanged(PlateSurface::page(), PlateSurface::screen(WidgetKind::weather), rect);
    flights->setDestination(PlateFlights::screenPlate(WidgetKind::weather, 300));
    bool system = false;
    flights->launch(*island, [&system] { return system; });
    driver->run(1.0 / 60, 3);
    ASSERT_FALSE(flights->landed.peek());
    // The panel closes its island for good while the loop still steps the flight.
    island.reset();
    system = systemReduces;
    driver->run(1.0 / 60, 24);
    EXPECT_EQ(flights->landed.peek(), systemReduces);
    flights->clear();
  }
}

// ---- Pictures

struct ScreenPicture : ScreenFixture {
  std::unique_ptr<ui::test::Harness> h;
  void show(std::shared_ptr<ScreenHostState> state, double width) {
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::top(),
                   {ui::View(ui::Color{0, 0, 0, 1}), ui::View(ScreenHost{state}).frame(width, std::nullopt, ui::Alignment::top()).fixedSize(false, true),
                    ui::View(PlateFlightOverlay{flights, width})}),
        ui::Size{width, 640});
    h->settle();
    loop.runUntilIdle();
    h->settle();
  }
  double tone(double x, double y) { return h->pixel(x, y).r; }
};

// The screen tells the watch the namespace it is drawn under; drawn under none it clears
// what an earlier showing told.
TEST_F(ScreenFixture, ShowingTheScreenTellsTheWatchThePlatesNamespaceItIsDrawnUnder) {
  watch = std::make_shared<PagerWatch>();
  struct Case {
    std::optional<ui::Namespace> drawnUnder;
    std::map<std::string, std::string> told;
  } cases[] = {{ui::Namespace{"widgets#3"}, {{"screen", "widgets#3"}}}, {std::nullopt, {}}};
  for (const auto& c : cases) {
    watch->setNamespace("earlier", "screen");
    ui::test::Harness h(ui::View(ScreenHost{host(WidgetKind::weather)}).env(kitenv::widgetNamespace, c.drawnUnder),
                        ui::Size{600, 640});
    h.settle();
    loop.runUntilIdle();
    EXPECT_EQ(watch->namespaces.peek(), c.told);
  }
}

TEST_F(ScreenPicture, AScreenOnItsPlateWithAndWithoutItsAddButton) {
  pageID.set("work");
  show(host(WidgetKind::weather), 600);
  h->advance(1);  // the title cluster's entrance
  h->settle();
  EXPECT_NEAR(h->get(ui::test::byLabel("Add Weather to Work")).opacity(), 1, 1e-3);
  EXPECT_EQ(h->get(ui::test::byLabel("Add Weather to Work")).blur(), 0);
  EXPECT_TRUE(h->exists(ui::test::byLabel("Add Weather to Work")));
  EXPECT_TRUE(h->exists(ui::test::byText("Work")));
  ASSERT_TRUE(h->writePNG(screenHostArtifact("weather-with-add.png")));
  // The plate's ground inside its 14-pt margins, black outside; the back chevron's ink.
  EXPECT_GT(tone(300, 37 + 20 + 40), 0.04);
  EXPECT_LT(tone(7, 37 + 20 + 40), 0.02);
  int ink = 0;
  for (double x = 14; x < 40; ++x)
    for (double y = 8; y < 30; ++y) ink += tone(x, y) > 0.6;
  EXPECT_GT(ink, 3) << "no back chevron";
  h->tap(ui::test::byLabel("Add Weather to Work"));
  h->advance(0.5);
  h->settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"Weather added to Work"});
  EXPECT_FALSE(h->exists(ui::test::byLabel("Add Weather to Work")));
  ASSERT_TRUE(h->writePNG(screenHostArtifact("weather-without-add.png")));
  h->tap(ui::test::byText("Work"));
  EXPECT_EQ(leaves, 1);
}

// A screen's plate wears its kind's card ground, the colour of its widget and of the
// plate that flies between them (classic: 20, 20, 22).
TEST_F(ScreenPicture, APlateWearsItsKindsCardGround) {
  show(host(WidgetKind::calendar), 560);
  const auto c = h->pixel(280, 37 + 20 + 40);
  EXPECT_NEAR(c.r, 20 / 255.0, 0.01);
  EXPECT_NEAR(c.g, 20 / 255.0, 0.01);
  EXPECT_NEAR(c.b, 22 / 255.0, 0.01);
}

// The weather screen's plate wears the sky of the forecast, day or night, whatever the hour,
// and follows it as the forecast turns; without one the hour decides.
TEST_F(ScreenPicture, TheWeatherPlateFollowsTheForecastsDay) {
  platform::Published<std::optional<bool>> isDay{std::optional<bool>(false)};
  flights->weatherIsDay = [&isDay] { return isDay.get(); };
  show(host(WidgetKind::weather), 600);
  const auto sky = [this] { return h->pixel(300, 37 + 20 + 40); };
  EXPECT_LT(sky().b, 0.45) << "a night forecast's sky";
  isDay.set(true);
  h->settle();
  EXPECT_GT(sky().b, 0.7) << "the day's sky once the forecast turns";
  EXPECT_EQ(flights->weatherDay(WidgetKind::calendar), std::nullopt) << "only the weather kind";
}

// The title cluster enters after the panel's change; the add button, once used, blurs out
// after its short wait rather than merely fading.
TEST_F(ScreenFixture, TheBandsClusterEntersByThePanelsChangeAndItsAddButtonBlursOut) {
  pageID.set("work");
  const struct {
    FocusIn::Change change;
    double delay;
  } cases[] = {{FocusIn::Change::first, 0}, {FocusIn::Change::shrinking, 0.03}, {FocusIn::Change::growing, 0.06}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    auto state = host(WidgetKind::weather);
    ui::test::Harness h(ui::ZStack({ui::View(ui::Color{0, 0, 0, 1}), ui::View(ScreenBand{state}).env(kitenv::surfaceChange, c.change)}), ui::Size{600, 37});
    h.settle();
    const auto title = ui::test::byText("Weather");
    if (c.delay > 0) {
      h.advance(c.delay - 0.015);
      h.settle();
      EXPECT_EQ(h.get(title).opacity(), 0) << "before the change's delay";
    }
    h.advance(0.04);
    h.settle();
    EXPECT_GT(h.get(title).opacity(), 0) << "under way after it";
    h.advance(1.5);
    h.settle();
    EXPECT_NEAR(h.get(title).opacity(), 1, 1e-3);
    if (c.change != FocusIn::Change::first) continue;
    EXPECT_TRUE(h.writePNG(screenHostArtifact("band-with-add.png")));
    const auto add = ui::test::byLabel("Add Weather to Work");
    h.tap(add);
    h.advance(0.03);
    h.settle();
    ASSERT_TRUE(h.exists(add)) << "it waits before it leaves";
    EXPECT_EQ(h.get(add).blur(), 0);
    h.advance(0.07);
    h.settle();
    ASSERT_TRUE(h.exists(add));
    EXPECT_GT(h.get(add).blur(), 0.5) << "it leaves by focusing out";
    h.advance(1);
    h.settle();
    EXPECT_FALSE(h.exists(add));
  }
}

TEST_F(ScreenPicture, ATallScreenScrollsInsideItsPlate) {
  auto tall = [](WidgetKind) -> std::optional<ui::View> {
    std::vector<ui::View> rows;
    for (int i = 0; i < 30; ++i) rows.push_back(ui::View(ui::Text("Row " + std::to_string(i + 1))).frame(std::nullopt, 30));
    return ui::VStack(ui::HAlign::leading, 0, std::move(rows));
  };
  show(host(WidgetKind::notes, tall), 660);
  loop.runUntilIdle();
  h->settle();
  EXPECT_EQ(log.count("it scrolls inside its plate"), 1);
  h->scroll(ui::test::byText("Row 3"), 0, 200);
  h->settle();
  ASSERT_TRUE(h->writePNG(screenHostArtifact("notes-scrolled.png")));
}

TEST_F(ScreenPicture, APlateMidFlight) {
  pageID.set("home");
  auto state = host(WidgetKind::weather);
  auto rect = [](WidgetKind) -> std::optional<platform::Rect> { return kWidget; };
  flights->surfaceChanged(PlateSurface::page(), PlateSurface::screen(WidgetKind::weather), rect);
  flights->setDestination(PlateFlights::screenPlate(WidgetKind::weather, 300));
  flights->launch([] { return false; });
  wait(0.12);
  show(state, 600);
  const auto r = PlateFlightOverlay::drawnRect(*flights);
  ASSERT_TRUE(r);
  EXPECT_GT(r->width(), 118);
  EXPECT_LT(r->width(), 572);
  ASSERT_TRUE(h->writePNG(screenHostArtifact("plate-mid-flight.png")));
  // The screen's own plate is hidden while its flight is in the air: only the flying one shows.
  EXPECT_GT(tone(300 + r->midX(), r->midY()), 0.08);
  EXPECT_LT(tone(300 - 280, 37 + 20 + 200), 0.02);
}

// A screen that asks for its own band: a bare one fills the island edge to edge without
// the host's band or plate and asks the island for its size; a titled one names the band
// and takes its back; none leaves the host's own band.
TEST_F(ScreenPicture, AScreensOwnBandReplacesTheHostsAndSizesTheIsland) {
  using Shape = ScreenBandAsk::Shape;
  platform::Published<std::optional<ScreenBandAsk>> ask;
  int backs = 0;
  std::vector<std::optional<Shape>> shapes;
  auto screen = [&ask](WidgetKind) -> std::optional<ui::View> {
    return ui::View(ui::Text("Pane body"))
        .frame(ui::FrameSpec().maxWidth(INFINITY).minHeight(80).alignment(ui::Alignment::topLeading()))
        .preference(screenBandKey, ask.get());
  };
  auto state = host(WidgetKind::drop, screen);
  state->context().askShape = [&shapes](std::optional<Shape> s) { shapes.push_back(s); };
  show(state, 580);
  EXPECT_TRUE(h->exists(ui::test::byText("Home"))) << "no band asked: the host's own";
  EXPECT_TRUE(shapes.empty()) << "no size was asked, none is given back";

  struct Case {
    const char* name;
    std::optional<ScreenBandAsk> ask;
    bool hostBand;
    const char* label;     // the band's back label (none when bare)
    double paneX;          // where the screen's body starts
    std::vector<std::optional<Shape>> handed;  // what reached the island
  };
  const double inset = ScreenHostState::kPlateSide + ScreenHostState::kScreenPadding;
  const ScreenBandAsk bare{std::nullopt, std::nullopt, nullptr, true, Shape{480, 30}};
  const ScreenBandAsk titled{std::string("Drop"), std::string("moss#3101"), [&backs] { ++backs; }, false, std::nullopt};
  const Case cases[] = {
      {"bare", bare, false, nullptr, 0, {Shape{480, 30}}},
      {"bare, narrower", ScreenBandAsk{std::nullopt, std::nullopt, nullptr, true, Shape{452, 28}}, false, nullptr, 0,
       {Shape{452, 28}}},
      {"titled: the size is handed back", titled, true, "Drop", inset, {std::nullopt}},
      {"none again: no size to hand back", std::nullopt, true, "Home", inset, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shapes.clear();
    ask.set(c.ask);
    h->settle();
    loop.runUntilIdle();
    h->settle();
    EXPECT_EQ(state->asked.peek(), c.ask);
    EXPECT_EQ(h->exists(ui::test::byText("Drop")) || h->exists(ui::test::byText("Home")), c.hostBand);
    if (c.label) {
      EXPECT_TRUE(h->exists(ui::test::byText(c.label)));
    }
    const auto body = h->find(ui::test::byText("Pane body"));
    ASSERT_TRUE(body);
    EXPECT_NEAR(body.frame().minX(), c.paneX, 1.0);
    EXPECT_EQ(shapes, c.handed);
  }

  // A titled band's back is the screen's own, not leaving the screen.
  ask.set(titled);
  h->settle();
  loop.runUntilIdle();
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("moss#3101")));
  h->tap(ui::test::byText("Drop"));
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(leaves, 0);

  // A widget's plate flying in finds no plate to land on once the screen is bare.
  flights->start(WidgetKind::drop, PlateFlight::Leg::toScreen, kWidget, std::nullopt);
  ASSERT_TRUE(flights->flight.peek());
  ask.set(bare);
  h->settle();
  loop.runUntilIdle();
  EXPECT_FALSE(flights->flight.peek());
  // Then the screen goes away: the island's size is handed back.
  shapes.clear();
  state->disappear();
  EXPECT_EQ(shapes, (std::vector<std::optional<Shape>>{std::nullopt}));
  EXPECT_EQ(state->asked.peek(), std::nullopt);
}

// The codes screen's band and plate move as its panes do: both are there at once when the
// screen opens; once it turns bare the band folds away and the plate fades out within
// 0.13 s; under reduced motion the band goes at once and the plate fades on a stiff spring.
TEST_F(ScreenPicture, TheCodesBandAndPlateLeaveWithThePanesMotion) {
  const ScreenBandAsk bare{std::nullopt, std::nullopt, nullptr, true, ScreenBandAsk::Shape{452, 28}};
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce ? "reduced motion" : "full motion");
    platform::Published<std::optional<ScreenBandAsk>> ask;
    auto screen = [&ask](WidgetKind) -> std::optional<ui::View> {
      return ui::View(ui::Text("Pane body"))
          .frame(ui::FrameSpec().maxWidth(INFINITY).minHeight(80).alignment(ui::Alignment::topLeading()))
          .preference(screenBandKey, ask.get());
    };
    auto state = host(WidgetKind::codes, screen);
    state->context().reduceMotion = [reduce] { return reduce; };
    show(state, 580);
    const auto back = ui::test::byText("Home");
    ASSERT_TRUE(h->exists(back));
    EXPECT_NEAR(h->get(back).opacity(), 1, 1e-3) << "the band is there at once";
    EXPECT_GT(tone(500, 60), 0.04) << "the plate is there at once";
    h->advance(1);  // the title cluster's entrance
    h->settle();
    if (!reduce) {
      ASSERT_TRUE(h->writePNG(screenHostArtifact("codes-band-and-plate.png")));
    }
    ask.set(bare);
    h->settle();
    loop.runUntilIdle();
    h->settle();
    if (!reduce) {
      h->advance(0.07);
      h->settle();
      ASSERT_TRUE(h->exists(back)) << "the band leaves over the panes' exit";
      EXPECT_LT(h->get(back).opacity(), 0.99);
      EXPECT_GT(h->get(back).opacity(), 0.01);
      EXPECT_GT(tone(500, 60), 0.003) << "the plate fades rather than vanishing";
      h->advance(0.1);
      h->settle();
    } else {
      h->advance(1.0 / 60);
      h->settle();
      EXPECT_FALSE(h->exists(back)) << "the band goes at once";
      h->advance(0.5);  // the plate's fade on the stiff spring
      h->settle();
    }
    EXPECT_FALSE(h->exists(back));
    EXPECT_LT(tone(500, 60), 0.003) << "no plate under a bare screen";
  }
}

}  // namespace
