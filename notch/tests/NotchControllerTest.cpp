// The notch controller's routing on a hand-driven clock: the global pointer drives
// hover, the click policy opens and closes the panel to clicks, presses outside close
// it, the island leans toward a near pointer, full-screen apps and low power are
// followed, and the look and shape settings reach the island.
#include "cloud/CloudActivity.hpp"
#include "notch/NotchController.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "activity/LiveActivityCoordinator.hpp"
#include "kit/LoopTimeline.hpp"
#include "notch/ClosedToasts.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/NotchWindow.hpp"
#include "notch/ScreenShapeBook.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/TourSession.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "platform/tests/LogLines.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/PanelHost.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "ui/detail/HostCore.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using platform::MemoryScreens;
using platform::Point;
using State = NotchViewModel::PanelState;
using Kind = platform::GlobalPointerEvent::Kind;

// A desktop pointer whose moves the test may also hide from the controller (an exit
// event the window system never sent).
class TestPointer final : public platform::PointerMonitor {
 public:
  Point location() const override { return at; }
  std::uint32_t pressedButtons() const override { return buttons; }
  bool followsEverywhere() const override { return everywhere; }
  bool everywhere = true;
  void moveTo(Point p) {
    at = p;
    emit(buttons ? Kind::dragged : Kind::moved);
  }
  void press(platform::MouseButton b = platform::MouseButton::left) {
    buttons |= bit(b);
    emit(Kind::down, b);
  }
  void release(platform::MouseButton b = platform::MouseButton::left) {
    buttons &= ~bit(b);
    emit(Kind::up, b);
  }
  // A wheel's notch, or with `precise` a touchpad's smooth scroll.
  void scroll(bool precise = false) { emit(Kind::scroll, platform::MouseButton::left, precise); }
  Point at{5000, 5000};
  std::uint32_t buttons = 0;

 private:
  static std::uint32_t bit(platform::MouseButton b) { return b == platform::MouseButton::right ? 2u : 1u; }
  void emit(Kind k, platform::MouseButton b = platform::MouseButton::left, bool precise = false) {
    platform::GlobalPointerEvent e;
    e.kind = k;
    e.precise = precise;
    e.location = at;
    e.button = b;
    events_.emit(e);
  }
};

platform::Screen hiddenNotchBuiltIn() {
  auto s = MemoryScreens::notchedBuiltIn();
  s.safeAreaInsets = {};
  s.auxiliaryTopLeftArea.reset();
  s.auxiliaryTopRightArea.reset();
  return s;
}

struct NotchControllerTest : ::testing::Test {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemoryWindowSystem windows;
  platform::MemoryWorkspace workspace;
  // The program's one watcher of the app other than ours that was last active.
  WindowQueries::AppActivationWatcher activations{workspace, 100};
  platform::MemoryDragSource drags;
  MemoryScreens screens{{MemoryScreens::notchedBuiltIn(), MemoryScreens::external()}};
  TestPointer pointer;
  bool approvals = false;
  platform::Signal<bool> approvalsChanged;
  platform::Signal<> agentsChanged;
  platform::Published<bool> systemReduceMotion{false};
  std::shared_ptr<LiveActivityCoordinator> activities;
  std::function<std::unique_ptr<ShellDirector>(std::shared_ptr<NotchViewModel>, std::shared_ptr<IslandModel>)>
      makeDirector;
  PanelHookServices features;
  OpenLanding landing;
  std::function<std::shared_ptr<void>(const std::shared_ptr<NotchViewModel>&)> panelMade;
  std::function<MusicSidesPrefs()> musicSides;
  std::function<RecorderFacts()> vidloRec, parloRec;
  ClosedToastsRegistry* closedToasts = nullptr;
  std::shared_ptr<TourSession> givenTour;
  std::shared_ptr<FirstRunSession> givenFirstRun;
  std::unique_ptr<NotchController> controller;

  // The welcome was answered on an earlier launch, unless a test says otherwise.
  NotchControllerTest() { defaults->set("hasLaunchedBefore", true); }
  ~NotchControllerTest() override {
    controller.reset();
    LowPowerMode::shared().setEnabled(false);
  }

  NotchController& make(const platform::Screen& screen) {
    controller.reset();
    NotchServices services;
    services.defaults = defaults.get();
    services.grid = std::make_shared<HomeGridStore>();
    services.modes = std::make_shared<ModeStore>(*defaults);
    services.windows = &windows;
    services.pointer = &pointer;
    services.workspace = &workspace;
    services.screens = &screens;
    services.drags = &drags;
    services.ownPid = 100;
    services.appActivations = &activations;
    services.agentPromptsWaiting = [this] { return approvals; };
    services.agentPromptsChanged = &approvalsChanged;
    services.agentsChanged = &agentsChanged;
    services.reduceMotion = [this] { return systemReduceMotion.get(); };
    services.activities = activities;
    services.makeDirector = makeDirector;
    services.features = features;
    services.landing = landing;
    services.panelMade = panelMade;
    services.musicSides = musicSides;
    services.vidloRec = vidloRec;
    services.parloRec = parloRec;
    services.closedToasts = closedToasts;
    services.tour = givenTour;
    services.firstRun = givenFirstRun;
    controller = std::make_unique<NotchController>(loop, screen, services);
    loop.runUntilIdle();
    return *controller;
  }
  NotchViewModel& vm() { return *controller->vm(); }
  // The notch panel (the toast window's panel comes after it).
  platform::MemoryPanel& panel() { return *windows.panels().front(); }
  NotchWindow& window() { return *controller->window(); }
  void advance(double s) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)));
    loop.runUntilIdle();
  }
  // Seconds (to 5 ms) until the panel state is reached, or -1 within the cap.
  double secondsUntil(State s, double cap = 2) {
    for (double t = 0; t <= cap; t += 0.005) {
      if (vm().state() == s) return std::round(t * 1000) / 1000;
      advance(0.005);
    }
    return -1;
  }
  // Where the island's middle is, on screen.
  Point onIsland() {
    const auto r = controller->islandRectOnScreen();
    return {r.midX(), r.maxY() - 6};
  }
  Point beside() {
    const auto r = controller->islandRectOnScreen();
    return {r.minX() - 150, r.maxY() - 6};
  }
  int linesWith(std::string_view text) const {
    int n = 0;
    for (const auto& l : log.lines) n += l.find(text) != std::string::npos;
    return n;
  }
  void clickPanelAt(Point screenPoint) {
    pointer.moveTo(screenPoint);
    ASSERT_TRUE(panel().click(window().toPanel(screenPoint)));
  }
};

struct ScriptedCodesGate : CodesCardGate {
  bool answer = true;
  std::vector<std::optional<std::string>> holders;
  bool decide(const NotchViewModel&, bool, const std::optional<std::string>& holder) override {
    holders.push_back(holder);
    return answer;
  }
  void yield(const std::string&) override {}
};

TEST_F(NotchControllerTest, OpenTimeCardsAskTheGatesWithWhatHoldsTheNotch) {
  auto gate = std::make_shared<ScriptedCodesGate>();
  features.codesGate = gate;
  make(MemoryScreens::notchedBuiltIn());
  EXPECT_EQ(controller->noticeHolder(std::nullopt), NoticeHolder{});
  approvals = true;
  auto tour = std::make_shared<TourSession>();
  tour->save(TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::openClose));
  TourSession::registerFor(controller->vm(), tour);

  clickPanelAt(onIsland());
  ASSERT_EQ(vm().state(), State::open);
  EXPECT_TRUE(vm().codesCard.shown.peek());
  EXPECT_EQ(gate->holders, (std::vector<std::optional<std::string>>{"the tour"}));
  EXPECT_EQ(controller->noticeHolder(std::nullopt), (NoticeHolder{"the tour", true}));
  EXPECT_EQ(controller->holderReason("the place it was opened for"), "the place it was opened for");

  // Once the controller is gone from its screen its hooks answer neutrally.
  controller->tearDown();
  EXPECT_FALSE(vm().codesCard.onOpen(false, ""));
  EXPECT_EQ(controller->holderReason(std::nullopt), std::nullopt);
}

// A notch asks the tour and the first run it was given, so what the program's sessions
// hold holds every notch; a notch given none asks sessions of its own, which keep what
// they were told and belong to that notch alone.
TEST_F(NotchControllerTest, ANotchAsksTheTourAndFirstRunItWasGiven) {
  using TS = TourRecord::Status;
  struct Case {
    const char* what;
    bool given;
    std::optional<TS> tourStatus;
    bool runInProgress;
    std::optional<std::string> holder;
  };
  const Case cases[] = {
      {"given, both idle", true, std::nullopt, false, std::nullopt},
      {"given, the tour offered", true, TS::offered, false, "the tour"},
      {"given, the first run under way", true, std::nullopt, true, "the first run"},
      {"given, the tour finished", true, TS::finished, true, "the first run"},
      {"its own, both idle", false, std::nullopt, false, std::nullopt},
      {"its own, the tour running", false, TS::running, false, "the tour"},
      {"its own, the first run under way", false, std::nullopt, true, "the first run"},
  };
  for (const auto& c : cases) {
    givenTour = c.given ? std::make_shared<TourSession>() : nullptr;
    givenFirstRun = c.given ? std::make_shared<FirstRunSession>() : nullptr;
    make(MemoryScreens::notchedBuiltIn());
    // The program tells its sessions; a notch's own are told through the notch.
    auto& toldTour = c.given ? *givenTour : *TourSession::of(&vm());
    auto& toldRun = c.given ? *givenFirstRun : *FirstRunSession::of(&vm());
    if (c.tourStatus) toldTour.save(TourRecord::at(*c.tourStatus, TourRecord::Kind::onRequest, TourStep::openClose));
    if (c.runInProgress)
      toldRun.record = FirstRunRecord{FirstRunRecord::Status::inProgress, FirstRunStep::picks, {}, false, true,
                                      std::nullopt, false};
    EXPECT_EQ(controller->holderReason(std::nullopt), c.holder) << c.what;
    auto other = NotchViewModel::make(vm().geometry(), std::make_shared<HomeGridStore>(),
                                      std::make_shared<ModeStore>(*defaults), loop);
    EXPECT_EQ(holderReason(*other, std::nullopt, HolderSources{}), std::nullopt) << c.what << ": another notch";
  }
  givenTour = nullptr;
  givenFirstRun = nullptr;
}

