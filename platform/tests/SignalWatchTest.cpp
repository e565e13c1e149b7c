/*
 * Raises real signals in the test process and checks that the watch hands them over in order,
 * repeats included, only when the loop runs, and that its destruction puts the earlier handler
 * back.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "platform/SignalWatch.hpp"

using namespace halvo::platform;

TEST(SignalWatch, DeliversSignalsOnTheLoopAndRestoresTheOldHandler) {
  ManualClock clock;
  RunLoop loop(clock);
  // Ignoring SIGUSR1 beforehand gives the watch a recognisable setting to restore.
  signal(SIGUSR1, SIG_IGN);
  std::vector<int> seen;
  {
    SignalWatch watch(loop, {SIGUSR1, SIGUSR2}, [&](int s) { seen.push_back(s); });
    raise(SIGUSR1);
    raise(SIGUSR2);
    raise(SIGUSR1);
    EXPECT_TRUE(seen.empty());  // nothing runs inside the handler
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{SIGUSR1, SIGUSR2, SIGUSR1}));
  }
  struct sigaction now {};
  sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  raise(SIGUSR1);  // ignored again, not delivered to a dead watch
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 3u);
  signal(SIGUSR1, SIG_DFL);
}
