// The stage as a user meets it offscreen: a click on a tile zooms its module out of the
// tile and drops the grid, the dock's stage item zooms it back into its seat; the empty
// stage's invitation; the dock's items, dot and full notice; the header's pin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "features/notes/RemindersStore.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Log.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/Dock.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/Stage.hpp"
#include "tiles/WelcomeView.hpp"
#include "tiles/alerts/AlertsView.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;
using platform::Rect;

namespace {

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("stage");
  return (base / name).string();
}

struct StageFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>(*defaults, modes->modes.peek());
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  std::shared_ptr<StageState> stage;
  std::unique_ptr<ui::test::Harness> h;
  bool reduce = false;

  StageFixture() { platform::Log::setStderr(false); }

  // The camera check's button the calendar tile is lent; none unless a test lends one.
  std::function<std::optional<ui::View>()> cameraButton;
  std::shared_ptr<PeekReading::Sources> feeds;
  StageServices services() {
    StageServices s;
    s.moduleFeeds = feeds;
    s.cameraCheckButton = cameraButton;
    s.vm = vm;
    s.grid = grid.get();
    s.modes = modes.get();
    s.loop = &loop;
    s.reduceMotion = [this] { return reduce; };
    s.made = [this](const std::shared_ptr<StageState>& made) { stage = made; };
    return s;
  }
  void seat(std::vector<Seat> seats) { grid->setSeats(std::move(seats), modes->current()); }
  // The stage over its dock, 724 wide, on the panel's black.
  void show(double height = 268) {
    auto sv = services();
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::topLeading(),
                   {ui::View(ui::Color{0, 0, 0, 1}),
                    ui::VStack(ui::HAlign::leading, 8,
                               {ui::View(Stage{sv}).frame(724, height, ui::Alignment::topLeading()), ui::View(Dock{sv}).frame(724, 36)})
                        .padding(8)}),
        ui::Size{740, height + 60});
    h->settle();
  }
  void wait(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
      clock.advance(std::chrono::microseconds(16667));
      loop.runUntilIdle();
      h->advance(1.0 / 60);
    }
    h->settle();
  }
  // Stage point to harness point.
  ui::Point at(double x, double y) const { return {8 + x, 8 + y}; }
};

TEST_F(StageFixture, AClickZoomsTheModuleOutOfItsTileAndTheDockZoomsItBack) {
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}, {NotchTab::weather, {2, 1}}});
  show();
  wait(0.6);
  h->writePNG(artifact("grid-2-rows.png"));
  ASSERT_TRUE(stage);
  EXPECT_EQ(stage->drawnFrames.at(NotchTab::calendar), (Rect{0, 0, 358, 84}));
  // A tile's ground is its faint white card over the black.
  EXPECT_GT(h->pixel(8 + 300, 8 + 70).r, 0.02);

  h->tapAt(at(150, 40));
  EXPECT_EQ(vm->surface(), PanelSurface::module);
  EXPECT_EQ(vm->tab(), NotchTab::calendar);
  EXPECT_EQ(vm->zoomOrigin.peek(), (Rect{0, 0, 358, 84}));
  h->settle();
  auto m = stage->machine.peek();
  ASSERT_TRUE(m.live);
  EXPECT_EQ(m.live->entrance, ZoomTransition::Entrance::zoom({0, 0, 358, 84}));
  ASSERT_TRUE(m.gridExit);
  wait(1.0 / 30);
  h->writePNG(artifact("zoom-mid-clip.png"));
  // Mid-clip: the module has not reached the stage's far corner yet.
  EXPECT_TRUE(h->exists(ui::test::byText("Calendar")));
  wait(0.37);
  m = stage->machine.peek();
  EXPECT_FALSE(m.gridShown) << "the grid is dropped 0.34 s after the zoom began";
  h->writePNG(artifact("zoomed-calendar.png"));
  EXPECT_TRUE(h->exists(ui::test::byText("in Home")));
  EXPECT_TRUE(h->exists(ui::test::byLabel("Remove from Home")));

  // The dock's stage item: back into the seat, the grid back with the zoomed-out entrance.
  h->tap(ui::test::byLabel("Home"));
  EXPECT_EQ(vm->surface(), PanelSurface::home);
  m = stage->machine.peek();
  ASSERT_TRUE(m.leaving);
  EXPECT_EQ(m.leaving->exit, ZoomTransition::Exit::zoom({0, 0, 358, 84}));
  EXPECT_EQ(m.gridEntrance, StageEntrance::zoomedOut({NotchTab::calendar, 179}));
  EXPECT_EQ(m.zoomOuts, 1);
  wait(0.12);
  h->writePNG(artifact("zoom-back-mid.png"));
  wait(0.3);
  EXPECT_FALSE(stage->machine.peek().leaving);
  h->writePNG(artifact("zoomed-back.png"));
  EXPECT_EQ(stage->ignition.peek(), 1) << "the grid's return ignites once, 0.1 s after it appeared";
}