// The agents want the notch while a prompt waits, or, with none waiting, while their card
// is for this notch.
TEST_F(NotchControllerTest, TheAgentsWantTheNotchForAPromptOrTheirCard) {
  std::optional<std::pair<std::string, std::string>> card;
  landing.agentCard = [&](const NotchViewModel&) { return card; };
  make(MemoryScreens::notchedBuiltIn());
  struct Case {
    const char* what;
    bool prompts;
    std::optional<std::pair<std::string, std::string>> card;
    bool want;
  };
  const Case cases[] = {
      {"nothing", false, std::nullopt, false},
      {"a prompt waits", true, std::nullopt, true},
      {"the working card is for this notch", false, std::pair<std::string, std::string>{"working", "working"}, true},
  };
  for (const auto& c : cases) {
    approvals = c.prompts;
    card = c.card;
    EXPECT_EQ(controller->noticeHolder(std::nullopt).agentsWant, c.want) << c.what;
    EXPECT_EQ(controller->noticeHolder(std::nullopt).holder, std::nullopt) << c.what;
  }
}

TEST_F(NotchControllerTest, AClickedOpenPanelOfAnUnansweredInstallHoldsTheWelcomeUntilNotNow) {
  // Nobody signed in and the welcome never answered.
  defaults->remove("hasLaunchedBefore");
  auto gate = std::make_shared<ScriptedCodesGate>();
  gate->answer = false;
  features.codesGate = gate;
  features.signedIn = [] { return false; };
  make(MemoryScreens::notchedBuiltIn());
  clickPanelAt(onIsland());
  ASSERT_EQ(vm().state(), State::open);
  EXPECT_TRUE(vm().welcomeCard());
  EXPECT_TRUE(vm().welcomeHeld) << "a clicked-open welcome stays when the pointer leaves";
  EXPECT_EQ(gate->holders, (std::vector<std::optional<std::string>>{"the welcome card"}));
  pointer.moveTo({100, 100});
  advance(1);
  EXPECT_EQ(vm().state(), State::open);

  // "Not now" answers it for good: the next open lands on Home.
  vm().dismissWelcomeCard();
  EXPECT_FALSE(vm().welcomeCard());
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
  vm().close();
  advance(1);
  clickPanelAt(onIsland());
  ASSERT_EQ(vm().state(), State::open);
  EXPECT_FALSE(vm().welcomeCard());
}

// The What's new card answered on the open notch leaves it at once: its flag is one of
// the inputs the shell is judged by.
TEST_F(NotchControllerTest, AnAnsweredWhatsNewCardLeavesTheOpenPanel) {
  make(MemoryScreens::notchedBuiltIn());
  clickPanelAt(onIsland());
  ASSERT_EQ(vm().state(), State::open);
  advance(1);
  const std::string plain = window().director().surfaceDescription();
  vm().setWhatsNewCard(true);
  advance(1);
  const std::string carded = window().director().surfaceDescription();
  EXPECT_NE(carded, plain) << "the card has a surface of its own";
  vm().setWhatsNewCard(false);
  advance(1);
  EXPECT_EQ(window().director().surfaceDescription(), plain);
}

TEST_F(NotchControllerTest, TheClosedFaceAndTheCameraCheckReadTheServices) {
  int toggles = 0;
  features.music.hasActiveSession = [] { return true; };
  features.music.isPlaying = [] { return true; };
  features.music.togglePlayPause = [&toggles] { ++toggles; };
  features.camera = std::make_shared<CameraCheck>(CameraCheck::Devices{}, loop, nullptr);
  make(MemoryScreens::notchedBuiltIn());
  EXPECT_EQ(vm().musicPresence(), MusicPresence::playing);
  vm().togglePlayback();
  EXPECT_EQ(toggles, 1);
  EXPECT_FALSE(vm().dismissOverlay());
  features.camera->openNow();
  EXPECT_TRUE(vm().cameraCheckShowing());
  EXPECT_TRUE(vm().dismissOverlay());
  EXPECT_FALSE(features.camera->isPresented());
}

// A panel's own watches (its automatic mode engine among them) end with its controller,
// not later: a screen placed anew must leave no engine of the panel it replaced.
TEST_F(NotchControllerTest, WhatAPanelsSetUpHandsBackEndsWithItsController) {
  std::vector<std::weak_ptr<void>> handed;
  panelMade = [&handed](const std::shared_ptr<NotchViewModel>&) {
    auto watches = std::make_shared<int>(0);
    handed.push_back(watches);
    return watches;
  };
  make(MemoryScreens::notchedBuiltIn());
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_FALSE(handed[0].expired()) << "the controller keeps what its panel's set-up handed back";
  make(MemoryScreens::external());
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_TRUE(handed[0].expired()) << "the replaced controller's watches outlived it";
  EXPECT_FALSE(handed[1].expired());
  controller->tearDown();
  EXPECT_TRUE(handed[1].expired());
}

TEST_F(NotchControllerTest, NotchedScreenTakesClicksOnlyWhileThePointerIsOnTheIsland) {
  make(MemoryScreens::notchedBuiltIn());
  EXPECT_TRUE(panel().ignoresMouseEvents());
  EXPECT_TRUE(panel().isVisible());
  EXPECT_TRUE(window().hoverFromTrackingAreas == false);

  pointer.moveTo(onIsland());
  EXPECT_FALSE(panel().ignoresMouseEvents());
  EXPECT_TRUE(log.mention("Halvo input: hit region on '‹Built-in Retina Display›': takes events: the pointer is on "
                          "the island (pointer "));
  const int before = linesWith("hit region on");
  pointer.moveTo({onIsland().x + 2, onIsland().y});  // the same policy again: not logged
  EXPECT_EQ(linesWith("hit region on"), before);

  pointer.moveTo(beside());
  EXPECT_TRUE(panel().ignoresMouseEvents());
  EXPECT_EQ(linesWith("hit region on"), before + 1);
  EXPECT_TRUE(log.lines.back().find("lets events through: the pointer is off the island") != std::string::npos)
      << log.lines.back();
}

// Open, the panel takes clicks wherever the pointer was last seen: a press that comes with
// the pointer's jump onto the panel (before its motion is read) lands on the panel, not
// on the desktop under it. Beside the drawn panel its input region still lets clicks by.
TEST_F(NotchControllerTest, AnOpenPanelOnANotchedScreenTakesAPressBeforeThePointerIsSeenOnIt) {
  make(MemoryScreens::notchedBuiltIn());
  pointer.moveTo(beside());
  ASSERT_TRUE(panel().ignoresMouseEvents());
  vm().open(std::nullopt);  // as the first-run card opens by itself, the pointer away
  advance(1.5);
  EXPECT_FALSE(panel().ignoresMouseEvents()) << "a jump onto the open panel and a press at once would fall through";
  EXPECT_TRUE(log.lines.back().find("takes events: the panel is open") != std::string::npos) << log.lines.back();
  const auto open = window().interactiveRect();
  const auto takes = [&](platform::Point p) {
    const auto& region = panel().inputRegion();
    return std::any_of(region.begin(), region.end(), [&](const platform::Rect& r) { return r.contains(p); });
  };
  EXPECT_TRUE(takes({open.midX(), open.midY()}));
  EXPECT_FALSE(takes({open.maxX() + 40, open.midY()})) << "beside the panel clicks pass by";
  vm().close();
  advance(1.5);
  EXPECT_TRUE(panel().ignoresMouseEvents()) << "closed, the pointer beside the island lets clicks through again";
}

// The island on screen is what is drawn now joined with where it goes, grown 2 points:
// while an open island shrinks back, a pointer still on its body is on the island.
TEST_F(NotchControllerTest, TheIslandOnScreenHoldsTheBodyStillShrinkingAndTwoPointsAround) {
  make(MemoryScreens::notchedBuiltIn());
  const auto clickRect = [&] { return window().toScreen(window().interactiveRect()); };
  const auto resting = clickRect();
  const auto island = controller->islandRectOnScreen();
  EXPECT_EQ(island, resting.outset(2));
  EXPECT_TRUE(island.contains({resting.minX() - 1, resting.midY()}));
  EXPECT_FALSE(island.contains({resting.minX() - 3, resting.midY()}));

  vm().open(std::nullopt);
  advance(1.5);
  const double openWidth = clickRect().width();
  ASSERT_GT(openWidth, 500);
  vm().close();
  advance(0.05);
  ASSERT_EQ(vm().state(), State::closed);
  EXPECT_LT(clickRect().width(), 300) << "the click rect follows the target";
  EXPECT_GT(controller->islandRectOnScreen().width(), clickRect().width() + 100) << "the body still drawn is off the island";
  advance(1.5);
  EXPECT_EQ(controller->islandRectOnScreen(), clickRect().outset(2));
}

TEST_F(NotchControllerTest, RestingPointerPeeksClickOpensClickOutsideCloses) {
  make(MemoryScreens::notchedBuiltIn());
  EXPECT_FALSE(vm().hoverHeld);  // only a floating island waits for other apps' menus
  pointer.moveTo(onIsland());
  EXPECT_TRUE(vm().isMouseInside.peek());
  EXPECT_TRUE(controller->pointerWatchRunning());
  EXPECT_TRUE(controller->hoverBus().location.peek());  // in the panel's own coordinates
  EXPECT_EQ(controller->hoverBus().location.peek()->x, window().toPanel(onIsland()).x);
  EXPECT_EQ(secondsUntil(State::peek), 0.07);  // the stored delay's default on a notch
  advance(1);
  EXPECT_GT(window().interactiveRect().width(), 250);

  clickPanelAt(onIsland());
  EXPECT_EQ(vm().state(), State::open);
  EXPECT_TRUE(panel().isKey());  // opened by a click: the keyboard comes along
  advance(1.5);
  EXPECT_GE(window().interactiveRect().width(), 530);  // the page surface

  // A press in another program, outside the panel's frame, closes it and gives the
  // keyboard back.
  pointer.moveTo({100, 100});
  pointer.press();
  pointer.release();
  EXPECT_EQ(vm().state(), State::closed);
  EXPECT_FALSE(panel().isKey());
  EXPECT_FALSE(controller->hoverBus().location.peek());
}

