/*
 * Takes a first run from launch to its end and checks the session's record, the JSON stored under
 * "firstRun.v1", the flag that says the welcome was answered, and the log lines. A session reads
 * the stored record when it is made, launch decides whether a run starts or resumes, and buildHome
 * either ends the run or moves it to the agents step, which leaveAgents ends. Stored state
 * therefore has to be in the in-memory defaults before the fixture is asked for a session. Later
 * tests join sessions to panel view models, and the last one covers the setup record, whose
 * presence keeps a first run away.
 */
#include <gtest/gtest.h>

#include "notch/FirstRunSession.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using K = WidgetKind;
using R = FirstRunRecord;

namespace {

// Log text reaches `lines` by two routes: the sink on the process-wide log and the logger handed
// to the session. A test that compares the whole vector therefore also fails when one message goes
// both ways. `sink` is declared after `lines`, so it is destroyed first, while the vector its
// callback writes to still exists.
struct FirstRunFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  platform::Subscription sink;
  FirstRunFixture() {
    platform::Log::setStderr(false);
    sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  }
  ~FirstRunFixture() override { platform::Log::setStderr(true); }

  // The session is given the store that `defaults` points at right now. A test that swaps
  // `defaults` for an empty store has to ask for a new session afterwards and stop using the
  // earlier one, whose store is gone.
  std::unique_ptr<FirstRunSession> session() {
    return std::make_unique<FirstRunSession>(*defaults, [this](const std::string& l) { lines.push_back(l); });
  }
  void storeBytes(std::string_view text) { defaults->set("firstRun.v1", platform::Bytes(text.begin(), text.end())); }
  std::string storedText() const {
    const auto data = defaults->dataForKey("firstRun.v1");
    return data ? std::string(data->begin(), data->end()) : std::string();
  }
  bool logged(std::string_view text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
  std::size_t count(std::string_view text) const { return std::count(lines.begin(), lines.end(), text); }
};

// A Home laid out as the widget-pages store does, from the picks in catalogue order.
FirstRunApplier applier(std::vector<std::set<K>>* built = nullptr) {
  // The calls for laying out Home and asking for access are filled in here; tests of codesOffered
  // or of the agents step set those callbacks on their own copy. `built` is captured as a bare
  // pointer, so the vector behind it has to outlive the applier.
  FirstRunApplier a;
  a.buildHome = [built](const std::set<K>& picks) {
    if (built) built->push_back(picks);
    std::vector<SpaceWidget> out;
    // The order of this list decides the layout. Shelf and clipboard are not in it, so picking
    // them places nothing: the default picks of music, agents, calendar, weather, shelf and
    // clipboard give four widgets, music medium, then weather, calendar and agents small.
    for (K k : {K::music, K::weather, K::calendar, K::agents, K::codes, K::reminders})
      if (picks.contains(k)) out.push_back({k, k == K::music ? WidgetSize::medium : WidgetSize::small});
    return out;
  };
  a.askForPicks = [](const std::set<K>& picks) {
    std::vector<std::string> asked;
    if (picks.contains(K::calendar)) asked.emplace_back("Calendars");
    if (picks.contains(K::reminders)) asked.emplace_back("Reminders");
    return asked;
  };
  return a;
}

}  // namespace

