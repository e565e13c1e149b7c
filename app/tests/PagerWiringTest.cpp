// The pages' wiring: where a panel's pages land and which store keeps them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/PagerWiring.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "features/calendar/screens/MeetingBanner.hpp"
#include "features/siblings/QuorvoDoors.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

struct PagerWiringFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults, [](const std::string&) {});
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>();
  SpacesStore spaces{*defaults, *modes, [](const std::string&) {}};
  std::shared_ptr<NotchViewModel> panel(std::shared_ptr<ModeStore> own) {
    return NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, std::move(own), loop);
  }
};

TEST_F(PagerWiringFixture, APanelWithItsOwnModesKeepsItsPagesInTheDetachedDomain) {
  int detachedMade = 0;
  platform::UserDefaults* detached = nullptr;
  PagerSeams seams;
  seams.detachedDefaults = [&] {
    ++detachedMade;
    auto d = platform::UserDefaults::inMemory();
    detached = d.get();
    return d;
  };
  auto open = pagerOpenView(*modes, spaces, loop, *defaults, seams);
  auto shared = panel(modes);
  ASSERT_TRUE(open(ShellSurface::page("home"), shared));
  EXPECT_EQ(detachedMade, 0);

  auto ownDefaults = platform::UserDefaults::inMemory();
  auto own = std::make_shared<ModeStore>(*ownDefaults, [](const std::string&) {});
  auto apart = panel(own);
  ASSERT_TRUE(open(ShellSurface::page("home"), apart));
  ASSERT_TRUE(open(ShellSurface::page("home"), apart));
  EXPECT_EQ(detachedMade, 1) << "one detached store per panel";
  // A widget added through the shared store shows on the shared panel's page only.
  spaces.add(WidgetKind::shelf, std::nullopt, HalvoMode::home(), false);
  shared->pageID.set("home");
  EXPECT_TRUE(widgetPlateRect(WidgetKind::shelf, *shared, spaces));
  ASSERT_TRUE(detached);
  SpacesStore apartPages(*detached, *own, [](const std::string&) {});
  EXPECT_FALSE(apartPages.contains(WidgetKind::shelf, HalvoMode::home()));
}

// The pager's log lines name the surface shown as the shell names it.
TEST_F(PagerWiringFixture, ThePagersLinesNameTheShownSurfaceByItsKey) {
  auto vm = panel(modes);
  const auto host = pagerHost(vm, *modes, spaces);
  ASSERT_TRUE(host.surfaceDescription);
  EXPECT_EQ(host.surfaceDescription(), "closed");
  const struct {
    ShellSurface surface;
    const char* named;
  } cases[] = {{ShellSurface::page("home"), "page"},
               {ShellSurface::screen(WidgetKind::calendar), "screen:calendar"},
               {ShellSurface::firstRun(2), "firstRun:2"},
               {ShellSurface::snap(), "snap"}};
  vm->open(std::nullopt);
  for (const auto& c : cases) {
    vm->openSurfaceProvider = [s = c.surface] { return s; };
    EXPECT_EQ(host.surfaceDescription(), c.named);
  }
}

TEST_F(PagerWiringFixture, AScreensAddIsSaidOnItsNotchsToasts) {
  auto open = pagerOpenView(*modes, spaces, loop, *defaults, PagerSeams{});
  auto vm = panel(modes);
  std::vector<std::string> said;
  vm->sayToast = [&](const std::string& t) { said.push_back(t); };
  // A kind Home does not hold yet.
  std::optional<WidgetKind> kind;
  for (auto k : allWidgetKinds())
    if (!kind && !spaces.contains(k, HalvoMode::home())) kind = k;
  ASSERT_TRUE(kind);
  vm->setScreen(*kind);
  vm->pageID.set(std::string("home"));
  auto view = open(ShellSurface::screen(*kind), vm);
  ASSERT_TRUE(view);
  ui::test::Harness h(view->frame(640, 300), {640, 300});
  h.advance(0.5);
  const std::string name(title(*kind));
  h.tap(ui::test::byLabel("Add " + name + " to Home"));
  EXPECT_EQ(said, (std::vector<std::string>{name + " added to Home"})) << "said beside the notch, not logged";
}

