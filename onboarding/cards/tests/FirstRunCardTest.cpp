/*
 * Drives the first-run card over a test panel and checks what a new user sees, which keys the card
 * takes and what a press changes. The fixture owns the panel, the session and plain variables
 * standing for the system. The driver reads and writes those variables through its seams, so a
 * test sets a variable and looks at the card, or presses the card and looks at the variable.
 * start() comes before driver(), because the driver is handed the session that start() makes. Time
 * is stepped by hand: advance() moves the fixture's panel, h.advance() moves the drawn view.
 */
#include "onboarding/cards/FirstRunCard.hpp"

#include <gtest/gtest.h>

#include "kit/MotionLoop.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/style/Palette.hpp"
#include "notch/SharedFlight.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "notch/TourSession.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "onboarding/cards/FirstRunLive.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "platform/Log.hpp"
#include "platform/Observation.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using K = WidgetKind;

// One notch showing a new user's run from a fresh store, Home laid out by catalogue order.
struct FirstRunCardFixture : ::testing::Test, halvo::test::PanelFixture {
  // Replaced by each start(), while the defaults beneath it stay. A driver made before a second
  // start() still holds the earlier session.
  std::shared_ptr<FirstRunSession> session;
  // One entry per Build my Home, in call order, so its size counts the builds and an empty vector
  // means Home was left alone.
  std::vector<std::set<K>> built;
  // Gathers three sources: the platform log through the sink, the session's own log callback and
  // the driver's log seam.
  std::vector<std::string> lines;
  bool snapping = false;
  platform::Signal<> settingsChanged;  // the settings store's change notice
  bool trusted = true;  // Accessibility
  // What the permission guide answers when the driver asks. It is set apart from `trusted`, so a
  // test has to keep the two consistent itself.
  PermissionPhase guide = PermissionPhase::fresh;
  int openedAccessibility = 0;
  std::vector<PermissionFix::Act> fixes;
  // Declared after `lines`, so it is destroyed first: the sink's callback appends to that vector.
  platform::Subscription sink;
  std::optional<ShellSurface> otherSurface;  // a surface the open panel shows over the run

