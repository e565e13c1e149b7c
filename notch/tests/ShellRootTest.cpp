// The shell root's own rules: reduced motion from the system or "notch.motion.v1" for
// every view below, the open volume from the first volume activity (and the ear it
// brings, drawn under shell/), the legacy detail sheet only while closed, and pane
// arrivals only for surfaces presented after the layer first showed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "activity/LiveActivityCoordinator.hpp"
#include "kit/ShellIsland.hpp"
#include "kit/toasts/ToastCenter.hpp"
#include "kit/views/VolumeEar.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "notch/tests/ShellArtifacts.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string shellRootArtifact(const std::string& name) { return halvo::test::shellArtifact(name); }

LiveActivity shellRootVolume(double level, std::string id = "hud.volume") {
  auto a = ShellRootView::volumeActivity({level, false});
  a.id = std::move(id);
  return a;
}

// Records what the open surface's views see of the environment.
struct Seen {
  bool reduce = false;
  std::optional<VolumeLevel> volume;
  FocusIn::Change change = FocusIn::Change::first;
  std::shared_ptr<UndoOffer> undo;
  std::optional<ui::Namespace> plates, artwork;
  bool contrast = false, clearer = false;
  LookStyle look{LookStyle::Kind::glass, true};
};
struct Probe {
  std::shared_ptr<Seen> seen;
  bool operator==(const Probe&) const = default;
  View body(Ctx& ctx) const {
    seen->reduce = ctx.env(env::reduceMotion);
    seen->volume = ctx.env(kitenv::openVolume);
    seen->change = ctx.env(shellenv::surfaceChange);
    seen->plates = ctx.env(kitenv::widgetNamespace);
    seen->undo = ctx.env(kitenv::undoOffer);
    seen->artwork = ctx.env(shellenv::artworkNamespace);
    seen->contrast = ctx.env(kitenv::increasedContrast);
    seen->clearer = ctx.env(kitenv::reduceTransparency);
    seen->look = ctx.env(kitenv::lookStyle);
    return volumeEar(Text("Home").foregroundColor(Color::white()).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())).padding(EdgeInsets{8, 24, 8, 24}))
        .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(200).alignment(Alignment::top()));
  }
};

// Records the held date the pieces inside an arriving pane see.
struct HeldProbe {
  std::shared_ptr<std::optional<platform::Clock::WallTime>> held;
  bool operator==(const HeldProbe&) const = default;
  View body(Ctx& ctx) const {
    *held = ctx.env(kitenv::focusInHeldAt);
    return View(Color::white()).frame(40, 40);
  }
};

// A pane that enters whole (a legacy panel, or beside the codes screen) holds its pieces'
// own entrances; a pane that runs its own entrances holds nothing.
TEST(PaneArrival, APaneEnteringWholeHoldsThePiecesInside) {
  struct Case {
    const char* name;
    PaneArrival arrival;
    bool holds;
  };
  const Case cases[] = {
      {"whole pane", {true, FocusIn::Change::growing, false, false}, true},
      {"codes fade", {false, FocusIn::Change::first, true, true}, true},
      {"own entrances", {false, FocusIn::Change::growing, false, false}, false},
  };
  for (const auto& c : cases) {
    auto held = std::make_shared<std::optional<platform::Clock::WallTime>>();
    ui::test::Harness h(View(HeldProbe{held}).modifier(c.arrival), {60, 60});
    h.settle();
    EXPECT_EQ(held->has_value(), c.holds) << c.name;
    if (c.holds) {
      EXPECT_EQ(**held, h.clock().wallNow()) << c.name;
    }
  }
}