// The grid on screen keeps the system monitor sampling and brings the toggles and the to-dos
// up to date, the to-dos only where the desktop grants them in full; a module zoomed over the
// stage lets the monitor rest.
TEST_F(StageFixture, TheShownGridWatchesTheMonitorAndRefreshesTogglesAndToDos) {
  for (const auto grant : {platform::CalendarAuthorization::fullAccess, platform::CalendarAuthorization::denied}) {
    const bool full = grant == platform::CalendarAuthorization::fullAccess;
    platform::MemoryCalendarStore tasks;
    tasks.setAuthorization(grant);
    feeds = std::make_shared<PeekReading::Sources>();
    feeds->system = std::make_shared<SystemMonitor>();
    feeds->toggles = std::make_shared<QuickTogglesStore>();
    feeds->reminders = std::make_shared<RemindersStore>(
        RemindersStore::Services{&tasks, nullptr, [] { return 0.0; }, [](const std::string&) {}, {}});
    seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}});
    show();
    wait(0.6);
    EXPECT_EQ(feeds->system->watchers(), 1) << full;
    EXPECT_EQ(feeds->toggles->refreshes, 1) << full;
    EXPECT_EQ(feeds->reminders->access.peek(), full ? RemindersStore::Access::granted : RemindersStore::Access::unknown)
        << "the access is asked again only in full";
    h->tapAt(at(150, 40));
    wait(0.8);
    ASSERT_FALSE(stage->machine.peek().gridShown);
    EXPECT_EQ(feeds->system->watchers(), 0) << "the grid gone, the monitor rests";
    h.reset();
    vm->switchToHomeSurface();
  }
}

// Whether any pixel of the rectangle is amber (red well over blue, green between).
bool amberIn(ui::test::Harness& h, Rect r) {
  for (double y = r.minY(); y < r.maxY(); y += 1)
    for (double x = r.minX(); x < r.maxX(); x += 1) {
      const auto p = h.pixel(x, y);
      if (p.r > 0.8 && p.b < 0.4 && p.g > 0.5 && p.g < 0.8) return true;
    }
  return false;
}

TEST_F(StageFixture, ProbesOfTheActiveDotTheAddBadgeAndTheClipCorner) {
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}});
  show();
  wait(0.6);
  // The stage item carries the amber active dot just under its icon; the next item has none.
  const auto home = h->get(ui::test::byLabel("Home")).frame();
  EXPECT_TRUE(amberIn(*h, {home.minX(), home.maxY() - 6, home.width(), 10}));
  const auto zeruzi = h->get(ui::test::byLabel("Zeruzi")).frame();
  EXPECT_FALSE(amberIn(*h, {zeruzi.minX(), zeruzi.maxY() - 6, zeruzi.width(), 10}));
  // Arranging: an unseated module's dock item wears the amber add badge at its top right.
  vm->setArranging(true);
  h->settle();
  wait(0.3);
  const auto add = h->get(ui::test::byLabel("Add Zeruzi")).frame();
  EXPECT_TRUE(amberIn(*h, {add.midX(), add.minY(), add.width() / 2, add.height() / 2}));
  h->writePNG(artifact("dock-add-badges.png"));

  // The zoom clip mid-way: a rounded rectangle, the corner pixel outside it, one 12 pt in.
  const Rect bounds{0, 0, 400, 240}, anchor{40, 30, 175, 84};
  ui::test::Harness c(ui::ZStack(std::vector<ui::View>{ui::View(ui::Color{0, 0, 0, 1}),
                                                       ui::View(ui::Color{1, 1, 1, 1}).modifier(ZoomClip{anchor, 0.5})}),
                      {400, 240});
  c.settle();
  c.writePNG(artifact("zoom-clip-corner.png"));
  const Rect mid = ZoomTransition::clipRect(anchor, bounds, 0.5);
  EXPECT_LT(c.pixel(mid.minX() + 1, mid.minY() + 2).r, 0.2) << "the corner is cut, where the straight edge beside it is filled";
  EXPECT_GT(c.pixel(mid.minX() + 12, mid.minY() + 12).r, 0.8);
  EXPECT_GT(c.pixel(mid.minX() + 14, mid.minY() + 2).r, 0.8) << "the straight edge reaches the top past the radius";
  EXPECT_LT(c.pixel(mid.minX() - 2, mid.midY()).r, 0.2) << "nothing outside the clip";
}

