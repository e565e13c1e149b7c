// The focus timer on the closed notch: its countdown is the "timer" activity from a run's
// start to its stop, held while paused, and the notch's controls reach the timer, their
// refusals in the coordinator's log.
#include <gtest/gtest.h>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/focus/FocusActivity.hpp"
#include "features/focus/TimerManager.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/LogLines.hpp"

namespace halvo {
namespace {

// The timer here has no loop, so no part ends by itself; the tests move its wall clock by changing
// `now`. The coordinator runs on the separate manual clock through its loop.
struct FocusActivityFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  double now = 1767000000;
  std::shared_ptr<TimerManager> timer = std::make_shared<TimerManager>([this] { return now; });
  std::shared_ptr<LiveActivityCoordinator> activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));

  // Returns a copy, so a test can keep it while the coordinator's list changes.
  std::optional<LiveActivity> shownActivity() const {
    for (const auto& a : activities->activities())
      if (a.id == "timer") return a;
    return std::nullopt;
  }
  std::optional<ActivityContent::Countdown> shown() const {
    auto a = shownActivity();
    if (!a) return std::nullopt;
    if (const auto* c = a->content.as<ActivityContent::Countdown>()) return *c;
    return std::nullopt;
  }
  static double seconds(Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }
};

// Follows one round: 100 s in, the pause holds 1500 - 100 = 1400 s. The 50 s spent paused do not
// count, so after the resume the end is 1400 s from the new `now`.
TEST_F(FocusActivityFixture, ARunShowsFromItsStartToItsStop) {
  FocusActivity bridge(timer, activities);
  EXPECT_FALSE(shown()) << "no run, no activity";
  timer->startCycle({});
  auto a = shownActivity();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->priority, 60);
  EXPECT_FALSE(a->hold) << "it stays until the timer stops";
  auto c = shown();
  EXPECT_EQ(c->phase, TimerPhase::work);
  EXPECT_EQ(c->duration, 1500);
  ASSERT_TRUE(c->endsAt);
  // The end passes from a double into a Date and back, hence the tolerance.
  EXPECT_NEAR(seconds(*c->endsAt), now + 1500, 1e-3);

  now += 100;
  timer->pause();
  c = shown();
  ASSERT_TRUE(c && c->isHeld()) << "paused: the notch holds the time left";
  EXPECT_EQ(c->heldRemaining, 1400);
  now += 50;
  timer->resume();
  c = shown();
  ASSERT_TRUE(c && c->endsAt);
  EXPECT_NEAR(seconds(*c->endsAt), now + 1400, 1e-3);
  timer->skip();
  EXPECT_EQ(shown()->phase, TimerPhase::shortBreak) << "a new part replaces the activity";
  // The break is posted under the same id, so it takes the round's place and is not listed beside
  // it.
  EXPECT_EQ(activities->activities().size(), 1u);

  timer->stop();
  EXPECT_FALSE(shown()) << "a stopped run leaves the notch";
}

// Sends actions through the coordinator, not to the timer directly, so the provider registered by
// the bridge is tested too. The refusal texts are those handle() returns.
TEST_F(FocusActivityFixture, TheNotchControlsReachTheTimerAndItsRefusalsAreLogged) {
  FocusActivity bridge(timer, activities);
  timer->startCountdown(600, {});
  platform::testing::LogLines log;
  EXPECT_TRUE(activities->perform(ActivityAction::Plain::pause, *shownActivity()).isActed());
  EXPECT_TRUE(timer->isPaused.peek());
  const auto again = activities->perform(ActivityAction::Plain::pause, *shownActivity());
  EXPECT_EQ(again.refusal, std::optional<std::string>("the timer is already paused"));
  EXPECT_TRUE(log.mention("Halvo activities: pause on timer did nothing (the timer is already paused)"));
  EXPECT_EQ(activities->perform(ActivityAction::Plain::dismiss, *shownActivity()).refusal,
            std::optional<std::string>("a timer has no dismiss"));
  // The run is still paused here: the two refusals changed nothing, and a stop works on a held
  // run.
  EXPECT_TRUE(activities->perform(ActivityAction::Plain::stop, *shownActivity()).isActed());
  EXPECT_FALSE(timer->isRunning.peek());
  EXPECT_FALSE(shown());
}

// The run starts before the bridge exists, so no post can come through the outlet; it shows only
// because the constructor posts it. The timer outlives the bridge, whose destructor both ends the
// activity and empties the outlet.
TEST_F(FocusActivityFixture, ARunAlreadyGoingShowsAndLeavesWithTheBridge) {
  timer->startCountdown(600, {});
  {
    FocusActivity bridge(timer, activities);
    EXPECT_TRUE(shown());
  }
  EXPECT_FALSE(shown());
  timer->stop();
  // This start would post again if the timer still held the old outlet.
  timer->startCycle({});
  EXPECT_FALSE(shown()) << "nothing posts once the bridge went";
}

}  // namespace
}  // namespace halvo