// Beside the codes screen a pane arrives and leaves as the codes panes do: from a blur at
// 98.5 % after 0.04 s (a notch change) or 0.07 s, and folded to nothing, taking no clicks.
TEST(PaneArrival, BesideTheCodesScreenAPaneMovesAsTheCodesPanesDo) {
  struct Case {
    bool fromNotch;
    double delay;
  };
  for (const Case& c : {Case{true, 0.04}, Case{false, 0.07}}) {
    SCOPED_TRACE(c.fromNotch ? "from the notch" : "inside the notch");
    ui::test::Harness h(View(Text("pane")).frame(120, 60).modifier(PaneArrival{false, FocusIn::Change::first, true, c.fromNotch}),
                        {200, 120});
    h.settle();
    auto pane = [&] { return h.get(ui::test::byTextContaining("pane")); };
    EXPECT_EQ(pane().opacity(), 0);
    EXPECT_EQ(pane().blur(), 9);
    EXPECT_NEAR(pane().scale(), 0.985, 1e-9);
    h.advance(c.delay - 0.01);
    EXPECT_EQ(pane().opacity(), 0) << "still inside its delay";
    h.advance(0.32);
    EXPECT_NEAR(pane().opacity(), 1, 1e-6);
    EXPECT_NEAR(pane().scale(), 1, 1e-6);
  }
  int taps = 0;
  ui::test::Harness gone(VStack(HAlign::center, 0,
                                {View(Color::white()).frame(120, 60).onTapGesture([&taps] { ++taps; }).modifier(ShellLeaving{true, true, false}),
                                 View(Text("below")), Spacer()}),
                         {200, 160});
  gone.settle();
  EXPECT_NEAR(gone.get(ui::test::byTextContaining("below")).frame().minY(), 0, 0.5) << "the leaving pane folds to nothing";
  gone.tapAt({100, 30});
  EXPECT_EQ(taps, 0);
}

struct RootFixture : ::testing::Test, halvo::test::PanelFixture {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> island;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell = std::make_shared<ShellEnvironment>();
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::vector<LiveActivity> live;
  bool reducedSetting = false;

  RootFixture() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    island = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    director = std::make_shared<ShellDirector>(vm, island->model());
    shell->loop = &loop;
    shell->panelWidth = [] { return 880.0; };
    shell->liveActivities = [this] { return live; };
    shell->currentActivity = [this]() -> std::optional<LiveActivity> {
      if (live.empty()) return std::nullopt;
      return live.front();
    };
    shell->motionReduced = [this] { return reducedSetting; };
    shell->openView = [this](const ShellSurface&) -> std::optional<View> { return View(Probe{seen}); };
  }
  void rest() {
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
    driver->deliver();
  }
  void openPage() {
    vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
    vm->open(std::nullopt);
    director->judge();
    director->measured(SurfaceMeasurement{"page", 240});
  }
};

TEST_F(RootFixture, ReducedMotionAndTheOpenVolumeReachEveryViewBelow) {
  openPage();
  // Of two volume activities the first wins; one of another kind is passed over.
  auto odd = shellRootVolume(0.9);
  odd.content = ActivityContent::Listening{};
  live = {odd, shellRootVolume(0.43), shellRootVolume(0.8)};
  reducedSetting = true;
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  h.settle();
  rest();
  h.advance(1);
  h.settle();
  ASSERT_TRUE(h.writePNG(shellRootArtifact("volume-ear.png")));
  EXPECT_TRUE(seen->reduce);
  ASSERT_TRUE(seen->volume);
  EXPECT_DOUBLE_EQ(seen->volume->level, 0.43);
  EXPECT_TRUE(h.exists(ui::test::byLabel("Volume 43 percent")));

  reducedSetting = false;
  live.clear();
  vm->activityDetailOpen.set(true);  // any published change rebuilds the root
  h.settle();
  EXPECT_FALSE(seen->reduce);
  EXPECT_EQ(seen->volume, std::nullopt);
  shell->reduceMotion = true;  // the system's flag alone
  vm->activityDetailOpen.set(false);
  h.settle();
  EXPECT_TRUE(seen->reduce);
}