TEST_F(StageFixture, TheReviewRequestTakesNoCardSlotOnTheStage) {
  // The review request is a notice of its own; the stage keeps its tiles under the flag.
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}});
  vm->setReviewCard(true);
  show();
  wait(0.6);
  EXPECT_FALSE(h->exists(ui::test::byText("Close")));
  EXPECT_FALSE(h->exists(ui::test::byText("Mode")));
  EXPECT_TRUE(vm->reviewCard());
}

// The zoomed module has no ground of its own: inside its growing clip the grid's tiles are
// still seen fading and sliding aside until they are gone.
TEST_F(StageFixture, TheGridShowsThroughTheGrowingZoom) {
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}, {NotchTab::weather, {2, 1}}});
  show();
  wait(0.6);
  const Rect timer = stage->drawnFrames.at(NotchTab::timer);
  // A bare spot of the timer's plate, near its bottom-trailing corner.
  const ui::Point plate = at(timer.maxX() - 40, timer.maxY() - 8);
  const double atRest = h->pixel(plate.x, plate.y).r;
  ASSERT_GT(atRest, 0.03) << "the plate's faint white over the black";
  h->tapAt(at(150, 40));
  h->settle();
  wait(2.0 / 30);
  h->writePNG(artifact("zoom-through-grid.png"));
  const double midZoom = h->pixel(plate.x, plate.y).r;
  EXPECT_GT(midZoom, 0.6 * atRest) << "the sliding tile is seen inside the clip, not covered";
  wait(0.6);
  h->writePNG(artifact("zoomed-at-rest.png"));
  EXPECT_LT(h->pixel(plate.x, plate.y).r, 0.01) << "at rest the grid is gone: the panel's black";
}

// The welcome card leaves as itself: while it fades after "Not now" the slot still holds
// the welcome, never a stand-in title of its own.
TEST_F(StageFixture, TheClosingWelcomeLeavesAsTheWelcome) {
  seat({{NotchTab::calendar, {2, 1}}});
  vm->setWelcomeCard(true);
  show();
  wait(0.5);
  ASSERT_TRUE(h->exists(ui::test::byText(WelcomeView::kTitle)));
  h->tap(ui::test::byText("Not now"));
  ASSERT_FALSE(vm->welcomeCard());
  wait(0.06);
  h->writePNG(artifact("welcome-leaving.png"));
  EXPECT_TRUE(h->exists(ui::test::byText(WelcomeView::kTitle))) << "the welcome is what fades";
  EXPECT_FALSE(h->exists(ui::test::byText("Mode")));
  EXPECT_FALSE(h->exists(ui::test::byText("Close")));
  wait(0.4);
  EXPECT_FALSE(h->exists(ui::test::byText(WelcomeView::kTitle)));
  EXPECT_FALSE(stage->machine.peek().cardShown);
}

TEST_F(StageFixture, AModuleWithoutASeatRisesFromTheDockAndItsPinSeatsIt) {
  seat({{NotchTab::calendar, {1, 1}}});
  show();
  wait(0.5);
  h->tap(ui::test::byLabel("Weather"));
  EXPECT_EQ(vm->surface(), PanelSurface::module);
  EXPECT_FALSE(vm->zoomOrigin.peek());
  auto m = stage->machine.peek();
  EXPECT_EQ(m.live->entrance, ZoomTransition::Entrance::dock());
  wait(0.5);
  EXPECT_FALSE(stage->machine.peek().gridShown);
  h->writePNG(artifact("header-unpinned.png"));
  h->tap(ui::test::byLabel("Add to Home"));
  EXPECT_TRUE(grid->isSeated(NotchTab::weather, modes->current()));
  h->settle();
  h->writePNG(artifact("header-pinned.png"));
  EXPECT_TRUE(h->exists(ui::test::byLabel("Remove from Home")));
  // Going home now zooms into the new seat.
  h->tap(ui::test::byLabel("Home"));
  EXPECT_EQ(stage->machine.peek().leaving->exit, ZoomTransition::Exit::zoom({183, 0, 175, 84}));
}

