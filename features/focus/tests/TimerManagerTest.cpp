// The focus timer on a manual clock: a whole Pomodoro cycle with its chimes and targets,
// skips, a free countdown, pause and resume, the closed notch's controls, a sleep across
// a part's end, and the shared wording and target lists.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "features/focus/FocusLength.hpp"
#include "features/focus/TimerManager.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Phase = TimerManager::Phase;

// Wall time and the loop share one manual clock, so pass() moves both together, while setWall()
// moves the wall alone and so plays a sleep. The timer is declared last because make() uses the
// members above it; it is also destroyed first, before the loop it points to.
struct TimerFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  int chimes = 0, ends = 0;
  std::vector<TimerManager::Countdown> posts;
  std::unique_ptr<TimerManager> timer = make();

  // Sets up the timer with callbacks that only count or record, so each test can compare chimes,
  // posts and ends.
  std::unique_ptr<TimerManager> make() {
    auto t = std::make_unique<TimerManager>(TimerManager::Sources{
        [this] { return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count(); }, &loop,
        [this] { ++chimes; }});
    t->setOutlet({[this](const TimerManager::Countdown& c) { posts.push_back(c); }, [this] { ++ends; }});
    return t;
  }
  double wall() const { return timer->now(); }
  void pass(double seconds) { clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds))); }
};

TEST_F(TimerFixture, APomodoroCycleRunsItsPartsWithAChimeEachAndStartsAfreshAfterTheLongBreak) {
  // The spaces are trimmed and "write" then repeats "Write", which leaves two targets.
  timer->startCycle({" Write ", "write", "Read"});
  EXPECT_EQ(timer->focusTargets.peek(), (std::vector<std::string>{"Write", "Read"})) << "cleaned on the way in";
  // One tick is set now so that the check for cleared ticks at the end of the cycle means
  // something.
  timer->toggleTarget("Write");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts.back().phase, Phase::work);
  EXPECT_EQ(posts.back().duration, 1500);
  EXPECT_NEAR(*posts.back().endsAt, wall() + 1500, 1e-6);
  EXPECT_EQ(TimerManager::format(*timer->endDate - wall()), "25:00");

  struct Step {
    double after;
    Phase phase;
    int completed;
  };
  // Each row gives the length of the part that ends, then the phase and session count after it.
  // The count rises only when a round ends and returns to 0 after the long break.
  const Step steps[] = {{1500, Phase::shortBreak, 1}, {300, Phase::work, 1}, {1500, Phase::shortBreak, 2},
                        {300, Phase::work, 2},       {1500, Phase::shortBreak, 3}, {300, Phase::work, 3},
                        {1500, Phase::longBreak, 4}, {900, Phase::work, 0}};
  int chimed = 0;
  for (const auto& s : steps) {
    // Stopping half a second short, then passing the rest, shows that each part ends at its time
    // and not merely by it.
    pass(s.after - 0.5);
    EXPECT_EQ(chimes, chimed) << "not yet at " << s.after;
    pass(0.5);
    EXPECT_EQ(chimes, ++chimed);
    EXPECT_EQ(timer->pomodoroPhase.peek(), s.phase);
    EXPECT_EQ(timer->completedSessions.peek(), s.completed);
    EXPECT_TRUE(timer->isRunning.peek());
    EXPECT_EQ(posts.back().phase, s.phase) << "every new part goes to the notch";
  }
  EXPECT_EQ(timer->duration, 1500);
  // Eight parts ended: four rounds, three short breaks and the long one.
  EXPECT_EQ(timer->chimes(), 8);
  EXPECT_TRUE(timer->completedTargets.peek().empty()) << "a fresh cycle clears the ticks";
  EXPECT_EQ(timer->focusTargets.peek(), (std::vector<std::string>{"Write", "Read"})) << "and keeps the targets";
  // Moving to the next part goes through start(), not stop(), so the outlet's end is not called
  // within a cycle.
  EXPECT_EQ(ends, 0);
}