// Shows what `make` builds while `on` holds, as the shell shows an open surface while the
// panel is open.
struct WhileOpen {
  platform::Published<bool>* on;
  std::function<std::optional<ui::View>()> make;
  ui::View body(ui::Ctx&) const {
    if (!on->get()) return ui::EmptyView();
    return *make();
  }
};

// The expanded panel's flags go with its showing: a capture menu left open as the panel
// closes is shut when the panel opens again; while it stays on screen, rebuilds keep it.
TEST_F(PagerWiringFixture, ACaptureMenuLeftOpenIsShutWhenTheExpandedPanelShowsAgain) {
  auto open = pagerOpenView(*modes, spaces, loop, *defaults, PagerSeams{});
  auto vm = panel(modes);
  platform::Published<bool> shown{true};
  const auto surface = ShellSurface::legacyOpen(PanelSurface::home, NotchTab::shelf);
  ui::test::Harness h(ui::View(WhileOpen{&shown, [&] { return open(surface, vm); }}).frame(760, 380), {760, 380});
  h.advance(0.5);
  const auto control = ui::test::byLabel("Screenshot, screen recording and camera check");
  const auto menuRow = ui::test::byText("Camera check");
  ASSERT_TRUE(h.exists(control)) << h.tree();
  h.tap(control);
  h.advance(0.5);
  ASSERT_TRUE(h.exists(menuRow));
  vm->updateAvailable.set(!vm->updateAvailable.peek());  // a rebuild while it shows
  h.advance(0.5);
  EXPECT_TRUE(h.exists(menuRow)) << "the menu stays while the panel shows";
  shown.set(false);
  h.advance(0.5);
  shown.set(true);
  h.advance(0.5);
  ASSERT_TRUE(h.exists(control));
  EXPECT_FALSE(h.exists(menuRow)) << "the next showing starts with the menu shut";
}

// The header's battery chip reads the power monitor the launch runs: it shows while the
// laptop runs on its battery and goes when the charger is plugged in.
TEST_F(PagerWiringFixture, TheExpandedHeaderShowsTheBatteryOfThePowerMonitor) {
  PagerSeams seams;
  seams.moduleFeeds = std::make_shared<PeekReading::Sources>();
  auto power = std::make_shared<PowerMonitor>();
  seams.moduleFeeds->power = power;
  power->apply({73, false, false});
  auto open = pagerOpenView(*modes, spaces, loop, *defaults, seams);
  auto vm = panel(modes);
  platform::Published<bool> shown{true};
  const auto surface = ShellSurface::legacyOpen(PanelSurface::home, NotchTab::shelf);
  ui::test::Harness h(ui::ZStack(ui::Alignment::top(),
                                 {ui::View(ui::Color{0, 0, 0, 1}),
                                  ui::View(WhileOpen{&shown, [&] { return open(surface, vm); }}).frame(760, 380)}),
                      {760, 380});
  h.advance(0.5);
  ASSERT_TRUE(h.exists(ui::test::byText("73%"))) << h.tree();
  ASSERT_TRUE(h.writePNG((halvo::platform::testing::artifactFolder("screens") / "expanded-battery.png").string()));
  power->apply({74, true, true});
  h.advance(0.5);
  EXPECT_FALSE(h.exists(ui::test::byText("74%"))) << "no chip while charging";
  power->apply({74, false, false});
  h.advance(0.5);
  EXPECT_TRUE(h.exists(ui::test::byText("74%"))) << "the chip follows the level";
}

