/*
 * Drives the welcome's setup card in a drawing harness, tapping it by its texts and labels and
 * checking what each tap leaves behind. A tap goes from the card through an applier into the
 * settings, the modes and the session's record, so the checks read those stores, the log lines
 * and, for colours, the drawn pixels. The fixture's stores live for a whole test, so tests that
 * run through a table of cases put them back before each case and build a new card. The tests at
 * the end call the live applier and the caption functions directly, without a card.
 */
#include "onboarding/cards/SetupCard.hpp"

#include <gtest/gtest.h>

#include "settings/store/SettingsStore.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "notch/SnapSeam.hpp"
#include "onboarding/cards/tests/TrustSetSnapper.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace uitest = ui::test;
using Ending = SetupRecord::Ending;

// The welcome card's slot on a notched built-in screen: the panel's width, its card height.
constexpr Size kSlot{700, 240};

// The green ranges of the two colour tests do not meet: amber needs more than 0.55 and red less
// than 0.45, so no pixel counts as both.
bool isAmber(const Color& c) { return c.r > 0.85 && c.g > 0.55 && c.g < 0.8 && c.b < 0.4; }
bool isRed(const Color& c) { return c.r > 0.75 && c.g < 0.45 && c.b < 0.4; }

using Snapper = testing::TrustSetSnapper;

// One notch's welcome card holding a stored setup on its first step, over the live applier
// of a real settings store and mode store.
struct SetupCardFixture : ::testing::Test, halvo::test::PanelFixture {
  // The session's log lines. Other lines end up in the fixture's `log`, which is why logged()
  // looks in both.
  std::vector<std::string> lines;
  std::shared_ptr<SettingsStore> settings = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  std::shared_ptr<SetupSession> session = std::make_shared<SetupSession>();
  Snapper snapper;
  // Empty means nobody is signed in. The host reads it at each call, so a test can change it at
  // any time.
  std::optional<std::string> email;
  // Left empty, the card works with the live applier. card() passes it on as it is at that moment,
  // so it has to be set before show().
  std::optional<SetupApplier> override_;

  // The session is attached before the first store, so that it has the defaults to write the
  // record to. Answering prompts is set off explicitly, which gives the extras step a known start.
  SetupCardFixture() {
    session->attach(*defaults, [this](const std::string& l) { lines.push_back(l); });
    session->store({SetupRecord::Status::inProgress, SetupStep::opens, false, std::nullopt});
    defaults->set(Settings::answerPromptsOnNotch.key, false);
    vm->setWelcomeCard(true);
  }
  SetupCardHost host() {
    SetupCardHost h;
    h.settings = settings;
    // The fixture keeps ownership of the snapper; the card gets only a pointer, which must not
    // outlive the fixture.
    h.snapper = [this]() -> SnapMac* { return &snapper; };
    h.defaults = defaults.get();
    h.accountEmail = [this] { return email; };
    return h;
  }
  SetupCard card() { return SetupCard{vm, session, override_, host()}; }
  // Each call builds a new card over the same session and stores, so it opens on whatever step the
  // record holds. The half second lets it come to rest before taps and pixel checks.
  std::unique_ptr<uitest::Harness> show() {
    auto h = std::make_unique<uitest::Harness>(
        View(card()).frame(kSlot.width, kSlot.height).background(View(Palette::black)), kSlot);
    h->advance(0.5);
    return h;
  }
  SetupStep step() const { return session->record->step; }
  // The record's raw text as saved, or an empty string when nothing was saved. It shows that a
  // change reached the defaults and not just the session in memory.
  std::string stored() const {
    const auto data = defaults->dataForKey("setup.v1");
    return data ? std::string(data->begin(), data->end()) : std::string();
  }
  bool logged(std::string_view text) const {
    return std::find(lines.begin(), lines.end(), text) != lines.end() || log.mention(text);
  }
  // Replaces the whole record, so it also reopens one that an earlier case finished and clears its
  // ending.
  void at(SetupStep s) { session->store({SetupRecord::Status::inProgress, s, false, std::nullopt}); }
  // The amber ring on a card's leading edge, the choice in force.
  static int ring(uitest::Harness& h, const std::string& title) {
    const auto r = h.get(uitest::byLabel(title)).frame();
    int n = 0;
    // Reads a single column half a point inside the leading edge and leaves out 12 points at each
    // end, away from the corners. A frame 60 points high gives 36 samples; the tests ask for more
    // than 10 of them to be amber, or for none.
    for (double y = r.minY() + 12; y < r.maxY() - 12; ++y) n += isAmber(h.pixel(r.minX() + 0.5, y));
    return n;
  }
};

