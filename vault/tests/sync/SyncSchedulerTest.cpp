#include <gtest/gtest.h>

#include <chrono>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "vault/sync/SyncScheduler.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Delay = std::optional<std::int64_t>;

// Passes that the test answers one by one, with a check that two never run together.
struct SyncSchedulerTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncScheduler scheduler{loop};
  std::vector<platform::Completion<Delay>> held;
  int passing = 0, overlaps = 0, passes = 0;
  std::vector<std::string> order;

  static platform::Task<Delay> heldPass(SyncSchedulerTest& t, std::string label) {
    ++t.passes;
    if (++t.passing > 1) ++t.overlaps;
    t.order.push_back(label);
    auto start = [&t](platform::Completion<Delay> done, std::stop_token) { t.held.push_back(std::move(done)); };
    Delay next = co_await platform::awaitCompletion<Delay>(std::move(start));
    --t.passing;
    co_return next;
  }
  SyncScheduler::Pass pass(std::string label = "a") {
    return [this, label] { return heldPass(*this, label); };
  }
  // Answers the pass that is running.
  void finish(Delay next) {
    ASSERT_FALSE(held.empty());
    auto done = std::move(held.back());
    held.pop_back();
    done(next);
    loop.runUntilIdle();
  }
  void wait(std::chrono::milliseconds d) {
    clock.advance(d);
    loop.runUntilIdle();
  }
};

TEST_F(SyncSchedulerTest, PokesDuringAPassGiveOnePassAtOnceAndWaitsEndOnTime) {
  scheduler.start(pass());
  loop.runUntilIdle();
  EXPECT_EQ(passes, 1);
  scheduler.poke();
  scheduler.poke();
  scheduler.poke();
  finish(600'000);
  EXPECT_EQ(passes, 2);  // at once, no wait begun
  EXPECT_EQ(scheduler.waitsStarted(), 0);
  finish(600'000);
  EXPECT_EQ(scheduler.waitsStarted(), 1);
  wait(599'999ms);
  EXPECT_EQ(passes, 2);
  wait(1ms);
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(scheduler.waitsEnded(), 1);
  EXPECT_EQ(overlaps, 0);
}

TEST_F(SyncSchedulerTest, APokeDuringAWaitEndsItAndItsTimerLaterDoesNothing) {
  scheduler.start(pass());
  loop.runUntilIdle();
  finish(1'000);
  wait(400ms);
  scheduler.poke();
  loop.runUntilIdle();
  EXPECT_EQ(passes, 2);
  finish(5'000);
  wait(600ms);  // the first wait's timer would have fired here
  EXPECT_EQ(passes, 2);
  wait(4'400ms);
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(overlaps, 0);
}

TEST_F(SyncSchedulerTest, StopFreesTheWaitAndTheLoopEndsWithoutAnotherPass) {
  scheduler.start(pass());
  loop.runUntilIdle();
  finish(600'000);
  ASSERT_EQ(scheduler.waitsStarted(), 1);
  scheduler.stop();
  loop.runUntilIdle();
  EXPECT_EQ(scheduler.waitsEnded(), 1);
  EXPECT_FALSE(scheduler.isRunning());
  wait(700'000ms);
  EXPECT_EQ(passes, 1);
  // Poke and stop without a loop change nothing.
  scheduler.poke();
  scheduler.stop();
  loop.runUntilIdle();
  EXPECT_EQ(passes, 1);
}

TEST_F(SyncSchedulerTest, ARestartWaitsForTheStoppedLoopsPassToFinish) {
  scheduler.start(pass("old"));
  loop.runUntilIdle();
  scheduler.stop();
  scheduler.start(pass("new"));
  scheduler.start(pass("ignored"));  // a loop runs: nothing
  loop.runUntilIdle();
  EXPECT_EQ(order, std::vector<std::string>{"old"});
  finish(1'000);  // the old loop sees its stop and ends; only then the new one passes
  EXPECT_EQ(order, (std::vector<std::string>{"old", "new"}));
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(scheduler.waitsStarted(), 0);
}

TEST_F(SyncSchedulerTest, APassThatGivesNoneEndsTheLoopWithoutAWait) {
  scheduler.start(pass());
  loop.runUntilIdle();
  finish(std::nullopt);
  wait(1'000'000ms);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(scheduler.waitsStarted(), 0);
  scheduler.poke();  // the ended loop is still the loop until stopped
  loop.runUntilIdle();
  EXPECT_EQ(passes, 1);
  scheduler.stop();
  scheduler.start(pass());
  loop.runUntilIdle();
  EXPECT_EQ(passes, 2);
  finish(std::nullopt);
}

}  // namespace
}  // namespace halvo
