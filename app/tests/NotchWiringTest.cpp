// What the program gives its notches, on a hand-driven clock: the settings as the
// settings store reads them, the panel flags from their sources, and the live
// activities with their switches, holds and closed layout.
#include <gtest/gtest.h>

#include <chrono>

#include "activity/LiveActivityCoordinator.hpp"
#include "app/Desktop.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "settings/store/SettingsStore.hpp"
#include "desktop/ShelfDesktop.hpp"
#include "desktop/UpdateChecker.hpp"
#include "kit/IslandModel.hpp"
#include "kit/controls/MenuTracking.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "notch/NotchController.hpp"
#include "notch/NotchWindow.hpp"
#include "platform/Panel.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "platform/tests/LogLines.hpp"
#include "settings/SettingsWindow.hpp"

namespace halvo {
namespace {

using platform::MemoryScreens;
using State = NotchViewModel::PanelState;
using Value = platform::PlistValue;

struct NotchWiring : ::testing::Test {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> reports;
  std::shared_ptr<SettingsStore> settings =
      SettingsStore::make(*defaults, loop, [this](const std::string& l) { reports.push_back(l); });
  std::shared_ptr<LiveActivityCoordinator> activities =
      LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  UpdateChecker updater{*defaults, loop};
  platform::MemoryWindowSystem windows;
  platform::MemoryWorkspace workspace;
  platform::MemoryPointerMonitor pointer;
  MemoryScreens screens{{MemoryScreens::notchedBuiltIn()}};
  // The program's menus, when the notches are told of them (before the notches, which follow it).
  MenuTracking programMenus;
  bool tellsMenus = false;
  std::unique_ptr<NotchController> controller;

  ~NotchWiring() override { controller.reset(); }

  // What the desktop gives every notch.
  NotchServices desktopServices() {
    NotchServices services;
    services.defaults = defaults.get();
    services.grid = std::make_shared<HomeGridStore>();
    services.modes = std::make_shared<ModeStore>(*defaults);
    services.windows = &windows;
    services.pointer = &pointer;
    services.workspace = &workspace;
    services.screens = &screens;
    app::DesktopServices given{settings, activities, &updater, {}, nullptr, {}, {}, {}, {}, {}, {}, {}, {}};
    if (tellsMenus) given.menus = &programMenus;
    app::addDesktopServices(services, given);
    return services;
  }
  // A notch as the program makes one: through the desktop's services.
  NotchController& make() {
    controller = std::make_unique<NotchController>(loop, screens.screens().front(), desktopServices());
    loop.runUntilIdle();
    return *controller;
  }
  NotchViewModel& vm() { return *controller->vm(); }
  void advance(double s) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)));
    loop.runUntilIdle();
  }
  void hover() {
    const auto r = controller->islandRectOnScreen();
    pointer.moveTo({r.midX(), r.maxY() - 6});
    loop.runUntilIdle();
  }
  void leave() {
    pointer.moveTo({100, 100});
    loop.runUntilIdle();
  }
  static LiveActivity activity(std::string id, ActivityContent content, int priority = 0) {
    LiveActivity a;
    a.id = std::move(id);
    a.priority = priority;
    a.content = std::move(content);
    return a;
  }
  static ActivityContent timer() {
    ActivityContent::Countdown countdown;
    countdown.duration = 300;
    return countdown;
  }
};