  FirstRunCardFixture() {
    platform::Log::setStderr(false);
    sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  }
  // The session is registered against the panel outside this object, so it is taken off here.
  // Stderr logging is process-wide and would otherwise stay silenced for the tests that follow.
  ~FirstRunCardFixture() override {
    FirstRunSession::registerFor(vm, nullptr);
    platform::Log::setStderr(true);
  }
  // Makes a session over the fixture's defaults, launches it and opens the panel. A test that
  // calls it again in a loop must first remove the stored run, or the new session finds the record
  // the last pass left. The ASSERT inside returns from start() alone, so the calling test carries
  // on after a failed launch.
  void start(bool newMac = false) {
    // Written before the session exists, so the session finds the flag whether it reads it when
    // made or at launch.
    if (newMac) defaults->set("install.codesFirstRun.newMac.v1", true);
    session = std::make_shared<FirstRunSession>(*defaults, [this](const std::string& l) { lines.push_back(l); });
    FirstRunSession::registerFor(vm, session);
    // The open panel shows the run, as the landing has it.
    vm->openSurfaceProvider = [this]() -> std::optional<ShellSurface> {
      // Read at each call, so a test can lay another surface over the run, or take it off again,
      // after the panel is open.
      if (otherSurface) return *otherSurface;
      return firstRunSurface(*vm);
    };
    ASSERT_TRUE(session->launch(true, false, false));
    // Opening is animated, so the panel is stepped 10 ms at a time until it reports open. The
    // bound on `elapsed` turns a panel that fails to open into a failed expectation later on
    // instead of an endless loop.
    vm->open(std::nullopt);
    while (vm->state() != NotchViewModel::PanelState::open && elapsed < 3) advance(0.01);
  }
  // Builds a driver whose seams capture `this` and read the fixture's variables when called, not
  // when made. A test may therefore change `trusted`, `guide` or `snapping` afterwards and the
  // driver sees the new value. In return the driver must not be used once the fixture is gone.
  std::shared_ptr<FirstRunDriver> driver() {
    FirstRunCardSeams seams;
    // Answers with the same single widget whatever was picked: tests look at the picks recorded in
    // `built`, not at the layout.
    seams.applier.buildHome = [this](const std::set<K>& picks) {
      built.push_back(picks);
      return std::vector<SpaceWidget>{{K::music, WidgetSize::medium}};
    };
    seams.applier.accessibilityTrusted = [this] { return trusted; };
    seams.applier.accessibilityGuide = [this](bool) { return guide; };
    seams.applier.openAccessibility = [this] { ++openedAccessibility; };
    seams.applier.performAccessibilityFix = [this](PermissionFix::Act act) { fixes.push_back(act); };
    seams.snappingOn = [this] { return snapping; };
    // A pointer to the fixture's signal, so emitting on the member reaches whoever the driver
    // connected.
    seams.settingsChanged = &settingsChanged;
    seams.setSnapping = [this](bool on) { snapping = on; };
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    return std::make_shared<FirstRunDriver>(session, std::move(seams), vm);
  }
  // Matches a whole line exactly, so a change of wording or punctuation in the log breaks the
  // tests that call it.
  bool logged(std::string_view text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
};

// Puts the card at the 470 width the harnesses use, on black, with its height left free. It holds
// the driver by shared pointer, so the view can be rebuilt without losing the driver's state.
struct OnNotch {
  std::shared_ptr<FirstRunDriver> driver;
  View body(Ctx&) const {
    return View(FirstRunCard{driver}).frame(470, std::nullopt, Alignment::top()).background(View(Palette::black));
  }
};

// Snapping turned on elsewhere (Settings) shows on the picks step at once.
TEST_F(FirstRunCardFixture, ThePicksStepFollowsSnappingTurnedOnElsewhere) {
  start();
  auto d = driver();
  ui::test::Harness h(OnNotch{d}, {470, 420});
  h.advance(1);
  EXPECT_EQ(h.get(ui::test::byLabel("Snap windows to the notch")).value(), "Off");
  // The variable is changed directly and not through setSnapping, as another screen would do it.
  // The signal on the next line is what announces the change.
  snapping = true;
  settingsChanged.emit();
  h.advance(0.5);
  EXPECT_EQ(h.get(ui::test::byLabel("Snap windows to the notch")).value(), "On") << "the step kept the old setting";
}

TEST_F(FirstRunCardFixture, ThePicksStepShowsTheRunsPicksAndAChipTogglesOne) {
  start();
  auto d = driver();
  int commits = 0;
  EnvValues env;
  // The first callback does nothing and the second counts, so a press that gave the other haptic
  // would leave `commits` at 0.
  env.set(kitenv::kitHaptics, std::optional<KitHaptics>(KitHaptics{[] {}, [&] { ++commits; }}));
  ui::test::Harness h(OnNotch{d}, {470, 420}, env);
  h.advance(1);
  h.writePNG(kittest::artifact("picks-defaults.png", "first-run"));
  // A picked chip shows the kit's white check in its top trailing corner; an unpicked one none.
  auto checked = [&](const std::string& title) {
    // The frame is looked up at each call because chips may move between presses. The probe sits
    // 13 in from the right and 13 down: a chip with maxX 120 and minY 40 is read at (107, 53).
    // White has a red part near 1, hence the 0.9 bound.
    const ui::Rect chip = h.get(ui::test::byLabel(title)).frame();
    return h.pixel(chip.maxX() - 13, chip.minY() + 13).r > 0.9;
  };
  EXPECT_TRUE(checked("Coding agents"));
  EXPECT_FALSE(checked("To-dos"));
  for (const char* title : {"Coding agents", "Focus timer", "Clipboard"}) {
    // The result may be empty when the title was not drawn, so it is asserted before it is
    // dereferenced.
    const auto drawn = h.drawn(title);
    ASSERT_TRUE(drawn) << title;
    EXPECT_TRUE(drawn->whole()) << title << " is cut";
  }
  EXPECT_TRUE(h.exists(ui::test::byText("What should live here?")));
  EXPECT_TRUE(h.exists(ui::test::byText("1 of 2"))) << "Coding agents is picked, so the agents step follows";
  EXPECT_TRUE(h.exists(ui::test::byText("Not now")));
  EXPECT_FALSE(h.exists(ui::test::byText("Authenticator")));

  // Unpicking the agents also takes the agents step out of the run. That leaves one step, which is
  // why the \"1 of 2\" label has to go as well.
  h.tap(ui::test::byLabel("Coding agents"));
  h.advance(1);
  EXPECT_FALSE(session->pickedKinds().contains(K::agents));
  EXPECT_EQ(commits, 1) << "a chip's press gives the commit haptic once";
  EXPECT_FALSE(checked("Coding agents"));
  EXPECT_FALSE(h.exists(ui::test::byText("1 of 2"))) << "a one-step run shows no label";
  h.writePNG(kittest::artifact("picks-chosen-chip.png", "first-run"));
  EXPECT_TRUE(vm->welcomeCard() && vm->welcomeHeld) << "a press holds the card open when the pointer leaves";

  // The fixture starts with Accessibility trusted, so turning snapping on leads straight to the
  // plain \"On\" caption with no permission text.
  h.tap(ui::test::byLabel("Snap windows to the notch"));
  h.advance(1);
  EXPECT_TRUE(snapping);
  EXPECT_TRUE(h.exists(ui::test::byText("On. Drag a window up and hold to use it.")));
  EXPECT_TRUE(logged("Halvo first run: window snapping on (Accessibility asked)"));
  // The row is the switch: it says so, and its value.
  const auto row = h.get(ui::test::byLabel("Snap windows to the notch"));
  EXPECT_EQ(row.value(), "On");
  EXPECT_TRUE(row.traits() & AccessibilityTrait::toggle) << "the row is not read as a toggle";
  EXPECT_FALSE(h.get(ui::test::byText("Snap windows to the notch")).isTruncated());
}

// The snapping row says what snapping still needs: with Accessibility not allowed it asks
// for it, through the guide's own steps when the guide has some, with a fix that does it.
TEST_F(FirstRunCardFixture, TheSnappingRowAsksForAccessibilityWhenItIsStillNeeded) {
  // Snapping that is off needs no permission, so the first case expects no fix even though trust
  // is missing. The two fixes take different routes: a fresh phase goes through openAccessibility
  // and is counted in `opened`, while a stale one goes through performAccessibilityFix and is
  // listed in `performed`.
  const struct {
    const char* name;
    bool on, trusted;
    PermissionPhase guide;
    std::string caption;
    std::optional<std::string> fix;
    int opened;
    std::vector<PermissionFix::Act> performed;
  } cases[] = {
      {"off", false, false, PermissionPhase::fresh, "Off. Drag a window up and hold to use it.", std::nullopt, 0, {}},
      {"on and allowed", true, true, PermissionPhase::granted, "On. Drag a window up and hold to use it.", std::nullopt, 0, {}},
      {"on, not allowed", true, false, PermissionPhase::fresh,
       "Allow Halvo in System Settings > Privacy & Security > Accessibility.", "Open Settings", 1, {}},
      {"on, a stale grant", true, false, PermissionPhase::stale,
       *PermissionGuide::guidance(PermissionKind::accessibility, PermissionPhase::stale),
       PermissionFix::buttonTitle(PermissionPhase::stale)->title, 0, {PermissionFix::buttonTitle(PermissionPhase::stale)->act}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The defaults are shared by the four cases, so the run stored by the case before is dropped
    // to let start() begin a new one.
    defaults->remove("firstRun.v1");
    start();
    // Set after start() but before the harness draws, so the first frame already shows the case.
    // The two records of calls are emptied here too, or a fix pressed in an earlier case would
    // count again.
    snapping = c.on;
    trusted = c.trusted;
    guide = c.guide;
    openedAccessibility = 0;
    fixes.clear();
    ui::test::Harness h(OnNotch{driver()}, {470, 480});
    h.advance(1);
    EXPECT_TRUE(h.exists(ui::test::byText(c.caption))) << h.tree();
    // Without a fix neither button title may show. The `continue` also guards the lines below,
    // which dereference the empty optional.
    if (!c.fix) {
      for (const char* title : {"Open Settings", "Reset and allow again"}) EXPECT_FALSE(h.exists(ui::test::byText(title))) << title;
      continue;
    }
    // `c` refers into the array, so the pointer difference is the case's index. Cases 0 and 1 have
    // left the loop by now, which makes the pictures picks-snapping-2 and picks-snapping-3.
    h.writePNG(kittest::artifact("picks-snapping-" + std::to_string(&c - cases) + ".png", "first-run"));
    h.tap(ui::test::byText(*c.fix));
    h.advance(0.5);
    // A fix must take its own route and leave the other untouched: the fresh case gives 1 and an
    // empty list, the stale one 0 and a single act.
    EXPECT_EQ(openedAccessibility, c.opened);
    EXPECT_EQ(fixes, c.performed);
    EXPECT_EQ(snapping, c.on) << "the fix turned snapping itself";
  }
}

// With the new Mac flag stored, the authenticator begins picked, so the tap turns it off. Both the
// run's picks and the row's caption have to follow.
TEST_F(FirstRunCardFixture, ANewMacOffersTheAuthenticatorRow) {
  start(true);
  ui::test::Harness h(OnNotch{driver()}, {470, 480});
  h.advance(1);
  h.writePNG(kittest::artifact("picks-authenticator.png", "first-run"));
  EXPECT_TRUE(h.exists(ui::test::byText("On. Your two-factor codes, small on Home, one click to copy.")));
  h.tap(ui::test::byLabel("Authenticator"));
  h.advance(1);
  EXPECT_FALSE(session->pickedKinds().contains(K::codes));
  EXPECT_TRUE(h.exists(ui::test::byText("Off. Add it any time from the gallery.")));
}

TEST_F(FirstRunCardFixture, ReturnBuildsHomeAndEscapeOrNotNowPutTheCardAway) {
  start();
  auto d = driver();
  // key() returns whether the run used the key, so false here leaves Space for the notch to
  // handle.
  EXPECT_FALSE(d->key(KeyRouter::Key{KeyRouter::Space{}})) << "other keys are the notch's";
  ASSERT_TRUE(d->key(KeyRouter::Key{KeyRouter::Return{}}));
  ASSERT_EQ(built.size(), 1u);
  // The picks of an untouched run. A change to the defaults has to be made here too.
  EXPECT_EQ(built[0], (std::set<K>{K::music, K::agents, K::calendar, K::weather, K::shelf, K::clipboard}));
  // Return on the picks step both builds Home and moves on, and the agents step comes next because
  // agents are among the picks.
  EXPECT_EQ(session->currentStep(), FirstRunStep::agents);
  // The check found nothing: there is nothing to connect.
  session->agentCheckArrived(AgentDetection{}, true);
  {
    ui::test::Harness h(OnNotch{d}, {470, 380});
    h.advance(1);
    h.writePNG(kittest::artifact("agents.png", "first-run"));
    EXPECT_TRUE(h.exists(ui::test::byText("2 of 2")));
    EXPECT_TRUE(h.exists(ui::test::byText("Continue")));
  }

  // Escape puts a new user's run away; it comes back on the next open.
  ASSERT_TRUE(d->key(KeyRouter::Key{KeyRouter::Escape{}}));
  EXPECT_TRUE(logged("Halvo first run: put away at 'agents' (Escape); it comes back on the next open"));
  EXPECT_TRUE(session->isInProgress());
  EXPECT_FALSE(d->key(KeyRouter::Key{KeyRouter::Return{}})) << "a closed panel takes no Return";
  // Reopening brings the same run back on its agents step. `elapsed` has been counting since the
  // first open, so the bound is 6 here against the 3 in start().
  vm->open(std::nullopt);
  while (vm->state() != NotchViewModel::PanelState::open && elapsed < 6) advance(0.01);
  // The same key now means something else: on the agents step Return ends the run, hands over to
  // the tour and marks the app as launched before.
  ASSERT_TRUE(d->key(KeyRouter::Key{KeyRouter::Return{}}));
  EXPECT_EQ(session->record->ending, FirstRunRecord::Ending::tour);
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
  // Home shows, and its reveal runs on this panel until the panel closes.
  EXPECT_TRUE(session->revealing());
  // One reveal is counted, and closing the panel must end it, so a later open does not find it
  // still running.
  EXPECT_EQ(session->revealCount(), 1);
  vm->close();
  EXPECT_FALSE(session->revealing());
}

// While a step shows the island glows white; putting the card away dims it again.
TEST_F(FirstRunCardFixture, AStepLightsTheIslandUntilTheCardIsPutAway) {
  start();
  auto d = driver();
  // No frame is stepped on this loop, so the spring does not travel. The checks therefore read its
  // target, which is set at once, and not its current value.
  auto motion = MotionLoop::make(std::make_unique<ManualFrameDriver>());
  auto island = IslandModel::make(motion, Palette::ink, false, 200, 32, 10);
  // The island reaches the driver through the environment here, as part of drawing the card; the
  // next test hands it over directly.
  ui::test::Harness h(View(OnNotch{d}).env(shellenv::islandModel, island), {470, 420});
  h.advance(1);
  EXPECT_DOUBLE_EQ(island->glowSpring().target(), FirstRunDriver::kGlow) << "the picks step left the island dark";
  ASSERT_TRUE(d->key(KeyRouter::Key{KeyRouter::Escape{}}));
  EXPECT_DOUBLE_EQ(island->glowSpring().target(), 0) << "the glow outlived the card";
}

// Moving on, the agents step's card comes up before the picks step's has finished leaving:
// the picks step's leaving keeps the glow the agents step lit; leaving a closed panel ends it.
TEST_F(FirstRunCardFixture, TheNextStepKeepsItsGlowWhenThePreviousStepFinishesLeaving) {
  start();
  auto d = driver();
  auto motion = MotionLoop::make(std::make_unique<ManualFrameDriver>());
  auto island = IslandModel::make(motion, Palette::ink, false, 200, 32, 10);
  // No view is drawn in this test. The island and the appear and disappear calls are given by
  // hand, which fixes the overlap of the two cards in an exact order.
  d->setIsland(island);
  d->stepAppeared(FirstRunStep::picks);
  ASSERT_TRUE(d->key(KeyRouter::Key{KeyRouter::Return{}}));
  // Checked before going on because the case depends on it: the panel must already show the agents
  // step's surface, index 1, when the picks step reports that it has left.
  ASSERT_EQ(vm->shellSurface(), ShellSurface::firstRun(1));
  d->stepAppeared(FirstRunStep::agents);  // the agents step's card
  d->stepDisappeared();                   // the picks step's, done leaving
  EXPECT_DOUBLE_EQ(island->glowSpring().target(), FirstRunDriver::kGlow) << "the agents step lost its glow";
  // The same stepDisappeared() call now has to dim the island. What differs from the call above is
  // that the panel is closed.
  vm->close();
  d->stepDisappeared();
  EXPECT_DOUBLE_EQ(island->glowSpring().target(), 0) << "the glow outlived the card";
}

// The agents step as the check and Connect move it: each state's captions, main button,
// Skip, and the Accessibility row with the permission guide's fix.
TEST_F(FirstRunCardFixture, TheAgentsStepFollowsTheCheckAndConnect) {
  using O = AgentPromptSwitch::Outcome;
  // One state of the step: what the check reported, what Connect gives, and the texts that must
  // and must not show. Off for `connectGives` means the button is left unpressed.
  struct Case {
    const char* name;
    std::optional<AgentDetection> check;
    // False means the check is still running. An empty detection then reads as \"Looking for it\"
    // and offers Connect, while the same empty detection marked final, as in the Return test
    // above, offers Continue.
    bool final;
    O connectGives;  // pressed once when not off
    bool trusted;
    PermissionPhase guide;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  const AgentDetection found{AgentDetection::Case::found, {"Zeruzi Code", "Copilot CLI"}};
  // The absent texts matter as much as the shown ones: a failed Connect must replace Connect with
  // \"Try again\" and Skip with \"Continue\", not add to them.
  const std::vector<Case> cases = {
      {"checking", AgentDetection{}, false, O::off, false, PermissionPhase::fresh,
       {"Looking for it on this Mac.", "Connect", "Skip",
        "Needs Accessibility, which macOS asks for when you connect. Allow or deny works without it."},
       {"Continue"}},
      {"found", found, true, O::off, false, PermissionPhase::fresh,
       {"Found on this Mac. Connect adds a hook for Halvo, off any time in Settings.", "Codex isn't installed.", "Connect",
        "Skip"},
       {"Continue"}},
      {"answering failed", found, true, O::failed, false, PermissionPhase::fresh,
       {"Not connected: Halvo couldn't write ~/.zeruzi/settings.json. Try again, or turn it on later in Settings.",
        "Try again", "Continue"},
       {"Skip", "Connect"}},
      {"connected without Accessibility", found, true, O::on, false, PermissionPhase::fresh,
       {"Connected. Its questions and permission asks show here.", "Open Settings", "Continue",
        "Codex isn't installed, so there was nothing to connect."},
       {"Skip"}},
      {"connected, Accessibility stale after a relaunch", found, true, O::on, false, PermissionPhase::stale,
       {"Reset and allow again", *PermissionGuide::guidance(PermissionKind::accessibility, PermissionPhase::stale)},
       {"Open Settings"}},
      {"connected and allowed", found, true, O::on, true, PermissionPhase::granted,
       {"Accessibility is allowed. Halvo types your answer where the agent asked."},
       {"Open Settings", "Reset and allow again"}},
  };
  for (const auto& c : cases) {
    // Drops the stored run, the launched-before mark and the answering setting, so a case does not
    // begin with what the one before it left.
    for (std::string_view key : {std::string_view("firstRun.v1"), std::string_view("hasLaunchedBefore"), Settings::answerPromptsOnNotch.key}) defaults->remove(key);
    lines.clear();
    start();  // the default picks, Coding agents among them
    FirstRunCardSeams seams;
    seams.applier.buildHome = [](const std::set<K>&) { return std::vector<SpaceWidget>{}; };
    // The seams below capture this and `asked` by reference. Both are declared before the driver
    // and the harness, which are therefore let go first at the end of a pass.
    bool stored = false;  // the stored choice, as the switch writes it
    seams.applier.connectAgents = [&] {
      stored = c.connectGives == O::on;
      return c.connectGives;
    };
    seams.applier.readAgentPrompts = [&] { return stored; };
    seams.applier.accessibilityTrusted = [&] { return c.trusted; };
    int asked = 0;
    seams.applier.askAccessibility = [&] { ++asked; };
    seams.applier.accessibilityGuide = [&](bool) { return c.guide; };
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    auto d = std::make_shared<FirstRunDriver>(session, std::move(seams), vm);
    // Builds Home through the driver without a view, which is the shortest way to reach the agents
    // step.
    d->buildHome();
    ASSERT_EQ(session->currentStep(), FirstRunStep::agents) << c.name;
    if (c.check) session->agentCheckArrived(*c.check, c.final);
    // Connect is pressed before anything is drawn, so the card has to show the outcome from stored
    // state and not from having seen the press.
    if (c.connectGives != O::off) d->agentsPrimary();
    ui::test::Harness h(OnNotch{d}, {470, 560});
    h.advance(1);
    h.writePNG(kittest::artifact(std::string("agents-") + c.name + ".png", "first-run"));
    for (const auto& text : c.shown) EXPECT_TRUE(h.exists(ui::test::byText(text))) << c.name << ": " << text;
    for (const auto& text : c.absent) EXPECT_FALSE(h.exists(ui::test::byText(text))) << c.name << ": " << text;
    // macOS is asked once when Connect succeeds and trust is missing, which holds for the two
    // connected cases that are not trusted. A failed Connect must not ask, nor must one that was
    // already allowed.
    EXPECT_EQ(asked, c.connectGives == O::on && !c.trusted ? 1 : 0) << c.name;
  }
}

// Connected and waiting for Accessibility, the step reads trust again every 3 s; once
// trust arrives the rechecks stop.
TEST_F(FirstRunCardFixture, TheAgentsStepRechecksAccessibilityEveryThreeSecondsWhileItWaits) {
  start();
  FirstRunCardSeams seams;
  seams.applier.buildHome = [](const std::set<K>&) { return std::vector<SpaceWidget>{}; };
  bool stored = false, allowed = false;
  seams.applier.connectAgents = [&] {
    stored = true;
    return AgentPromptSwitch::Outcome::on;
  };
  seams.applier.readAgentPrompts = [&] { return stored; };
  seams.applier.accessibilityTrusted = [&] { return allowed; };
  int rechecks = 0;
  // Stands for the snapper's published trust. Its number carries no meaning; it grows so that each
  // recheck is a change.
  auto trust = std::make_shared<platform::Published<int>>(0);
  seams.applier.recheckAccessibility = [&] {
    ++rechecks;
    trust->set(trust->peek() + 1);  // as the snapper publishes its reading
  };
  seams.applier.accessibilityGuide = [](bool) { return PermissionPhase::fresh; };
  seams.log = [this](const std::string& l) { lines.push_back(l); };
  auto d = std::make_shared<FirstRunDriver>(session, std::move(seams), vm);
  d->buildHome();
  session->agentCheckArrived(AgentDetection{AgentDetection::Case::found, {"Zeruzi Code"}}, true);
  d->agentsPrimary();
  // Reads `trust` while drawing, so each recheck rebuilds the view around the card. The 3 s rhythm
  // is thereby tested across rebuilds: a timer begun anew or doubled by a rebuild would upset the
  // counts below.
  struct Watched {
    std::shared_ptr<FirstRunDriver> driver;
    std::shared_ptr<platform::Published<int>> trust;
    View body(Ctx& ctx) const {
      (void)trust->get();
      return OnNotch{driver}.body(ctx);
    }
  };
  ui::test::Harness h(Watched{d, trust}, {470, 560});
  h.advance(1);
  // Taken after the step has settled, so a recheck made on appearing is left out of the count.
  const int before = rechecks;
  // The extra 0.05 keeps the checks clear of the moment a recheck falls due. The view's clock
  // reads 1, then 4.05, then 7.05, so rechecks due at 3 and 6 land one in each span.
  h.advance(3.05);
  EXPECT_EQ(rechecks, before + 1);
  h.advance(3);
  EXPECT_EQ(rechecks, before + 2);
  // Trust is noticed at the next recheck, so that one still runs. `once` is taken after it, and
  // the 9 s that follow would hold three more if the timer went on.
  allowed = true;
  h.advance(3);
  const int once = rechecks;
  h.advance(9);
  EXPECT_EQ(rechecks, once) << "trusted: no more rechecks";
}

// Halvo coming to the front reads Accessibility trust again at once while the agents step
// shows (the user may be back from the settings); once the step is gone nothing listens.
TEST_F(FirstRunCardFixture, TheAgentsStepRechecksAccessibilityWhenHalvoBecomesActive) {
  start();
  FirstRunCardSeams seams;
  seams.applier.buildHome = [](const std::set<K>&) { return std::vector<SpaceWidget>{}; };
  seams.applier.accessibilityTrusted = [] { return false; };
  int rechecks = 0;
  seams.applier.recheckAccessibility = [&] { ++rechecks; };
  seams.applier.accessibilityGuide = [](bool) { return PermissionPhase::fresh; };
  platform::Signal<> active;
  // Hands back the connection, so whoever keeps it decides how long the callback listens. The end
  // of the test relies on the step letting it go.
  seams.becameActive = [&active](std::function<void()> became) { return active.connect(std::move(became)); };
  seams.log = [this](const std::string& l) { lines.push_back(l); };
  auto d = std::make_shared<FirstRunDriver>(session, std::move(seams), vm);
  d->buildHome();
  session->agentCheckArrived(AgentDetection{AgentDetection::Case::found, {"Zeruzi Code"}}, true);
  {
    ui::test::Harness h(OnNotch{d}, {470, 560});
    h.advance(1);
    ASSERT_TRUE(h.exists(ui::test::byText("Type answers into the terminal")));
    const int before = rechecks;
    // The count is read with no time advanced in between, so the recheck has to run within the
    // emit and cannot be the 3 s timer's. The second emit shows that the listener stays connected
    // after its first call.
    active.emit();
    EXPECT_EQ(rechecks, before + 1);
    active.emit();
    EXPECT_EQ(rechecks, before + 2);
  }
  // The harness went out of scope with the block above, which takes the step down while the driver
  // `d` lives on. Listening must therefore end with the step, not with the driver.
  const int gone = rechecks;
  active.emit();
  EXPECT_EQ(rechecks, gone) << "the step is gone";
}

// The card as the shell draws it: made anew by the open-view maker on every rebuild.
struct ShellStandIn {
  // Called inside body(), so a bump of `rebuilds` asks it for a new card, while setting `shown` to
  // false takes the card out of the tree. An empty answer from the maker is drawn as an empty
  // view.
  OpenViewMaker maker;
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<platform::Published<int>> rebuilds;
  std::shared_ptr<platform::Published<bool>> shown;
  View body(Ctx&) const {
    (void)rebuilds->get();
    if (!shown->get()) return EmptyView();
    return maker(ShellSurface::firstRun(0), vm).value_or(View()).frame(470, std::nullopt, Alignment::top());
  }
};

// The card holds the notch's keys while it is up. Rebuilt in place it keeps its owner, so
// leaving still gives them back; keys another screen took in the meantime stay that screen's.
TEST_F(FirstRunCardFixture, TheCardGivesBackTheKeysItTookEvenAfterARebuild) {
  start();
  // Wraps no inner maker and gives empty seams, since no press is made here. The maker is passed
  // the panel and not a session; start() has already registered one for that panel.
  OpenViewMaker maker = withFirstRunCard(nullptr, [](const std::shared_ptr<NotchViewModel>&) { return FirstRunCardSeams{}; });
  // Shared with the callback because `vm` belongs to the fixture and keeps requestKey after this
  // function's locals are gone.
  auto asks = std::make_shared<int>(0);
  int& keyAsks = *asks;
  vm->requestKey = [asks] { ++*asks; };
  for (bool otherTakes : {false, true}) {
    SCOPED_TRACE(otherTakes ? "another screen took the keys" : "the card's own keys");
    auto rebuilds = std::make_shared<platform::Published<int>>(0);
    auto shown = std::make_shared<platform::Published<bool>>(true);
    keyAsks = 0;
    ui::test::Harness h(ShellStandIn{maker, vm, rebuilds, shown}, {470, 420});
    h.advance(0.5);
    ASSERT_TRUE(vm->surfaceKeysOwner);
    EXPECT_EQ(vm->surfaceKeysOwner->name, "first run");
    EXPECT_EQ(keyAsks, 0) << "the card's appearance made the panel key";
    // A copy, not a reference, so that it still holds the first owner if a rebuild replaces the
    // one on the panel.
    const auto claimed = *vm->surfaceKeysOwner;
    // Runs from 1 because the published value begins at 0: each set is a real change and so a real
    // rebuild.
    for (int i = 1; i <= 3; ++i) {
      rebuilds->set(i);
      h.settle();
    }
    EXPECT_EQ(vm->surfaceKeysOwner, std::optional(claimed)) << "a rebuild changed who holds the keys";
    const NotchViewModel::SurfaceKeysOwner other{"other-screen", "snap picker"};
    if (otherTakes) {
      // Owner and handler are replaced together, as another screen would take them. The card has
      // to compare the owner when it leaves, and not clear whatever it finds.
      vm->surfaceKeysOwner = other;
      vm->surfaceKeys = [](const KeyRouter::Key&) { return true; };
    }
    shown->set(false);
    h.settle();
    if (otherTakes) {
      EXPECT_EQ(vm->surfaceKeysOwner, std::optional(other));
      EXPECT_TRUE(static_cast<bool>(vm->surfaceKeys));
    } else {
      EXPECT_FALSE(vm->surfaceKeysOwner) << "the card left its owner on the panel";
      EXPECT_FALSE(static_cast<bool>(vm->surfaceKeys)) << "the card left its handler on the panel";
    }
    // The second pass leaves the other screen's keys in place by design, so they are cleared by
    // hand before the panel is used again.
    vm->surfaceKeysOwner.reset();
    vm->surfaceKeys = nullptr;
  }
}

// Return and Escape are the card's only while the open panel shows the run itself.
TEST_F(FirstRunCardFixture, KeysReachTheRunOnlyWhileThePanelShowsIt) {
  struct Case {
    const char* name;
    std::optional<ShellSurface> shown;  // none: the run's own surface
    bool handled;
  } cases[] = {
      {"the run", std::nullopt, true},
      {"the snap picker over it", ShellSurface::snap(), false},
      {"the camera check over it", ShellSurface::cameraCheck(), false},
  };
  start();
  auto d = driver();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    otherSurface = c.shown;
    built.clear();
    // Under another surface key() must both refuse Return and do nothing. The build count is
    // checked too, since a refusal alone would not show that Home was left alone.
    EXPECT_EQ(d->key(KeyRouter::Key{KeyRouter::Return{}}), c.handled);
    EXPECT_EQ(built.size(), c.handled ? 1u : 0u) << "Return built Home under another surface";
    if (c.handled) {
      EXPECT_EQ(session->currentStep(), FirstRunStep::agents);
      // Puts the run back on its picks step, where Return builds Home. Without this the later
      // cases would sit on the agents step, and an empty `built` would prove nothing. The lambda
      // is mutable because it changes its own copy of the record.
      session->store([r = *session->record]() mutable {
        r.step = FirstRunStep::picks;
        return r;
      }());
    }
  }
  // Takes the last case's surface off, so the panel shows the run again.
  otherSurface.reset();
}

// Moving on to the agents step tells the panel, so the shell takes the agents step's
// surface; the card's first appearance tells it nothing.
TEST_F(FirstRunCardFixture, MovingOnToTheAgentsStepMakesTheShellLookAgain) {
  start();
  auto d = driver();
  ui::test::Harness h(OnNotch{d}, {470, 420});
  h.advance(0.5);
  // Read after the card has appeared and before the key. The later check asks for a greater
  // revision, not for exactly one more.
  const auto before = vm->surfaceRevision.peek();
  EXPECT_EQ(vm->shellSurface(), ShellSurface::firstRun(0));
  ASSERT_TRUE(d->key(KeyRouter::Key{KeyRouter::Return{}}));
  h.settle();
  EXPECT_GT(vm->surfaceRevision.peek(), before) << "the panel never heard that the step changed";
  EXPECT_EQ(vm->shellSurface(), ShellSurface::firstRun(1));
}

// Build my Home lays Home out and, within that, tells the card's panel's tour: its line
// comes before the run's own lines. A panel already gone tells no tour.
TEST_F(FirstRunCardFixture, BuildMyHomeTellsThePanelsTourAsHomeIsLaidOut) {
  start();
  auto tour = std::make_shared<TourSession>();
  TourSession::registerFor(vm, tour);
  // Saves a tour record that remembers an earlier Home, which makes the tour owe putting it back.
  // Hearing that Home was rebuilt is what clears that debt.
  auto owing = [&] {
    auto r = TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::editWidget);
    r.homeBefore = TourRecord::HomeBefore{"home", std::nullopt};
    tour->save(r);
  };
  owing();
  auto layOut = [](const std::set<K>&) { return std::vector<SpaceWidget>{{K::music, WidgetSize::medium}}; };
  FirstRunApplier gone;
  // An empty weak pointer stands for a panel that has gone. The layout must still run and give its
  // one widget, while the debt stays.
  gone.buildHome = liveFirstRunBuildHome(layOut, std::weak_ptr<NotchViewModel>());
  EXPECT_EQ(gone.buildHome({K::music}).size(), 1u);
  EXPECT_TRUE(tour->homePutBackOwed()) << "no panel, no tour to tell";

  FirstRunApplier applier;
  applier.buildHome = liveFirstRunBuildHome(layOut, vm);
  // Emptied so that the searches below find lines from this build alone.
  lines.clear();
  ASSERT_EQ(session->buildHome(applier), FirstRunFlow::Next::agents);
  EXPECT_FALSE(tour->homePutBackOwed());
  // Finds the first line that begins with the given text. Both results are iterators into the same
  // unchanged vector, so comparing them with < compares the order of logging.
  auto at = [&](std::string_view start) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
  };
  const auto told = at("Halvo tour: Home was rebuilt (the first run's Build my Home)");
  const auto builtLine = at("Halvo first run: built Home from ");
  ASSERT_NE(told, lines.end());
  ASSERT_NE(builtLine, lines.end());
  EXPECT_LT(told, builtLine) << "the tour heard of the new Home only after the run moved on";
  // The fixture's destructor takes off the session but not the tour, so a test that registers a
  // tour removes it itself.
  TourSession::registerFor(vm, nullptr);
}

