/*
 * Drives a WindowManager over in-memory screens, defaults and a hand-run clock, so displays,
 * pointer and prompts change by plain assignment. Most tests store a display choice, call
 * placeControllers, then alter the choice, screens or pointer and place again. placeControllers
 * places every time, while placeIfCoverageChanged does so only when the covered screens differ
 * from the last placing. View models are fetched again after each placing, because the panel may
 * have moved to another notch.
 */
#include "notch/WindowManager.hpp"

#include <gtest/gtest.h>

#include "notch/NotchWindow.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using platform::MemoryScreens;
using platform::Screen;

// With the identifier cleared, the manager has to tell such screens apart by name and origin, so
// two of them need different x or y values.
Screen unnamedExternal(double x, double y = 0, double h = 1080) {
  Screen s = MemoryScreens::external(x);
  s.id.clear();  // no stable identifier
  s.localizedName = "LG HDR";
  s.frame = {x, y, 1920, h};
  return s;
}

// The manager gets a raw pointer to the defaults and lambdas that capture this fixture. It is
// declared last so that it is destroyed before everything it reads.
struct WindowManagerTest : ::testing::Test {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  MemoryScreens screens{{MemoryScreens::notchedBuiltIn(), MemoryScreens::external()}};
  platform::Point mouse{100, 900};
  // One entry per report of connected displays, newest last.
  std::vector<std::vector<DisplayInfo>> noted;
  bool promptWaiting = false;
  std::shared_ptr<WindowManager> wm;

  void SetUp() override {
    NotchServices services;
    services.defaults = defaults.get();
    services.grid = std::make_shared<HomeGridStore>();
    services.modes = std::make_shared<ModeStore>(*defaults);
    // The lambdas read the fixture's members when called, so a test can change mouse or
    // promptWaiting after the manager is made.
    services.noteConnectedDisplays = [this](const std::vector<DisplayInfo>& d) { noted.push_back(d); };
    services.mouseLocation = [this] { return mouse; };
    services.agentPromptsWaiting = [this] { return promptWaiting; };
    wm = WindowManager::make(loop, screens, services);
  }
  // Only stores the choice; the notches stay as they are until the next placing call.
  void choose(const DisplayChoice& c) { defaults->set(Settings::displayChoiceKey, c.storedText()); }
};

// Controllers follow the order of the screens, so index 0 is the built-in display and index 1 the
// external one throughout these tests.
TEST_F(WindowManagerTest, PlacesOneControllerPerCoveredScreenAndLogsIt) {
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  ASSERT_EQ(wm->controllers().size(), 2u);
  EXPECT_EQ(wm->controllers()[0]->display().name, "Built-in Retina Display");
  EXPECT_EQ(wm->controllers()[0]->vm()->geometry().kind, DisplayKind::notched);
  EXPECT_EQ(wm->controllers()[1]->vm()->geometry().kind, DisplayKind::external);
  EXPECT_TRUE(log.mention("Halvo display: showing on ‹Built-in Retina Display›, ‹DELL U2720Q› — all displays (2 connected)"));
  EXPECT_EQ(noted.back().size(), 2u);

  choose(DisplayChoice::builtIn());
  wm->placeIfCoverageChanged();
  ASSERT_EQ(wm->controllers().size(), 1u);
  const auto before = wm->controllers()[0];
  wm->placeIfCoverageChanged();  // unchanged: no new controllers
  // Comparing the controllers themselves, not their displays, shows that the notch was kept and
  // not rebuilt for the same screen.
  EXPECT_EQ(wm->controllers()[0], before);
}

// Each placing is sent once it is done, so a listener sees the notches just placed; an
// unchanged coverage places nothing and sends nothing.
TEST_F(WindowManagerTest, EachPlacingIsSentWithTheNotchesItPlaced) {
  std::vector<std::size_t> seen;
  auto watch = wm->placed().connect([&] { seen.push_back(wm->controllers().size()); });
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  wm->placeIfCoverageChanged();
  screens.set({});
  wm->placeIfCoverageChanged();
  // Three calls give two entries: 2 for the first placing, none for the unchanged coverage, and 0
  // once the screens are gone, since placing nothing is still sent.
  EXPECT_EQ(seen, (std::vector<std::size_t>{2, 0}));
}

TEST_F(WindowManagerTest, SameNamedScreensWithoutIdentifiersAreTwoNotches) {
  screens.set({unnamedExternal(0), unnamedExternal(1920)});
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  ASSERT_EQ(wm->controllers().size(), 2u);
  EXPECT_NE(wm->controllers()[0]->display().id(), wm->controllers()[1]->display().id());
  // The fallback identifier is the name, an @ and the frame's origin, so the screen at x 1920
  // becomes "LG HDR@1920,0".
  EXPECT_EQ(wm->applied()->displayIDs, (std::vector<std::string>{"LG HDR@0,0", "LG HDR@1920,0"}));
}