// The system's flag is followed live: turned while the notch is open, it reaches the views
// below without anything else changing, and it wins over the reading at layout.
TEST_F(RootFixture, TheSystemsReduceMotionIsFollowedWhileTheNotchIsUp) {
  platform::Published<bool> systemFlag{false};
  shell->reduceMotion = true;  // the reading at layout, since gone stale
  shell->systemReduceMotion = std::make_shared<const std::function<bool()>>([&systemFlag] { return systemFlag.get(); });
  openPage();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  h.settle();
  EXPECT_FALSE(seen->reduce) << "the stale reading at layout won";
  systemFlag.set(true);
  h.settle();
  EXPECT_TRUE(seen->reduce) << "turning the flag on did not reach the views below";
  systemFlag.set(false);
  h.settle();
  EXPECT_FALSE(seen->reduce);
}

// A screen offers an undo through the notch's own offer, found in the environment.
TEST_F(RootFixture, TheNotchsUndoOfferReachesTheOpenSurface) {
  auto toasts = ShellToasts::make([](double, std::function<void()>) {});
  vm->undoOffer = toasts.undo;
  openPage();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  h.settle();
  rest();
  h.settle();
  EXPECT_EQ(seen->undo, toasts.undo);
}

// The root follows the coordinator's list itself: a volume posted while the notch is open
// reaches the open surface with nothing else changing.
TEST_F(RootFixture, AnActivityPostedWhileOpenRebuildsTheRoot) {
  auto coordinator = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  shell->liveActivities = [coordinator] { return coordinator->activities(); };
  openPage();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  h.settle();
  ASSERT_EQ(seen->volume, std::nullopt);
  coordinator->post(shellRootVolume(0.3));
  h.settle();
  ASSERT_TRUE(seen->volume) << "the new activity did not rebuild the root";
  EXPECT_DOUBLE_EQ(seen->volume->level, 0.3);
  coordinator->post(shellRootVolume(0.6));
  h.settle();
  ASSERT_TRUE(seen->volume);
  EXPECT_DOUBLE_EQ(seen->volume->level, 0.6);
  coordinator->end("hud.volume");
  h.settle();
  EXPECT_EQ(seen->volume, std::nullopt);
}

// The system's contrast and transparency settings reach every view below the root, read
// again on each rebuild; with no live glass here the look they resolve is classic.
TEST_F(RootFixture, TheSystemsContrastAndTransparencyReachTheViewsBelow) {
  bool contrast = true, clearer = true;
  shell->increasedContrast = [&] { return contrast; };
  shell->reduceTransparency = [&] { return clearer; };
  shell->look = [] { return NotchLook::glass; };
  openPage();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  h.settle();
  EXPECT_TRUE(seen->contrast);
  EXPECT_TRUE(seen->clearer);
  EXPECT_EQ(seen->look, (LookStyle{LookStyle::Kind::classic, false}));
  contrast = false;
  clearer = false;
  vm->activityDetailOpen.set(true);  // rebuilds the root
  h.settle();
  EXPECT_FALSE(seen->contrast);
  EXPECT_FALSE(seen->clearer);
}

// Pages and screens draw their plates, and album artwork, each in one namespace of the
// root's, kept while it lives.
TEST_F(RootFixture, TheWidgetPlatesNamespaceReachesTheOpenSurfaceAndHolds) {
  openPage();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  h.settle();
  rest();
  h.settle();
  ASSERT_TRUE(seen->plates);
  ASSERT_TRUE(seen->artwork);
  const auto first = *seen->plates;
  const auto art = *seen->artwork;
  EXPECT_FALSE(first.id.empty());
  EXPECT_NE(art, first);
  vm->activityDetailOpen.set(true);  // rebuilds the root
  h.settle();
  EXPECT_EQ(seen->plates, first);
  EXPECT_EQ(seen->artwork, art);
}

// A lean widens the island to one side and moves its clip; the pane inside stays where it was.
TEST_F(RootFixture, ThePaneStaysPutWhileTheIslandLeans) {
  shell->openView = [](const ShellSurface&) -> std::optional<View> {
    return View(Text("lean probe")).frame(FrameSpec().maxWidth(INFINITY));
  };
  openPage();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  auto settleAll = [&] {
    h.settle();
    rest();
    h.advance(1);
    h.settle();
  };
  settleAll();
  const double before = h.get(ui::test::byText("lean probe")).frame().midX();
  const auto upright = island->model()->frame.peek();
  island->model()->setLean(1, 1);
  settleAll();
  const auto leaning = island->model()->frame.peek();
  ASSERT_GT(std::abs((leaning.xl + leaning.xr) - (upright.xl + upright.xr)) / 2, 2) << "the island did not lean";
  EXPECT_NEAR(h.get(ui::test::byText("lean probe")).frame().midX(), before, 0.01);
}