// Not now declines the run and ends it on You're set, unless a tour already holds the
// notch; then the panel closes.
struct NotNowCase {
  const char* name;
  // Empty means no tour record is saved, so the notch is free. An offered tour counts as holding
  // it, just as a running one does.
  std::optional<TourRecord::Status> tourUnderWay;
};
struct FirstRunNotNow : FirstRunCardFixture, ::testing::WithParamInterface<NotNowCase> {
  std::shared_ptr<TourSession> tour;
  // Runs before the base destructor, while `vm` is still there to take the tour off.
  ~FirstRunNotNow() override { TourSession::registerFor(vm, nullptr); }
};

TEST_P(FirstRunNotNow, DeclinesAndEndsOnYoureSetUnlessATourHoldsTheNotch) {
  const auto& c = GetParam();
  // The clock gives one fixed time, so nothing here depends on when the test runs.
  tour = std::make_shared<TourSession>(*defaults, TourSeams{}, [] { return std::chrono::system_clock::time_point{}; },
                                       [this](const std::string& l) { lines.push_back(l); });
  // Saved and registered before start(), so the tour already holds the notch when the run opens.
  if (c.tourUnderWay) tour->save(TourRecord::at(*c.tourUnderWay, TourRecord::Kind::onRequest, TourStep::openClose));
  TourSession::registerFor(vm, tour);
  start();
  auto d = driver();
  ui::test::Harness h(OnNotch{d}, {470, 420});
  h.advance(1);
  h.tap(ui::test::byText("Not now"));
  EXPECT_EQ(session->record->ending, FirstRunRecord::Ending::declined);
  EXPECT_TRUE(built.empty()) << "Home is as it was";
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
  // Steps the panel, not the harness, so that a close set off by Not now has time to finish before
  // the state is read.
  advance(1);
  // The three results go together: with the notch free, You're set shows, its line is logged and
  // the panel stays open; with a tour under way, none of them holds.
  EXPECT_EQ(tour->isYoureSet(), !c.tourUnderWay);
  EXPECT_EQ(logged("Halvo tour: Not now on the first run; the first run goes straight to You're set"), !c.tourUnderWay);
  EXPECT_EQ(vm->state() == NotchViewModel::PanelState::open, !c.tourUnderWay);
  // The run has ended by now, so a second Not now must log that there was nothing to decline.
  d->notNow();
  EXPECT_TRUE(logged("Halvo first run: Not now pressed with no new user's run on its picks step; nothing was declined"));
}

// The last argument turns each case's name into the test's suffix. GoogleTest wants these unique
// and made of letters, digits and underscores, so a name with a space would not do.
INSTANTIATE_TEST_SUITE_P(Tour, FirstRunNotNow,
                         ::testing::Values(NotNowCase{"free", std::nullopt},
                                           NotNowCase{"running", TourRecord::Status::running},
                                           NotNowCase{"offered", TourRecord::Status::offered}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace halvo