TEST_F(WindowManagerTest, PicksTheNotchUnderOrNearestThePointer) {
  screens.set({unnamedExternal(0, 0, 1080), unnamedExternal(1920, 0, 600)});
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  const auto& cs = wm->controllers();
  // x 2000 lies within the second screen's 1920 to 3840, and y 100 is below its height of 600.
  EXPECT_EQ(wm->controller({2000, 100}), cs[1]);
  // Above the shorter screen, between the two: nearest is the taller left one (gap 1 vs 200).
  EXPECT_EQ(wm->controller({1919.5 + 1, 800}), cs[0]);
  mouse = {2500, 300};
  // The call returns a function that asks for the pointer when it runs, hence the second pair of
  // parentheses.
  EXPECT_EQ(wm->viewModelUnderPointer()(), cs[1]->vm());

  // The screen under the pointer goes: the remaining notch serves.
  screens.set({unnamedExternal(0)});
  wm->placeControllers();
  // The pointer is still at x 2500, 580 points past the right edge of the remaining screen;
  // distance sets no limit.
  EXPECT_EQ(wm->controller(mouse), wm->controllers()[0]);
}

// Only the notch under the pointer counts: a panel open on another screen is not in the way.
TEST_F(WindowManagerTest, PanelClosedUnderPointerFollowsTheNotchThePointerIsOn) {
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  auto& under = *wm->controllers()[1]->vm();
  auto& other = *wm->controllers()[0]->vm();
  // x 2000 is beyond the built-in display, which puts the pointer on the external screen's notch.
  mouse = {2000, 500};
  EXPECT_TRUE(wm->panelClosedUnderPointer());
  other.open(NotchTab::shelf);
  EXPECT_TRUE(wm->panelClosedUnderPointer());
  other.close();
  // A peek already counts as not closed, so the answer turns false before the panel is fully open.
  under.peek();
  ASSERT_EQ(under.state(), NotchViewModel::PanelState::peek);
  EXPECT_FALSE(wm->panelClosedUnderPointer());
  under.open(NotchTab::shelf);
  EXPECT_FALSE(wm->panelClosedUnderPointer());
}

TEST_F(WindowManagerTest, ReorderedScreensAreANewCoverage) {
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  // Copied, so it keeps the coverage of this placing for the comparison below.
  const auto first = *wm->applied();
  screens.set({MemoryScreens::external(), MemoryScreens::notchedBuiltIn()});
  // coverage() is worked out from the present screens without placing, and the order counts: the
  // same two displays swapped compare as different.
  EXPECT_NE(wm->coverage(), first);
}

TEST_F(WindowManagerTest, AnOpenPanelReopensOnTheNotchUnderThePointer) {
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  auto& vm = *wm->controllers()[0]->vm();
  vm.open(NotchTab::shelf);
  mouse = {2000, 500};
  // The coverage is the same as before, so only the unconditional placing can carry the open panel
  // over to the pointer's screen.
  wm->placeControllers();
  auto& reopened = *wm->controllers()[1]->vm();
  EXPECT_EQ(reopened.state(), NotchViewModel::PanelState::open);
  EXPECT_EQ(reopened.surface(), PanelSurface::home) << "the pages stand under the tab's screen";
  // The shelf was opened as a tab but comes back as a screen over the home surface, so both
  // surface and screen are checked.
  EXPECT_EQ(reopened.screen(), WidgetKind::shelf);
  EXPECT_TRUE(log.mention("the panel was open on ‹the Shelf screen›, so it reopened there on ‹DELL U2720Q›"));
}

// A choice of screens made on the notch's own settings page places the notches again; the
// page comes back in the notch rather than sending the user to the settings window.
TEST_F(WindowManagerTest, AnOpenSettingsPageReopensInTheNotchNotTheWindow) {
  int windowOpenings = 0;
  wm->setOpenSettingsWindow([&](std::optional<std::string>) { ++windowOpenings; });
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  auto& vm = *wm->controllers()[0]->vm();
  vm.open(std::nullopt);
  // setTab is used because open with the settings tab calls the window opener instead, which would
  // spoil the count below.
  vm.setTab(NotchTab::settings);  // as its tile zooms it open
  ASSERT_EQ(vm.tab(), NotchTab::settings);
  choose(DisplayChoice::builtIn());
  wm->placeIfCoverageChanged();
  ASSERT_EQ(wm->controllers().size(), 1u);
  auto& reopened = *wm->controllers()[0]->vm();
  EXPECT_EQ(reopened.state(), NotchViewModel::PanelState::open);
  EXPECT_EQ(reopened.surface(), PanelSurface::module);
  EXPECT_EQ(reopened.tab(), NotchTab::settings);
  EXPECT_EQ(windowOpenings, 0);
}