// The answer of launch and the record are checked apart because they can differ: the run from
// Settings that was cut short returns false, yet its record is still there, ended, with its picks
// in place.
TEST_F(FirstRunFixture, TheLaunchStartsResumesOrLeavesTheRun) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, platform::PlistValue>> stored;
    std::optional<std::string> record;  // stored "firstRun.v1"
    bool fresh;
    bool inProgress;
    std::optional<std::vector<K>> picks;
    std::optional<std::string> line;
  };
  const std::vector<K> defaultOrder{K::music, K::agents, K::calendar, K::weather, K::shelf, K::clipboard};
  const std::vector<K> newMacOrder{K::music, K::agents, K::calendar, K::weather, K::shelf, K::codes};
  // A fresh Mac alone does not start a run: a stored mode or a setup record prevents it, the first
  // with a log line and the second without. A stored run in progress resumes at its step when it
  // is a new user's. One from Settings is ended as 'rebuilt' instead, because Home was already
  // built before the agents step was reached.
  const Case cases[] = {
      {"a new Mac", {}, std::nullopt, true, true, defaultOrder,
       "Halvo first run: a new Mac; the first run starts on the first open"},
      {"a new Mac with the Authenticator row", {{"install.codesFirstRun.newMac.v1", true}}, std::nullopt, true, true,
       newMacOrder, "Halvo first run: a new Mac; the first run starts on the first open (with the Authenticator row, on)"},
      {"an earlier Halvo's layout", {{"mode.manual", "work"}}, std::nullopt, true, false, std::nullopt,
       "Halvo first run: not started; this Mac holds what an earlier Halvo's person arranged (an existing user, whose "
       "Home Build my Home would replace)"},
      {"a setup record", {{"setup.v1", platform::Bytes{'{', '}'}}}, std::nullopt, true, false, std::nullopt, std::nullopt},
      {"not fresh", {}, std::nullopt, false, false, std::nullopt, std::nullopt},
      {"a quit on the agents step",
       {},
       R"({"status":"inProgress","step":"agents","picks":["music","agents"],"rerun":false,"tourFollows":true,"offersCodes":false})",
       true, true, std::vector<K>{K::music, K::agents}, "Halvo first run: resuming at 'agents' (Halvo quit mid-way)"},
      {"a quit during a run from Settings on the agents step",
       {},
       R"({"status":"inProgress","step":"agents","picks":["music","agents"],"rerun":true})", false, false,
       std::vector<K>{K::music, K::agents},
       "Halvo first run: ended 'rebuilt' at 'agents' (Halvo quit during a run from Settings on the agents step; Home "
       "is the one Build my Home made, and the welcome is not answered by it)"},
  };
  for (const auto& c : cases) {
    defaults = platform::UserDefaults::inMemory();
    lines.clear();
    for (const auto& [k, v] : c.stored) defaults->set(k, v);
    // The record goes in before session(), which reads it; stored any later, the row would test a
    // launch that has no record.
    if (c.record) storeBytes(*c.record);
    auto s = session();
    EXPECT_EQ(s->launch(c.fresh, false, defaults->dataForKey("setup.v1").has_value()), c.inProgress) << c.name;
    if (c.picks) {
      ASSERT_TRUE(s->record) << c.name;
      EXPECT_EQ(s->record->picks, *c.picks) << c.name;
    } else {
      EXPECT_FALSE(s->record) << c.name;
    }
    if (c.line) EXPECT_EQ(lines, std::vector<std::string>{*c.line}) << c.name;
    else EXPECT_TRUE(lines.empty()) << c.name;
  }
  // A rerun ended by the quit leaves the welcome as it was.
  EXPECT_FALSE(defaults->boolForKey("hasLaunchedBefore"));
}

// The stored text is compared as a string, so the order of its keys is part of the check. `ending`
// is left out while there is none and, once set, stands between tourFollows and offersCodes.
TEST_F(FirstRunFixture, ANewMacsRecordIsStoredInFieldOrderAndReadBack) {
  defaults->set("install.codesFirstRun.newMac.v1", true);
  auto s = session();
  ASSERT_TRUE(s->launch(true, false, false));
  EXPECT_EQ(storedText(),
            R"({"status":"inProgress","step":"picks","picks":["music","agents","calendar","weather","shelf","codes"],)"
            R"("rerun":false,"tourFollows":true,"offersCodes":true})");
  EXPECT_EQ(s->surface(), ShellSurface::firstRun(0));
  // A second session on the same store, not launched, shows that the record comes back from the
  // stored text alone.
  auto again = session();
  EXPECT_EQ(again->record, s->record);
  s->end(R::Ending::declined, "Not now");
  EXPECT_NE(storedText().find(R"("tourFollows":true,"ending":"declined","offersCodes":true})"), std::string::npos)
      << storedText();
}