// Every showing of a screen has a host of its own: coming back to it after something else
// showed measures its content afresh (from 0), while rebuilds as it shows keep the measure.
TEST_F(PagerWiringFixture, AScreenShownAgainMeasuresItsContentAfresh) {
  PagerSeams seams;
  seams.screen = [](WidgetKind) -> std::optional<ui::View> { return ui::View(ui::Text("tall")).frame(400, 900); };
  auto open = pagerOpenView(*modes, spaces, loop, *defaults, seams);
  auto vm = panel(modes);
  vm->setScreen(WidgetKind::weather);
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) {
    if (l.find("the weather screen's content is") != std::string_view::npos) lines.emplace_back(l);
  });
  platform::Published<bool> shown{true};
  ui::test::Harness h(
      ui::View(WhileOpen{&shown, [&] { return open(ShellSurface::screen(WidgetKind::weather), vm); }}).frame(640, 700),
      {640, 700});
  h.advance(0.5);
  ASSERT_EQ(lines.size(), 1u) << "the first showing measures the tall content";
  EXPECT_NE(lines[0].find("it scrolls inside its plate"), std::string::npos) << lines[0];
  vm->updateAvailable.set(true);  // a rebuild while it shows
  h.advance(0.5);
  EXPECT_EQ(lines.size(), 1u);
  shown.set(false);  // a card, a page or a closed notch in between
  h.advance(0.5);
  shown.set(true);
  h.advance(0.5);
  EXPECT_EQ(lines.size(), 2u) << "the new host starts from no height and measures again";
}

// What a screen reads of the keyboard it shows in.
struct KeyboardProbe {
  std::shared_ptr<std::optional<CodesKeyboard>> seen;
  ui::View body(ui::Ctx& ctx) const {
    *seen = ctx.env(codesKeyboard);
    return ui::Text("probe");
  }
};

// The passwords and Cloud screens ask their own notch's panel for the keyboard; the other
// screens keep the default (the panel counts as holding it).
TEST_F(PagerWiringFixture, ThePasswordsAndCloudScreensAskTheirPanelForTheKeyboard) {
  auto seen = std::make_shared<std::optional<CodesKeyboard>>();
  PagerSeams seams;
  seams.screen = [seen](WidgetKind) -> std::optional<ui::View> { return ui::View(KeyboardProbe{seen}); };
  auto open = pagerOpenView(*modes, spaces, loop, *defaults, seams);
  const struct {
    WidgetKind kind;
    bool asks;
  } cases[] = {{WidgetKind::cloud, true}, {WidgetKind::passwords, true}, {WidgetKind::weather, false}};
  for (const auto& c : cases) {
    auto vm = panel(modes);
    int asked = 0;
    vm->panelIsKey = [] { return false; };
    vm->requestKey = [&asked] { ++asked; };
    vm->setScreen(c.kind);
    seen->reset();
    auto view = open(ShellSurface::screen(c.kind), vm);
    ASSERT_TRUE(view);
    ui::test::Harness h(view->frame(640, 300), {640, 300});
    h.advance(0.5);
    ASSERT_TRUE(*seen) << title(c.kind);
    EXPECT_EQ((*seen)->hasIt(), !c.asks) << title(c.kind);
    (*seen)->take();
    EXPECT_EQ(asked, c.asks ? 1 : 0) << title(c.kind);
  }
}

// The codes, Drop, passwords and Cloud modules show the screens the panel shows, from
// whichever maker makes each; other tabs are left to the bodies before them.
TEST_F(PagerWiringFixture, TheCodesDropPasswordsAndCloudModulesShowTheirScreens) {
  auto seen = std::make_shared<std::optional<CodesKeyboard>>();
  auto panelScreen = [](WidgetKind k, const std::shared_ptr<NotchViewModel>&) -> std::optional<ui::View> {
    if (k == WidgetKind::codes) return ui::View(ui::Text("codes screen"));
    return std::nullopt;
  };
  auto openView = [seen](const ShellSurface& s, const std::shared_ptr<NotchViewModel>&) -> std::optional<ui::View> {
    if (s == ShellSurface::screen(WidgetKind::passwords)) return ui::View(KeyboardProbe{seen});
    return std::nullopt;
  };
  auto screen = [](WidgetKind k) -> std::optional<ui::View> {
    if (k == WidgetKind::drop) return ui::View(ui::Text("drop screen"));
    if (k == WidgetKind::cloud) return ui::View(ui::Text("cloud screen"));
    if (k == WidgetKind::weather) return ui::View(ui::Text("weather screen"));
    return std::nullopt;
  };
  auto before = [](NotchTab t, const std::shared_ptr<NotchViewModel>&) -> std::optional<ui::View> {
    if (t == NotchTab::weather) return ui::View(ui::Text("weather module"));
    return std::nullopt;
  };
  auto body = withModuleScreens(before, panelScreen, screen, openView);
  auto vm = panel(modes);
  vm->panelIsKey = [] { return false; };
  const struct {
    NotchTab tab;
    const char* text;
  } cases[] = {{NotchTab::codes, "codes screen"},
               {NotchTab::drop, "drop screen"},
               {NotchTab::cloud, "cloud screen"},
               {NotchTab::weather, "weather module"},
               {NotchTab::passwords, "probe"}};
  for (const auto& c : cases) {
    auto view = body(c.tab, vm);
    ASSERT_TRUE(view) << c.text;
    ui::test::Harness h(view->frame(640, 300), {640, 300});
    h.advance(0.1);
    EXPECT_TRUE(h.exists(ui::test::byText(c.text))) << c.text;
  }
  ASSERT_TRUE(*seen);
  EXPECT_FALSE((*seen)->hasIt()) << "the passwords module asks its panel for the keyboard";
  EXPECT_FALSE(body(NotchTab::shelf, vm)) << "a tab with none of these screens is left alone";
}

