// The power monitor's readings (a reading without a battery leaves the last charging state)
// and its following of low power mode.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {
namespace {

struct PowerFacts {
  std::optional<int> percent;
  bool charging = false, onACPower = false;
  bool operator==(const PowerFacts&) const = default;
};

PowerFacts facts(const PowerMonitor& m) { return {m.batteryPercent.peek(), m.isCharging.peek(), m.onACPower.peek()}; }

TEST(PowerMonitor, AReadingWithoutABatteryKeepsTheLastChargingState) {
  struct Case {
    const char* what;
    std::vector<platform::BatteryState> readings;
    PowerFacts after;
  };
  const Case cases[] = {
      {"never a battery", {{std::nullopt, false, true}}, {std::nullopt, false, true}},
      {"charging, then none", {{80, true, true}, {std::nullopt, false, true}}, {std::nullopt, true, true}},
      {"charging, none, then off mains", {{80, true, true}, {std::nullopt, false, true}, {79, false, false}},
       {79, false, false}},
      {"none, unplugged", {{50, true, true}, {std::nullopt, false, false}}, {std::nullopt, true, false}},
      // Sources that did not answer leave charging and mains as they were.
      {"charging on mains, then no answer", {{80, true, true, true}, {std::nullopt, false, false, false, false}},
       {std::nullopt, true, true}},
      // A battery there whose charge could not be read still says it stopped charging.
      {"charging, then a battery without its charge",
       {{50, true, true, true}, {std::nullopt, false, false, true}},
       {std::nullopt, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PowerMonitor m;
    for (const auto& r : c.readings) m.apply(r);
    EXPECT_EQ(facts(m), c.after);
  }
}

// Each reading publishes its values even when they are unchanged, and is passed on whole
// to `readings` (the charger's plug events are told from there, whatever source is read).
TEST(PowerMonitor, EachReadingPublishesAndIsPassedOn) {
  PowerMonitor m;
  std::vector<platform::BatteryState> passedOn;
  auto sub = m.readings.connect([&](const platform::BatteryState& s) { passedOn.push_back(s); });
  const platform::BatteryState reading{64, false, false, true};
  m.apply(reading);
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"batteryPercent", [&] { (void)m.batteryPercent.get(); }},
      {"isCharging", [&] { (void)m.isCharging.get(); }},
      {"onACPower", [&] { (void)m.onACPower.get(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool told = false;
    auto watching = platform::track(c.read, [&] { told = true; });
    m.apply(reading);
    EXPECT_TRUE(told) << "the same reading again is not published";
  }
  EXPECT_EQ(passedOn.size(), 4u);
  EXPECT_EQ(passedOn.back().percent, std::optional<int>(64));
}

struct FollowingLowPower : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  LowPowerMode mode;
  PowerMonitor monitor;
  FollowingLowPower() { monitor.loop = &loop; }
};

TEST_F(FollowingLowPower, EachChangeIsPublishedOnTheMainLoop) {
  monitor.start(&mode);
  EXPECT_FALSE(monitor.shouldReduceAnimations.peek());
  for (const bool on : {true, false, true, false}) {
    SCOPED_TRACE(on);
    mode.setEnabled(on);
    // Told on the loop, not where the mode changed.
    EXPECT_NE(monitor.shouldReduceAnimations.peek(), on);
    loop.runUntilIdle();
    EXPECT_EQ(monitor.shouldReduceAnimations.peek(), on);
  }
}

TEST_F(FollowingLowPower, StartReadsTheModeAndASecondStartChangesNothing) {
  mode.setEnabled(true);
  int watched = 0;
  monitor.watch = [&] { ++watched; };
  monitor.start(&mode);
  EXPECT_TRUE(monitor.shouldReduceAnimations.peek());
  LowPowerMode other;
  monitor.start(&other);
  EXPECT_EQ(watched, 1);
  other.setEnabled(false);
  mode.setEnabled(false);
  loop.runUntilIdle();
  EXPECT_FALSE(monitor.shouldReduceAnimations.peek());
  other.setEnabled(true);
  loop.runUntilIdle();
  EXPECT_FALSE(monitor.shouldReduceAnimations.peek());
}

TEST_F(FollowingLowPower, NothingIsFollowedBeforeStart) {
  mode.setEnabled(true);
  loop.runUntilIdle();
  EXPECT_FALSE(monitor.shouldReduceAnimations.peek());
}

TEST(PowerMonitor, AChangeAfterTheMonitorIsGoneIsDropped) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  LowPowerMode mode;
  {
    PowerMonitor monitor;
    monitor.loop = &loop;
    monitor.start(&mode);
    mode.setEnabled(true);
  }
  loop.runUntilIdle();  // the posted re-read finds the monitor gone
  mode.setEnabled(false);
  loop.runUntilIdle();
}

}  // namespace
}  // namespace halvo
