#include <gtest/gtest.h>

#include <limits>

#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;
using Depth = ClosedFace::Depth;

struct SurfaceTest : ::testing::Test, test::PanelFixture {};

TEST_F(SurfaceTest, SurfacePerState) {
  EXPECT_TRUE(vm->shellSurface().isClosedAt(Depth::closed));
  vm->dropBay.set(true);
  EXPECT_TRUE(vm->shellSurface().isClosedAt(Depth::dropBay));
  vm->peekSurfaceProvider = [] { return std::optional(ShellSurface::notice("tip")); };
  vm->peek();
  EXPECT_TRUE(vm->shellSurface().isClosedAt(Depth::dropBay));  // the drag wins over the provider
  vm->dropBay.set(false);
  EXPECT_EQ(vm->shellSurface(), ShellSurface::notice("tip"));
  vm->cameraCheckShowing = [] { return true; };
  vm->open(NotchTab::shelf);
  EXPECT_EQ(vm->shellSurface(), ShellSurface::cameraCheck());
  vm->cameraCheckShowing = nullptr;
  // Without a provider the panel's own surface: the tab's screen stands over the pages.
  EXPECT_EQ(vm->shellSurface(), ShellSurface::legacyOpen(PanelSurface::home, NotchTab::shelf));
}

TEST_F(SurfaceTest, OpenPanelSizes) {
  grid->setSeats({{NotchTab::weather, {4, 1}}, {NotchTab::calendar, {2, 1}}}, HalvoMode::home());
  vm->open(std::nullopt);
  EXPECT_EQ(vm->openPanelSize(), (platform::Size{760, 2 * 84 + 8 + 98}));
  vm->selectTab(NotchTab::shelf);
  EXPECT_EQ(vm->openPanelSize().height, std::min(460.0, DS::Layout::tallestPanel()));
  vm->selectTab(NotchTab::nowPlaying);
  vm->nowPlayingLyrics.set(true);
  EXPECT_EQ(vm->openPanelSize().height, 24 + std::min(198.0 + 134, DS::Layout::tallestPanel()));
  // A module that needs a sibling app asks for at least 300.
  vm->moduleGate = [](NotchTab) { return ModuleGate{"Vidlo"}; };
  vm->selectTab(NotchTab::batteryHealth);
  EXPECT_EQ(vm->openPanelSize().height, 300 + 134);
  vm->enterSnapMode();
  EXPECT_EQ(vm->openPanelSize(), (platform::Size{760, 206}));
}

TEST_F(SurfaceTest, MeetingAndAlertStrips) {
  grid->setSeats({{NotchTab::calendar, {1, 1}}}, HalvoMode::home());
  vm->open(std::nullopt);
  vm->meetingActive.set(true);
  EXPECT_FALSE(vm->showsMeetingStrip());  // the dashboard has its calendar
  vm->selectTab(NotchTab::notes);
  EXPECT_TRUE(vm->showsMeetingStrip());
  vm->goBack();
  vm->alertActive.set(true);
  EXPECT_TRUE(vm->showsAlertStrip());
  vm->setReviewCard(true);
  EXPECT_FALSE(vm->showsAlertStrip());
}

TEST_F(SurfaceTest, ClosedClicks) {
  // Housing with no side panes opens without a tab; with a music pane Now Playing.
  vm->islandTapped();
  EXPECT_EQ(vm->state(), State::open);
  EXPECT_EQ(vm->surface(), PanelSurface::home);
  vm->close();
  auto layout = ClosedLayout::housingOnly();
  layout.left = ClosedLayout::Side{ClosedLayout::Side::Kind::musicArt, false, std::nullopt};
  layout.right = ClosedLayout::Side{ClosedLayout::Side::Kind::musicPlayPause, false, std::nullopt};
  int changes = 0;
  auto sub = vm->closedLayoutDidChange().connect([&] { ++changes; });
  vm->setClosedLayout(layout);
  vm->setClosedLayout(layout);
  EXPECT_EQ(changes, 1);
  int toggles = 0;
  vm->togglePlayback = [&] { ++toggles; };
  vm->tapClosedSide(true);
  EXPECT_EQ(toggles, 1);
  vm->peek();
  vm->tapClosedSide(false);  // peeking: nothing
  EXPECT_EQ(vm->state(), State::peek);
  vm->close();
  vm->tapClosedSide(false);
  EXPECT_EQ(vm->tab(), NotchTab::nowPlaying);
  EXPECT_EQ(vm->state(), State::open);
}

TEST_F(SurfaceTest, ClosedBodyWidthFollowsMusicWithoutAnActivity) {
  vm->updateClosedBodyWidth(std::nullopt, true);
  EXPECT_EQ(vm->closedBodyWidth(), 200 + 84);
  vm->updateClosedBodyWidth(LiveActivity{}, false);
  EXPECT_EQ(vm->closedBodyWidth(), 200 + 84);
}