TEST_F(PagerWiringFixture, AScreenLandsOnItsScreenAndAModuleOnTheExpandedPanel) {
  auto vm = panel(modes);
  EXPECT_EQ(landingSurface(*vm), ShellSurface::page("home"));
  vm->setScreen(WidgetKind::weather);
  EXPECT_EQ(landingSurface(*vm), ShellSurface::screen(WidgetKind::weather));
  vm->setScreen(std::nullopt);
  vm->setTab(NotchTab::shelf);
  EXPECT_FALSE(landingSurface(*vm)) << "a module opened by its tab keeps the expanded panel";
  // The weather widget on Home's first row, third column, from the panel's centre line.
  vm->pageID.set("home");
  EXPECT_EQ(widgetPlateRect(WidgetKind::weather, *vm, spaces), (platform::Rect{-251 + 256, 44, 118, 118}));
  EXPECT_FALSE(widgetPlateRect(WidgetKind::shelf, *vm, spaces));
  // Without a page shown, or on one that is no page, no plate flies: the manual mode's
  // page is not where the panel is.
  ASSERT_EQ(modes->manualID.peek(), "home");
  for (const auto& page : {std::optional<std::string>(), std::optional<std::string>("no-such-page")}) {
    vm->pageID.set(page);
    EXPECT_FALSE(widgetPlateRect(WidgetKind::weather, *vm, spaces)) << page.value_or("no page");
  }
}

