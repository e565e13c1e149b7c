// The focus screen over the one timer: the summary card's start by the stored length, a
// length of one's own with its presets and steppers, the focus targets typed or picked
// from the open reminders within the limit, the hold on the panel while typing, and the
// running layout through pause, skip and stop; and the stepper's reading of typed text.
#include <gtest/gtest.h>

#include "kit/Glyph.hpp"
#include "widgets/planner/FocusParts.hpp"
#include "widgets/planner/FocusScreen.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::WidgetsFixture;
using ui::test::byLabel;
using ui::test::byText;
using Phase = TimerManager::Phase;

std::string focusScreenArtifact(const std::string& name) { return testing::artifactIn("focus", name); }

struct FocusScreenFixture : WidgetsFixture {
  std::shared_ptr<FocusLength> length = std::make_shared<FocusLength>(*defaults);
  FocusScreenFixture() {
    seams->focusLength = length;
    feeds->reminders->reminders.set({{"r1", "Write the report", false},
                                     {"r2", "Call the bank", false},
                                     {"r3", "Old thing", true},
                                     {"r4", "Review the plan", false}});
  }
  void showScreen() {
    struct FocusRoot {
      std::shared_ptr<TimerManager> timer;
      std::shared_ptr<RemindersStore> reminders;
      std::shared_ptr<const ControlsSeams> seams;
      std::shared_ptr<NotchViewModel> vm;
      View body(Ctx&) const {
        return ZStack(Alignment::topLeading(), {View(Color{0.05, 0.05, 0.06, 1}),
                                                View(FocusScreen{timer, reminders, seams}).frame(520, std::nullopt).padding(20)})
            .environmentObject(vm);
      }
    };
    h = std::make_unique<ui::test::Harness>(View(FocusRoot{feeds->timer, feeds->reminders, seams, vm}), Size{560, 460});
    monoAtMount = mono();
    settle();
  }
  void look(const std::string& name) {
    h->advance(0.6);
    ASSERT_TRUE(h->writePNG(focusScreenArtifact(name + ".png")));
  }
  TimerManager& timer() { return *feeds->timer; }
};

// A to-do is picked when a target names it in another case, past ASCII too, as a tap's
// toggling compares.
TEST_F(FocusScreenFixture, AToDoNamedByATargetInAnotherCaseShowsPicked) {
  feeds->reminders->reminders.set({{"r1", "\u00c9clair order", false}, {"r2", "Call the bank", false}});
  showScreen();
  h->tap(byText("Add a focus target"));
  h->type("\u00e9CLAIR ORDER");
  h->key(Key::returnKey);
  settle();
  h->tap(byText("Tasks"));
  settle();
  const auto selected = [&](const char* label) { return (h->get(byLabel(label)).traits() & AccessibilityTrait::selected) != 0; };
  EXPECT_TRUE(selected("\u00c9clair order"));
  EXPECT_FALSE(selected("Call the bank"));
}

TEST_F(FocusScreenFixture, ALengthOfOnesOwnFollowsPresetsAndSteppers) {
  showScreen();
  EXPECT_TRUE(shows("Four 25-minute focus rounds with 5-minute breaks, then a 15-minute rest."));
  EXPECT_TRUE(h->exists(byLabel("Start 5:00"))) << "the defaults: 0 h 5 min 0 s";
  look("screen-idle");

  // One more second unchooses every preset; a preset sets the whole length.
  h->tap(byLabel("Seconds"));
  const auto more = h->findAll(byLabel("More"));
  ASSERT_EQ(more.size(), 3u);
  h->tapAt({more[2].frame().midX(), more[2].frame().midY()});
  settle();
  EXPECT_TRUE(h->exists(byLabel("Start 5:01")));
  h->tap(byText("25m"));
  settle();
  EXPECT_TRUE(h->exists(byLabel("Start 25:00")));

  // Down to nothing: the start asks for a length first and does nothing.
  const auto less = h->findAll(byLabel("Less"));
  for (int i = 0; i < 30; ++i) h->tapAt({less[1].frame().midX(), less[1].frame().midY()});
  settle();
  EXPECT_TRUE(h->exists(byLabel("Start 0:00")));
  h->tap(byLabel("Start 0:00"));
  settle();
  EXPECT_FALSE(timer().isRunning.peek()) << "a zero length starts nothing";
}