TEST_F(NotchControllerTest, ClosingWithTheKeyboardHandsItBackToTheAppActiveBefore) {
  make(MemoryScreens::notchedBuiltIn());
  workspace.setWindows({{1, 7, "Terminal", "", {0, 0, 600, 400}, platform::WindowLayer::normal},
                        {2, 8, "Editor", "", {600, 0, 600, 400}, platform::WindowLayer::normal}});
  auto openByClickThenClose = [&] {
    clickPanelAt(onIsland());
    EXPECT_TRUE(panel().isKey());
    vm().close();
    loop.runUntilIdle();
    EXPECT_FALSE(panel().isKey());
  };
  // No other app has been active yet: nothing is brought forward.
  openByClickThenClose();
  EXPECT_TRUE(workspace.activated().empty());
  // Our own activation leaves the editor as the one to hand back to.
  workspace.setFrontmost(platform::RunningApp{7, "/usr/bin/term", "term"});
  workspace.setFrontmost(platform::RunningApp{8, "/usr/bin/editor", "editor"});
  workspace.setFrontmost(platform::RunningApp{100, "/opt/halvo", "halvo"});
  openByClickThenClose();
  EXPECT_EQ(workspace.activated(), std::vector<int>{8});
  // A panel opened by hover never took the keyboard: closing it activates nobody.
  pointer.moveTo({100, 100});
  advance(1);
  pointer.moveTo(onIsland());
  advance(1);
  ASSERT_NE(vm().state(), State::closed);
  EXPECT_FALSE(panel().isKey());
  vm().close();
  loop.runUntilIdle();
  EXPECT_EQ(workspace.activated(), std::vector<int>{8});
}

TEST_F(NotchControllerTest, TheShellFollowsWhatThePanelModelAsksFor) {
  make(MemoryScreens::notchedBuiltIn());
  vm().peek();
  advance(1);
  const double before = window().interactiveRect().width();
  // A file dragged over the peeking notch: the 452-wide glance gives way to the 540-wide bay.
  vm().dropBay.set(true);
  advance(1);
  EXPECT_NEAR(window().interactiveRect().width(), before + 88, 1);
}

TEST_F(NotchControllerTest, AFullerDirectorTakesTheIslandsPlace) {
  struct Director final : ShellDirector {
    int* judged;
    Director(std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island, int* j)
        : ShellDirector(std::move(vm), std::move(island)), judged(j) {}
    void judge() override {
      ++*judged;
      ShellDirector::judge();
    }
    std::string surfaceDescription() const override { return "the test surface"; }
  };
  int judged = 0;
  makeDirector = [&](std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island) {
    return std::make_unique<Director>(std::move(vm), std::move(island), &judged);
  };
  make(MemoryScreens::notchedBuiltIn());
  const int atStart = judged;
  EXPECT_GE(atStart, 1);
  vm().open(std::nullopt);
  EXPECT_GT(judged, atStart);
  pointer.moveTo(onIsland());
  EXPECT_TRUE(log.lines.back().ends_with(", the test surface)")) << log.lines.back();
}

TEST_F(NotchControllerTest, ANoticeCardComingOrGoingOnTheOpenNotchJudgesTheShellAgain) {
  struct Director final : ShellDirector {
    std::string* judged;
    Director(std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island, std::string* j)
        : ShellDirector(std::move(vm), std::move(island)), judged(j) {}
    void judge() override {
      ShellDirector::judge();
      *judged = surface().description();
    }
  };
  std::string judged;
  makeDirector = [&](std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island) {
    return std::make_unique<Director>(std::move(vm), std::move(island), &judged);
  };
  make(MemoryScreens::notchedBuiltIn());
  const auto card = ShellSurface::notice("passwordsFirstRun"), page = ShellSurface::page("home");
  vm().openSurfaceProvider = [this, card, page] {
    return std::optional(vm().passwordsFirstRun.shown.peek() || vm().codesCard.shown.peek() ? card : page);
  };
  vm().open(std::nullopt);
  advance(0.1);
  ASSERT_EQ(judged, page.description());
  for (auto* flag : {&vm().passwordsFirstRun.shown, &vm().codesCard.shown}) {
    flag->set(true);
    advance(0.1);
    EXPECT_EQ(judged, card.description()) << "the card's shell once its flag is up";
    flag->set(false);
    advance(0.1);
    EXPECT_EQ(judged, page.description()) << "the page's shell once the card is gone";
  }
}

TEST_F(NotchControllerTest, AClickOutsideLeavesAHeldPanelOpen) {
  struct Case {
    const char* name;
    std::function<void(NotchViewModel&)> hold;
    bool closes;
  };
  const Case cases[] = {
      {"nothing holds it", [](NotchViewModel&) {}, true},
      {"pinned", [](NotchViewModel& vm) { vm.pinnedOpen.set(true); }, false},
      {"a menu is open", [](NotchViewModel& vm) { vm.setMenuOpen(true); }, false},
      {"arranging", [](NotchViewModel& vm) { vm.setArranging(true); }, false},
  };
  for (const auto& c : cases) {
    make(MemoryScreens::notchedBuiltIn());
    vm().open(std::nullopt);
    c.hold(vm());
    pointer.moveTo({100, 100});
    pointer.press();
    pointer.release();
    EXPECT_EQ(vm().state() == State::closed, c.closes) << c.name;
  }
}

// The camera check over the open panel does not hold it: a click in another program
// closes the notch and puts the check away with it.
TEST_F(NotchControllerTest, AClickOutsideTheCameraCheckClosesTheNotchAndTheCheck) {
  features.camera = std::make_shared<CameraCheck>(CameraCheck::Devices{}, loop, nullptr);
  make(MemoryScreens::notchedBuiltIn());
  vm().open(std::nullopt);
  features.camera->openNow();
  ASSERT_EQ(vm().shellSurface().kind, ShellSurface::Kind::cameraCheck);
  pointer.moveTo({100, 100});
  pointer.press();
  pointer.release();
  EXPECT_EQ(vm().state(), State::closed);
  EXPECT_FALSE(features.camera->isPresented());
}

// A right-click menu of the island's views opens in a window of its own under the panel:
// while it tracks, the pointer leaving the island for it must not close the notch.
TEST_F(NotchControllerTest, TheIslandsOwnMenuHoldsItOpenUntilTheMenuCloses) {
  make(MemoryScreens::notchedBuiltIn());
  pointer.moveTo(onIsland());
  vm().open(std::nullopt);
  advance(0.1);
  ASSERT_EQ(vm().state(), State::open);
  const auto presenter = window().host().host().core().env->get(popUpMenuPresenter);
  ASSERT_TRUE(presenter) << "the notch's views find no menu presenter";
  int chosen = -1;
  (*presenter)(PopUpMenuRequest{{"Copy", "Delete"}, -1, {0, 40, 200, 30}, [&](int i) { chosen = i; }});
  loop.runUntilIdle();
  ASSERT_TRUE(window().popUpMenu().isOpen());
  EXPECT_TRUE(vm().menuOpen());
  pointer.moveTo(beside());
  advance(2);
  EXPECT_EQ(vm().state(), State::open) << "the notch closed under its own menu";

  window().popUpMenu().close();
  loop.runUntilIdle();
  EXPECT_FALSE(vm().menuOpen());
  EXPECT_GT(secondsUntil(State::closed), 0) << "the pointer is away: the notch closes once the menu has";
  EXPECT_EQ(chosen, -1);
}

// The review ask's events from a notch's card go to the reviews service once the notch is built.
TEST_F(NotchControllerTest, TheReviewCardsEventsReachTheReviewsService) {
  struct BodyNudger : ReviewNudger {
    bool decide(bool, platform::UserDefaults&, QuorvoReviewAsk&) override { return false; }
    std::optional<std::string> eventBody(QuorvoReviewAsk::Event e, const std::string&) override {
      return std::string(toString(e));
    }
    void completed(QuorvoReviewAsk::Event, const HttpResult&) override {}
  };
  platform::ScriptedHttp http;
  auto nudger = std::make_shared<BodyNudger>();
  features.reviewAsk = std::make_shared<QuorvoReviewAsk>(QuorvoApp::halvo, *defaults, [this] { return clock.wallNow(); });
  features.reviewEvents = std::make_shared<ReviewEventSender>([] { return std::string("https://reviews.example.test"); },
                                                              [] { return std::string("mac"); }, nudger, http, loop);
  make(MemoryScreens::notchedBuiltIn());
  vm().openReviewCard();
  ASSERT_EQ(http.requestCount(), 1u);
  EXPECT_EQ(http.requests()[0].request.url, "https://reviews.example.test/review/ask");
  EXPECT_EQ(http.requests()[0].request.body, "shown");
}