// A click on any part of the card holds the welcome open: a question, a hint, the step line.
TEST_F(SetupCardFixture, AClickOnAnyTextOfTheCardHoldsTheWelcomeOpen) {
  // The flag is cleared and the card built anew for each text, so the second tap cannot pass on
  // what the first one did.
  for (const char* text : {"How should Halvo open?", "Step 1 of 4"}) {
    SCOPED_TRACE(text);
    auto h = show();
    vm->welcomeHeld = false;
    h->tap(uitest::byText(text));
    EXPECT_TRUE(vm->welcomeHeld);
  }
}

// One walk over a single card, from the first step to Done. Each part builds on the choices before
// it, so moving a block changes what the later checks see.
TEST_F(SetupCardFixture, FourStepsApplyEachChoiceAtOnceAndDoneFinishes) {
  auto h = show();
  h->writePNG(kittest::artifact("setup-1-opens.png", "notices"));
  EXPECT_TRUE(h->exists(uitest::byText("How should Halvo open?")));
  EXPECT_TRUE(h->exists(uitest::byText("Step 1 of 4")));
  EXPECT_FALSE(h->exists(uitest::byText("Back"))) << "no Back on the first step";
  EXPECT_TRUE(h->exists(uitest::byText("Next")));
  EXPECT_GT(ring(*h, "Click"), 10) << "opening on click is the built-in default";
  EXPECT_EQ(ring(*h, "Hover"), 0);

  h->tap(uitest::byText("Hover"));
  h->advance(0.3);
  EXPECT_EQ(defaults->boolForKey(Settings::openOnHoverKey), true);
  EXPECT_EQ(defaults->doubleForKey(Settings::openHoverDelay.key), 0.81) << "hover opening first chosen gets its delay";
  EXPECT_TRUE(logged("Halvo setup: opens on hover"));
  EXPECT_GT(ring(*h, "Hover"), 10) << "the ring follows the stored choice";
  EXPECT_TRUE(vm->welcomeHeld) << "a click on the card holds the welcome open";
  // Stands for a delay set by hand. The default delay is written only when hover is chosen with
  // none stored, so the next choice of hover must leave this 0.3 alone.
  defaults->set(Settings::openHoverDelay.key, 0.3);
  // Goes back to click first, so that the following tap on Hover is a real change of the stored
  // choice.
  h->tap(uitest::byText("Click"));
  h->advance(0.3);
  h->tap(uitest::byText("Hover"));
  h->advance(0.3);
  EXPECT_EQ(defaults->doubleForKey(Settings::openHoverDelay.key), 0.3) << "a delay the person set is kept";
  // Adds up both logs, since the line may land in either. The two are the two taps on Hover.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo setup: opens on hover") +
                std::count(log.lines.begin(), log.lines.end(), "Halvo setup: opens on hover"),
            2)
      << "each click applies again";

  h->tap(uitest::byText("Next"));
  h->advance(0.3);
  EXPECT_EQ(step(), SetupStep::music);
  // The step has to be in the saved text after each move, not only in the record in memory.
  EXPECT_NE(stored().find(R"("step":"music")"), std::string::npos) << stored();
  h->writePNG(kittest::artifact("setup-2-music.png", "notices"));
  EXPECT_TRUE(h->exists(uitest::byText("Back")));
  h->tap(uitest::byText("Back"));
  h->advance(0.3);
  EXPECT_EQ(step(), SetupStep::opens);
  h->tap(uitest::byText("Next"));
  h->advance(0.3);
  h->tap(uitest::byText("Music"));
  h->advance(0.3);
  EXPECT_TRUE(settings->wrapped(Settings::showMusicInNotch));
  EXPECT_TRUE(logged("Halvo setup: music in the notch on"));
  EXPECT_GT(ring(*h, "Music"), 10);

  h->tap(uitest::byText("Next"));
  h->advance(0.3);
  EXPECT_TRUE(h->exists(uitest::byText("Which mode fits you?")));
  EXPECT_TRUE(h->exists(uitest::byLabel("Step 3 of 4")));
  // Changed behind the card's back while it is up: the ring must follow the mode store, not the
  // last tap.
  modes->setAuto(true);
  h->advance(0.3);
  EXPECT_EQ(ring(*h, "Home"), 0) << "automatic switching selects no mode card";
  h->tap(uitest::byText("Work"));
  h->advance(0.3);
  // Picking a mode does two things: it ends automatic switching and stores the mode as the manual
  // one.
  EXPECT_FALSE(modes->autoOn.peek());
  EXPECT_EQ(defaults->stringForKey("mode.manual"), "work");
  EXPECT_TRUE(logged("Halvo setup: starts in 'work'"));
  EXPECT_GT(ring(*h, "Work"), 10);
  h->writePNG(kittest::artifact("setup-3-mode.png", "notices"));

  h->tap(uitest::byText("Next"));
  h->advance(0.3);
  EXPECT_TRUE(h->exists(uitest::byText("Done")));
  EXPECT_FALSE(h->exists(uitest::byText("Next")));
  h->writePNG(kittest::artifact("setup-4-extras.png", "notices"));
  h->tap(uitest::byText("Done"));
  h->advance(0.3);
  EXPECT_EQ(session->record->status, SetupRecord::Status::finished);
  EXPECT_EQ(session->record->ending, Ending::finished);
  EXPECT_TRUE(logged("Halvo setup: finished at 'extras'"));
  EXPECT_NE(stored().find(R"("ending":"finished")"), std::string::npos) << stored();
  EXPECT_TRUE(vm->welcomeCard()) << "nobody signed in on a Mac never launched before: the welcome stays";
}