// A readable record gets defaults for what it lacks: in these rows tourFollows becomes the
// opposite of rerun, and offersCodes becomes false. An unknown step, kind or ending, a missing
// `rerun` or a value of the wrong type makes the whole record unreadable, and no part of it is
// kept.
TEST_F(FirstRunFixture, HandEditedRecordsReadByTheirRulesAndNeverGuessARun) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: a string, not data
    std::optional<R> read;             // none: unreadable, read as a finished run
  };
  // The stored step name "lastThings" reads as a finished run at the agents step. One in progress
  // gets the ending tour; one already finished without an ending gets home.
  const R lastThingsInProgress{R::Status::finished, FirstRunStep::agents, {K::music}, false, true, R::Ending::tour, false};
  const R lastThingsFinished{R::Status::finished, FirstRunStep::agents, {K::music}, false, true, R::Ending::home, false};
  const R rerunDefaults{R::Status::inProgress, FirstRunStep::picks, {K::music, K::weather}, true, false, std::nullopt, false};
  const Case cases[] = {
      {"an earlier build's last step, in progress",
       R"({"status":"inProgress","step":"lastThings","picks":["music"],"rerun":false})", lastThingsInProgress},
      {"its last step, finished without an ending",
       R"({"status":"finished","step":"lastThings","picks":["music"],"rerun":false})", lastThingsFinished},
      {"no tourFollows on a rerun; picks put in order",
       R"({"status":"inProgress","step":"picks","picks":["weather","music"],"rerun":true})", rerunDefaults},
      {"an unknown step", R"({"status":"inProgress","step":"mode","picks":[],"rerun":false})", std::nullopt},
      {"an unknown kind", R"({"status":"inProgress","step":"picks","picks":["toaster"],"rerun":false})", std::nullopt},
      {"an unknown ending", R"({"status":"finished","step":"picks","picks":[],"rerun":false,"ending":"x"})", std::nullopt},
      {"a missing key", R"({"status":"inProgress","step":"picks","picks":[]})", std::nullopt},
      {"a wrong type", R"({"status":"inProgress","step":"picks","picks":[],"rerun":"no"})", std::nullopt},
      {"cut JSON", R"({"status":"inProgress","st)", std::nullopt},
      {"not data", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    defaults = platform::UserDefaults::inMemory();
    // Cleared before the session is made, because the line about a damaged record is logged then,
    // not at launch.
    lines.clear();
    if (c.bytes) storeBytes(*c.bytes);
    else defaults->set("firstRun.v1", "inProgress");
    auto s = session();
    ASSERT_TRUE(s->record) << c.name;
    if (c.read) {
      EXPECT_EQ(*s->record, *c.read) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    // A damaged record reads as finished at the picks step, with no picks and no ending, which
    // leaves nothing to resume.
    EXPECT_EQ(*s->record, (R{R::Status::finished, FirstRunStep::picks, {}, false, false, std::nullopt, false})) << c.name;
    // The size in the line is that of the stored text: the cut JSON row holds 26 characters and
    // gives "26 bytes that do not read".
    const std::string what = c.bytes ? std::to_string(c.bytes->size()) + " bytes that do not read" : "a string, not data";
    EXPECT_EQ(lines, std::vector<std::string>{"Halvo first run: the record under 'firstRun.v1' is " + what +
                                              "; treating the first run as finished rather than guessing a step"})
        << c.name;
    // The launch is told that the Mac is fresh and has no setup record, so the damaged record is
    // what stops the run.
    EXPECT_FALSE(s->launch(true, false, false)) << c.name << ": a damaged record never starts a run";
  }
}

TEST_F(FirstRunFixture, BuildMyHomeLaysHomeOutFromThePicksAndMovesTheRunOn) {
  auto s = session();
  ASSERT_TRUE(s->launch(true, false, false));
  for (K k : {K::agents, K::weather, K::shelf, K::clipboard}) s->togglePick(k);  // leaves music, calendar
  s->togglePick(K::codes);      // not offered on this run
  s->togglePick(K::batteries);  // not a choice
  s->togglePick(K::reminders);
  EXPECT_EQ(s->record->picks, (std::vector<K>{K::music, K::calendar, K::reminders}));

  std::vector<std::set<K>> built;
  // Coding agents were switched off above, so building ends the run and the tour comes next. With
  // them still picked, the answer would be the agents step.
  EXPECT_EQ(s->buildHome(applier(&built)), FirstRunFlow::Next::tour);
  EXPECT_EQ(built, (std::vector<std::set<K>>{{K::music, K::calendar, K::reminders}}));
  EXPECT_TRUE(logged("Halvo first run: built Home from music, calendar, reminders (music M, calendar S, reminders S)"));
  EXPECT_TRUE(logged("Halvo first run: asked macOS for Calendars and Reminders for the picked widgets"));
  EXPECT_EQ(s->record->ending, R::Ending::tour);
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
  EXPECT_TRUE(logged("Halvo: the welcome was answered (the first run handed over to the tour); it will not show again"));
  EXPECT_EQ(s->buildHome(applier()), std::nullopt) << "a finished run builds nothing";
  // The argument tells whether a tour was offered before; the ending 'tour' by itself does not
  // hand over a second time.
  EXPECT_TRUE(s->handsOverToTour(false));
  EXPECT_FALSE(s->handsOverToTour(true)) << "a tour already offered is not offered again";
}

// A run that offered the Authenticator row tells the codes card so at Build my Home, so
// the separate card is not owed after it; a run without the row tells nothing.
TEST_F(FirstRunFixture, BuildMyHomeOnARunWithTheAuthenticatorRowSettlesTheCodesCard) {
  for (const bool newMac : {true, false}) {
    SCOPED_TRACE(newMac ? "a new Mac" : "a plain fresh install");
    defaults = platform::UserDefaults::inMemory();
    // False is stored rather than leaving the key out, so the test also shows that the value
    // counts and not just the key being there.
    defaults->set("install.codesFirstRun.newMac.v1", platform::PlistValue(newMac));
    auto s = session();
    ASSERT_TRUE(s->launch(true, false, false));
    ASSERT_EQ(s->record->offersCodes, newMac);
    int told = 0;
    auto a = applier();
    a.codesOffered = [&told] { ++told; };
    s->togglePick(K::agents);  // off: the run ends at Build my Home
    ASSERT_EQ(s->buildHome(a), FirstRunFlow::Next::tour);
    EXPECT_EQ(told, newMac ? 1 : 0);
  }
}

// Coding agents are among the default picks, so building right after the launch is enough to reach
// the agents step. Home is built by then, but the run is still in progress, and that is why the
// welcome flag stays unset.
TEST_F(FirstRunFixture, PickingCodingAgentsLeadsToTheAgentsStepWithTheWelcomeUnanswered) {
  auto s = session();
  ASSERT_TRUE(s->launch(true, false, false));
  EXPECT_EQ(s->buildHome(applier()), FirstRunFlow::Next::agents);
  EXPECT_EQ(s->currentStep(), FirstRunStep::agents);
  EXPECT_EQ(s->surface(), ShellSurface::firstRun(1));
  EXPECT_FALSE(defaults->boolForKey("hasLaunchedBefore"));
  const auto before = s->record;
  s->togglePick(K::music);
  EXPECT_EQ(s->record, before) << "the agents step takes no picks";
  EXPECT_FALSE(s->notNow()) << "Not now is only for the picks step";
}

// The agents step's check, Connect and way out, as the log tells them.
TEST_F(FirstRunFixture, TheAgentCheckConnectAndLeavingTellTheirState) {
  using O = AgentPromptSwitch::Outcome;
  auto s = session();
  ASSERT_TRUE(s->launch(true, false, false));
  ASSERT_EQ(s->buildHome(applier()), FirstRunFlow::Next::agents);

  // Early, then final: two lines, the first saying Zeruzi Code is still looked for.
  s->agentCheckArrived({AgentDetection::Case::found, {"Copilot CLI"}}, false);
  EXPECT_TRUE(s->agentsState(false).checking);
  s->agentCheckArrived({AgentDetection::Case::found, {"Zeruzi Code", "Copilot CLI", "Aider"}}, true);
  EXPECT_TRUE(logged("Halvo first run: agent check (Zeruzi Code still being looked for): found (Copilot CLI)"));
  EXPECT_TRUE(logged("Halvo first run: agent check: found (Zeruzi Code, Copilot CLI, Aider)"));
  // The log names the three tools that were found, while the state keeps the two that the step
  // knows.
  EXPECT_EQ(s->agentsState(false).found,
            (std::set<FirstRunFlow::AgentCLI>{FirstRunFlow::AgentCLI::zeruzi, FirstRunFlow::AgentCLI::copilot}))
      << "a name the step does not know is no agent";

  // Connect fails: the state stays failed when the step appears again.
  int asked = 0;
  auto a = applier();
  O gives = O::failed;
  a.connectAgents = [&] { return gives; };
  // The setting reads as off throughout. The refresh below must not turn failed into off because
  // of it, or the failure would be forgotten when the step shows again.
  a.readAgentPrompts = [] { return false; };
  a.accessibilityTrusted = [] { return false; };
  a.askAccessibility = [&] { ++asked; };
  EXPECT_EQ(s->connectAgents(a), O::failed);
  EXPECT_TRUE(logged("Halvo first run: Connect your agents: Zeruzi Code found, Codex not installed, Copilot CLI found; "
                     "answering could not be turned on (~/.zeruzi/settings.json not writable); Accessibility not granted"));
  s->refreshAnswering(a);
  EXPECT_EQ(s->answering, FirstRunFlow::Answering::failed);
  // A failed Connect must not put the Accessibility request to macOS; the later one that turns
  // answering on does.
  EXPECT_EQ(asked, 0);
  // Tried again and on, without Accessibility: macOS is asked.
  gives = O::on;
  EXPECT_EQ(s->connectAgents(a), O::on);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(lines.back().ends_with("; answering on; Accessibility not granted (asked)")) << lines.back();
  EXPECT_EQ(s->leaveAgents("Continue", false), FirstRunFlow::Next::tour);
  // The second Connect turned answering on, so the line about leaving must not deny it. The Skip
  // test below covers the opposite case.
  EXPECT_FALSE(lines.back().ends_with("no hooks were installed")) << lines.back();
  EXPECT_FALSE(s->connectAgents(a)) << "no run on the agents step";
  EXPECT_FALSE(s->leaveAgents("Skip"));
}

TEST_F(FirstRunFixture, SkipInARunFromSettingsRebuildsHomeAndSaysNoHooksWereInstalled) {
  defaults->set("hasLaunchedBefore", true);
  auto s = session();
  // The picks are taken from this Home, and its agents widget is what brings the run to the agents
  // step.
  s->startAgain({{K::agents, WidgetSize::small}});
  ASSERT_EQ(s->buildHome(applier()), FirstRunFlow::Next::agents);
  s->agentCheckArrived({}, true);
  // The true passed here shows up in the log as Accessibility granted. Home was rebuilt by
  // buildHome above, so Skip leaves it in place and the run ends as 'rebuilt', not as put away.
  EXPECT_EQ(s->leaveAgents("Skip", true), FirstRunFlow::Next::home);
  EXPECT_TRUE(logged("Halvo first run: agents step left by Skip: Zeruzi Code not installed, Codex not installed, "
                     "Copilot CLI not installed; answering off; Accessibility granted; no hooks were installed"));
  EXPECT_EQ(s->record->ending, FirstRunRecord::Ending::rebuilt);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Skip on the agents step, from Settings") != std::string::npos;
  }));
}