// A menu wider than the room right of its button moves left to stay wholly on the
// notch's screen, on the built-in screen and on one to its right.
TEST_F(NotchControllerTest, AnIslandMenuNearTheScreensEdgeStaysOnTheScreen) {
  for (const auto& screen : {MemoryScreens::notchedBuiltIn(), MemoryScreens::external()}) {
    SCOPED_TRACE(screen.localizedName);
    make(screen);
    pointer.moveTo(onIsland());
    vm().open(std::nullopt);
    advance(0.1);
    const auto presenter = window().host().host().core().env->get(popUpMenuPresenter);
    ASSERT_TRUE(presenter);
    const std::string wide(60, 'W');
    const double right = window().host().frame().width();
    (*presenter)(PopUpMenuRequest{{"Copy", wide}, -1, {right - 30, 40, 24, 24}, [](int) {}});
    loop.runUntilIdle();
    ASSERT_TRUE(window().popUpMenu().isOpen());
    const platform::Rect menu = window().popUpMenu().frame();
    EXPECT_GT(menu.width(), screen.frame.maxX() - (window().host().frame().minX() + right - 30)) << "the menu fits anyway";
    EXPECT_LE(menu.maxX(), screen.frame.maxX());
    EXPECT_GE(menu.minX(), screen.frame.minX());
    EXPECT_GE(menu.minY(), screen.frame.minY());
    window().popUpMenu().close();
    loop.runUntilIdle();
  }
}

TEST_F(NotchControllerTest, ThePeekWaitsForTheScreensDwell) {
  struct Case {
    platform::Screen screen;
    std::optional<double> stored;
    double seconds;
  };
  const Case cases[] = {
      {MemoryScreens::notchedBuiltIn(), std::nullopt, 0.07},
      {MemoryScreens::external(), std::nullopt, 0.35},
      {MemoryScreens::external(), 0.4, 0.4},
      {MemoryScreens::notchedBuiltIn(), 0.9, 0.5},  // stepped into 0.02...0.5
      {hiddenNotchBuiltIn(), std::nullopt, 0.07},
  };
  for (const auto& c : cases) {
    screens.set({c.screen});
    if (c.stored)
      defaults->set(Settings::peekDelay.key, *c.stored);
    else
      defaults->remove(Settings::peekDelay.key);
    make(c.screen);
    pointer.moveTo(onIsland());
    EXPECT_EQ(secondsUntil(State::peek), c.seconds) << c.screen.localizedName << " " << c.stored.value_or(-1);
    pointer.moveTo({100, 100});
    advance(1);
  }
}

TEST_F(NotchControllerTest, HoverOpensOnlyAsTheOpenSettingsAndFullScreenGuardSay) {
  screens.set({MemoryScreens::external(0)});
  defaults->set(Settings::openOnHoverKey, true);
  defaults->set(Settings::openHoverDelay.key, 0.2);
  make(MemoryScreens::external(0));
  EXPECT_EQ(controller->openOnHoverDelay(), 0.2);

  workspace.setWindows({{1, 7, "Video", "", {0, 0, 1920, 1080}, platform::WindowLayer::normal}});
  struct Case {
    const char* guard;
    std::optional<double> delay;
  };
  for (const auto& c : {Case{"click", std::nullopt}, Case{"normal", 0.2}, Case{"longer", 0.6}, Case{"odd", 0.6}}) {
    defaults->set(Settings::fullscreenGuard.key, std::string(c.guard));
    EXPECT_EQ(controller->openOnHoverDelay(), c.delay) << c.guard;
  }
  defaults->set(Settings::openOnHoverKey, false);
  EXPECT_EQ(controller->openOnHoverDelay(), std::nullopt);
}

TEST_F(NotchControllerTest, HoverOpenOnANotchWaitsNoLongerThanTheDelay) {
  defaults->set(Settings::openOnHoverKey, true);
  defaults->set(Settings::openHoverDelay.key, 0.3);
  make(MemoryScreens::notchedBuiltIn());
  pointer.moveTo(onIsland());
  EXPECT_EQ(secondsUntil(State::peek), 0.07);
  EXPECT_EQ(secondsUntil(State::open), 0.23);  // a notch opens from idle: 0.3 s after entering
  EXPECT_TRUE(vm().openedByHover);
  EXPECT_FALSE(panel().isKey());  // hover leaves the keyboard where it was
}

TEST_F(NotchControllerTest, AQuickSweepAcrossTheIslandDoesNotPeek) {
  make(MemoryScreens::notchedBuiltIn());
  const auto r = controller->islandRectOnScreen();
  // Sideways at 2000 points a second: inside the hover zone longer than the dwell, yet
  // only passing through.
  for (double x = r.minX() - 60; x <= r.maxX() + 60; x += 10) {
    pointer.moveTo({x, r.maxY() - 6});
    advance(0.005);
  }
  advance(0.5);
  EXPECT_EQ(vm().stateChanges(), 0);
  // Slowing down and resting on it peeks.
  pointer.moveTo(onIsland());
  advance(0.1);
  pointer.moveTo({onIsland().x + 1, onIsland().y});
  EXPECT_GE(secondsUntil(State::peek), 0);
}

TEST_F(NotchControllerTest, AnIdleStyleOfFullKeepsAFloatingIslandClickable) {
  screens.set({MemoryScreens::external(0)});
  defaults->set(Settings::externalNotchStyleKey, std::string("full"));
  make(MemoryScreens::external(0));
  EXPECT_FALSE(panel().ignoresMouseEvents());
  EXPECT_TRUE(log.mention("takes clicks: the idle style is Full, always in view"));
}

TEST_F(NotchControllerTest, NoPeekWhenPeekingIsOffAndHoverDoesNotOpen) {
  defaults->set(Settings::peekOnHover.key, false);
  make(MemoryScreens::notchedBuiltIn());
  pointer.moveTo(onIsland());
  advance(1);
  EXPECT_EQ(vm().state(), State::closed);
}

TEST_F(NotchControllerTest, AHoverNearerAnotherScreenIsIgnored) {
  make(MemoryScreens::notchedBuiltIn());
  pointer.at = {1600, 500};  // on the external screen
  window().onMouseEntered();
  advance(0.5);
  EXPECT_EQ(vm().state(), State::closed);
  EXPECT_FALSE(controller->pointerWatchRunning());
  EXPECT_TRUE(log.mention("Halvo display: ignored a hover meant for '‹Built-in Retina Display›'; the pointer is on "
                          "'‹DELL U2720Q›'"));
}

// A server that keeps other programs' pointer events to itself leaves only the panel's
// own: each controller says how many of its monitors it has.
TEST_F(NotchControllerTest, MonitorsTheServerRefusesAreCountedAndLogged) {
  struct Case {
    bool everywhere;
    platform::Screen screen;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {true, MemoryScreens::notchedBuiltIn(), {}},
      {false, MemoryScreens::notchedBuiltIn(),
       {"Halvo hover: only 1 of 2 pointer monitors installed on '‹Built-in Retina Display›'; the lean, hover or "
        "drops may miss events",
        "Halvo hover: only 3 of 5 press monitors installed on '‹Built-in Retina Display›'; a drag started on the "
        "notch may lose its release"}},
      {false, MemoryScreens::external(),
       {"Halvo hover: only 2 of 4 pointer monitors installed on '‹DELL U2720Q›'; the lean, hover or drops may miss "
        "events",
        "Halvo hover: only 3 of 5 press monitors installed on '‹DELL U2720Q›'; a drag started on the notch may lose "
        "its release"}},
  };
  for (const auto& c : cases) {
    pointer.everywhere = c.everywhere;
    make(c.screen);
    for (const auto& line : c.lines) EXPECT_TRUE(log.mention(line)) << line;
    if (c.lines.empty()) {
      EXPECT_FALSE(log.mention("monitors installed on")) << "every monitor is in";
    }
  }
}

TEST_F(NotchControllerTest, MovingAwayClosesAndTheWatchDeliversAMissedLeave) {
  make(MemoryScreens::notchedBuiltIn());
  pointer.moveTo(onIsland());
  advance(0.1);
  ASSERT_EQ(vm().state(), State::peek);
  pointer.moveTo({700, 500});
  EXPECT_FALSE(vm().isMouseInside.peek());
  EXPECT_EQ(secondsUntil(State::closed), 0.22);

  // The pointer leaves without any event reaching us: the watch notices within 0.25 s.
  pointer.moveTo(onIsland());
  advance(0.1);
  ASSERT_EQ(vm().state(), State::peek);
  pointer.at = {700, 500};
  advance(0.25);
  EXPECT_FALSE(vm().isMouseInside.peek());
  EXPECT_EQ(linesWith("without an exit event; delivering the leave"), 1);
  advance(0.5);
  EXPECT_EQ(vm().state(), State::closed);
  EXPECT_FALSE(controller->pointerWatchRunning());
  EXPECT_EQ(linesWith("without an exit event"), 1);
}

// The open notch drawing back to a shorter page leaves outside it a pointer that never
// moved: nobody left, so the panel stays open; the pointer counts as out.
TEST_F(NotchControllerTest, AnOpenNotchThatDrewBackFromAStillPointerStaysOpen) {
  make(MemoryScreens::notchedBuiltIn());
  clickPanelAt(onIsland());
  vm().open(NotchTab::nowPlaying);
  advance(1);
  const auto tall = window().toScreen(window().hoverRect());
  const Point low{tall.midX(), tall.minY() + 10};
  pointer.moveTo(low);
  advance(0.3);
  ASSERT_TRUE(vm().isMouseInside.peek());
  vm().open(NotchTab::calendar);
  advance(0.1);
  ASSERT_FALSE(window().toScreen(window().hoverRect()).outset(2).contains(low)) << "the page did not draw back";
  advance(0.3);
  EXPECT_EQ(linesWith("drew back from a still pointer; it stays open"), 1);
  EXPECT_EQ(linesWith("without an exit event; delivering the leave"), 0);
  EXPECT_FALSE(vm().isMouseInside.peek());
  EXPECT_FALSE(controller->pointerWatchRunning());
  advance(1);
  EXPECT_EQ(vm().state(), State::open);
}