TEST_F(StageFixture, AnEmptyStageInvitesToArrange) {
  seat({});
  show(84);
  wait(0.5);
  h->writePNG(artifact("invitation.png"));
  EXPECT_TRUE(h->exists(ui::test::byText("Home is empty")));
  EXPECT_TRUE(h->exists(ui::test::byText("Nothing pinned yet. Arrange it, or pick from the dock.")));
  h->tap(ui::test::byText("Arrange Home"));
  EXPECT_TRUE(vm->arranging());
}

// The calendar tile wears the camera check's button at rest, in its top-trailing corner; no
// other tile does, and arranging trades it for the remove button.
TEST_F(StageFixture, TheCalendarTileWearsTheCameraCheckButtonAtRest) {
  int pressed = 0;
  cameraButton = [&pressed]() -> std::optional<ui::View> {
    return ui::View(ui::Button(ui::Text("Cam"), [&pressed] { ++pressed; }).accessibilityLabel("Camera check"));
  };
  seat({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}});
  show(84);
  wait(0.6);
  h->writePNG(artifact("calendar-camera-button.png"));
  ASSERT_EQ(h->findAll(ui::test::byLabel("Camera check")).size(), 1u) << "only the calendar tile has it";
  const auto button = h->get(ui::test::byLabel("Camera check")).frame();
  const auto calendar = stage->drawnFrames.at(NotchTab::calendar);
  EXPECT_NEAR(button.maxX(), at(calendar.maxX(), 0).x - 6, 1) << "6 points in from the trailing edge";
  EXPECT_NEAR(button.minY(), at(0, calendar.minY()).y + 4, 1) << "4 points down from the top";
  h->tap(ui::test::byLabel("Camera check"));
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(vm->zoomOrigin.peek()) << "the button's click does not open the calendar";
  vm->setArranging(true);
  wait(0.6);
  EXPECT_FALSE(h->exists(ui::test::byLabel("Camera check"))) << "arranging shows the remove button instead";
}

TEST_F(StageFixture, GridPicturesAtOneToThreeRows) {
  const std::vector<std::vector<Seat>> stages = {
      {{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}},
      {{NotchTab::calendar, {2, 2}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}, {NotchTab::weather, {2, 1}}},
      {{NotchTab::calendar, {2, 2}}, {NotchTab::glances, {2, 1}}, {NotchTab::hosts, {1, 1}}, {NotchTab::bluetooth, {1, 1}},
       {NotchTab::developer, {4, 1}}}};
  for (std::size_t rows = 1; rows <= 3; ++rows) {
    seat(stages[rows - 1]);
    show(StageLayout::rowsHeight(static_cast<int>(rows)));
    wait(0.6);
    h->writePNG(artifact("grid-" + std::to_string(rows) + "-row" + (rows > 1 ? "s" : "") + ".png"));
    EXPECT_EQ(stage->drawnFrames.size(), stages[rows - 1].size());
  }
}