// Four ways out of a fresh run: three of them set the welcome flag, while 'rebuilt' leaves it
// unset even though the run is a new user's. The run is over in each case.
TEST_F(FirstRunFixture, EachEndingAnswersTheWelcomeOrLeavesIt) {
  struct Case {
    const char* name;
    std::function<void(FirstRunSession&)> act;
    R::Ending ending;
    bool answered;
  };
  const Case cases[] = {
      {"Not now", [](FirstRunSession& s) { EXPECT_TRUE(s.notNow()); }, R::Ending::declined, true},
      {"Show my Home", [](FirstRunSession& s) { s.end(R::Ending::home, "Show my Home"); }, R::Ending::home, true},
      {"Build my Home", [](FirstRunSession& s) { s.togglePick(K::agents); s.buildHome(applier()); }, R::Ending::tour, true},
      {"rebuilt", [](FirstRunSession& s) { s.end(R::Ending::rebuilt, "x"); }, R::Ending::rebuilt, false},
  };
  for (const auto& c : cases) {
    defaults = platform::UserDefaults::inMemory();
    lines.clear();
    auto s = session();
    ASSERT_TRUE(s->launch(true, false, false));
    c.act(*s);
    EXPECT_EQ(s->record->ending, c.ending) << c.name;
    EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore").value_or(false), c.answered) << c.name;
    EXPECT_FALSE(s->isInProgress()) << c.name;
  }
  // The welcome is marked once.
  lines.clear();
  auto fresh = platform::UserDefaults::inMemory();
  // No logger is passed here, so the line arrives through the fixture's sink. The first call sets
  // the flag; the second finds it set and stays silent.
  FirstRun::markWelcomeAnswered("not now", *fresh);
  FirstRun::markWelcomeAnswered("not now", *fresh);
  EXPECT_EQ(count("Halvo: the welcome was answered (not now); it will not show again"), 1u);
}