// The recommended answers cover the current step and those after it, up to the mode. From the
// first step that sets hover, music and Home; from the mode step only Home, and hover and music
// stay off. Skip applies nothing.
TEST_F(SetupCardFixture, SkipAndUseRecommendedFinishWithTheirEndingsAndApplyOnlyTheStepsLeft) {
  struct Case {
    const char* name;
    SetupStep from;
    const char* button;
    Ending ending;
    const char* line;
    bool hover, music;  // after the action, from click and no music
    // Compared with the stored value, where a missing one reads as an empty string.
    std::string mode;   // "mode.manual" after, "" when untouched
  };
  const Case cases[] = {
      {"skip keeps what was picked", SetupStep::music, "Skip", Ending::skipped, "Halvo setup: skipped at 'music'", false,
       false, ""},
      {"recommended on the mode step picks Home only", SetupStep::mode, "Use recommended", Ending::recommended,
       "Halvo setup: recommended at 'mode'", false, false, "home"},
      {"recommended on the first step answers all three", SetupStep::opens, "Use recommended", Ending::recommended,
       "Halvo setup: recommended at 'opens'", true, true, "home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every value a case may change is put back, otherwise the choices made in one case would be
    // read as the result of the next.
    defaults->set(Settings::openOnHoverKey, false);
    defaults->set(Settings::showMusicInNotch.key, false);
    defaults->set(Settings::windowSnapping.key, false);
    defaults->remove("mode.manual");
    lines.clear();
    // Also reopens the record the case before has finished; on a finished record the footer's
    // buttons do nothing.
    at(c.from);
    auto h = show();
    h->tap(uitest::byText(c.button));
    h->advance(0.3);
    EXPECT_EQ(session->record->status, SetupRecord::Status::finished);
    EXPECT_EQ(session->record->ending, c.ending);
    EXPECT_EQ(session->record->step, c.from) << "the step is kept";
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(settings->opensOnHover(), c.hover);
    EXPECT_EQ(settings->wrapped(Settings::showMusicInNotch), c.music);
    EXPECT_EQ(defaults->stringForKey("mode.manual").value_or(""), c.mode);
    // The extras come after the mode step, yet the recommended answers leave them out, so snapping
    // stays off even from the first step.
    EXPECT_EQ(defaults->boolForKey(Settings::windowSnapping.key), false) << "the extras stay as they were";
  }

  // A record finished elsewhere: the footer changes nothing.
  session->finish(Ending::skipped);
  // Copied after the finish, so the whole record, its step and ending included, must come through
  // the three taps unchanged.
  const auto before = *session->record;
  auto h = show();
  for (const char* b : {"Next", "Skip", "Use recommended"}) {
    h->tap(uitest::byText(b));
    h->advance(0.3);
  }
  EXPECT_EQ(*session->record, before);
}

// The welcome goes when somebody is signed in or the app was launched before, unless a first run
// goes on. The last case has both reasons to dismiss it and still keeps it, so the first run wins.
// The record is finished in all four.
TEST_F(SetupCardFixture, TheEndCheckDismissesTheWelcomeOnlyForAKnownPersonAndNeverDuringAFirstRun) {
  struct Case {
    const char* name;
    std::optional<std::string> email;
    bool launchedBefore;
    bool firstRunGoesOn;
    bool welcomeStays;
  };
  const Case cases[] = {
      {"nobody signed in, never launched", std::nullopt, false, false, true},
      {"signed in", std::string("ada@example.com"), false, false, false},
      {"launched before", std::nullopt, true, false, false},
      {"a first run goes on", std::string("ada@example.com"), true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    email = c.email;
    defaults->set("hasLaunchedBefore", c.launchedBefore);
    // Cleared in every case, so that a first run is present only where the table asks for one.
    session->firstRun = nullptr;
    if (c.firstRunGoesOn) {
      session->firstRun = std::make_shared<FirstRunSession>();
      // A first run counts as going on once its session holds a record; a default one is enough
      // here.
      session->firstRun->record = FirstRunRecord{};
    }
    // An earlier case may have taken the welcome down, and without this the next would start with
    // it already gone.
    vm->setWelcomeCard(true);
    at(SetupStep::extras);
    auto h = show();
    h->tap(uitest::byText("Done"));
    h->advance(0.3);
    EXPECT_EQ(session->record->ending, Ending::finished);
    EXPECT_EQ(vm->welcomeCard(), c.welcomeStays);
  }
}

// One card is kept on screen while the agent check, the switch and the permission change under it,
// so each caption must follow the state without the card being built again.
TEST_F(SetupCardFixture, TheExtrasFollowTheAgentCheckTheSwitchAndTheAccessibilityTrust) {
  SetupApplier a;
  int installs = 0;
  bool installWorks = false;
  // The returned value decides the outcome of a turn-on: false leaves the switch off and marks it
  // failed, true turns it on and clears the mark.
  a.agentSwitch.installAll = [&] {
    ++installs;
    return installWorks;
  };
  // Hides the fixture's stored() within this test. It stands for the saved choice and is captured
  // by reference, so changing it later changes the next read.
  bool stored = true;
  a.readAgentPrompts = [&] { return stored; };
  a.setSnapping = [this](bool on) { settings->setWrapped(Settings::windowSnapping, on); };
  a.log = [this](const std::string& l) { lines.push_back(l); };
  // The applier is copied, but its lambdas still refer to the locals above, so the test can go on
  // steering them.
  override_ = a;
  SetupSession::AgentsArrived answer;
  // Keeps the callback instead of answering, which holds the check in its looking state until the
  // test calls `answer`.
  session->detector = [&](SetupSession::AgentsArrived arrived) { answer = std::move(arrived); };
  at(SetupStep::extras);
  defaults->set(Settings::windowSnapping.key, false);

  // While the agents are looked for: the looking caption and no switch.
  auto h = show();
  EXPECT_TRUE(h->exists(uitest::byText("Looking for Zeruzi Code, Codex and Copilot CLI on this Mac\u2026")));
  EXPECT_EQ(h->findAll(uitest::byType<HalvoToggle>()).size(), 1u) << "only the snapping switch";
  EXPECT_TRUE(session->agentPromptsOn) << "the switch reads the stored choice on coming on screen";
  ASSERT_TRUE(answer);

  // Found: the names, and the switch; a failed turn-on shows the red caption and the switch off.
  stored = false;
  // The saved choice was set to off just before, so the switch going off here shows that an
  // arriving answer reads it anew.
  answer(AgentDetection{AgentDetection::Case::found, {"Zeruzi Code", "Codex", "Copilot CLI"}}, true);
  h->advance(0.3);
  EXPECT_FALSE(session->agentPromptsOn) << "a new answer of the check reads the choice again";
  EXPECT_TRUE(logged("Halvo setup: agent check: found (Zeruzi Code, Codex, Copilot CLI)"));
  EXPECT_TRUE(h->exists(uitest::byText(
      "Allow or deny requests from Zeruzi Code, Codex and Copilot CLI here. Adds Halvo's hooks, off any time.")));
  // The order on the card matters from here: the first switch is snapping, the second the agents'.
  // They are looked up again before each tap, because a changed caption can move them.
  auto toggles = h->findAll(uitest::byType<HalvoToggle>());
  ASSERT_EQ(toggles.size(), 2u);
  h->tapAt({toggles[1].frame().midX(), toggles[1].frame().midY()});
  h->advance(0.3);
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(session->agentSwitchFailed);
  EXPECT_FALSE(session->agentPromptsOn);
  const auto failed = h->get(uitest::byText("Couldn't update ~/.zeruzi/settings.json, check its permissions.")).frame();
  // Counts pixels over the caption's whole frame, as the letters fill only part of it. A few red
  // ones are enough to tell the colour.
  int red = 0;
  for (double x = failed.minX(); x < failed.maxX(); ++x)
    for (double y = failed.minY(); y < failed.maxY(); ++y) red += isRed(h->pixel(x, y));
  EXPECT_GT(red, 5) << "the failure caption is red";
  // The same switch is tapped again with only the install's result changed, so the cleared failure
  // comes from the new outcome.
  installWorks = true;
  toggles = h->findAll(uitest::byType<HalvoToggle>());
  h->tapAt({toggles[1].frame().midX(), toggles[1].frame().midY()});
  h->advance(0.3);
  EXPECT_TRUE(session->agentPromptsOn);
  EXPECT_FALSE(session->agentSwitchFailed) << "the next change sets both flags from its outcome";

  // Snapping turned on without the permission: the amber caption, the switch stays on.
  snapper.trusted = false;
  // The trust is taken away before this tap, because the missing permission is what brings up the
  // amber caption.
  toggles = h->findAll(uitest::byType<HalvoToggle>());
  h->tapAt({toggles[0].frame().midX(), toggles[0].frame().midY()});
  h->advance(0.3);
  EXPECT_TRUE(settings->wrapped(Settings::windowSnapping));
  EXPECT_TRUE(logged("Halvo setup: window snapping on (Accessibility asked)"));
  const auto amber = h->get(uitest::byText("Allow Halvo in System Settings > Privacy & Security > Accessibility.")).frame();
  int lit = 0;
  for (double x = amber.minX(); x < amber.maxX(); ++x)
    for (double y = amber.minY(); y < amber.maxY(); ++y) lit += isAmber(h->pixel(x, y));
  EXPECT_GT(lit, 5) << "the missing permission is amber";
  h->writePNG(kittest::artifact("setup-4-extras-states.png", "notices"));

  // No agent at all: one extra, and only its row.
  session->detectAgents(true);
  // A default detection means no agent was found. The agents' row goes, and the heading counts one
  // extra instead of two.
  answer(AgentDetection{}, true);
  h->advance(0.3);
  EXPECT_TRUE(h->exists(uitest::byText("One extra, if you want it")));
  EXPECT_TRUE(h->exists(uitest::byText("It needs macOS's Accessibility permission, so it waits for you.")));
  EXPECT_FALSE(h->exists(uitest::byText("Answer agent prompts from the notch")));
}

// The trusted pass runs first and leaves the asked flag set to true. The second pass still asks
// once, so asking depends on the trust alone and not on that flag.
TEST_F(SetupCardFixture, TheLiveSnappingAsksForAccessibilityOnlyWhenItIsMissing) {
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "not trusted");
    snapper.trusted = trusted;
    // Both counters start over, so each pass checks its own number of requests.
    snapper.asked = snapper.watched = 0;
    auto a = liveSetupApplier(*settings, &snapper, *modes, *defaults, std::nullopt);
    a.applySnapping(true);
    EXPECT_TRUE(settings->wrapped(Settings::windowSnapping));
    EXPECT_EQ(defaults->boolForKey("snapping.accessibilityAskedOnDrag.v1"), true);
    EXPECT_EQ(snapper.asked, trusted ? 0 : 1);
    EXPECT_EQ(snapper.watched, trusted ? 0 : 1);
  }
  // A mode that is not there changes nothing and says so.
  auto a = liveSetupApplier(*settings, &snapper, *modes, *defaults, std::nullopt);
  // The mode in force beforehand, whatever it is, so the check does not depend on the default.
  const auto manual = modes->manualID.peek();
  a.selectMode("gone");
  EXPECT_EQ(modes->manualID.peek(), manual);
  EXPECT_TRUE(logged("Halvo setup: no mode 'gone' to start in; the mode is unchanged"));
}