TEST_F(TimerFixture, ASkipCountsTheRoundWithoutAChimeAndOnlyInsideACycle) {
  timer->startCycle({});
  pass(100);
  // The skipped round still had 1400 s to go, and the break starts with its full 300 s.
  timer->skip();
  EXPECT_EQ(timer->pomodoroPhase.peek(), Phase::shortBreak);
  EXPECT_EQ(timer->completedSessions.peek(), 1);
  EXPECT_EQ(timer->duration, 300);
  pass(299);
  EXPECT_EQ(chimes, 0) << "a skip plays no chime";
  timer->pause();
  // Long enough to pass the 1400 s the skipped round had left, so an end that was not cancelled
  // would chime here. The break itself is held with 1 s to go.
  pass(2000);
  EXPECT_EQ(chimes, 0) << "the skipped round's end never fires";
  timer->resume();
  pass(1);
  EXPECT_EQ(chimes, 1);
  EXPECT_EQ(timer->pomodoroPhase.peek(), Phase::work);

  // Started over a running cycle: the phase is cleared, which is what makes the skip below do
  // nothing.
  timer->startCountdown(60, {});
  timer->skip();
  EXPECT_FALSE(timer->pomodoroPhase.peek());
  EXPECT_EQ(timer->duration, 60) << "a free countdown has nothing to skip to";
}

// With no phase set, phaseEnded() chimes once and then calls stop(), which clears the end, the
// targets and the notch.
TEST_F(TimerFixture, AFreeCountdownEndsWithAChimeAndLeavesTheTimerIdle) {
  timer->startCountdown(TimerManager::seconds(0, 0, 5), {"Inbox"});
  pass(5);
  EXPECT_EQ(chimes, 1);
  EXPECT_FALSE(timer->isRunning.peek());
  EXPECT_FALSE(timer->endDate);
  EXPECT_TRUE(timer->focusTargets.peek().empty());
  EXPECT_EQ(ends, 1) << "the notch's countdown goes";
  EXPECT_EQ(timer->duration, 5) << "a stop keeps the last length";
  EXPECT_FALSE(timer->hasPendingEnd());
}

// The first run would end at 10 s and the second ends at 5 + 20 = 25 s. The checks fall at 15 s,
// past the first end, and at 25 s.
TEST_F(TimerFixture, StartingOverARunReplacesItAndItsPendingEnd) {
  timer->startCountdown(10, {});
  pass(5);
  timer->startCountdown(20, {});
  pass(10);
  EXPECT_EQ(chimes, 0) << "the first run's end never fires";
  pass(10);
  EXPECT_EQ(chimes, 1);
}

TEST_F(TimerFixture, APauseHoldsTheRemainderUntilResume) {
  timer->startCountdown(100, {});
  pass(70);
  timer->pause();
  EXPECT_TRUE(timer->isPaused.peek());
  EXPECT_FALSE(posts.back().endsAt) << "the notch shows the held time";
  EXPECT_EQ(posts.back().heldRemaining, 30);
  // 30 s held of 100 gives 0.3. The time passed in is ignored during a pause, since there is no
  // end to measure from.
  EXPECT_DOUBLE_EQ(timer->fractionLeft(wall() + 9999), 0.3) << "a held run does not drain";
  // Well past the 30 s that were left, so a pause that did not cancel the pending end would show
  // here.
  pass(600);
  EXPECT_EQ(chimes, 0);
  timer->resume();
  EXPECT_NEAR(*posts.back().endsAt, wall() + 30, 1e-6);
  pass(29.9);
  EXPECT_EQ(chimes, 0);
  pass(0.1);
  EXPECT_EQ(chimes, 1) << "the part ends 30 s after the resume";
}