TEST_F(NotchControllerTest, ScreenWithoutANotchLetsClicksThroughUntilItHasSomethingToShow) {
  screens.set({MemoryScreens::external(0)});
  make(MemoryScreens::external(0));
  EXPECT_TRUE(log.mention("Halvo hover: '‹DELL U2720Q›' has no notch and Halvo is idle, so clicks pass through to "
                          "the menu bar"));
  pointer.moveTo(onIsland());
  EXPECT_TRUE(panel().ignoresMouseEvents());  // even on the idle island: the menu bar's
  EXPECT_EQ(secondsUntil(State::peek), 0.35);
  EXPECT_FALSE(panel().ignoresMouseEvents());
  EXPECT_TRUE(log.mention("Halvo hover: '‹DELL U2720Q›' takes clicks: the strip is in view"));

  pointer.moveTo({100, 100});
  EXPECT_EQ(secondsUntil(State::closed), 0.22);
  EXPECT_TRUE(panel().ignoresMouseEvents());

}

TEST_F(NotchControllerTest, ALiveActivityOnAScreenWithoutANotchCatchesClicks) {
  screens.set({MemoryScreens::external(0)});
  activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  make(MemoryScreens::external(0));
  EXPECT_TRUE(panel().ignoresMouseEvents());
  activities->post(LiveActivity{"listening", 50, ActivityContent::Listening{}, {}, {}, false, std::nullopt, false});
  EXPECT_FALSE(panel().ignoresMouseEvents());
  EXPECT_TRUE(log.mention("Halvo hover: '‹DELL U2720Q›' takes clicks: an activity is showing"));
  EXPECT_EQ(vm().closedLayout().wings.kind, ClosedLayout::Wings::Kind::activity);
  activities->end("listening");
  EXPECT_TRUE(panel().ignoresMouseEvents());
  EXPECT_EQ(vm().closedLayout(), ClosedLayout::housingOnly());
}

// The closed notch tells its model what shows, and the hover follows it with open on hover
// on: a keep's failure peeks and stays peeking under a resting pointer, its buttons in reach;
// the volume's flash opens the panel without a peek; with it gone the notch opens as idle.
TEST_F(NotchControllerTest, TheHoverOpensThePanelOnlyOverAnActivityThatSaysSo) {
  defaults->set(Settings::openOnHoverKey, true);
  defaults->set(Settings::openHoverDelay.key, 0.3);
  CloudFailure failure;
  failure.kind = CloudFailure::Kind::noKey;
  failure.sentence = "Turn on sync to keep in Cloud.";
  failure.actionTitle = "Open Authenticator…";
  failure.action = CloudFailure::Action::turnOnSync;
  const struct {
    const char* what;
    std::optional<LiveActivity> activity;
    double peeksAt, opensAt, detailAt;  // seconds after entering; -1: not within 2 s
  } cases[] = {
      {"nothing", std::nullopt, 0.07, 0.3, -1},
      {"a keep's failure",
       LiveActivity{"cloud.keep.failed", 75, CloudActivity{CloudKeepFailed{failure, "report.txt", 7, "/home/a/report.txt"}},
                    {}, {}, false, 20.0, false},
       0.07, -1, -1},
      {"the volume's flash", LiveActivity{"hud.volume", 96, ActivityContent::Volume{{0.5, false}}, {}, {}, false, 1.3, true},
       -1, 0.3, -1},
      // A notice has a detail: a resting pointer drops it below the notch, and neither peeks nor opens.
      {"a team notice",
       LiveActivity{"team.notice", 70, TeamNotice{"n1", "Deploy freeze until Monday", {}, std::nullopt}, {}, {}, false,
                    std::nullopt, false},
       -1, -1, 0.45},
  };
  for (const auto& c : cases) {
    activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
    make(MemoryScreens::notchedBuiltIn());
    if (c.activity) activities->post(*c.activity);
    advance(0.5);
    EXPECT_EQ(vm().activityShowing(), c.activity.has_value()) << c.what;
    EXPECT_EQ(vm().activityHoverOpens(), c.activity && c.activity->hoverOpens) << c.what;
    EXPECT_EQ(vm().activityHasDetail(), c.detailAt >= 0) << c.what;
    pointer.moveTo(onIsland());
    double peeksAt = -1, opensAt = -1, detailAt = -1;
    for (double t = 0; t <= 2; t += 0.005) {
      if (peeksAt < 0 && vm().state() == State::peek) peeksAt = std::round(t * 1000) / 1000;
      if (opensAt < 0 && vm().state() == State::open) opensAt = std::round(t * 1000) / 1000;
      if (detailAt < 0 && vm().activityDetailOpen.peek()) detailAt = std::round(t * 1000) / 1000;
      advance(0.005);
    }
    EXPECT_NEAR(peeksAt, c.peeksAt, 0.006) << c.what;
    EXPECT_NEAR(opensAt, c.opensAt, 0.006) << c.what;
    EXPECT_NEAR(detailAt, c.detailAt, 0.006) << c.what;
    if (c.activity) {
      // Ended, the notch shows nothing again, and its model hears so.
      activities->end(c.activity->id);
      EXPECT_FALSE(vm().activityShowing()) << c.what;
      EXPECT_FALSE(vm().activityHoverOpens()) << c.what;
      EXPECT_FALSE(vm().activityHasDetail()) << c.what;
      EXPECT_FALSE(vm().activityDetailOpen.peek()) << c.what;
    }
    controller.reset();
  }
}

// A release on a button of the shelf's peek is that button's: "Open Shelf" opens the Shelf
// page and "Clear" empties the Shelf without opening the panel, whether the peek is still
// coming in or at rest; a click on the peek's island elsewhere still opens it.
TEST_F(NotchControllerTest, TheShelfPeeksButtonsActAndTheRestOfTheIslandOpens) {
  struct Case {
    const char* click;  // a text of the peek, or none for a point beside the band's words
    double after;       // seconds from the peek's start to the click
    bool opens;
    int clears;
  };
  const Case cases[] = {
      {"Open Shelf", 0.15, true, 0}, {"Open Shelf", 1.5, true, 0}, {"Clear", 0.15, false, 1},
      {"Clear", 1.5, false, 1},      {nullptr, 1.5, true, 0},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.click ? c.click : "the island") + " after " + std::to_string(c.after) + " s";
    screens.set({MemoryScreens::external(0)});
    activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
    make(MemoryScreens::external(0));
    int cleared = 0;
    window().shell().shelfClear = [&] { ++cleared; };
    ActivityContent::Shelf shelf;
    // A picture, whose tile under the band draws its thumbnail.
    const auto id = platform::Uuid::random();
    shelf.items.push_back({id, "/tmp/photo.png", {}, false});
    shelf.thumbnails[id] = ActivityImage{{4, 4}, platform::Bytes(4 * 4 * 4, 0xFF)};
    activities->post(LiveActivity{"shelf", 40, shelf, {}, {}, false, std::nullopt, false});
    advance(1);
    pointer.moveTo(onIsland());
    ASSERT_GE(secondsUntil(State::peek), 0) << what;
    advance(c.after);
    ASSERT_EQ(vm().state(), State::peek) << what;
    std::optional<Point> at;
    for (const auto& n : window().host().host().allNodes())
      if (c.click && n.text() == c.click && n.typeName().find("Text") != std::string::npos)
        at = Point{n.frame().midX(), n.frame().midY()};
    if (!c.click) {
      // Low on the peek, under its tile's name and away from its buttons, clear of the
      // rounded corner (beside the drawn island a click passes below).
      const auto r = window().interactiveRect();
      at = Point{r.minX() + 24, r.maxY() - 16};
    }
    ASSERT_TRUE(at) << what;
    // Pressed and let go a moment later, as a hand clicks: the notch runs between the two.
    pointer.moveTo(window().toScreen(*at));
    ASSERT_TRUE(panel().takesClick(*at)) << what;
    platform::PointerEvent e;
    e.location = *at;
    e.phase = platform::PointerPhase::down;
    panel().onPointer(e);
    advance(0.03);
    e.phase = platform::PointerPhase::up;
    panel().onPointer(e);
    advance(0.05);
    EXPECT_EQ(vm().state() == State::open, c.opens) << what;
    if (c.opens && c.click) {
      EXPECT_EQ(vm().tab(), NotchTab::shelf) << what;
    }
    EXPECT_EQ(cleared, c.clears) << what;
    controller.reset();
  }
}

TEST_F(NotchControllerTest, TheIslandsFrameLoopSleepsOnceNothingMoves) {
  make(MemoryScreens::notchedBuiltIn());
  auto& driver = window().island().driver();
  advance(2);
  EXPECT_FALSE(driver.isRunning());
  pointer.moveTo(onIsland());
  advance(0.1);
  ASSERT_EQ(vm().state(), State::peek);
  EXPECT_TRUE(driver.isRunning());  // growing to the peek
  advance(3);
  EXPECT_FALSE(driver.isRunning());  // at rest: no frames are asked for
  EXPECT_TRUE(window().host().displayLink().isPaused());
  const int presents = panel().presentCount();
  advance(2);
  EXPECT_EQ(panel().presentCount(), presents);  // and nothing is drawn again
}

TEST_F(NotchControllerTest, FarMovesWhileClicksPassDoNotRejudge) {
  const auto screen = MemoryScreens::external(0);
  screens.set({screen});
  ScreenShapeBook book;
  book.set(ScreenShape::island, DisplayInfo::fromScreen(screen));
  defaults->set(Settings::screenShapesKey, book.encoded());
  make(screen);
  ASSERT_EQ(controller->islandShape(), ScreenShape::island);
  ASSERT_TRUE(panel().ignoresMouseEvents());
  vm().setActivityShowing(true);  // judged again, the panel would take clicks now
  const auto frame = panel().frame();
  for (double x : {frame.minX() - 17, frame.minX() - 200, frame.maxX() + 40}) {
    pointer.moveTo({x, frame.maxY() - 10});
    EXPECT_TRUE(panel().ignoresMouseEvents()) << x;
  }
  pointer.moveTo({frame.minX() - 15, frame.maxY() - 10});  // within 16 points: judged
  EXPECT_FALSE(panel().ignoresMouseEvents());
}

