// The timer tab over the one timer: the set-up face's two modes, the preset binding and
// the slim steppers, the targets gathered for the next run within the limit, and the
// running face through its parts, its last minute, pause, skip and cancel.
#include <gtest/gtest.h>

#include <numbers>

#include "ui/detail/Impls.hpp"
#include "widgets/planner/TimerTabView.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::WidgetsFixture;
using ui::test::byLabel;
using ui::test::byText;
using Phase = TimerManager::Phase;

// Puts the tab's pictures under one group, "focus", so look() passes only a bare name and adds the
// extension itself.
std::string artifact(const std::string& name) { return testing::artifactIn("focus", name); }

// Mounts the tab directly over the fixture's own timer and reminders, so a test can tap the face
// and then read the result from the same TimerManager through timer().
struct TimerTabFixture : WidgetsFixture {
  TimerTabFixture() {
    // The third entry is marked done, which gives the Tasks list one item that it has to leave
    // out.
    feeds->reminders->reminders.set({{"r1", "Write the report", false}, {"r2", "Call the bank", false}, {"r3", "Filed", true}});
  }
  void showTab() {
    h = std::make_unique<ui::test::Harness>(
        ZStack({View(Color{0.05, 0.05, 0.06, 1}), View(TimerTabView{feeds->timer, feeds->reminders}).padding(14)}), Size{520, 330});
    monoAtMount = mono();
    settle();
  }
  // Time moves on 0.6 s before the picture, so a transition begun by the last tap is well along.
  // The ASSERT returns from this helper only; the calling test carries on after a failed write.
  void look(const std::string& name) {
    h->advance(0.6);
    ASSERT_TRUE(h->writePNG(artifact(name + ".png")));
  }
  TimerManager& timer() { return *feeds->timer; }
};

TEST_F(TimerTabFixture, TheSetUpFaceStartsACycleOrACountdownOfOnesOwnLength) {
  showTab();
  EXPECT_TRUE(shows("25:00"));
  EXPECT_TRUE(shows("Start focus"));
  look("tab-idle");
  h->tap(byText("Timer"));
  settle();
  EXPECT_TRUE(shows("5:00")) << "the default own length";
  // A preset sets the whole length; the seconds' arrow then leaves every chip unchosen.
  h->tap(byText("25m"));
  settle();
  EXPECT_TRUE(shows("25:00"));
  // Three steppers share the label "More", so the query alone can't pick one. The last is the
  // seconds' arrow, as 25:00 turning into 25:01 shows; the size check keeps the index valid.
  const auto more = h->findAll(byLabel("More"));
  ASSERT_EQ(more.size(), 3u);
  h->tapAt({more[2].frame().midX(), more[2].frame().midY()});
  settle();
  EXPECT_TRUE(shows("25:01"));
  EXPECT_EQ(TimerTabView::presetLabel(0, 25, 1), "");
  look("tab-timer-mode");
  h->tap(byText("Start"));
  settle();
  ASSERT_TRUE(timer().isRunning.peek());
  // No phase is what tells a free countdown from a cycle, which would be in a focus or break part.
  EXPECT_EQ(timer().pomodoroPhase.peek(), std::nullopt);
  // 25 minutes and 1 second: 25 * 60 + 1 = 1501 seconds.
  EXPECT_DOUBLE_EQ(timer().duration, 1501);
  EXPECT_TRUE(shows("Countdown"));
  EXPECT_FALSE(h->exists(byText("Skip"))) << "a free countdown has no parts to skip";
  h->tap(byText("Cancel"));
  settle();
  EXPECT_FALSE(timer().isRunning.peek());
  EXPECT_TRUE(shows("25:01")) << "the set-up face keeps its mode and length";
}