TEST_F(FocusScreenFixture, TargetsAreTypedOrPickedUpToFiveAndHoldThePanelWhileTyped) {
  showScreen();
  h->tap(byText("Add a focus target"));
  h->type("Draft the outline");
  settle();
  EXPECT_TRUE(vm->pinnedOpen.peek()) << "typing keeps the panel open";
  h->key(Key::returnKey);
  settle();
  EXPECT_TRUE(shows("Draft the outline")) << "Return adds the draft as a chip";
  EXPECT_EQ(h->get(byLabel("Remove Draft the outline")).helpText(), "Remove Draft the outline");
  h->type("DRAFT THE OUTLINE");
  h->key(Key::returnKey);
  settle();
  EXPECT_EQ(h->findAll(byText("Draft the outline")).size(), 1u) << "a repeat in another case adds nothing";
  EXPECT_TRUE(shows("DRAFT THE OUTLINE")) << "and stays in the field";
  // "Add this target" stays live for a repeat (Return above added nothing) and goes dead for a
  // blank draft: only a live button gives under the press.
  auto gives = [&] {
    const auto add = h->get(byLabel("Add this target")).frame();
    NodeRef plus;
    for (const auto& g : h->findAll(ui::test::byType<GlyphDrawing>()))
      if (add.contains(Point{g.frame().midX(), g.frame().midY()})) plus = g;
    EXPECT_TRUE(plus);
    h->press(byLabel("Add this target"));
    h->advance(0.4);
    const double pressed = plus ? plus.scale() : 1;
    h->release();
    h->advance(0.4);
    return pressed < 0.99;
  };
  EXPECT_TRUE(gives()) << "a repeat in another case is no reason to disable the button";
  EXPECT_EQ(h->findAll(byText("Draft the outline")).size(), 1u) << "and pressing it adds nothing";
  h->tap(byText("DRAFT THE OUTLINE"));
  for (int i = 0; i < 30; ++i) h->key(Key::backspace);
  h->type("   ");
  settle();
  EXPECT_FALSE(gives()) << "a blank draft disables it";

  h->tap(byText("Tasks"));
  settle();
  EXPECT_TRUE(h->exists(byLabel("Write the report")));
  EXPECT_FALSE(h->exists(byLabel("Old thing"))) << "done to-dos are not offered";
  h->tap(byLabel("Write the report"));
  h->tap(byLabel("Call the bank"));
  h->tap(byLabel("Review the plan"));
  settle();
  look("screen-targets-and-tasks");
  for (int i = 0; i < 30; ++i) h->key(Key::backspace);
  h->type("Fifth");
  h->key(Key::returnKey);
  settle();
  EXPECT_TRUE(shows("Up to 5 focus targets"));
  h->type("Sixth");
  h->key(Key::returnKey);
  settle();
  EXPECT_FALSE(h->exists(byText("Sixth")) && h->findAll(byText("Sixth")).size() > 1) << "no sixth chip";

  // The summary card's start takes the chosen targets into a cycle.
  h->tap(byLabel("Start"));
  settle();
  ASSERT_TRUE(timer().isRunning.peek());
  EXPECT_EQ(timer().pomodoroPhase.peek(), std::optional<Phase>(Phase::work));
  EXPECT_EQ(timer().focusTargets.peek().size(), 5u);
  EXPECT_EQ(timer().focusTargets.peek().front(), "Draft the outline");
}

TEST_F(FocusScreenFixture, TheRunningLayoutPausesSkipsAndStops) {
  showScreen();
  timer().startCycle({"Outline", "Slides"});
  settle();
  EXPECT_TRUE(shows("Focus \u00b7 round 1 of 4"));
  EXPECT_TRUE(shows("25:00"));
  EXPECT_TRUE(h->exists(byLabel("Outline")));
  look("screen-running");

  h->tap(byText("Pause"));
  settle();
  EXPECT_TRUE(timer().isPaused.peek());
  EXPECT_TRUE(shows("Paused"));
  look("screen-paused");
  h->tap(byText("Resume"));
  settle();
  EXPECT_FALSE(timer().isPaused.peek());

  h->tap(byLabel("Outline"));
  settle();
  EXPECT_EQ(timer().completedTargets.peek(), (std::set<std::string>{"Outline"}));

  h->tap(byText("Skip"));
  settle();
  EXPECT_EQ(timer().pomodoroPhase.peek(), std::optional<Phase>(Phase::shortBreak));
  EXPECT_TRUE(shows("Break"));
  look("screen-break");
  // Round 2, its break, round 3, its break, round 4, then the rest.
  for (int i = 0; i < 6; ++i) {
    h->tap(byText("Skip"));
    settle();
  }
  EXPECT_EQ(timer().pomodoroPhase.peek(), std::optional<Phase>(Phase::longBreak));
  EXPECT_TRUE(shows("Long break"));
  look("screen-long-break");

  h->tap(byText("Stop"));
  settle();
  EXPECT_FALSE(timer().isRunning.peek());
  EXPECT_TRUE(h->exists(byLabel("Start 5:00"))) << "the idle layout is back";
}