// The expanded panel (strip, stage, dock) shows while a mode, welcome or review card is up
// and on a module without a screen; a window held at the notch is the snap picker's;
// everything else lands on a screen or a page.
TEST_F(PagerWiringFixture, TheExpandedPanelShowsForACardOrAModuleAndTheRestLandsOnPages) {
  struct Case {
    const char* what;
    std::function<void(NotchViewModel&)> set;
    std::optional<ShellSurface> lands;
  };
  const auto play = modes->createMode("Play", {});
  const std::vector<Case> cases{
      {"nothing", [](NotchViewModel&) {}, ShellSurface::page("home")},
      {"the manual mode", [&](NotchViewModel&) { modes->setManual(play.id); }, ShellSurface::page(play.id)},
      {"a page", [](NotchViewModel& v) { v.pageID.set("work"); }, ShellSurface::page("work")},
      {"a screen", [](NotchViewModel& v) { v.setScreen(WidgetKind::weather); }, ShellSurface::screen(WidgetKind::weather)},
      {"a new mode's card", [](NotchViewModel& v) { v.setModeCard(ModeCardIntent::create()); }, std::nullopt},
      {"a mode's card over its page", [&](NotchViewModel& v) {
         v.pageID.set(play.id);
         v.setModeCard(ModeCardIntent::editing(play));
       }, std::nullopt},
      {"a card over a screen", [](NotchViewModel& v) {
         v.setScreen(WidgetKind::weather);
         v.setModeCard(ModeCardIntent::create());
       }, std::nullopt},
      {"the welcome card", [](NotchViewModel& v) { v.setWelcomeCard(true); }, std::nullopt},
      {"the review card", [](NotchViewModel& v) { v.setReviewCard(true); }, std::nullopt},
      {"a module", [](NotchViewModel& v) { v.setTab(NotchTab::shelf); }, std::nullopt},
      {"the stage back from a module", [](NotchViewModel& v) {
         v.setTab(NotchTab::shelf);
         v.switchToHomeSurface();
       }, std::nullopt},
      {"a window held at the notch", [](NotchViewModel& v) { v.snapMode.set(true); }, std::nullopt},
      {"a closed card", [](NotchViewModel& v) {
         v.setModeCard(ModeCardIntent::create());
         v.setModeCard(std::nullopt);
       }, ShellSurface::page("home")},
      {"arranging without a card", [](NotchViewModel& v) { v.setArranging(true); }, ShellSurface::page("home")},
      // The strip picks another mode while a card is up: the card closes onto that mode's page.
      {"a card closed on the mode the strip picked", [&](NotchViewModel& v) {
         v.pageID.set("work");
         v.setModeCard(ModeCardIntent::editing(play));
         modes->setAuto(false);
         modes->setManual(play.id);
         v.setModeCard(std::nullopt);
       }, ShellSurface::page(play.id)},
      {"a card closed on the mode it opened on", [](NotchViewModel& v) {
         v.pageID.set("work");
         v.setModeCard(ModeCardIntent::create());
         v.setModeCard(std::nullopt);
       }, ShellSurface::page("work")},
  };
  for (const auto& c : cases) {
    modes->setManual("home");
    auto vm = panel(modes);
    c.set(*vm);
    EXPECT_EQ(landingSurface(*vm), c.lands) << c.what;
  }
}