// A long target shows whole in its chip: the chips' row scrolls, nothing is cut.
TEST_F(TimerTabFixture, ALongTargetShowsWholeInItsChip) {
  showTab();
  const std::string longTarget = "Write the quarterly planning notes for the design review and send them round before Friday";
  // Guards the test's own input: a sentence shortened to 80 characters or fewer would no longer
  // try the chip's width.
  ASSERT_GT(longTarget.size(), 80u);
  h->tap(byText("Add a focus target\u2026"));
  h->type(longTarget);
  h->key(Key::returnKey);
  settle();
  EXPECT_TRUE(shows(longTarget)) << h->tree();
}

TEST_F(TimerTabFixture, TargetsAreGatheredWithinTheLimitAndGoToTheRun) {
  showTab();
  h->tap(byText("Add a focus target\u2026"));
  // Five entries leave four targets, since "OUTLINE" repeats "Outline". The field is tapped only
  // once, so the loop also relies on it being emptied and still taking keys after each Return.
  for (const char* typed : {"  Outline  ", "OUTLINE", "Slides", "Notes", "Budget"}) {
    h->type(typed);
    h->key(Key::returnKey);
    settle();
  }
  EXPECT_TRUE(shows("Outline")) << "trimmed";
  EXPECT_FALSE(shows("OUTLINE")) << "a repeat in another case is refused and the field emptied";
  h->tap(byText("Tasks"));
  settle();
  EXPECT_FALSE(h->exists(byLabel("Filed"))) << "done to-dos are not offered";
  // The to-do is the fifth target, which brings the list to its limit.
  h->tap(byText("Write the report"));
  settle();
  EXPECT_TRUE(shows("Up to 5 focus targets"));
  look("tab-targets-and-tasks");
  h->tap(byText("Start focus"));
  settle();
  ASSERT_TRUE(timer().isRunning.peek());
  // Order counts here: typed targets in the order they were entered, then the picked to-do.
  EXPECT_EQ(timer().focusTargets.peek(),
            (std::vector<std::string>{"Outline", "Slides", "Notes", "Budget", "Write the report"}));
  EXPECT_TRUE(shows("Focus \u00b7 round 1 of 4"));
  look("tab-running");
  h->tap(byText("Slides"));
  settle();
  EXPECT_EQ(timer().completedTargets.peek(), (std::set<std::string>{"Slides"}));

  h->tap(byText("Pause"));
  settle();
  EXPECT_TRUE(shows("Paused"));
  look("tab-paused");
  h->tap(byText("Resume"));
  h->tap(byText("Skip"));
  settle();
  EXPECT_TRUE(shows("Break"));
  EXPECT_FALSE(h->exists(byText("Slides"))) << "a break shows what comes next, not the checklist";
  look("tab-break");
  // The first skip led from round 1 to its break. Six more pass focus 2, break, focus 3, break,
  // focus 4 and arrive at the long break, as the cycle has four rounds.
  for (int i = 0; i < 6; ++i) {
    h->tap(byText("Skip"));
    settle();
  }
  EXPECT_TRUE(shows("Long break"));
  look("tab-long-break");
  h->tap(byText("Cancel"));
  settle();
  EXPECT_FALSE(shows("Slides")) << "the run's end empties the tab's targets";
}

// The plus beside a typed target has a tooltip and no spoken label of its own, and adds it.
TEST_F(TimerTabFixture, ThePlusShowsItsTooltipAndAdds) {
  showTab();
  h->tap(byText("Add a focus target\u2026"));
  h->type("Slides");
  settle();
  // Finds the plus through its tooltip node, matching both kind and text, because a search by
  // label has nothing to match.
  const test::Query plus{[](const detail::Node& n) {
                           auto* a = detail::implAs<detail::A11yImpl>(n.view.get());
                           return a && a->kind == detail::A11yImpl::Kind::help && a->text == "Add this target";
                         },
                         "help \"Add this target\""};
  ASSERT_TRUE(h->exists(plus));
  EXPECT_FALSE(h->exists(byLabel("Add this target"))) << "the tooltip is not spoken as its label";
  h->tap(plus);
  settle();
  EXPECT_TRUE(h->exists(byLabel("Remove Slides"))) << "the target's chip";
  EXPECT_FALSE(h->exists(plus)) << "the field is empty again";
}