// The picks come from the Home that is handed in. Batteries is not a choice and drops out; codes
// stays picked and also makes the run offer the Authenticator row.
TEST_F(FirstRunFixture, StartingAgainFromSettingsBuildsARunFromHome) {
  auto s = session();
  s->startAgain({{K::music, WidgetSize::medium}, {K::batteries, WidgetSize::small}, {K::codes, WidgetSize::small}});
  ASSERT_TRUE(s->record);
  EXPECT_EQ(s->record->picks, (std::vector<K>{K::music, K::codes}));
  EXPECT_TRUE(s->record->offersCodes);
  EXPECT_TRUE(s->record->rerun);
  EXPECT_TRUE(s->record->tourFollows) << "the welcome is unanswered";
  EXPECT_FALSE(s->notNow());
  EXPECT_TRUE(s->isInProgress());

  // Escape or Cancel on the picks step leaves Home as it was.
  EXPECT_TRUE(s->abandonRerun("Escape"));
  EXPECT_EQ(s->record->ending, R::Ending::putAway);

  // A new user's run still owed stays theirs.
  defaults = platform::UserDefaults::inMemory();
  // The swap above took away the store that `s` was given, so the rest of the test works with
  // `owed` alone.
  auto owed = session();
  ASSERT_TRUE(owed->launch(true, false, false));
  const auto picks = owed->record->picks;
  owed->startAgain({{K::weather, WidgetSize::small}});
  EXPECT_FALSE(owed->record->rerun);
  EXPECT_EQ(owed->record->picks, picks);
  EXPECT_FALSE(owed->abandonRerun("Escape")) << "a new user's run is not ended by Escape";
}