// The peek switch is read as the settings store reads it: an integer 0 or 1 is off or
// on, and any other value is reported once, with its default (on) applying.
TEST_F(NotchWiring, ThePeekSwitchIsReadThroughTheSettingsStore) {
  struct Case {
    const char* name;
    Value stored;
    bool peeks;
    int reportLines;
  } cases[] = {
      {"integer 0", Value(std::int64_t(0)), false, 0},
      {"integer 1", Value(std::int64_t(1)), true, 0},
      {"false", Value(false), false, 0},
      {"a text", Value(std::string("yes")), true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    settings = SettingsStore::make(*defaults, loop, [this](const std::string& l) { reports.push_back(l); });
    defaults->set(Settings::openOnHoverKey, false);
    defaults->set(Settings::peekOnHover.key, c.stored);
    make();
    for (int round = 0; round < 2; ++round) {
      hover();
      advance(0.5);
      EXPECT_EQ(vm().state() == State::peek, c.peeks);
      leave();
      advance(1);
    }
    ASSERT_EQ(static_cast<int>(reports.size()), c.reportLines);
    if (c.reportLines) {
      EXPECT_EQ(reports.front(),
                "Halvo settings: reading notch.peekOnHover.v1 failed (it holds \"yes\", not on or off); the default "
                "applies until the setting is changed, and the stored value is left as it is");
    }
  }
}

TEST_F(NotchWiring, PanelFlagsFollowTheirSources) {
  make();
  EXPECT_FALSE(vm().updateAvailable.peek());
  UpdateChecker::Status status;
  status.kind = UpdateChecker::Status::Kind::available;
  updater.publishStatus(status);
  loop.runUntilIdle();
  EXPECT_TRUE(vm().updateAvailable.peek());
  status.kind = UpdateChecker::Status::Kind::upToDate;
  updater.publishStatus(status);
  loop.runUntilIdle();
  EXPECT_FALSE(vm().updateAvailable.peek());
}

// Sources of the flags whose features are not here yet: a later feature only publishes.
TEST_F(NotchWiring, MeetingAlertAndMenuFlagsAreFedWhenTheirSourcesExist) {
  bool meeting = false, alert = false, menu = false;
  platform::Signal<> meetingChanged, alertChanged, menuChanged;
  NotchServices services;
  services.defaults = defaults.get();
  services.grid = std::make_shared<HomeGridStore>();
  services.modes = std::make_shared<ModeStore>(*defaults);
  services.meetingActive = {[&] { return meeting; }, &meetingChanged};
  services.alertActive = {[&] { return alert; }, &alertChanged};
  services.menuOpen = {[&] { return menu; }, &menuChanged};
  controller = std::make_unique<NotchController>(loop, screens.screens().front(), services);
  meeting = alert = menu = true;
  meetingChanged.emit();
  alertChanged.emit();
  menuChanged.emit();
  EXPECT_TRUE(vm().meetingActive.peek());
  EXPECT_TRUE(vm().alertActive.peek());
  EXPECT_TRUE(vm().menuOpen());
  menu = false;
  menuChanged.emit();
  EXPECT_FALSE(vm().menuOpen());
}

// A menu of the program holds the open notch wherever it opened: the settings window's,
// the shelf's at the pointer, another notch's. While it tracks the pointer may leave the
// notch for it; once it ends, the notch closes as the pointer left it.
TEST_F(NotchWiring, AMenuOfAnyOfTheProgramsSurfacesHoldsTheNotchOpenUntilItEnds) {
  defaults->set(Settings::hasLaunchedBefore.key, true);  // no welcome card holds the notch
  tellsMenus = true;
  SettingsWindowController::Seams seams;
  seams.windows = &windows;
  seams.loop = &loop;
  seams.menus = &programMenus;
  seams.store = {[] { return std::optional<std::string>(); }, [](const std::string&) {}};
  SettingsWindowController settingsWindow(std::move(seams));
  ShelfDesktop shelf({&loop, &windows, &pointer, &workspace, nullptr, nullptr, nullptr, &programMenus});
  const MemoryScreens beside{{MemoryScreens::notchedBuiltIn(), MemoryScreens::external()}};
  NotchController other(loop, beside.screens()[1], desktopServices());
  ASSERT_TRUE(other.window());
  make();
  auto request = [] { return PopUpMenuRequest{{"Copy", "Delete"}, -1, {0, 0, 120, 24}, [](int) {}}; };
  struct Case {
    const char* surface;
    const PopUpMenuPanel* menu;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"the settings window", &settingsWindow.popUpMenu(),
       [&] { settingsWindow.popUpMenu().presenterFor(nullptr)(request()); }},
      {"the shelf, at the pointer", shelf.menuPanel(), [&] { shelf.show({{"Open", [] {}, {}}, {"Copy link", [] {}, {}}}); }},
      {"another notch", &other.window()->popUpMenu(), [&] { other.window()->popUpMenu().presenterFor(nullptr)(request()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.surface);
    hover();
    vm().open(std::nullopt);
    advance(0.1);
    ASSERT_EQ(vm().state(), State::open);
    c.open();
    loop.runUntilIdle();
    ASSERT_TRUE(c.menu && c.menu->isOpen());
    EXPECT_TRUE(vm().menuOpen());
    leave();
    advance(2);
    EXPECT_EQ(vm().state(), State::open) << "the notch closed under the menu";

    platform::KeyEvent escape;
    escape.keyCode = 53;
    c.menu->panel()->onKey(escape);
    loop.runUntilIdle();
    ASSERT_FALSE(c.menu->isOpen());
    EXPECT_FALSE(vm().menuOpen());
    advance(2);
    EXPECT_EQ(vm().state(), State::closed) << "the pointer is away: the notch closes once the menu has";
  }
}

// The meeting strip of the open panel comes and goes with the meetings model's current meeting.
TEST_F(NotchWiring, TheMeetingFlagFollowsTheCurrentMeeting) {
  auto meetings = std::make_shared<MeetingManager>();
  NotchServices services;
  services.defaults = defaults.get();
  services.grid = std::make_shared<HomeGridStore>();
  services.modes = std::make_shared<ModeStore>(*defaults);
  app::DesktopServices given;
  given.settings = settings;
  given.activities = activities;
  given.meetings = meetings;
  app::addDesktopServices(services, given);
  controller = std::make_unique<NotchController>(loop, screens.screens().front(), services);
  EXPECT_FALSE(vm().meetingActive.peek());
  MeetingManager::Meeting standup;
  standup.title = "Stand-up";
  for (bool twice : {false, true}) {  // the watch keeps following after each change
    meetings->current.set(standup);
    EXPECT_TRUE(vm().meetingActive.peek()) << twice;
    meetings->current.set(std::nullopt);
    EXPECT_FALSE(vm().meetingActive.peek()) << twice;
  }
}

TEST_F(NotchWiring, LiveActivitiesReachTheClosedNotchWithTheirSwitchesAndHolds) {
  make();
  auto download = activity("download", ActivityContent::Download{.name = "film.mkv"});
  download.hold = 5;
  activities->post(activity("timer", timer(), 10));
  activities->post(download);
  loop.runUntilIdle();
  // The second activity sits in the right circle.
  const auto& layout = vm().closedLayout();
  ASSERT_EQ(layout.wings.kind, ClosedLayout::Wings::Kind::activity);
  EXPECT_EQ(layout.wings.activity->id, "timer");
  ASSERT_TRUE(layout.right);
  ASSERT_EQ(layout.right->kind, ClosedLayout::Side::Kind::activity);
  EXPECT_EQ(layout.right->activity->id, "download");
  EXPECT_EQ(controller->window()->island().model()->sideSprings(IslandSide::right).radius->target(), ShellDirector::kSideRadius);

  // Holds wait while the pointer is over the notch, and resume 0.9 s after it left.
  advance(2);
  hover();
  EXPECT_TRUE(activities->holdsPaused());
  advance(10);
  EXPECT_EQ(activities->activities().size(), 2u);
  leave();
  EXPECT_TRUE(activities->holdsPaused());
  advance(0.9);
  EXPECT_FALSE(activities->holdsPaused());
  advance(2.9);
  EXPECT_EQ(activities->activities().size(), 2u);
  advance(0.2);
  ASSERT_EQ(activities->activities().size(), 1u);  // 3 s were left to run
  EXPECT_FALSE(vm().closedLayout().right);

  // The notch opening runs the holds again at once, the pointer still on it.
  hover();
  ASSERT_TRUE(activities->holdsPaused());
  vm().open(std::nullopt);
  loop.runUntilIdle();
  EXPECT_FALSE(activities->holdsPaused());
  vm().close();
  loop.runUntilIdle();
  EXPECT_TRUE(activities->holdsPaused()) << "closed again under the pointer";
  leave();
  advance(1);
  // A pinned open panel the pointer comes back into leaves the holds running.
  ASSERT_FALSE(activities->holdsPaused());
  vm().pinnedOpen.set(true);
  vm().open(std::nullopt);
  loop.runUntilIdle();
  hover();
  leave();
  hover();
  ASSERT_EQ(vm().state(), NotchViewModel::PanelState::open);
  ASSERT_TRUE(vm().isMouseInside.peek());
  EXPECT_FALSE(activities->holdsPaused()) << "only the closed face pauses them";
  leave();
  vm().pinnedOpen.set(false);
  vm().close();
  loop.runUntilIdle();
  advance(1);
  EXPECT_FALSE(activities->holdsPaused());

  // The timers' switch takes the timer off the notch, and brings it back.
  settings->ownWrite(Value(false), activityKey(ActivitySwitch::timers));
  settings->sendChange();
  loop.runUntilIdle();
  EXPECT_TRUE(activities->activities().empty());
  EXPECT_EQ(vm().closedLayout().wings.kind, ClosedLayout::Wings::Kind::housing);
  settings->ownWrite(Value(true), activityKey(ActivitySwitch::timers));
  settings->sendChange();
  loop.runUntilIdle();
  ASSERT_EQ(activities->activities().size(), 1u);
  EXPECT_EQ(vm().closedLayout().wings.activity->id, "timer");
}

}  // namespace
}  // namespace halvo