// Each row gives a starting state, an action, the expected answer (none when it acted) and the
// flags afterwards. A refusal must leave the flags as they were.
TEST_F(TimerFixture, TheNotchControlsActOrSayWhyNot) {
  struct Case {
    const char* setup;
    const char* action;
    std::optional<std::string> answer;
    bool runningAfter, pausedAfter;
  };
  const Case cases[] = {
      {"idle", "stop", "no timer is running", false, false},
      {"idle", "pause", "no timer is running", false, false},
      {"idle", "resume", "no timer is running", false, false},
      {"running", "resume", "the timer is already running", true, false},
      {"running", "pause", std::nullopt, true, true},
      {"running", "stop", std::nullopt, false, false},
      {"paused", "pause", "the timer is already paused", true, true},
      {"paused", "resume", std::nullopt, true, false},
      {"running", "dismiss", "a timer has no dismiss", true, false},
  };
  for (const auto& c : cases) {
    // Brings each row back to idle, so no case depends on the one before it.
    timer->stop();
    if (std::string(c.setup) != "idle") timer->startCountdown(60, {});
    if (std::string(c.setup) == "paused") timer->pause();
    EXPECT_EQ(timer->handle(c.action), c.answer) << c.setup << " " << c.action;
    EXPECT_EQ(timer->isRunning.peek(), c.runningAfter) << c.setup << " " << c.action;
    EXPECT_EQ(timer->isPaused.peek(), c.pausedAfter) << c.setup << " " << c.action;
  }
}

TEST_F(TimerFixture, APartThatEndedDuringSleepEndsOnceAtWake) {
  timer->startCycle({});
  // 1000 s into the 1500 s round, so its pending end is 500 s away on the loop.
  pass(1000);
  // Asleep for an hour: the wall clock moves, the monotonic one does not.
  clock.setWall(clock.wallNow() + 3600s);
  // The wall clock is now 3100 s past the round's end. One part ends, and the break runs 300 s
  // from the wake.
  timer->wake();
  EXPECT_EQ(chimes, 1) << "the round ends at wake";
  EXPECT_EQ(timer->pomodoroPhase.peek(), Phase::shortBreak);
  EXPECT_NEAR(*timer->endDate, wall() + 300, 1e-6);
  timer->wake();
  EXPECT_EQ(chimes, 1) << "a wake before the end only re-arms";
  timer->pause();
  // More than the 500 s the old end had left. The pause has stopped the break's own end, so a
  // chime here could only come from the old round.
  pass(600);
  EXPECT_EQ(chimes, 1) << "the round's old monotonic end does not fire a second time";
  EXPECT_EQ(timer->pomodoroPhase.peek(), Phase::shortBreak);
}

// After 600 s asleep, 400 s of the 1000 are left by the wall clock, while the loop would still
// wait the full 1000. The wake re-arms it, so the end falls at 399 + 1 s.
TEST_F(TimerFixture, AShortSleepRearmsTheEndForTheTimeTrulyLeft) {
  timer->startCountdown(1000, {});
  clock.setWall(clock.wallNow() + 600s);
  timer->wake();
  pass(399);
  EXPECT_EQ(chimes, 0);
  pass(1);
  EXPECT_EQ(chimes, 1) << "ends when the faces reach 0:00, not 600 s later";
}

TEST_F(TimerFixture, AnEndAfterTheTimerWentDoesNothing) {
  timer->startCountdown(5, {});
  // The destructor cancels the pending end and empties the life cell, so the loop, which runs on,
  // finds no timer to call.
  timer.reset();
  pass(10);
  EXPECT_EQ(chimes, 0);
}