// Shown idle or running, the card stands (or the ring's row leads) and the section under
// it follows a step later: part-way, the first has begun to show while the second has not.
TEST_F(FocusScreenFixture, TheSectionsEnterOneStepAfterAnother) {
  struct Case {
    bool running;
    const char* lead;    // stands at once (idle) or enters first (running)
    const char* first;   // the first section's text
    const char* second;  // the second section's text
  };
  for (const auto& c : {Case{false, "Focus", "A length of your own", "Focus targets"},
                        Case{true, nullptr, "Focus \u00b7 round 1 of 4", "Focus targets"}}) {
    SCOPED_TRACE(c.running ? "running" : "idle");
    if (c.running) timer().startCycle({"Outline"});
    showScreen();
    const auto seen = [&](const char* text) { return h->get(byText(text)).opacity(); };
    if (c.lead) {
      EXPECT_NEAR(seen(c.lead), 1, 1e-6) << "the summary card has no entrance";
    }
    EXPECT_EQ(seen(c.first), 0);
    EXPECT_EQ(seen(c.second), 0);
    h->advance(0.045);
    EXPECT_GT(seen(c.first), 0.01) << "the first section has not begun";
    EXPECT_EQ(seen(c.second), 0) << "the second section came with the first";
    if (!c.running) {
      ASSERT_TRUE(h->writePNG(focusScreenArtifact("screen-entering.png")));
    }
    h->advance(0.04);
    EXPECT_GT(seen(c.second), 0.05) << "the second section did not follow";
    h->advance(1.5);
    EXPECT_NEAR(seen(c.first), 1, 1e-6);
    EXPECT_NEAR(seen(c.second), 1, 1e-6);
  }
}

TEST_F(FocusScreenFixture, TheStoredLengthStartsACountdownWithoutSkip) {
  length->choose(50);
  showScreen();
  EXPECT_TRUE(shows("A 50-minute countdown, no rounds."));
  h->tap(byLabel("Start"));
  settle();
  ASSERT_TRUE(timer().isRunning.peek());
  EXPECT_EQ(timer().pomodoroPhase.peek(), std::nullopt);
  EXPECT_DOUBLE_EQ(timer().duration, 3000);
  EXPECT_TRUE(shows("Countdown"));
  EXPECT_FALSE(h->exists(byText("Skip"))) << "a free countdown has no parts to skip";
}

TEST(FocusTexts, CaptionAndHelpFollowTheWidgetLength) {
  struct Case {
    int minutes;
    const char* caption;
    const char* help;
  };
  for (const Case c : {Case{25, "Four 25-minute focus rounds with 5-minute breaks, then a 15-minute rest.", "Start a Pomodoro cycle"},
                       Case{50, "A 50-minute countdown, no rounds.", "Start a 50-minute countdown"},
                       Case{90, "A 90-minute countdown, no rounds.", "Start a 90-minute countdown"}}) {
    EXPECT_EQ(FocusTexts::lengthCaption(c.minutes), c.caption);
    EXPECT_EQ(FocusTexts::startHelp(c.minutes), c.help);
  }
}

TEST(FocusStepperReading, KeepsTheFirstTwoNumeralsAndClamps) {
  const FocusStepper minutes{"m", 0, 59, {}, {}};
  struct Case {
    const char* typed;
    int value;
  };
  for (const Case c : {Case{"7", 7}, Case{"07", 7}, Case{"75", 59}, Case{"123", 12}, Case{"a1b2", 12}, Case{"", 0}, Case{"ab", 0},
                       Case{"\u0663\u0664", 0}, Case{"4\u0663", 0}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(minutes.parsedValue(c.typed), c.value);
  }
  const FocusStepper hours{"h", 0, 23, {}, {}};
  EXPECT_EQ(hours.parsedValue("30"), 23);
  EXPECT_EQ(hours.spokenName(), "Hours");
  EXPECT_EQ((FocusStepper{"s", 0, 59, {}, {}}.spokenName()), "Seconds");
}

TEST(FocusMeterWords, ThePassedShareIsSpokenTruncatedAndUnclamped) {
  const struct {
    double passed;
    const char* words;
  } cases[] = {{0.424, "42 percent of this part passed"},
               {0.999, "99 percent of this part passed"},
               {1.2, "120 percent of this part passed"},
               {0, "0 percent of this part passed"}};
  for (const auto& c : cases) EXPECT_EQ(FocusMeter::spoken(c.passed), c.words) << c.passed;
}

}  // namespace
}  // namespace halvo
