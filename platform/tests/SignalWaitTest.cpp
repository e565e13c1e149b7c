// A task waiting on a signal instead of looking again on a timer: it answers at the emit
// that makes its condition hold, or at its cap, and leaves no slot nor timer behind.
#include <gtest/gtest.h>

#include <optional>

#include "platform/RunLoop.hpp"
#include "platform/SignalWait.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

struct SignalWaits : ::testing::Test {
  ManualClock clock;
  RunLoop loop{clock};
  Signal<> changes;
  bool open = false;
  std::optional<bool> answer;

  void start() {
    spawn(loop, untilSignalled(changes, [this] { return open; }, loop, 30s), [this](bool b) { answer = b; });
    loop.runUntilIdle();
  }
};

TEST_F(SignalWaits, AnswersAtTheEmitThatMakesItHoldAndLeavesNothingBehind) {
  start();
  EXPECT_FALSE(answer);
  changes.emit();  // a change that is not the one awaited
  loop.runUntilIdle();
  EXPECT_FALSE(answer);
  clock.advance(29s);
  EXPECT_FALSE(answer);
  open = true;
  changes.emit();
  loop.runUntilIdle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(changes.slotCount(), 0u);
  EXPECT_FALSE(loop.nextTimerDeadline()) << "the cap's timer is still set";
}

TEST_F(SignalWaits, AnswersAtOnceWhenItAlreadyHoldsAndFalseAtTheCap) {
  open = true;
  start();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(changes.slotCount(), 0u);

  open = false;
  answer.reset();
  start();
  const auto firings = loop.timerFirings();
  clock.advance(30s);
  loop.runUntilIdle();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(loop.timerFirings(), firings + 1) << "only the cap woke the wait";
  EXPECT_EQ(changes.slotCount(), 0u);
  // A later emit reaches nothing.
  open = true;
  changes.emit();
  loop.runUntilIdle();
  EXPECT_EQ(answer, false);
}

}  // namespace