// The angle the chevron beside "Tasks" stands at now (radians), as its rotation presents it.
std::optional<double> tasksChevronTurn(const test::Harness& h) {
  // Returns the first rotation that starts right of the "Tasks" text with its middle within 8
  // points of the text's, or nullopt if there is none. Position is the only test, so another
  // rotated view placed there would be taken for the chevron.
  const auto tasks = h.get(byText("Tasks")).frame();
  const test::Query turned{[](const detail::Node& n) {
                             auto* e = detail::implAs<detail::EffectImpl>(n.view.get());
                             return e && e->kind == detail::EffectImpl::Kind::rotation;
                           },
                           "a rotation"};
  for (const auto& r : h.findAll(turned)) {
    const auto f = r.frame();
    if (f.minX() >= tasks.maxX() && std::abs(f.midY() - tasks.midY()) < 8) {
      auto* e = detail::implAs<detail::EffectImpl>(r.raw()->view.get());
      // Asks the node for its current value instead of reading e->a alone, since the test below
      // needs the angles between the two ends.
      return r.raw()->value(0, e->a);
    }
  }
  return std::nullopt;
}

// The chevron keeps one rotation and turns through the half turn with the edit animation,
// rather than being swapped for a turned copy.
TEST_F(TimerTabFixture, TheTasksChevronTurnsThroughTheHalfTurn) {
  showTab();
  // Comparing optionals makes a missing chevron fail here too, not just a wrong angle.
  ASSERT_EQ(tasksChevronTurn(*h), std::optional<double>(0.0));
  h->tap(byText("Tasks"));
  settle();
  // A short step catches the turn under way: a swapped copy would already read 0 or pi, outside
  // the bounds checked next.
  h->advance(0.06);
  const auto mid = tasksChevronTurn(*h);
  ASSERT_TRUE(mid);
  EXPECT_GT(*mid, 0.2);
  EXPECT_LT(*mid, std::numbers::pi - 0.2) << "no turn between the two ends";
  h->advance(0.5);
  EXPECT_NEAR(*tasksChevronTurn(*h), std::numbers::pi, 1e-6);
  h->tap(byText("Tasks"));
  settle();
  h->advance(0.5);
  EXPECT_NEAR(*tasksChevronTurn(*h), 0, 1e-6) << "and back";
}

// Checks the view's static rules by value, with no harness or clock. A preset label needs an exact
// match, so 25:10, a full hour and 7 minutes all give an empty one.
TEST(TimerTabRules, PresetsChecklistAndLastMinute) {
  struct Preset {
    int h, m, s;
    const char* label;
  };
  for (const Preset p : {Preset{0, 25, 0, "25m"}, Preset{0, 1, 0, "1m"}, Preset{0, 25, 10, ""}, Preset{1, 0, 0, ""}, Preset{0, 7, 0, ""}})
    EXPECT_EQ(TimerTabView::presetLabel(p.h, p.m, p.s), p.label) << p.h << ":" << p.m << ":" << p.s;
  struct Rows {
    std::size_t n;
    double height;
  };
  // Up to three rows the height is 30 a row plus 10, so 3 rows give 100. Four would come to 130
  // but stop at 115, and five get the same.
  for (const Rows r : {Rows{1, 40}, Rows{2, 70}, Rows{3, 100}, Rows{4, 115}, Rows{5, 115}})
    EXPECT_DOUBLE_EQ(TimerTabView::checklistHeight(r.n), r.height) << r.n;
  // The last minute includes 60.0 itself and leaves out 0, so a finished run doesn't count.
  EXPECT_TRUE(TimerTabView::lastMinute(false, 60.0));
  EXPECT_FALSE(TimerTabView::lastMinute(false, 60.5));
  EXPECT_FALSE(TimerTabView::lastMinute(false, 0));
  EXPECT_FALSE(TimerTabView::lastMinute(true, 30)) << "never amber while paused";
}

}  // namespace
}  // namespace halvo