TEST_F(NotchControllerTest, AContentDragOverAFloatingIslandCatchesClicksWithAGrace) {
  screens.set({MemoryScreens::external(0)});
  make(MemoryScreens::external(0));
  const auto zone = controller->hoverZoneOnScreen();
  // A plain press and drag in the menu bar carries nothing: it never counts.
  pointer.moveTo({zone.minX() - 200, zone.midY()});
  pointer.press();
  pointer.moveTo({zone.midX(), zone.midY()});
  EXPECT_FALSE(controller->dragInZone());
  pointer.release();

  // A file dragged from another program: the drag pasteboard changed after the press.
  pointer.moveTo({zone.minX() - 200, zone.midY()});
  pointer.press();
  drags.otherProgramDrags();
  pointer.moveTo({zone.midX(), zone.midY()});
  EXPECT_TRUE(controller->dragInZone());
  EXPECT_FALSE(panel().ignoresMouseEvents());
  EXPECT_TRUE(log.mention("takes clicks: something is being dragged onto it"));
  pointer.release();
  advance(0.4);
  EXPECT_FALSE(panel().ignoresMouseEvents());  // the drop grace
  advance(0.2);
  EXPECT_FALSE(controller->dragInZone());
}

TEST_F(NotchControllerTest, APressOnTheIslandHoldsTheClicksUntilReleased) {
  make(MemoryScreens::notchedBuiltIn());
  pointer.moveTo(onIsland());
  pointer.press();
  ASSERT_TRUE(panel().onPointer);
  platform::PointerEvent down;
  down.phase = platform::PointerPhase::down;
  down.location = window().toPanel(onIsland());
  panel().onPointer(down);
  EXPECT_TRUE(controller->pressOnIsland());
  EXPECT_TRUE(log.mention("Halvo input: press on the notch window of '‹Built-in Retina Display›' at "));
  EXPECT_TRUE(log.mention("inside the island region, on its shape, inside the click rect"));
  pointer.moveTo(beside());  // dragging off the island: still ours until released
  EXPECT_FALSE(panel().ignoresMouseEvents());
  EXPECT_TRUE(log.mention("takes events: a press on the island is still held"));
  pointer.release();
  EXPECT_FALSE(controller->pressOnIsland());
  EXPECT_TRUE(panel().ignoresMouseEvents());
}

TEST_F(NotchControllerTest, APressOnTheIslandThatReachedAnotherAppIsLogged) {
  make(MemoryScreens::notchedBuiltIn());
  const auto p = onIsland();
  pointer.at = p;  // no move event reached us, so the panel still lets events through
  pointer.press();
  EXPECT_TRUE(log.mention("reached another app: the window was letting events through"));
  pointer.release();
  pointer.scroll(true);
  EXPECT_TRUE(log.mention("scroll began on the island of '‹Built-in Retina Display›' at "));
}

// A scroll that reached another app is told once, as its gesture begins: a wheel's notches
// have no gesture, and a gesture's later events say nothing until a pause starts the next.
TEST_F(NotchControllerTest, OnlyAScrollGesturesBeginningIsLogged) {
  make(MemoryScreens::notchedBuiltIn());
  pointer.at = onIsland();  // no move reached us: the panel lets the scroll through
  const auto reached = [&] { return linesWith("scroll began on the island of"); };
  for (int i = 0; i < 3; ++i) pointer.scroll();
  EXPECT_EQ(reached(), 0) << "a wheel's notches";
  pointer.scroll(true);
  EXPECT_EQ(reached(), 1);
  for (int i = 0; i < 5; ++i) {
    advance(0.05);
    pointer.scroll(true);
  }
  EXPECT_EQ(reached(), 1) << "the same gesture";
  advance(0.5);
  pointer.scroll(true);
  EXPECT_EQ(reached(), 2) << "the next gesture";
}

// The closed body makes room for the music only where the music shows: an active player
// under a hidden style leaves the bare notch.
TEST_F(NotchControllerTest, TheClosedBodyWidensForMusicOnlyUnderAStyleThatShowsIt) {
  features.music.isPlaying = [] { return true; };
  struct Case {
    const char* what;
    bool active;
    MusicSidesPrefs::Style style;
    double extra;
  };
  const Case cases[] = {
      {"bubbles, playing", true, MusicSidesPrefs::Style::bubbles, 84},
      {"hidden, playing", true, MusicSidesPrefs::Style::hidden, 0},
      {"bubbles, no player", false, MusicSidesPrefs::Style::bubbles, 0},
  };
  for (const auto& c : cases) {
    features.music.hasActiveSession = [active = c.active] { return active; };
    musicSides = [style = c.style] {
      MusicSidesPrefs p;
      p.style = style;
      return p;
    };
    make(MemoryScreens::notchedBuiltIn());
    EXPECT_EQ(vm().closedBodyWidth(), vm().geometry().notchWidth + c.extra) << c.what;
  }
}

TEST_F(NotchControllerTest, TheClosedIslandLeansTowardANearPointer) {
  make(MemoryScreens::notchedBuiltIn());
  const auto f = screens.screens()[0].frame;
  pointer.moveTo({f.midX() + 200, f.maxY() - 400});  // far: stays upright
  EXPECT_TRUE(controller->lastLean().isUpright());
  pointer.moveTo({f.midX() + 150, f.maxY() - 20});
  const auto right = controller->lastLean();
  EXPECT_GT(right.amount, 0);
  EXPECT_LT(right.amount, 0.35);
  EXPECT_GT(right.side, 0);
  pointer.moveTo({f.midX() - 50, f.maxY() - 10});  // on the island
  EXPECT_EQ(controller->lastLean().amount, 0.35);
  EXPECT_LT(controller->lastLean().side, 0);

  vm().open(std::nullopt);  // the open panel stands upright
  EXPECT_TRUE(controller->lastLean().isUpright());
}

TEST_F(NotchControllerTest, TheLeanScaleFlattensOrIsIgnored) {
  make(MemoryScreens::notchedBuiltIn());
  struct Case {
    double scale;
    double amount;
  };
  for (const auto& c : {Case{0, 0}, Case{0.5, 0.175}, Case{-1, 0.35}, Case{std::nan(""), 0.35}}) {
    const auto lean = controller->proximityLean(0, 10, false, c.scale);
    EXPECT_DOUBLE_EQ(lean.amount, c.amount) << c.scale;
    if (c.amount == 0) {
      EXPECT_EQ(lean.side, 0);
    }
  }
  EXPECT_TRUE(controller->pointerIsFar(0, -1));  // above the screen's top
  EXPECT_TRUE(controller->pointerIsFar(400, 0));
  EXPECT_FALSE(controller->pointerIsFar(150, 10));
}

TEST_F(NotchControllerTest, AFullScreenAppHidesTheNotchOfAScreenWithoutOne) {
  screens.set({MemoryScreens::external(0)});
  make(MemoryScreens::external(0));
  ASSERT_TRUE(panel().isVisible());
  workspace.setWindows({{1, 7, "Video", "", {0, 0, 1920, 1080}, platform::WindowLayer::normal}});
  workspace.setFrontmost(platform::RunningApp{7, "/usr/bin/video", "Video"});
  advance(1.5);
  EXPECT_TRUE(controller->fullscreenSuppressed());
  EXPECT_FALSE(panel().isVisible());

  workspace.setWindows({});
  workspace.setFrontmost(platform::RunningApp{8, "/usr/bin/term", "Term"});
  advance(0.1);
  EXPECT_TRUE(panel().isVisible());

  // An agent prompt keeps an open panel in view.
  approvals = true;
  vm().open(std::nullopt);
  workspace.setWindows({{1, 7, "Video", "", {0, 0, 1920, 1080}, platform::WindowLayer::normal}});
  workspace.setFrontmost(platform::RunningApp{7, "/usr/bin/video", "Video"});
  advance(1.5);
  EXPECT_TRUE(controller->fullscreenSuppressed());
  EXPECT_EQ(vm().state(), State::open);
  EXPECT_TRUE(panel().isVisible());
  approvals = false;
  controller->notePendingApprovals(true);
  vm().close();
  controller->notePendingApprovals(false);
  EXPECT_FALSE(panel().isVisible());
}

TEST_F(NotchControllerTest, TheFrontAppGoingFullScreenHidesTheNotchWithoutAnotherAppComingForward) {
  screens.set({MemoryScreens::external(0)});
  make(MemoryScreens::external(0));
  workspace.setWindows({{1, 7, "Video", "", {100, 100, 800, 600}, platform::WindowLayer::normal}});
  workspace.setFrontmost(platform::RunningApp{7, "/usr/bin/video", "Video"});
  advance(1.5);
  ASSERT_FALSE(controller->fullscreenSuppressed());
  // The same app's window fills the screen, then comes back.
  workspace.setWindows({{1, 7, "Video", "", {0, 0, 1920, 1080}, platform::WindowLayer::normal}});
  workspace.changeActiveSpace();
  advance(1.5);
  EXPECT_TRUE(controller->fullscreenSuppressed());
  EXPECT_FALSE(panel().isVisible());
  workspace.setWindows({{1, 7, "Video", "", {100, 100, 800, 600}, platform::WindowLayer::normal}});
  workspace.changeActiveSpace();
  advance(1.5);
  EXPECT_FALSE(controller->fullscreenSuppressed());
  EXPECT_TRUE(panel().isVisible());
}

TEST_F(NotchControllerTest, ANotchedScreenIsNeverHiddenForFullScreen) {
  make(MemoryScreens::notchedBuiltIn());
  workspace.setWindows({{1, 7, "Video", "", {0, 0, 1512, 982}, platform::WindowLayer::normal}});
  workspace.setFrontmost(platform::RunningApp{7, "/usr/bin/video", "Video"});
  advance(2);
  EXPECT_FALSE(controller->fullscreenSuppressed());
  EXPECT_TRUE(panel().isVisible());
}