TEST_F(StageFixture, TheDockAddsAndTellsAFullStage) {
  std::vector<Seat> twelve;
  for (const auto tab : {NotchTab::nowPlaying, NotchTab::calendar, NotchTab::todo, NotchTab::notes, NotchTab::timer,
                         NotchTab::weather, NotchTab::developer, NotchTab::codeHosting, NotchTab::hosts, NotchTab::glances,
                         NotchTab::bluetooth, NotchTab::audioSwitcher})
    twelve.push_back({tab, {1, 1}});
  seat(twelve);
  vm->setArranging(true);
  show();
  wait(0.5);
  // Two label rows read in sentence case; the others carry the module's title.
  for (const auto* title : {"Now playing", "Code hosting", "Weather"})
    EXPECT_TRUE(h->exists(ui::test::byText(title))) << title;
  EXPECT_FALSE(h->exists(ui::test::byText("Code Hosting")));
  h->tap(ui::test::byLabel("Add Zeruzi"));
  h->settle();
  EXPECT_FALSE(grid->isSeated(NotchTab::quickAI, modes->current()));
  EXPECT_TRUE(h->exists(ui::test::byLabel("Home is full: remove or shrink something first")));
  h->hover(ui::test::byLabel("Home is full: remove or shrink something first"));
  wait(0.2);
  h->writePNG(artifact("dock-full-notice.png"));
  wait(1.7);
  EXPECT_FALSE(h->exists(ui::test::byLabel("Home is full: remove or shrink something first")));
  EXPECT_TRUE(h->exists(ui::test::byLabel("Add Zeruzi")));
  // Room again: the add seats it.
  grid->unseat(NotchTab::audioSwitcher, modes->current());
  h->settle();
  h->tap(ui::test::byLabel("Add Zeruzi"));
  EXPECT_TRUE(grid->isSeated(NotchTab::quickAI, modes->current()));
}

TEST(Dock, ItemsActiveItemAndLabels) {
  platform::Log::setStderr(false);
  const auto home = HalvoMode::home();
  const auto none = Dock::items(home, {}, false);
  ASSERT_EQ(none.size(), 21u);
  EXPECT_EQ(none.front().id, Dock::ItemID::stage());
  EXPECT_EQ(none[1].id, Dock::ItemID::module(NotchTab::quickAI));
  EXPECT_EQ(none.back().id, Dock::ItemID::arrange());
  for (std::size_t i = 1; i + 1 < none.size(); ++i) EXPECT_EQ(none[i].state, Dock::ModuleState::open);

  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  const auto odd = Dock::items(home, {{NotchTab::settings, {1, 1}}, {NotchTab::calendar, {1, 1}}, {NotchTab::calendar, {2, 1}}}, true);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Halvo: the dock dropped settings from \u2039Home\u203a's seats: it is not an instrument"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo: the dock dropped a second calendar from \u2039Home\u203a's seats"), 1);
  EXPECT_EQ(odd[1].id, Dock::ItemID::module(NotchTab::calendar));
  EXPECT_EQ(odd[1].state, Dock::ModuleState::onStage);
  EXPECT_EQ(odd[2].state, Dock::ModuleState::add);
  EXPECT_EQ(Dock::label(odd[1]), "Calendar \u00b7 on the stage");
  EXPECT_EQ(Dock::label(odd[2]), "Add Zeruzi");
  EXPECT_EQ(Dock::label(odd.back()), "Done");
  EXPECT_EQ(Dock::label(none.back()), "Arrange Home");

  EXPECT_EQ(Dock::activeItem(true, true, true, NotchTab::calendar), Dock::ItemID::arrange());
  EXPECT_EQ(Dock::activeItem(false, true, true, NotchTab::calendar), std::nullopt);
  EXPECT_EQ(Dock::activeItem(false, false, true, NotchTab::prompter), Dock::ItemID::module(NotchTab::quickAI));
  for (const auto tab : {NotchTab::codes, NotchTab::drop, NotchTab::passwords, NotchTab::cloud, NotchTab::settings, NotchTab::alerts})
    EXPECT_EQ(Dock::activeItem(false, false, true, tab), std::nullopt);
  EXPECT_EQ(Dock::activeItem(false, false, false, NotchTab::calendar), Dock::ItemID::stage());
  EXPECT_DOUBLE_EQ(Dock::hopDelay(2), 0.036);
}