// A mode the app in front brings forward is only recorded: no card goes up, and the panel
// opens on that mode's page.
TEST_F(PagerWiringFixture, AnAutomaticSwitchOnlyRecordsThePick) {
  platform::MemoryWorkspace workspace;
  auto vm = panel(modes);
  modes->setAuto(true);
  auto autoModes = installAutoModes(vm, *modes, workspace, loop);
  auto wait = [&](double s) {
    clock.advance(std::chrono::milliseconds(static_cast<long>(s * 1000)));
    loop.runUntilIdle();
  };
  wait(3.1);
  workspace.setFrontmostIdentity(platform::AppIdentity{{42, "/usr/bin/code", "code"}, "code", "Visual Studio Code"});
  wait(3.1);
  EXPECT_EQ(modes->autoPickID.peek(), "code");
  EXPECT_EQ(modes->autoReason.peek(), "Visual Studio Code in front");
  EXPECT_FALSE(vm->modeCard()) << "an automatic switch raises no card";
  vm->open(std::nullopt, false);
  EXPECT_FALSE(vm->modeCard());
  EXPECT_EQ(landingSurface(*vm), ShellSurface::page("code"));
  EXPECT_EQ(vm->autoChosePage.peek(), "code") << "the header can say why";
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The gallery coming on asks the sibling apps' facts again: a recorder installed since the
// page was drawn turns from missing to ready on its widget without anything else changing.
TEST_F(PagerWiringFixture, TheGalleryComingOnRefreshesTheSiblingsWidgets) {
  bool vidloHere = false;
  int looks = 0;
  QuorvoDoors::Live live;
  live.appURL = [&](QuorvoApp app) -> std::optional<std::filesystem::path> {
    ++looks;
    if (app == QuorvoApp::vidlo && vidloHere) return "/apps/com.pelk27w.vidlo.desktop";
    return std::nullopt;
  };
  const auto doors = QuorvoDoors::live(std::move(live));
  PagerSeams seams;
  seams.refreshSiblings = doors.refresh;
  seams.widgetContent = [doors](WidgetKind kind, WidgetSize) -> std::optional<ui::View> {
    if (kind != WidgetKind::vidlo) return std::nullopt;
    return ui::View(ui::Text(doors.factsOf(QuorvoApp::vidlo).installed ? "Vidlo ready" : "Vidlo missing"));
  };
  auto open = pagerOpenView(*modes, spaces, loop, *defaults, seams);
  auto vm = panel(modes);
  vm->pageID.set(std::string("home"));
  spaces.add(WidgetKind::vidlo, std::nullopt, HalvoMode::home(), false);
  auto view = open(ShellSurface::page("home"), vm);
  ASSERT_TRUE(view);
  ui::test::Harness h(view->frame(640, 460), {640, 460});
  h.advance(0.5);
  ASSERT_TRUE(h.exists(ui::test::byText("Vidlo missing"))) << h.tree();
  vidloHere = true;
  h.advance(0.5);
  EXPECT_TRUE(h.exists(ui::test::byText("Vidlo missing"))) << "the facts are looked up once, not on every drawing";
  const int before = looks;
  vm->setArranging(true);
  vm->setGallery(true);
  h.advance(0.5);
  EXPECT_GT(looks, before) << "the gallery did not ask again";
  EXPECT_TRUE(h.exists(ui::test::byText("Vidlo ready"))) << h.tree();
}

TEST_F(PagerWiringFixture, TheMeetingRowShowsTheCurrentMeetingAndJoinJoinsItAndClosesTheNotch) {
  auto meetings = MeetingManager::make({}, std::nullopt);
  auto vm = panel(modes);
  std::vector<std::string> opened;
  meetings->openURL = [&](const std::string& url) { opened.push_back(url); };
  const auto at = platform::Clock::WallTime(std::chrono::seconds(1'800'000'000));
  EXPECT_FALSE(pagerMeetingRow(*meetings, {}, at)) << "no current meeting, no banner";
  struct Case {
    const char* what;
    platform::Clock::WallTime start;
  } cases[] = {
      {"fifteen minutes ahead", at + std::chrono::minutes(15)},
      {"running", at - std::chrono::minutes(1)},
  };
  for (const auto& c : cases) {
    meetings->current = MeetingManager::Meeting{"Review", c.start, c.start + std::chrono::minutes(30),
                                                "https://meet.example.com/review", "#3DC46E"};
    auto row = pagerMeetingRow(*meetings, {}, at);
    ASSERT_TRUE(row) << c.what;
    ui::test::Harness h(*row, {502, 60});
    h.settle();
    EXPECT_TRUE(h.exists(ui::test::byText("Review"))) << c.what << "\n" << h.tree();
  }
  vm->open(std::nullopt);
  ASSERT_EQ(vm->state(), NotchViewModel::PanelState::open);
  ui::test::Harness h(*pagerMeetingRow(*meetings, vm, at), {502, 60});
  h.settle();
  h.tap(ui::test::byText("Join"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://meet.example.com/review"});
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed) << "the call is elsewhere: the notch closes";
  // Another join door is what Join runs; the notch closes after it all the same.
  vm->open(std::nullopt);
  int joined = 0;
  MeetingRowDoors doors;
  doors.join = [&] { ++joined; };
  ui::test::Harness other(*pagerMeetingRow(*meetings, vm, at, doors), {502, 60});
  other.settle();
  other.tap(ui::test::byText("Join"));
  EXPECT_EQ(joined, 1);
  EXPECT_EQ(opened.size(), 1u) << "the door given replaces the link's opening";
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed);
}

// The banner's record button asks Parlo to record only while Parlo is installed and idle,
// and only once the meeting is live; the camera check shows whenever it has a door.
TEST(PagerMeetingRow, RecordGoesToAnIdleParloAndTheCameraCheckOpens) {
  auto meetings = MeetingManager::make({}, std::nullopt);
  const auto at = platform::Clock::WallTime(std::chrono::seconds(1'800'000'000));
  struct Case {
    const char* what;
    bool installed;
    BeaconState state;
    std::chrono::minutes startsIn;
    bool offersRecord;
  } cases[] = {
      {"live, Parlo idle", true, BeaconState::idle(), std::chrono::minutes(1), true},
      {"five minutes ahead", true, BeaconState::idle(), std::chrono::minutes(5), false},
      {"Parlo already recording", true, BeaconState::rollingSinceEpoch(1'799'999'000), std::chrono::minutes(-1), false},
      {"Parlo not installed", false, BeaconState::idle(), std::chrono::minutes(1), false},
  };
  for (const auto& c : cases) {
    int launched = 0;
    auto parlo = std::make_shared<ParloRecMonitor>(
        ParloRecMonitor::Seams{.installed = [&c] { return c.installed; }, .launch = [&launched] { ++launched; }});
    parlo->state = c.state;
    int checks = 0;
    meetings->current = MeetingManager::Meeting{"Review", at + c.startsIn, at + c.startsIn + std::chrono::minutes(30),
                                                "https://meet.example.com/review", "#3DC46E"};
    ui::test::Harness h(pagerMeetingRow(*meetings, {}, at, meetingRowDoors(parlo, [&checks] { ++checks; }))
                            ->background(ui::Shape::rect().fill(ui::Color(0.08, 0.08, 0.09, 1))),
                        {502, 60});
    h.clock().setWall(at);
    h.advance(MeetingRow::kTick);
    const auto record = ui::test::byLabel("Record this meeting in Parlo");
    EXPECT_EQ(h.exists(record), c.offersRecord) << c.what << "\n" << h.tree();
    if (c.offersRecord) {
      const auto folder = halvo::platform::testing::artifactFolder("calendar");
      h.writePNG((folder / "banner-record-camera.png").string());
      h.tap(record);
      EXPECT_EQ(launched, 1) << c.what << ": the record ask did not bring Parlo up";
    }
    h.tap(ui::test::byLabel("Camera check: see yourself and your mic level before the call"));
    EXPECT_EQ(checks, 1) << c.what;
  }
  meetings->current = MeetingManager::Meeting{"Review", at, at + std::chrono::minutes(30), "https://meet.example.com/review",
                                              "#3DC46E"};
  ui::test::Harness bare(*pagerMeetingRow(*meetings, {}, at, meetingRowDoors(nullptr, nullptr)), {502, 60});
  bare.settle();
  EXPECT_FALSE(bare.exists(ui::test::byLabel("Record this meeting in Parlo")));
  EXPECT_FALSE(bare.exists(ui::test::byLabel("Camera check: see yourself and your mic level before the call"))) << "no door, no button";
}

// The expanded panel's banner: the current meeting's, with the view's camera check; Join
// joins and closes the panel; record only for a live meeting while Parlo is idle.
TEST_F(PagerWiringFixture, TheExpandedBannerJoinsClosesAndRecordsOnlyWhileParloCan) {
  auto meetings = MeetingManager::make({}, std::nullopt);
  std::vector<std::string> opened;
  meetings->openURL = [&](const std::string& url) { opened.push_back(url); };
  auto vm = panel(modes);
  int checks = 0;
  auto check = [&checks] { ++checks; };
  EXPECT_FALSE(expandedMeetingBanner(meetings, vm, {}, check)) << "no current meeting, no banner";
  const auto at = platform::Clock::WallTime(std::chrono::seconds(1'800'000'000));
  struct Case {
    const char* what;
    bool installed;
    std::chrono::minutes startsIn;
    bool offersRecord;
  } cases[] = {
      {"live, Parlo idle", true, std::chrono::minutes(1), true},
      {"five minutes ahead", true, std::chrono::minutes(5), false},
      {"live, no Parlo", false, std::chrono::minutes(1), false},
  };
  for (const auto& c : cases) {
    int launched = 0;
    auto parlo = std::make_shared<ParloRecMonitor>(
        ParloRecMonitor::Seams{.installed = [&c] { return c.installed; }, .launch = [&launched] { ++launched; }});
    parlo->state = BeaconState::idle();
    meetings->current = MeetingManager::Meeting{"Review", at + c.startsIn, at + c.startsIn + std::chrono::minutes(30),
                                                "https://meet.example.com/review", "#3DC46E"};
    auto banner = expandedMeetingBanner(meetings, vm, parlo, check);
    ASSERT_TRUE(banner) << c.what;
    ui::test::Harness h(*banner, {560, 50});
    h.clock().setWall(at);
    h.advance(MeetingBanner::kTick);
    EXPECT_EQ(h.exists(ui::test::byLabel("Record this meeting in Parlo")), c.offersRecord) << c.what << "\n" << h.tree();
    if (c.offersRecord) {
      h.tap(ui::test::byLabel("Record this meeting in Parlo"));
      EXPECT_EQ(launched, 1) << c.what;
    }
    checks = 0;
    h.tap(ui::test::byLabel("Quick camera and mic check before you join"));
    EXPECT_EQ(checks, 1) << c.what;
  }
  opened.clear();
  vm->open(NotchTab::calendar);
  ASSERT_EQ(vm->state(), NotchViewModel::PanelState::open);
  ui::test::Harness h(*expandedMeetingBanner(meetings, vm, {}, check), {560, 50});
  h.settle();
  h.tap(ui::test::byText("Join"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://meet.example.com/review"});
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed) << "Join closes the panel";
}

// The automatic modes follow the meeting and the focus timer as well as the app in front,
// each change 3 s later; a meeting beats the app in front, which beats the timer.
TEST_F(PagerWiringFixture, AutomaticModesFollowTheMeetingAndTheFocusTimer) {
  platform::MemoryWorkspace workspace;
  auto meetings = std::make_shared<MeetingManager>();
  auto now = [this] { return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count(); };
  auto timer = std::make_shared<TimerManager>(now);
  auto autoModes = installAutoModes(nullptr, *modes, workspace, loop, meetings, timer);
  auto wait = [&](double s) {
    clock.advance(std::chrono::milliseconds(static_cast<long>(s * 1000)));
    loop.runUntilIdle();
  };
  auto pick = [&] { return std::pair(modes->autoPickID.peek(), modes->autoReason.peek()); };
  using Pick = std::pair<std::string, std::optional<std::string>>;
  wait(3.1);
  EXPECT_EQ(pick(), (Pick{"home", std::nullopt}));

  timer->isRunning.set(true);
  wait(2.9);
  EXPECT_EQ(pick(), (Pick{"home", std::nullopt})) << "not before the 3 s";
  wait(0.2);
  EXPECT_EQ(pick(), (Pick{"work", "timer running"}));

  workspace.setFrontmostIdentity(platform::AppIdentity{{42, "/usr/bin/code", "code"}, "code", "Visual Studio Code"});
  wait(3.1);
  EXPECT_EQ(pick(), (Pick{"code", "Visual Studio Code in front"})) << "the app beats the timer";

  // A calendar event the meetings model does not hold as its current meeting is no meeting.
  MeetingManager::EventInfo standup;
  standup.id = "1";
  standup.title = "Stand-up";
  standup.start = now() + 600;
  standup.end = standup.start + 900;
  meetings->upcomingEvents = std::vector<MeetingManager::EventInfo>{standup};
  wait(3.1);
  EXPECT_EQ(pick(), (Pick{"code", "Visual Studio Code in front"})) << "an event that is not the current meeting";

  // The model's own current meeting: soon before its start, live after it, and it beats
  // the app in front.
  MeetingManager::Meeting review;
  review.title = "Review";
  review.start = clock.wallNow() + std::chrono::minutes(10);
  review.end = review.start + std::chrono::minutes(30);
  meetings->current = review;
  wait(2.9);
  EXPECT_EQ(pick(), (Pick{"code", "Visual Studio Code in front"})) << "not before the 3 s";
  wait(0.2);
  EXPECT_EQ(pick(), (Pick{"work", "meeting soon"})) << "a meeting beats the app in front";
  wait(600);
  auto moved = review;
  moved.title = "Review (moved room)";
  meetings->current = moved;
  wait(3.1);
  EXPECT_EQ(pick(), (Pick{"work", "meeting live"}));

  meetings->current = std::nullopt;
  timer->isRunning.set(false);
  workspace.setFrontmostIdentity(std::nullopt);
  wait(3.1);
  EXPECT_EQ(pick(), (Pick{"home", std::nullopt}));
  EXPECT_EQ(meetingSignal(nullptr, clock.wallNow()), AutoModeEngine::MeetingState::none);
}

}  // namespace
}  // namespace halvo