TEST_F(NotchControllerTest, AnotherAppsMenuHoldsThePeekOfAFloatingIsland) {
  screens.set({MemoryScreens::external(0)});
  make(MemoryScreens::external(0));
  ASSERT_TRUE(vm().hoverHeld);
  // Menus reaching up under the island, at the screen's top middle.
  workspace.setWindows({{2, 100, "Halvo", "", {900, 700, 120, 380}, platform::WindowLayer::popUpMenu}});
  EXPECT_FALSE(vm().hoverHeld());  // our own menus never hold it
  // One on another screen is not this screen's; one at this screen's left edge holds it
  // as much as one under the island.
  workspace.setWindows({{2, 9, "Editor", "", {2000, 700, 200, 380}, platform::WindowLayer::popUpMenu}});
  EXPECT_FALSE(vm().hoverHeld());
  workspace.setWindows({{2, 9, "Editor", "", {0, 700, 200, 380}, platform::WindowLayer::popUpMenu}});
  EXPECT_TRUE(vm().hoverHeld());
  workspace.setWindows({{2, 9, "Editor", "", {900, 700, 120, 380}, platform::WindowLayer::popUpMenu}});
  pointer.moveTo(onIsland());
  advance(1);
  EXPECT_EQ(vm().state(), State::closed);
  EXPECT_EQ(linesWith("a menu of another app is open on '‹DELL U2720Q›', so the peek waits"), 1);
  workspace.setWindows({});
  EXPECT_GE(secondsUntil(State::peek), 0);
  EXPECT_TRUE(log.mention("the other app's menu closed on '‹DELL U2720Q›'; the peek may land"));
}

TEST_F(NotchControllerTest, ScreenShapesFollowTheBookExceptOnAVisibleNotch) {
  ScreenShapeBook book;
  book.set(ScreenShape::island, DisplayInfo::fromScreen(MemoryScreens::notchedBuiltIn()));
  defaults->set(Settings::screenShapesKey, book.encoded());

  make(MemoryScreens::notchedBuiltIn());
  EXPECT_EQ(controller->islandShape(), ScreenShape::notch);
  EXPECT_EQ(linesWith("shows its notch, so it draws Notch (its Island is kept for when the notch is hidden)."), 1);
  EXPECT_EQ(linesWith("draws Island"), 0);
  defaults->set("unrelated", true);
  advance(0.01);
  EXPECT_EQ(linesWith("shows its notch"), 1);

  screens.set({hiddenNotchBuiltIn()});
  make(hiddenNotchBuiltIn());
  EXPECT_EQ(controller->islandShape(), ScreenShape::island);
  EXPECT_TRUE(log.mention("Halvo Island: '‹Built-in Retina Display›' draws Island (a new window, match saved)"));
  EXPECT_FALSE(controller->menuStripOnScreen().isEmpty());

  book.set(ScreenShape::notch, DisplayInfo::fromScreen(hiddenNotchBuiltIn()));
  defaults->set(Settings::screenShapesKey, book.encoded());
  advance(0.01);
  EXPECT_EQ(controller->islandShape(), ScreenShape::notch);
  EXPECT_EQ(linesWith("draws Notch (changed in Settings, match saved)"), 1);
  defaults->set("unrelated", false);
  advance(0.01);
  EXPECT_EQ(linesWith("' draws Notch"), 1);
  EXPECT_TRUE(controller->menuStripOnScreen().isEmpty());
}

TEST_F(NotchControllerTest, ThePointerAboveAFloatingIslandIsTheMenuBars) {
  screens.set({hiddenNotchBuiltIn()});
  ScreenShapeBook book;
  book.set(ScreenShape::island, DisplayInfo::fromScreen(hiddenNotchBuiltIn()));
  defaults->set(Settings::screenShapesKey, book.encoded());
  make(hiddenNotchBuiltIn());
  advance(1);
  vm().open(std::nullopt);
  advance(1.5);
  const auto strip = controller->menuStripOnScreen();
  pointer.moveTo({strip.midX(), strip.minY() - 20});
  EXPECT_FALSE(panel().ignoresMouseEvents());
  pointer.moveTo({strip.midX(), strip.maxY() - 1});
  EXPECT_TRUE(panel().ignoresMouseEvents());  // even while the panel is open
  EXPECT_TRUE(log.lines.back().find("lets events through: the pointer is above the island (the menu bar's)") !=
              std::string::npos)
      << log.lines.back();
  pointer.moveTo({strip.midX(), strip.minY() - 20});
  EXPECT_FALSE(panel().ignoresMouseEvents());
}

TEST_F(NotchControllerTest, MotionFollowsTheSettingAndTheSystem) {
  make(MemoryScreens::notchedBuiltIn());
  auto& model = *window().island().model();
  EXPECT_FALSE(model.reduceMotion());
  defaults->set(Settings::motionKey, std::string("reduced"));
  advance(0.01);
  EXPECT_TRUE(model.reduceMotion());
  defaults->set(Settings::motionKey, std::string("full"));
  advance(0.01);
  EXPECT_FALSE(model.reduceMotion());
  // The system's switch wins over a "full" setting, and reaches a notch already up.
  systemReduceMotion.set(true);
  advance(0.01);
  EXPECT_TRUE(model.reduceMotion());
  systemReduceMotion.set(false);
  advance(0.01);
  EXPECT_FALSE(model.reduceMotion());
  // Flights that outlive the island read the system's switch when they ask.
  const auto reader = window().shell().systemReduceMotion;
  ASSERT_TRUE(reader && *reader);
  EXPECT_FALSE((*reader)());
  systemReduceMotion.set(true);
  EXPECT_TRUE((*reader)());
}

TEST_F(NotchControllerTest, LowPowerReachesTheIslandUntilTearDown) {
  make(MemoryScreens::notchedBuiltIn());
  auto model = window().island().model();
  LowPowerMode::shared().setEnabled(true);
  advance(0.01);
  EXPECT_TRUE(model->lowPower());
  LowPowerMode::shared().setEnabled(false);
  advance(0.01);
  EXPECT_FALSE(model->lowPower());
  controller->tearDown();
  EXPECT_FALSE(controller->followsLowPowerMode());
  LowPowerMode::shared().setEnabled(true);
  advance(0.01);
  EXPECT_FALSE(model->lowPower());
}

TEST_F(NotchControllerTest, TearDownEndsTheEventLife) {
  make(MemoryScreens::notchedBuiltIn());
  pointer.moveTo(onIsland());
  advance(0.1);
  ASSERT_EQ(vm().state(), State::peek);
  auto* p = &panel();
  // A screen holds the keys with handlers that reach into it.
  auto screenState = std::make_shared<int>(0);
  vm().surfaceKeysOwner = NotchViewModel::SurfaceKeysOwner{"screen-1", "codes"};
  vm().surfaceKeys = [screenState](const KeyRouter::Key&) { return ++*screenState > 0; };
  vm().surfaceClickedElsewhere = [screenState] { ++*screenState; };
  vm().surfaceFocusChanged = [screenState] { ++*screenState; };
  controller->tearDown();
  EXPECT_FALSE(p->isVisible());
  EXPECT_FALSE(controller->pointerWatchRunning());
  EXPECT_FALSE(vm().onStateChange);
  EXPECT_FALSE(vm().surfaceKeysOwner);
  EXPECT_FALSE(vm().surfaceKeys);
  EXPECT_FALSE(vm().surfaceClickedElsewhere);
  EXPECT_FALSE(vm().surfaceFocusChanged);
  EXPECT_EQ(screenState.use_count(), 1) << "the gone screen's handlers still held its state";
  EXPECT_EQ(vm().handleKey(KeyRouter::Digit{3}), KeyOutcome::unhandled);
  const auto lines = log.lines.size();
  pointer.moveTo({100, 100});
  pointer.press();
  pointer.release();
  advance(1);
  EXPECT_EQ(log.lines.size(), lines);
}