TEST_F(FirstRunFixture, ARunFromSettingsOnTwoDisplaysEndsWithItsLastOpenPanel) {
  halvo::test::PanelFixture panels;
  auto left = panels.vm;
  auto right = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), panels.grid,
                                    panels.modes, panels.loop);
  auto s = session();
  s->startAgain({});
  // Opened first, then watched: what ends a run from Settings is a watched panel leaving the open
  // state, once no other watched panel has it open.
  for (const auto& vm : {left, right}) {
    vm->open(std::nullopt);
    s->watch(vm);
  }
  while (right->state() != NotchViewModel::PanelState::open && panels.elapsed < 3) panels.advance(0.01);
  // The panels' own states end the run: no card has to say it went away.
  left->close();
  EXPECT_EQ(count("Halvo first run: a panel showing the run from Settings closed; it goes on in another display's "
                  "panel, which still has it open"),
            1u);
  EXPECT_TRUE(s->isInProgress());
  right->close();
  ASSERT_TRUE(s->record);
  EXPECT_EQ(s->record->ending, R::Ending::putAway);
  EXPECT_TRUE(logged("Halvo first run: ended 'putAway' at 'picks' (its panel closed; Home is as it was)"));
  EXPECT_FALSE(s->panelWentAway(right.get())) << "the card leaving after its panel closed ends nothing more";
}

// A new user's run is never ended by its panel closing; it shows again on the next open.
// A panel that stays open (a card rebuilt for the next step) keeps its watch.
TEST_F(FirstRunFixture, ANewUsersRunOutlivesItsPanelClosing) {
  halvo::test::PanelFixture panels;
  auto s = session();
  ASSERT_TRUE(s->launch(true, false, false));
  panels.vm->open(std::nullopt);
  s->watch(panels.vm);
  // A change of the mouse state must not count as the panel closing. The panel is still open at
  // the next line, so the card going away ends nothing.
  panels.vm->isMouseInside.set(true);
  EXPECT_FALSE(s->panelWentAway(panels.vm.get()));
  panels.vm->close();
  EXPECT_TRUE(s->isInProgress());
  EXPECT_FALSE(s->record->ending.has_value());
}

