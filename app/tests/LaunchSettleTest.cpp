// The launch's settled moment: after its first frame, just after its last own delay, with
// the idle program's later timers not waited for, and at the latest at its cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/LaunchSettle.hpp"

namespace halvo::app {
namespace {

using namespace std::chrono_literals;

// Both tests drive a LaunchSettle from a clock moved by hand, so long delays pass without real
// waiting: the first checks when and how often its work runs, the second that destroying it first
// cancels the work.
TEST(LaunchSettle, TheWorkRunsOnceJustAfterTheLaunchsLastDelayOrAtTheCap) {
  struct Case {
    const char* what;
    std::vector<platform::Clock::Duration> delays;  // one-shots of the launch
    std::optional<platform::Clock::Duration> every;  // a timer that keeps coming
    platform::Clock::Duration settled;
  };
  const Case cases[] = {
      {"nothing pending: at the first look", {}, std::nullopt, LaunchSettle::kFirstLook},
      {"the launch's delays: just after the last", {300ms, 1s, 3s}, std::nullopt, 3s},
      {"an idle program's timer is not waited for", {2s, 30s}, std::nullopt, 2s},
      {"a timer that keeps coming: at the cap", {}, 1s, LaunchSettle::kAtMost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ManualClock clock;
    platform::RunLoop loop{clock};
    const auto start = clock.now();
    std::vector<platform::WorkItem> timers;
    int delaysFired = 0;
    for (const auto d : c.delays) timers.push_back(loop.after(d, [&delaysFired] { ++delaysFired; }));
    if (c.every) timers.push_back(loop.every(*c.every, [] {}));
    std::vector<platform::Clock::Duration> ran;
    int firedBefore = -1;
    // Made after the timers, so they are already pending when it takes its first look.
    LaunchSettle settle(loop, [&] {
      ran.push_back(clock.now() - start);
      firedBefore = delaysFired;
    });
    // Passes the 30 s timer too, so a second run of the work would also be recorded.
    clock.advance(60s);
    loop.runUntilIdle();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], c.settled);
    // The bound includes a delay due at the settled moment itself: {300ms, 1s, 3s} must give 3,
    // while {2s, 30s} settled at 2 s gives 1.
    const auto launchDelays = std::count_if(c.delays.begin(), c.delays.end(), [&](auto d) { return d <= c.settled; });
    EXPECT_EQ(firedBefore, launchDelays) << "the work ran before a launch delay of its moment";
  }
}

TEST(LaunchSettle, GoneBeforeTheLaunchSettledItRunsNothing) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  bool ran = false;
  auto delay = loop.after(3s, [] {});
  {
    // Destroyed at 1 s, with the 3 s delay still pending.
    LaunchSettle settle(loop, [&] { ran = true; });
    clock.advance(1s);
  }
  clock.advance(60s);
  loop.runUntilIdle();
  EXPECT_FALSE(ran);
  // The 3 s delay has fired by now, so a remaining deadline could only be the destroyed object's.
  EXPECT_FALSE(loop.nextTimerDeadline()) << "a look is still set";
}

}  // namespace
}  // namespace halvo::app