TEST(TimerWording, FormatsRoundUpAndTextsFollowThePhase) {
  // Includes the edges: 59.2 rounds up into the next minute, 3599.5 reaches 3600 and so takes the
  // hour form, and 1497.0000001 stays at 24:57 thanks to the microsecond of slack.
  const std::pair<double, const char*> formats[] = {
      {59.2, "1:00"}, {0, "0:00"}, {-5, "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"},
      {std::nan(""), "0:00"}, {0.01, "0:01"}, {3599, "59:59"}, {3599.5, "1:00:00"}, {3600, "1:00:00"}, {5400, "1:30:00"}, {1497.0000001, "24:57"}};
  for (const auto& [s, text] : formats) EXPECT_EQ(TimerManager::format(s), text) << s;

  // 30 hours become 23, -4 minutes become 0 and 75 seconds become 59.
  EXPECT_EQ(TimerManager::seconds(30, -4, 75), 23 * 3600 + 59);
  EXPECT_EQ(TimerManager::seconds(23, 59, 59), 86399);

  // Not running outranks paused, and paused outranks the phase.
  EXPECT_EQ(TimerManager::statusTitle(false, true, Phase::work, 2), "Ready");
  EXPECT_EQ(TimerManager::statusTitle(true, true, Phase::work, 2), "Paused");
  // 7 done would be round 8, capped at 4; below, -3 counts as 0 done and so gives round 1.
  EXPECT_EQ(TimerManager::statusTitle(true, false, Phase::work, 7), "Round 4 of 4");
  EXPECT_EQ(TimerManager::statusTitle(true, false, Phase::work, -3), "Round 1 of 4");
  EXPECT_EQ(TimerManager::statusTitle(true, false, Phase::longBreak, 4), "Long break");
  EXPECT_EQ(TimerManager::statusTitle(true, false, std::nullopt, 0), "Countdown");

  // With 3 done the current round is the fourth, the one followed by the long rest.
  EXPECT_EQ(TimerManager::nextPartLine(Phase::work, 3), "Then a 15-minute rest");
  EXPECT_EQ(TimerManager::nextPartLine(Phase::work, 0), "Then a 5-minute break");
  EXPECT_EQ(TimerManager::nextPartLine(Phase::shortBreak, 7), "Then focus, round 4 of 4");
  EXPECT_EQ(TimerManager::nextPartLine(Phase::longBreak, 4), "Then a fresh cycle, round 1 of 4");
  EXPECT_EQ(TimerManager::nextPartLine(std::nullopt, 0), "A free countdown, no rounds");
}

