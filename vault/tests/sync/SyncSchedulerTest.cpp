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
  std::vector<std::int64_t> sleeps;  // what each wait asked its sleeper for
  int cancelledSleeps = 0;
  SyncScheduler scheduler{loop, sleeper()};
  std::vector<platform::Completion<Delay>> held;
  int passing = 0, overlaps = 0, passes = 0;
  std::vector<std::string> order;

  // The loop's own sleep, each call recorded.
  static platform::Task<bool> recordedSleep(SyncSchedulerTest& t, std::int64_t ms) {
    t.sleeps.push_back(ms);
    auto sleeping = syncLoopSleeper(t.loop)(ms);
    const bool slept = co_await std::move(sleeping);
    if (!slept) ++t.cancelledSleeps;
    co_return slept;
  }
  SyncSleeper sleeper() {
    return [this](std::int64_t ms) { return recordedSleep(*this, ms); };
  }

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

struct HeldSleep {
  std::int64_t ms = 0;
  platform::Completion<bool> done;
};
platform::Task<bool> heldSleep(std::vector<HeldSleep>& asked, std::int64_t ms) {
  auto start = [&asked, ms](platform::Completion<bool> done, std::stop_token) {
    asked.push_back(HeldSleep{ms, std::move(done)});
  };
  const bool slept = co_await platform::awaitCompletion<bool>(std::move(start));
  co_return slept;
}

// Every wait goes through the sleeper the scheduler is made with, for the delay the pass
// gave as it is: the clock alone ends no wait, a sleep that fails does nothing, one that
// sleeps out starts the next pass.
TEST_F(SyncSchedulerTest, WaitsGoThroughItsSleeperForThePassesDelay) {
  std::vector<HeldSleep> asked;
  SyncScheduler own(loop, [&asked](std::int64_t ms) { return heldSleep(asked, ms); });
  own.start(pass());
  loop.runUntilIdle();
  finish(-5);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].ms, -5);
  wait(600'000ms);
  EXPECT_EQ(passes, 1);
  asked[0].done(false);
  loop.runUntilIdle();
  EXPECT_EQ(passes, 1);
  own.poke();  // the wait was still pending
  loop.runUntilIdle();
  EXPECT_EQ(passes, 2);
  finish(700);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].ms, 700);
  asked[1].done(true);
  loop.runUntilIdle();
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(sleeps.size(), 0u);  // the fixture's own sleeper was never asked
  own.stop();
  finish(std::nullopt);
}

// The loop's sleep holds its milliseconds to 0 ... the longest wait: below 0 is at once,
// past the longest no sooner than the longest.
TEST_F(SyncSchedulerTest, TheLoopsSleepHoldsItsMillisecondsToTheLongestWait) {
  struct Row {
    std::int64_t ms;
    bool doneAtOnce;
  } rows[] = {{-5, true}, {0, true}, {kSyncSchedulerMaxWaitMs, false}, {kSyncSchedulerMaxWaitMs + 1, false},
              {INT64_MAX, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ms);
    std::optional<bool> slept;
    platform::spawn(loop, syncLoopSleeper(loop)(row.ms), [&slept](bool s) { slept = s; });
    wait(1ms);
    EXPECT_EQ(slept.has_value(), row.doneAtOnce);
    EXPECT_TRUE(slept.value_or(true));
  }
}

platform::Task<Delay> ownedPass(std::weak_ptr<int> owner, int& ran) {
  ++ran;
  if (owner.expired()) co_return std::nullopt;
  co_return 1'000;
}

// The scheduler going with its owner stops nothing: the pending wait runs out, and the
// next pass, finding its owner gone, ends the loop without another wait.
TEST_F(SyncSchedulerTest, ItsOwnerGoingLeavesTheWaitToRunOutAndThePassEndsTheLoop) {
  auto owner = std::make_shared<int>(1);
  auto owned = std::make_unique<SyncScheduler>(loop, sleeper());
  int ran = 0;
  owned->start([weak = std::weak_ptr<int>(owner), &ran] { return ownedPass(weak, ran); });
  loop.runUntilIdle();
  ASSERT_EQ(ran, 1);
  ASSERT_EQ(sleeps, std::vector<std::int64_t>{1'000});
  owner.reset();
  owned.reset();
  loop.runUntilIdle();
  EXPECT_EQ(cancelledSleeps, 0) << "the wait was let go when the scheduler went";
  wait(999ms);
  EXPECT_EQ(ran, 1);
  wait(1ms);
  EXPECT_EQ(ran, 2);
  wait(10'000ms);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(sleeps.size(), 1u);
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