TEST_F(WindowManagerTest, TheReopenedPlaceIsNamedAsItWasLeft) {
  choose(DisplayChoice::allDisplays());
  wm->placeControllers();
  auto& vm = *wm->controllers()[0]->vm();
  vm.open(std::nullopt);
  // With no page set, the log calls the place the stage; with "home" it says the home page.
  vm.pageID.set(std::nullopt);
  wm->placeControllers();
  EXPECT_TRUE(log.mention("Halvo display: the panel was open on ‹the stage›, so it reopened there on "));
  // Looked up anew through the pointer, since the panel reopens on the notch placed there.
  auto& again = *wm->controller(mouse)->vm();
  EXPECT_EQ(again.state(), NotchViewModel::PanelState::open);
  again.pageID.set("home");
  wm->placeControllers();
  EXPECT_TRUE(log.mention("Halvo display: the panel was open on ‹the home page›"));
}

TEST_F(WindowManagerTest, SettingsOpenerReachesEveryViewModel) {
  choose(DisplayChoice::builtIn());
  wm->placeControllers();
  promptWaiting = true;
  wm->showApprovalPills(true);
  // The choice covers the built-in display only, so the waiting prompt adds one pill on the other
  // connected screen.
  ASSERT_EQ(wm->approvalControllers().size(), 1u);
  EXPECT_TRUE(log.mention("an agent prompt is waiting, so the pill also shows on ‹DELL U2720Q›"));
  int opened = 0;
  wm->setOpenSettingsWindow([&](std::optional<std::string>) { ++opened; });
  for (auto& vm : wm->allViewModels()()) vm->open(NotchTab::settings);
  // One covered notch and one pill make two view models, and each must have received the opener,
  // though it was set after both were made.
  EXPECT_EQ(opened, 2);
  wm->setOpenSettingsWindow(nullptr);
  // Passing null clears the opener in the view models that already hold it.
  for (auto& vm : wm->allViewModels()()) EXPECT_FALSE(vm->openSettingsWindow);
  wm->showApprovalPills(false);
  EXPECT_TRUE(wm->approvalControllers().empty());
}

TEST_F(WindowManagerTest, NoScreenMeansNoNotch) {
  screens.set({});
  wm->placeControllers();
  EXPECT_TRUE(wm->controllers().empty());
  // Without notches both lookups give null, so callers must check before using the result.
  EXPECT_EQ(wm->controller({0, 0}), nullptr);
  EXPECT_EQ(wm->viewModelUnderPointer()(), nullptr);
  EXPECT_TRUE(wm->panelClosedUnderPointer());  // nothing open is in the way
  EXPECT_TRUE(log.mention("Halvo display: showing on nowhere"));
  EXPECT_FALSE(wm->anyPanelVisible());
  std::weak_ptr<WindowManager> weak = wm;
  auto all = wm->allViewModels();
  wm.reset();
  // The function was taken before the manager went away and can still be called afterwards, giving
  // an empty list.
  EXPECT_TRUE(all().empty());
}

// Built without the fixture because it also needs a window system and a workspace, which the
// fixture's services leave unset.
TEST(WindowManagerPrompts, AWaitingPromptBringsBackANotchHiddenByAFullScreenApp) {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  MemoryScreens screens{{MemoryScreens::external(0)}};
  platform::MemoryWindowSystem windows;
  platform::MemoryWorkspace workspace;
  bool waiting = false;
  NotchServices services;
  services.defaults = defaults.get();
  services.grid = std::make_shared<HomeGridStore>();
  services.modes = std::make_shared<ModeStore>(*defaults);
  services.windows = &windows;
  services.workspace = &workspace;
  services.agentPromptsWaiting = [&] { return waiting; };
  // The window fills the 1920 x 1080 screen and is listed before the first placing, so the notch
  // starts out hidden.
  workspace.setWindows({{1, 7, "Video", "", {0, 0, 1920, 1080}, platform::WindowLayer::normal}});
  auto wm = WindowManager::make(loop, screens, services);
  wm->placeControllers();
  ASSERT_EQ(wm->controllers().size(), 1u);
  // The same panel is watched to the end: it is shown and hidden in place, not replaced.
  auto& panel = wm->controllers()[0]->window()->panel();
  EXPECT_FALSE(panel.isVisible());
  waiting = true;
  // The flag is changed before each call, so that the manager finds the new answer when it decides
  // on visibility.
  wm->showApprovalPills(true);
  EXPECT_TRUE(panel.isVisible());
  waiting = false;
  wm->showApprovalPills(false);
  EXPECT_FALSE(panel.isVisible());
}

}  // namespace
}  // namespace halvo