TEST(StageGridEntrance, DelaysAndShifts) {
  auto tile = [](int index, NotchTab tab = NotchTab::notes, double x = 0) {
    return StageLayout::Tile{tab, {1, 1}, {x, 0, 175, 84}, index};
  };
  const double opens[] = {0.16, 0.182, 0.204, 0.226, 0.248};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(tileEntrance(StageEntrance::open(), tile(i)).delay, opens[i], 1e-12);
  EXPECT_DOUBLE_EQ(tileEntrance(StageEntrance::recascade(), tile(2)).delay, 0.115);
  EXPECT_DOUBLE_EQ(tileEntrance(StageEntrance::recascade(), tile(7)).delay, 0.206);
  const auto back = StageEntrance::zoomedOut({NotchTab::calendar, 179});
  EXPECT_EQ(tileEntrance(back, tile(0, NotchTab::calendar)), (TileEntrance{0.14, 0.2, 0, 0}));
  EXPECT_EQ(tileEntrance(back, tile(1, NotchTab::timer, 366)).slide, 26);
  EXPECT_EQ(tileEntrance(back, tile(1, NotchTab::timer, 0)).slide, -26);
  const std::optional<ZoomFocus> zoom = ZoomFocus{NotchTab::timer, 453.5};
  EXPECT_EQ(zoomShift(zoom, NotchTab::timer, {366, 0, 175, 84}), 0);
  EXPECT_EQ(zoomShift(zoom, NotchTab::calendar, {0, 0, 358, 84}), -26);
  EXPECT_EQ(zoomShift(zoom, NotchTab::notes, {549, 0, 175, 84}), 26);
  EXPECT_EQ(zoomShift(std::nullopt, NotchTab::notes, {549, 0, 175, 84}), 0);
}

// A tile follows the zoom: the zoomed module's own tile hides at once and, going back, comes
// in last, also when the zoom it was the focus of is already gone.
TEST(StageGridEntrance, TilesFollowTheZoomFocusFirstOutLastBack) {
  const std::optional<ZoomFocus> timer = ZoomFocus{NotchTab::timer, 453.5};
  struct Case {
    const char* name;
    std::optional<ZoomFocus> zoom, last;
    NotchTab tab;
    bool reduce;
    ui::Animation expected;
  };
  const Case cases[] = {
      {"focus opens", timer, std::nullopt, NotchTab::timer, false, ui::Animation::curve(0, 0, 1, 1, 0.12)},
      {"other opens", timer, std::nullopt, NotchTab::notes, false, ui::Animation::curve(0.4, 0, 0.6, 1, 0.24)},
      {"focus back", std::nullopt, timer, NotchTab::timer, false, ui::Animation::curve(0, 0, 1, 1, 0.2).delayed(0.14)},
      {"other back", std::nullopt, timer, NotchTab::notes, false, ui::Animation::curve(0.2, 0.8, 0.2, 1, 0.26).delayed(0.04)},
      {"back, nothing zoomed yet", std::nullopt, std::nullopt, NotchTab::timer, false,
       ui::Animation::curve(0.2, 0.8, 0.2, 1, 0.26).delayed(0.04)},
      {"reduced", std::nullopt, timer, NotchTab::timer, true, ui::Animation::linear(0.12)},
  };
  for (const auto& c : cases) EXPECT_EQ(tileZoomAnimation(c.zoom, c.last, c.tab, c.reduce), c.expected) << c.name;
}

}  // namespace

// The alerts module's screen over its centre: the module's empty state while the centre
// holds nothing, then each alert it holds, in the order it holds them, as they come.
TEST(AlertsView, ShowsWhatTheCentreHoldsElseTheModulesEmptyState) {
  AlertCenter center;
  ui::test::Harness h(ui::View(AlertsView{center}).frame(724, 232, ui::Alignment::topLeading()).background(ui::View(ui::Color{0, 0, 0, 1})),
                      {724, 232});
  h.settle();
  h.writePNG(artifact("alerts-empty.png"));
  EXPECT_TRUE(h.exists(ui::test::byText("Nothing to show in Alerts yet")));

  // Posted while the screen is up: drawn at once, the first above the second.
  center.post({"Battery low", "12% left: plug in soon."});
  center.post({"Disk nearly full", ""});
  h.settle();
  h.writePNG(artifact("alerts-two.png"));
  EXPECT_FALSE(h.exists(ui::test::byText("Nothing to show in Alerts yet")));
  ASSERT_TRUE(h.exists(ui::test::byText("Battery low")));
  ASSERT_TRUE(h.exists(ui::test::byText("Disk nearly full")));
  EXPECT_TRUE(h.exists(ui::test::byText("12% left: plug in soon.")));
  EXPECT_LT(h.get(ui::test::byText("Battery low")).frame().minY(), h.get(ui::test::byText("Disk nearly full")).frame().minY());

  // Emptied again: back to the empty state.
  center.alerts.set({});
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("Nothing to show in Alerts yet")));
}