TEST(TimerTargets, ListsAddToggleAndCleanByTrimmedCaselessText) {
  using L = std::vector<std::string>;
  EXPECT_EQ(TimerManager::adding("  Write \n", {}), (L{"Write"}));
  EXPECT_EQ(TimerManager::adding("WRITE", {"write"}), (L{"write"}));
  EXPECT_EQ(TimerManager::adding("   ", {"a"}), (L{"a"}));
  // A no-break space in front, an ideographic space and a line separator behind: trimming covers
  // Unicode white space, not just ASCII.
  EXPECT_EQ(TimerManager::adding("\u00a0Write\u3000\u2028", {}), (L{"Write"}));
  EXPECT_EQ(TimerManager::adding("\u00a0\u2003\u0085", {"a"}), (L{"a"})) << "white space of any kind is no target";
  EXPECT_EQ(TimerManager::cleaned({"\u00a0a\u00a0", "\u202f"}, 5), (L{"a"}));
  // Five entries are the limit, so a sixth is dropped without a word.
  EXPECT_EQ(TimerManager::adding("f", {"a", "b", "c", "d", "e"}), (L{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(TimerManager::toggling("B", {"a", "b", "c"}), (L{"a", "c"}));
  // Not in the list, so it is added, trimmed on the way.
  EXPECT_EQ(TimerManager::toggling(" d ", {"a"}), (L{"a", "d"}));
  EXPECT_EQ(TimerManager::cleaned({"a", "A", "  ", "b"}, 5), (L{"a", "b"}));
  // The limit of 1 is reached with "a", and "b" is not looked at.
  EXPECT_EQ(TimerManager::cleaned({"a", "A", "  ", "b"}, 1), (L{"a"}));
  // Letters beyond ASCII fold too.
  EXPECT_EQ(TimerManager::adding("\u00c9clair", {"\u00e9clair"}), (L{"\u00e9clair"}));
  // Both spellings fold to the same text, so the entry is found and removed.
  EXPECT_EQ(TimerManager::toggling("STRA\u00dfE", {"stra\u00dfe", "x"}), (L{"x"}));
  EXPECT_EQ(TimerManager::cleaned({"\u00c4pfel", "\u00e4pfel", "\u0394elta", "\u03b4elta"}, 5), (L{"\u00c4pfel", "\u0394elta"}));
  // A stored list drops repeats by lower-casing, not folding: "Straße" and "STRASSE" are two.
  EXPECT_EQ(TimerManager::cleaned({"Stra\u00dfe", "STRASSE", "strasse"}, 5), (L{"Stra\u00dfe", "STRASSE"}));
  EXPECT_EQ(TimerManager::cleaned({"\u3000a\u2028", "\u00a0A", "\u2028"}, 5), (L{"a"}));

  // The clock stands still at 0, so the 60 s run ends at 60 and the fractions below are exact.
  TimerManager timer([] { return 0.0; });
  timer.startCountdown(60, {"a", "b"});
  timer.toggleTarget("c");
  // Ticking compares exact text, so "A" does not tick "a".
  timer.toggleTarget("A");
  EXPECT_TRUE(timer.completedTargets.peek().empty()) << "only listed texts, exactly, are ticked";
  timer.toggleTarget("a");
  timer.toggleTarget("b");
  // The second call takes the tick off again, leaving only "a".
  timer.toggleTarget("b");
  EXPECT_EQ(timer.completedTargets.peek(), (std::set<std::string>{"a"}));
  EXPECT_EQ(timer.fractionLeft(0), 1);
  // One second past the end gives -1 s left, which reads as 0 and not as a negative share.
  EXPECT_EQ(timer.fractionLeft(61), 0) << "past the end";
  TimerManager fresh([] { return 0.0; });
  EXPECT_EQ(fresh.fractionLeft(0), 0) << "no length yet";
}

}  // namespace
// The one stored length: only 25, 50 or 90 are taken and kept; a damaged or missing store
// reads as 25; 25 is a cycle, not a countdown.
TEST(FocusLengthStore, TakesOnlyAllowedLengthsAndKeepsThem) {
  auto defaults = platform::UserDefaults::inMemory();
  struct Case {
    std::optional<std::int64_t> saved;
    int reads;
  };
  // The rows share one store and nothing removes the key, so the row with no saved value must come
  // first.
  for (const auto& c : {Case{std::nullopt, 25}, Case{45, 25}, Case{50, 50}, Case{90, 90}, Case{-7, 25}}) {
    if (c.saved) defaults->set(FocusLength::kKey, *c.saved);
    EXPECT_EQ(FocusLength(*defaults).minutes.peek(), c.reads) << c.saved.value_or(0);
  }
  // Starts from the -7 the last row saved, which reads as 25.
  FocusLength length(*defaults);
  length.choose(30);
  EXPECT_EQ(length.minutes.peek(), 25) << "30 is not a focus length";
  length.choose(50);
  EXPECT_EQ(length.minutes.peek(), 50);
  // Read from the store itself, to show that choose() wrote the length and did not only publish
  // it.
  EXPECT_EQ(defaults->integerForKey(FocusLength::kKey), 50);
  EXPECT_EQ(FocusLength(*defaults).minutes.peek(), 50) << "kept for the next launch";
  EXPECT_EQ(FocusLength::countdownSeconds(25), std::nullopt);
  EXPECT_EQ(FocusLength::countdownSeconds(50), 3000);
  EXPECT_EQ(FocusLength::countdownSeconds(90), 5400);
  // None for another reason than 25: that one is a cycle, while 30 is no allowed length.
  EXPECT_EQ(FocusLength::countdownSeconds(30), std::nullopt);
}

}  // namespace halvo