TEST(SetupStepsTest, CaptionsNameTheFirstTwoTabsAndTheFoundAgents) {
  // An empty list gives an empty caption, and from the third tab on the names are left out.
  EXPECT_EQ(SetupSteps::modeCaption({}), "");
  EXPECT_EQ(SetupSteps::modeCaption({"Music"}), "Music");
  EXPECT_EQ(SetupSteps::modeCaption({"Music", "Calendar", "Weather"}), "Music, Calendar");
  const struct {
    std::vector<std::string> names;
    std::string expected;
  } found[] = {{{"Codex"}, "Codex"}, {{"Codex", "Copilot CLI"}, "Codex and Copilot CLI"}};
  for (const auto& f : found) {
    // The expected sentence is put together around the names, so only the joining differs: one
    // name stands alone and two are joined by "and".
    std::string expected = "Allow or deny requests from ";
    expected += f.expected;
    expected += " here. Adds Halvo's hooks, off any time.";
    EXPECT_EQ(SetupSteps::agentsCaption({AgentDetection::Case::found, f.names}, false)->text, expected);
  }
  // With no agent found there is no caption at all, which is not the same as an empty one.
  EXPECT_FALSE(SetupSteps::agentsCaption({}, false).has_value());
  EXPECT_EQ(SetupSteps::counterText(SetupStep::extras), "Step 4 of 4");
  // The extras are the last step, so nothing follows them.
  EXPECT_FALSE(SetupSteps::after(SetupStep::extras).has_value());
}

}  // namespace
}  // namespace halvo
