/*
 * Exercises signal subscriptions, the log's line format and the manual clock. Subscriptions are
 * tied to object lifetime, so the tests end them by scope or reset and look at what still arrives.
 */
#include <gtest/gtest.h>

#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/Signal.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

TEST(Signal, SubscriptionEndsDeliveryWhenDestroyed) {
  Signal<int> s;
  int sum = 0;
  {
    auto sub = s.connect([&](int v) { sum += v; });
    s.emit(2);
  }
  s.emit(5);
  EXPECT_EQ(sum, 2);
  EXPECT_EQ(s.slotCount(), 0u);
}

TEST(Signal, SlotDisconnectedDuringEmitIsNotCalled) {
  Signal<> s;
  Subscription second;
  int calls = 0;
  // Connected first so that it runs first and drops the second slot while the emit is still under
  // way.
  auto first = s.connect([&] { second.reset(); });
  second = s.connect([&] { ++calls; });
  s.emit();
  EXPECT_EQ(calls, 0);
}

TEST(Log, SinksReceiveHouseFormat) {
  Log::setStderr(false);
  std::string seen;
  auto sub = Log::addSink([&](LogLevel, std::string_view line) { seen = line; });
  Log::info("Passwords", "bridge listening (protocol 3)");
  EXPECT_EQ(seen, "Halvo Passwords: bridge listening (protocol 3)");
  Log::setStderr(true);
}

namespace {
// Holds deadlines in any order and notes the clock's time at each firing, not the deadline itself,
// which shows whether the clock really stopped there.
struct FakeDriver : ManualClock::Driver {
  ManualClock& clock;
  std::vector<Clock::MonoTime> deadlines;
  std::vector<Clock::MonoTime> firedAt;
  explicit FakeDriver(ManualClock& c) : clock(c) {}
  std::optional<Clock::MonoTime> nextDeadline() const override {
    if (deadlines.empty()) return std::nullopt;
    return *std::min_element(deadlines.begin(), deadlines.end());
  }
  void fireDue() override {
    auto now = clock.now();
    std::erase_if(deadlines, [&](auto d) {
      if (d > now) return false;
      firedAt.push_back(now);
      return true;
    });
  }
};
}  // namespace

TEST(ManualClock, AdvanceStopsAtEachDeadlineInOrder) {
  ManualClock clock;
  FakeDriver drv(clock);
  clock.attach(drv);
  auto t0 = clock.now();
  // Out of order on purpose: advancing 100ms must stop at 10ms, then 30ms, and end at 100ms with
  // the 500ms deadline still pending.
  drv.deadlines = {t0 + 30ms, t0 + 10ms, t0 + 500ms};
  clock.advance(100ms);
  ASSERT_EQ(drv.firedAt.size(), 2u);
  EXPECT_EQ(drv.firedAt[0], t0 + 10ms);
  EXPECT_EQ(drv.firedAt[1], t0 + 30ms);
  EXPECT_EQ(clock.now(), t0 + 100ms);
  auto wall = clock.wallNow();
  clock.advance(1s);
  EXPECT_EQ(clock.wallNow() - wall, 1s);
  clock.detach(drv);
}
