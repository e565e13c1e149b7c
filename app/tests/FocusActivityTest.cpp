// A focus round on the closed notch: the timer's countdown is posted when a round starts,
// held while paused, running again on resume, and ended when the round stops; nothing
// is posted before a round or after the bridge goes.
#include <gtest/gtest.h>

#include "app/FocusActivity.hpp"
#include "notch/LiveActivityCoordinator.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "tiles/FocusTile.hpp"

namespace halvo {
namespace {

// Runs a TimerManager and a LiveActivityCoordinator without a window and reads back the countdown
// posted under FocusActivity::kID. The timer takes its time from now, so a test moves a round
// along by adding seconds instead of sleeping. No test turns the loop, so a post has to arrive
// within the timer call that causes it. shown() hands out a copy, which is why it is called again
// after every change.
struct FocusActivityFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  double now = 1767000000;
  std::shared_ptr<TimerManager> timer = std::make_shared<TimerManager>([this] { return now; });
  std::shared_ptr<LiveActivityCoordinator> activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));

  std::optional<ActivityContent::Countdown> shown() const {
    for (const auto& a : activities->activities())
      if (a.id == FocusActivity::kID)
        if (const auto* c = a.content.as<ActivityContent::Countdown>()) return *c;
    return std::nullopt;
  }
};

TEST_F(FocusActivityFixture, ARoundShowsFromItsStartToItsStop) {
  FocusActivity bridge(timer, activities);
  EXPECT_FALSE(shown()) << "no round, no activity";
  FocusTile::toggle(*timer, "25");
  auto c = shown();
  ASSERT_TRUE(c) << "the round started from the widget shows on the closed notch";
  EXPECT_EQ(c->phase, TimerPhase::work);
  EXPECT_EQ(c->duration, 1500);
  ASSERT_TRUE(c->endsAt);
  // The end is a clock time point turned back into seconds, hence a tolerance and no exact match.
  EXPECT_NEAR(std::chrono::duration<double>(c->endsAt->time_since_epoch()).count(), now + 1500, 1e-3);

  now += 100;
  timer->pause();
  c = shown();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->isHeld()) << "paused: the notch holds the time left";
  EXPECT_EQ(c->heldRemaining, 1400);
  // Paused seconds don't count: 1400 are still left after these 50, so the end moves to 1550 after
  // the start.
  now += 50;
  timer->resume();
  c = shown();
  ASSERT_TRUE(c && c->endsAt);
  EXPECT_NEAR(std::chrono::duration<double>(c->endsAt->time_since_epoch()).count(), now + 1400, 1e-3);

  timer->stop();
  EXPECT_FALSE(shown()) << "a stopped round leaves the notch";
  FocusTile::toggle(*timer, "50");
  c = shown();
  ASSERT_TRUE(c) << "the next round shows again";
  EXPECT_EQ(c->phase, std::nullopt);
  EXPECT_EQ(c->duration, 3000);
}

TEST_F(FocusActivityFixture, ARoundAlreadyRunningShowsAndTheBridgeTakesItAlongWhenItGoes) {
  // Started before the bridge exists, so the bridge must pick up a running round when it is built.
  timer->start(600);
  {
    FocusActivity bridge(timer, activities);
    EXPECT_TRUE(shown());
  }
  EXPECT_FALSE(shown());
  timer->stop();
  FocusTile::toggle(*timer, "25");
  EXPECT_FALSE(shown()) << "nothing listens once the bridge went";
}

}  // namespace
}  // namespace halvo