TEST_F(RootFixture, TheLegacySheetHangsUnderTheClosedNotchForAnApprovalOrANotice) {
  EXPECT_EQ(legacySheetDetail(shellRootVolume(0.5)), std::nullopt);
  LiveActivity notice;
  notice.id = "team";
  notice.content = TeamNotice{"n1", "Deploy freeze until Monday", {}, std::nullopt};
  ASSERT_TRUE(legacySheetDetail(notice));
  live = {notice};
  vm->closedBodyWidth.set(300);
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 200});
  h.settle();
  EXPECT_FALSE(h.exists(ui::test::byText("Deploy freeze until Monday")));
  vm->activityDetailOpen.set(true);
  h.settle();
  h.advance(1);
  ASSERT_TRUE(h.exists(ui::test::byText("Deploy freeze until Monday")));
  EXPECT_GT(vm->activityDetailHeight.peek(), 0);
  const auto top = h.get(ui::test::byText("Deploy freeze until Monday")).frame().minY();
  EXPECT_GT(top, island->model()->housing.peek().height);
  ASSERT_TRUE(h.writePNG(shellRootArtifact("legacy-sheet.png")));
  // The chrome: 276 wide under the notch, square at the top, its bottom corners rounded
  // (the corner's very tip is the page behind), black inside.
  {
    const double left = 440 - 138, right = 440 + 138;
    const double sheetTop = island->model()->frame.peek().top + island->model()->housing.peek().height;
    const double bottom = sheetTop + vm->activityDetailHeight.peek();
    EXPECT_GT(h.pixel(left + 1, sheetTop + 1).a, 0.9) << "the top corner is square";
    EXPECT_LT(h.pixel(left + 1, bottom - 1).a, 0.5) << "the bottom corner is rounded";
    EXPECT_GT(h.pixel(440, bottom - 4).a, 0.9);
    EXPECT_LT(h.pixel(right + 3, bottom - 4).a, 0.5);
  }
  // Open, the sheet goes (it needs the closed notch).
  openPage();
  h.settle();
  h.advance(1);
  EXPECT_FALSE(h.exists(ui::test::byText("Deploy freeze until Monday")));
}

TEST_F(RootFixture, ThePaneSeesHowTheIslandChanged) {
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  h.settle();
  openPage();
  h.settle();
  EXPECT_EQ(seen->change, FocusIn::Change::growing);
  EXPECT_EQ(director->change(), FocusIn::Change::growing);
}

// The island click: a click on the surface, or up to 7 pt beside it, is the island's tap,
// which opens the closed notch by what its wings carry and runs an activity's own tap.
TEST_F(RootFixture, AClickOnOrBesideTheSurfaceIsTheIslandsTap) {
  LiveActivity a;
  a.id = "dl";
  a.content = ActivityContent::Download{"report.pdf", ActivityContent::Download::State::running, 1, 10, {}, {}};
  a.onTap = ActivityAction(ActivityAction::Plain::hide);
  std::vector<std::string> tapped;
  vm->performTap = [&](const ActivityAction&, const LiveActivity& on) { tapped.push_back(on.id); };
  ClosedLayout wings;
  wings.wings = {ClosedLayout::Wings::Kind::activity, a};
  vm->setClosedLayout(wings);
  director->judge();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 200});
  h.settle();
  rest();
  h.settle();
  const auto frame = island->model()->frame.peek();
  const double bottom = frame.top + frame.height;
  const double right = 440 + frame.xr;
  struct Case {
    const char* where;
    Point at;
    bool taps;
  };
  const Case cases[] = {
      {"on the wings", {440, bottom / 2}, true},
      {"6 pt below the body", {440, bottom + 6}, true},
      {"6 pt right of the body", {right + 6, bottom / 2}, true},
      {"9 pt below the body", {440, bottom + 9}, false},
      {"9 pt right of the body", {right + 9, bottom / 2}, false},
  };
  for (const auto& c : cases) {
    tapped.clear();
    h.tapAt(c.at);
    EXPECT_EQ(tapped.size(), c.taps ? 1u : 0u) << c.where;
  }
  // Without a tap action of its own the activity opens the panel; open, a click is no tap.
  wings.wings.activity->onTap.reset();
  vm->setClosedLayout(wings);
  director->judge();
  h.settle();
  h.tapAt({440, bottom / 2});
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  director->judge();
  director->measured(SurfaceMeasurement{"page", 240});
  h.settle();
  rest();
  h.settle();
  tapped.clear();
  h.tap(ui::test::byText("Home"));
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  EXPECT_TRUE(tapped.empty());
}