TEST_F(SurfaceTest, RectangleHelpers) {
  EXPECT_EQ(NotchViewModel::hangingRect({0, 0, 1512, 982}, 100, 32), (platform::Rect{656, 950, 200, 32}));
  EXPECT_EQ(NotchViewModel::hangingRect({0, 0, 1512, 982}, 0, 32), platform::Rect{});
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(NotchViewModel::hitRect(std::nullopt, platform::Rect{0, 0, inf, 10}), std::nullopt);
  EXPECT_EQ(NotchViewModel::hitRect(platform::Rect{0, 0, 10, 10}, platform::Rect{20, 0, 10, 5}),
            (platform::Rect{-2, -2, 34, 14}));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Back from a screen shows what lay under it: the page it was opened on, whether a widget
// or a tab opened it; a module chosen on the expanded panel; the dock's stage item keeps
// the stage.
struct BackTest : ::testing::Test, test::PanelFixture {
  void SetUp() override {
    std::weak_ptr<NotchViewModel> weak = vm;
    // As the app's landing does: a screen, else the module's panel, else the page.
    vm->openSurfaceProvider = [weak]() -> std::optional<ShellSurface> {
      auto v = weak.lock();
      if (v->screen()) return ShellSurface::screen(*v->screen());
      if (v->surface() == PanelSurface::module || v->stageShown()) return std::nullopt;
      return ShellSurface::page(v->pageID.peek().value_or("home"));
    };
  }
};

TEST_F(BackTest, BackFromAScreenOnlyTakesTheScreenAway) {
  struct Case {
    const char* name;
    bool byTab;
    bool escape;
  };
  // The widget cases first, then the tabs: neither leaves a module behind its screen.
  for (const Case c : {Case{"a widget on a page, button", false, false}, Case{"a widget on a page, Escape", false, true},
                       Case{"a tab, button", true, false}, Case{"a tab, Escape", true, true}}) {
    SCOPED_TRACE(c.name);
    vm->close();
    vm->open(std::nullopt);
    vm->pageID.set(std::string("work"));
    if (c.byTab)
      vm->open(NotchTab::notes);
    else
      ASSERT_EQ(vm->openTab(WidgetKind::notes), OpenWidgetOutcome::screen);
    ASSERT_EQ(vm->shellSurface(), ShellSurface::screen(WidgetKind::notes));
    const auto surface = vm->surface();
    const auto tab = vm->tab();
    if (c.escape)
      vm->goBack();
    else
      vm->closeScreen();
    EXPECT_FALSE(vm->screen());
    EXPECT_EQ(vm->surface(), surface);
    EXPECT_EQ(vm->tab(), tab);
    EXPECT_EQ(vm->pageID.peek(), std::optional<std::string>("work"));
    EXPECT_EQ(vm->shellSurface(), ShellSurface::page("work")) << "back lands on the page the band names";
    EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  }
}

// A capture points the closed notch at the Shelf: the next hover opens its screen, whose
// back lands on the page under it, and every later hover opens on the pages again.
TEST_F(BackTest, AScreenAimedWhileClosedGoesBackToThePagesAndLaterHoversOpenThere) {
  vm->open(std::nullopt);
  vm->pageID.set(std::string("home"));
  vm->close();
  vm->setTab(NotchTab::shelf);
  vm->switchToModuleSurface();
  vm->open(std::nullopt, true);
  ASSERT_EQ(vm->shellSurface(), ShellSurface::screen(WidgetKind::shelf));
  vm->closeScreen();
  EXPECT_EQ(vm->shellSurface(), ShellSurface::page("home"));
  // Closed on the screen as well as on the page: the hover after it lands on the pages.
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen ? "closed on the screen" : "closed on the page");
    if (onScreen) vm->open(NotchTab::shelf);
    vm->close();
    vm->open(std::nullopt, true);
    EXPECT_EQ(vm->shellSurface(), ShellSurface::page("home"));
  }
}

TEST_F(BackTest, FromAScreenOpenedOverTheExpandedPanelItGoesBackThere) {
  vm->open(std::nullopt);
  vm->selectTab(NotchTab::shelf);
  vm->setScreen(WidgetKind::weather);
  vm->closeScreen();
  EXPECT_EQ(vm->shellSurface(), ShellSurface::legacyOpen(PanelSurface::module, NotchTab::shelf));
}

TEST_F(BackTest, TheStageItemShowsTheStageUntilTheNotchCloses) {
  vm->open(std::nullopt);
  vm->selectTab(NotchTab::shelf);
  vm->switchToHomeSurface();
  EXPECT_EQ(vm->shellSurface(), ShellSurface::legacyOpen(PanelSurface::home, NotchTab::shelf));
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  vm->close();
  vm->open(std::nullopt);
  EXPECT_EQ(vm->shellSurface().kind, ShellSurface::Kind::page);
}

}  // namespace
}  // namespace halvo