// The reveal of a Home just built lasts until its panel leaves the open state or starts
// arranging; a start again from Settings ends it too. It counts each one and knows the kinds
// Build my Home placed, or the picks when it placed none.
TEST_F(FirstRunFixture, TheRevealLastsWhileItsPanelStaysOpenAndUnarranged) {
  halvo::test::PanelFixture panels;
  auto vm = panels.vm;
  auto s = session();
  ASSERT_TRUE(s->launch(true, false, false));
  s->togglePick(K::agents);
  ASSERT_EQ(s->buildHome(applier()), FirstRunFlow::Next::tour);
  vm->open(std::nullopt);
  s->beginReveal(vm);
  EXPECT_TRUE(s->revealing());
  EXPECT_EQ(s->revealCount(), 1);
  // Shelf and clipboard were picked too, but the applier places no widget for them, so the reveal
  // holds the three kinds that stand on Home.
  EXPECT_EQ(s->revealKinds(), (std::set<K>{K::music, K::weather, K::calendar}));
  vm->isMouseInside.set(false);
  EXPECT_TRUE(s->revealing()) << "a change the reveal does not follow";
  vm->setArranging(true);
  EXPECT_FALSE(s->revealing());
  EXPECT_TRUE(s->revealKinds().empty());

  vm->setArranging(false);
  s->beginReveal(vm);
  EXPECT_EQ(s->revealCount(), 2);
  vm->close();
  EXPECT_FALSE(s->revealing());

  // Nothing placed: the reveal is of the picks.
  auto t = session();
  // This session has not built a Home, so it knows no placed kinds and the reveal falls back on
  // the picks.
  t->startAgain({});
  vm->open(std::nullopt);
  t->beginReveal(vm);
  EXPECT_EQ(t->revealKinds(), t->pickedKinds());
  // The panel is still open and nobody is arranging it, so the new start alone has to end the
  // reveal.
  t->startAgain({});
  EXPECT_FALSE(t->revealing());
}

TEST_F(FirstRunFixture, TheRunsEndGivesItsPanelWhatWasAskedForUnderTheCard) {
  halvo::test::PanelFixture panels;
  auto s = session();
  ASSERT_TRUE(s->launch(true, false, false));
  auto vm = panels.vm;
  vm->openSurfaceProvider = [&s] { return s->surface(); };
  vm->open(std::nullopt);
  s->watch(vm);
  // Another Mac asks to join while the card is up: the screen lands at once, under the card.
  (void)vm->openTab(K::codes);
  // Two layers are checked: the screen underneath changes to codes at once, while the surface on
  // top stays the first run's.
  EXPECT_EQ(vm->screen(), K::codes);
  EXPECT_EQ(vm->shellSurface().kind, ShellSurface::Kind::firstRun);
  // Built without the agents step, the panel stays open on Home: only the run's end tells it.
  s->togglePick(K::agents);
  ASSERT_EQ(s->buildHome(applier()), FirstRunFlow::Next::tour);
  // Runs the loop dry, so that whatever the end of the run queued has reached the panel before it
  // is checked.
  panels.loop.runUntilIdle();
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  EXPECT_EQ(vm->screen(), K::codes);
}

TEST_F(FirstRunFixture, TheSetupRecordReadsOrCountsAsFinishedAndAStoredOneKeepsTheFirstRunAway) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    std::optional<SetupRecord> read;
    bool logged;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, false},
      {"in progress at music", R"({"status":"inProgress","step":"music","rerun":false})",
       SetupRecord{SetupRecord::Status::inProgress, SetupStep::music, false, std::nullopt}, false},
      {"an unknown step", R"({"status":"inProgress","step":"colours","rerun":false})",
       SetupRecord{SetupRecord::Status::finished, SetupStep::opens, false, std::nullopt}, true},
      {"not JSON", "\x01\x02", SetupRecord{SetupRecord::Status::finished, SetupStep::opens, false, std::nullopt}, true},
  };
  for (const auto& c : cases) {
    defaults = platform::UserDefaults::inMemory();
    lines.clear();
    if (c.bytes) defaults->set("setup.v1", platform::Bytes(c.bytes->begin(), c.bytes->end()));
    SetupSession setup;
    setup.readRecord(*defaults, [this](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(setup.record, c.read) << c.name;
    if (c.logged)
      EXPECT_EQ(lines, std::vector<std::string>{"Halvo: the setup record did not decode (" +
                                                std::to_string(c.bytes->size()) +
                                                " bytes); treating the setup as finished rather than guessing a step"})
          << c.name;
    else
      EXPECT_TRUE(lines.empty()) << c.name;
    // The setup session starts the first run through this member, so it is attached before begin.
    // The run starts just in the row with nothing stored; bytes that do not read keep it away as
    // much as a good record does.
    setup.firstRun = session();
    EXPECT_EQ(setup.begin(true, false, *defaults), !c.bytes) << c.name << ": a stored set-up keeps the first run away";
  }
  // The rows above have no ending; this round trip covers one, with rerun set.
  EXPECT_EQ(decodeSetupRecord(encodeSetupRecord({SetupRecord::Status::finished, SetupStep::extras, true,
                                                 SetupRecord::Ending::recommended})),
            (SetupRecord{SetupRecord::Status::finished, SetupStep::extras, true, SetupRecord::Ending::recommended}));
}