// The island model, the window keeper and the shell director belong to the main loop: a
// debug build stops at a call into them from another thread, before it touches them.
TEST_F(NotchControllerTest, CallsIntoTheIslandKeeperAndDirectorStopOffTheMainLoop) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is a debug build's";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  make(MemoryScreens::external(0));
  const std::vector<std::pair<const char*, std::function<void(NotchController&)>>> calls{
      {"the keeper's island", [](NotchController& c) { (void)c.islandRectOnScreen(); }},
      {"the lean", [](NotchController& c) { c.updateLean({960, 1075}); }},
      {"low power", [](NotchController& c) { c.applyLowPower(true); }},
      {"the closed content and the shell", [](NotchController& c) { c.refreshClosedLayout(); }},
      {"tear-down", [](NotchController& c) { c.tearDown(); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_DEATH(
        {
          std::thread off([&, call = call] { call(*controller); });
          off.join();
        },
        "off the main loop's thread");
  }
  // On the loop's own thread they run.
  (void)controller->islandRectOnScreen();
  controller->applyLowPower(false);
  controller->tearDown();
  EXPECT_TRUE(controller->isTornDown());
#endif
}

TEST(ModuleGateTest, ARecordersModuleNeedsItsAppUnlessTheRecorderIsHeard) {
  struct Case {
    const char* what;
    NotchTab tab;
    RecorderFacts vidlo, parlo;
    ModuleGate gate;
  };
  const Case cases[] = {
      {"Vidlo's module, Vidlo away and quiet", NotchTab::vidloRec, {}, {true, true}, ModuleGate{"Vidlo"}},
      {"Vidlo's module, Vidlo here", NotchTab::vidloRec, {true, false}, {}, ModuleGate::open()},
      {"Vidlo's module, a recording heard from an app not here", NotchTab::vidloRec, {false, true}, {},
       ModuleGate::open()},
      {"Parlo's module, Parlo away and quiet", NotchTab::parloRec, {true, true}, {}, ModuleGate{"Parlo"}},
      {"Parlo's module, Parlo here", NotchTab::parloRec, {}, {true, false}, ModuleGate::open()},
      {"the timer's module", NotchTab::timer, {}, {}, ModuleGate::open()},
      {"the developer's module", NotchTab::developer, {}, {}, ModuleGate::open()},
  };
  for (const auto& c : cases) EXPECT_EQ(moduleGateFor(c.tab, c.vidlo, c.parlo), c.gate) << c.what;
}

// A prompt arriving tells the panel's views, as a recorder's change does.
// A change in the agents judges the shell again while the panel is open, and leaves a
// closed notch alone.
TEST_F(NotchControllerTest, AChangeInTheAgentsJudgesAnOpenShellAgain) {
  struct Director final : ShellDirector {
    int* judged;
    Director(std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island, int* j)
        : ShellDirector(std::move(vm), std::move(island)), judged(j) {}
    void judge() override {
      ShellDirector::judge();
      ++*judged;
    }
  };
  int judged = 0;
  makeDirector = [&](std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island) {
    return std::make_unique<Director>(std::move(vm), std::move(island), &judged);
  };
  make(MemoryScreens::notchedBuiltIn());
  advance(0.1);
  int before = judged;
  agentsChanged.emit();
  EXPECT_EQ(judged, before) << "a closed notch was judged again";
  vm().open(std::nullopt);
  advance(0.1);
  before = judged;
  agentsChanged.emit();
  EXPECT_GT(judged, before) << "the open shell was not judged again";
}

TEST_F(NotchControllerTest, AnAgentPromptArrivingTellsThePanel) {
  make(MemoryScreens::notchedBuiltIn());
  const auto told = vm().storesRevision.peek();
  approvals = true;
  approvalsChanged.emit(false);
  EXPECT_GT(vm().storesRevision.peek(), told) << "the panel's views were not told";
  const auto model = controller->vm();
  controller.reset();
  const auto after = model->storesRevision.peek();
  approvalsChanged.emit(true);
  EXPECT_EQ(model->storesRevision.peek(), after) << "a gone controller tells nothing";
}

// The panel model asks the controller's gate; a recorder heard at work opens its module,
// and the change tells the panel's views.
TEST_F(NotchControllerTest, TheModuleGateFollowsTheRecorders) {
  platform::Published<bool> vidloHeard{false};
  vidloRec = [&] { return RecorderFacts{false, vidloHeard.get()}; };
  make(MemoryScreens::notchedBuiltIn());
  ASSERT_TRUE(vm().moduleGate);
  EXPECT_EQ(vm().moduleGate(NotchTab::vidloRec), ModuleGate{"Vidlo"});
  EXPECT_EQ(vm().moduleGate(NotchTab::parloRec), ModuleGate{"Parlo"}) << "no recorder: not on this machine";
  EXPECT_EQ(vm().moduleGate(NotchTab::calendar), ModuleGate::open());
  const auto told = vm().storesRevision.peek();
  vidloHeard.set(true);
  loop.runUntilIdle();
  EXPECT_EQ(vm().moduleGate(NotchTab::vidloRec), ModuleGate::open());
  EXPECT_GT(vm().storesRevision.peek(), told) << "the panel's views were not told";
  vidloHeard.set(false);
  loop.runUntilIdle();
  const auto model = controller->vm();
  controller.reset();
  EXPECT_EQ(model->moduleGate(NotchTab::vidloRec), ModuleGate::open()) << "a gone controller gates nothing";
}

// A widget screen coming on the open notch is told to the controller, which notes it.
TEST_F(NotchControllerTest, AScreenShownOnTheNotchIsNoted) {
  make(MemoryScreens::notchedBuiltIn());
  ASSERT_TRUE(vm().onScreenShown);
  vm().open(std::nullopt);
  ASSERT_EQ(vm().openTab(WidgetKind::weather), OpenWidgetOutcome::screen);
  EXPECT_EQ(linesWith("Halvo pages: the Weather screen shows on '‹Built-in Retina Display›'"), 1);
  (void)vm().openTab(WidgetKind::weather);
  EXPECT_EQ(linesWith("the Weather screen shows on"), 1) << "the same screen again is no new one";
}

TEST_F(NotchControllerTest, TheCurrentScreenIsFoundByIdentityThenByFrame) {
  make(MemoryScreens::notchedBuiltIn());
  ASSERT_TRUE(controller->currentScreen());
  EXPECT_EQ(controller->currentScreen()->localizedName, "Built-in Retina Display");
  auto renamed = MemoryScreens::notchedBuiltIn();
  renamed.displayNumber = 0;
  renamed.id.clear();
  renamed.localizedName = "Other";
  screens.set({renamed});
  ASSERT_TRUE(controller->currentScreen());
  EXPECT_EQ(controller->currentScreen()->localizedName, "Other");
  screens.set({MemoryScreens::external()});
  EXPECT_FALSE(controller->currentScreen());
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

TEST_F(NotchControllerTest, EachNotchShowsItsToastsInItsOwnWindowAtTheBottomOfItsScreen) {
  auto& c = make(MemoryScreens::external());
  ASSERT_EQ(windows.panels().size(), 2u);
  auto& toastPanel = *windows.panels().back();
  EXPECT_FALSE(toastPanel.isVisible());
  c.toasts().center->say("Copied");
  advance(0.05);
  EXPECT_TRUE(toastPanel.isVisible());
  const auto visible = MemoryScreens::external().visibleFrame;
  EXPECT_EQ(toastPanel.frame(),
            (platform::Rect{std::round(visible.midX() - 291), std::round(visible.minY()), 582, 100}));
  // The settings store's look and motion reach the stage.
  defaults->set(Settings::motionKey, "reduced");
  advance(0.05);
  int undone = 0;
  c.toasts().undo->offer("Widget removed", "Undo", [&] { ++undone; });
  advance(0.5);
  c.tearDown();
  EXPECT_EQ(c.toastWindow()->panel(), nullptr);  // the toast window closed with the notch
  EXPECT_EQ(c.toasts().undo->current(), std::nullopt);
  advance(6);
  EXPECT_EQ(undone, 0);
}


// The toast window reads the system's switch as it is when a pill shows, as the notch does.
TEST_F(NotchControllerTest, ToastsFollowTheSystemsReduceMotionAfterTheNotchIsMade) {
  auto& c = make(MemoryScreens::external());
  auto entryBlur = [&](const std::string& text) {
    double most = 0;
    for (int frame = 0; frame < 30; ++frame) {
      advance(1.0 / 60);
      for (const auto& n : c.toastWindow()->host()->host().allNodes())
        if (n.typeName() == "Toast" && n.text() == text) most = std::max(most, n.blur());
    }
    return most;
  };
  systemReduceMotion.set(true);
  c.toasts().center->say("Copied");
  EXPECT_EQ(entryBlur("Copied"), 0);
  advance(3);
  systemReduceMotion.set(false);
  c.toasts().center->say("Moved");
  EXPECT_GT(entryBlur("Moved"), 1);
}

TEST_F(NotchControllerTest, TheClosedFaceSaysItsToastsUnderItsPaneNotInTheToastWindow) {
  make(MemoryScreens::notchedBuiltIn());
  auto& toastPanel = *windows.panels().back();
  auto shown = [&] {
    for (const auto& n : window().host().host().allNodes())
      if (n.typeName() == "Toast" && n.text() == "Done. Nice.") return true;
    return false;
  };
  vm().peek();
  advance(1);
  ASSERT_TRUE(window().shell().closedToasts);
  window().shell().closedToasts->say("Done. Nice.", false);
  advance(0.5);
  EXPECT_TRUE(shown());
  EXPECT_FALSE(toastPanel.isVisible());
  // Its own 1.9 s, then it leaves the face.
  advance(3);
  EXPECT_FALSE(shown());
}

// With the program's registry the closed toasts are the screen's, not the notch's: a notch
// made again for the same screen still shows the toast said on the one before it.
TEST_F(NotchControllerTest, AToastOnTheClosedFaceOutlivesTheNotchMadeAgainForItsScreen) {
  ClosedToastsRegistry registry(mainQueueScheduler(loop));
  closedToasts = &registry;
  make(MemoryScreens::notchedBuiltIn());
  auto shown = [&] {
    for (const auto& n : window().host().host().allNodes())
      if (n.typeName() == "Toast" && n.text() == "Done. Nice.") return true;
    return false;
  };
  vm().peek();
  advance(1);
  EXPECT_FALSE(window().shell().closedToasts) << "none of the notch's own";
  const auto frame = vm().geometry().screenFrame;
  registry.forScreen(frame.midX(), frame.maxY())->say("Done. Nice.", false);
  advance(0.5);
  ASSERT_TRUE(shown());
  make(MemoryScreens::notchedBuiltIn());  // the screen's notch made again
  vm().peek();
  advance(0.5);
  EXPECT_TRUE(shown()) << "the screen's toast is still showing";
  advance(2);
  EXPECT_FALSE(shown()) << "and leaves on its own 1.9 s";
  controller.reset();
}

TEST_F(NotchControllerTest, PanelViewsFollowTheNotchsHoverBus) {
  make(MemoryScreens::notchedBuiltIn());
  std::vector<bool> seen;
  HoverBus* fromEnvironment = nullptr;
  auto& host = window().host().host();
  struct Probe {
    HoverBus** out;
    ui::View body(ui::Ctx& ctx) const {
      *out = ctx.envObjectPtr<HoverBus>().get();
      EXPECT_EQ(ctx.env(kitenv::kitHoverBus).get(), *out);
      return ui::View(ui::Color::clear());
    }
  };
  host.setRoot(ui::ZStack(ui::Alignment::topLeading(),
                          {kitHover(ui::View(ui::Color::white()).frame(40, 40), true, false,
                                    [&](bool in) { seen.push_back(in); }),
                           ui::View(Probe{&fromEnvironment})}));
  host.update();
  EXPECT_EQ(fromEnvironment, &controller->hoverBus());
  // The bus, not the panel's pointer events, tells the control.
  controller->hoverBus().location.set(ui::Point{10, 10});
  controller->hoverBus().location.set(std::nullopt);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace halvo