// Files are taken over the closed surface itself, not in the click margin around it: a file
// passing through the margin on its way to the face must not open the Shelf page over the
// drop bay it is heading for.
TEST_F(RootFixture, AFileInTheClickMarginLeavesTheClosedNotchToItsDropBay) {
  LiveActivity a;
  a.id = "dl";
  a.content = ActivityContent::Download{"report.pdf", ActivityContent::Download::State::running, 1, 10, {}, {}};
  ClosedLayout wings;
  wings.wings = {ClosedLayout::Wings::Kind::activity, a};
  vm->setClosedLayout(wings);
  director->judge();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 200});
  h.settle();
  rest();
  h.settle();
  const auto frame = island->model()->frame.peek();
  const double bottom = frame.top + frame.height;
  DropPayload file;
  file.fileURLs = {"file:///tmp/report.pdf"};
  h.host().drag({DragEvent::Kind::enter, {440, bottom + 6}, file, {}});
  h.host().drag({DragEvent::Kind::move, {440, bottom + 6}, file, {}});
  h.settle();
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed) << "the margin opened the Shelf";
  EXPECT_FALSE(vm->dropBay.peek());
  h.host().drag({DragEvent::Kind::move, {440, bottom / 2}, file, {}});
  h.settle();
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed);
  EXPECT_TRUE(vm->dropBay.peek()) << "the face did not want its bay";
}

// Files on an open surface: nothing opens and the drop slides back; the acceptance rule
// refuses the notch's own file coming back while closed and takes a foreign one.
TEST_F(RootFixture, AnOpenSurfaceRefusesFilesAndTheOwnFileComingBackIsRefused) {
  std::vector<std::vector<std::string>> kept;
  shell->shelfDrop = [&](const std::vector<std::string>& files) {
    kept.push_back(files);
    return true;
  };
  openPage();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 320});
  h.settle();
  rest();
  h.settle();
  DropPayload file;
  file.fileURLs = {"file:///tmp/a.txt"};
  h.dragFiles(ui::test::byText("Home"), DragEvent::Kind::enter, file);
  h.dragFiles(ui::test::byText("Home"), DragEvent::Kind::drop, file);
  EXPECT_TRUE(kept.empty());
  EXPECT_NE(vm->tab(), NotchTab::shelf);

  vm->close();
  OutboundDrag out;
  std::int64_t count = 10;
  out.pasteboardChangeCount = [&] { return count; };
  struct Case {
    bool running;
    std::optional<std::int64_t> before;
    bool accepted;
  };
  const Case cases[] = {{false, std::nullopt, true}, {true, 10, false}, {true, 9, false}, {true, 8, true},
                        {true, std::nullopt, true}};
  for (const auto& c : cases) {
    out.running.set(c.running);
    out.changeCountBefore = c.before;
    EXPECT_EQ(IslandClick::accepts(*vm, &out), c.accepted) << c.running << " " << (c.before ? *c.before : -1);
  }
}

}  // namespace
}  // namespace halvo
