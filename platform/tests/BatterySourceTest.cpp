// The battery readings from UPower over a bus in memory: the display device's values as a
// reading, read again on each change the daemon announces; without UPower the battery
// reads as none. The values' rules as a table.
#include <gtest/gtest.h>

#include <vector>

#include "platform/BatterySource.hpp"
#include "platform/Clock.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::platform {
namespace {

// Serves twice: as the bus name that owns the properties and as the interface that carries
// OnBattery on the root path.
constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kDevice = "/org/freedesktop/UPower/devices/DisplayDevice";

// Rounding needs the 0.5 row: 49.5 becomes 50 under half-to-even as well, while 0.5 would become 0
// there and must be 1 here. Where the daemon gives no OnBattery, states 4 and 5 alone put the
// reading on mains.
TEST(UPowerReading, PercentChargingAndMainsFromTheDaemonsValues) {
  struct Case {
    const char* what;
    std::optional<double> percentage;
    std::optional<std::uint32_t> state;
    std::optional<bool> present, onBattery;
    BatteryState want;
  };
  const Case cases[] = {
      {"discharging on battery", 64.4, 2u, true, true, {64, false, false, true}},
      {"charging on mains", 49.5, 1u, true, false, {50, true, true, true}},
      {"a half rounds away from zero", 0.5, 2u, true, true, {1, false, false, true}},
      {"a pending charge is on mains, not charging", 80.0, 5u, true, false, {80, false, true, true}},
      {"a pending charge with no daemon word is on mains", 80.0, 5u, true, std::nullopt, {80, false, true, true}},
      {"fully charged with no daemon word is on mains", 100.0, 4u, true, std::nullopt, {100, false, true, true}},
      {"no battery present: no percent", 0.0, 0u, false, false, {std::nullopt, false, true}},
      {"no answer at all: nothing known", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       {std::nullopt, false, false, false, false}},
      {"present without a percentage: a battery whose charge is unknown", std::nullopt, 2u, true, true,
       {std::nullopt, false, false, true}},
      {"out of range is clamped", 104.0, 4u, true, false, {100, false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(upowerReading(c.percentage, c.state, c.present, c.onBattery), c.want);
  }
}

// Member order matters: the loop takes the clock, the bus the loop and the source the bus, and
// destruction runs backwards. The source therefore goes first, while the bus it was made from and
// the list its callback fills still exist.
struct UPowerFixture : ::testing::Test {
  ManualClock clock;
  RunLoop loop{clock};
  InMemoryDBus bus{loop};
  std::vector<BatteryState> heard;
  std::unique_ptr<BatterySource> source = upowerBatterySource(bus);

  // Sets the values a later read finds. Percentage, State and IsPresent sit on the device path,
  // OnBattery on UPower's own root path, so one reading draws on two objects.
  void device(double percentage, std::uint32_t state, bool onBattery) {
    bus.setProperty(kUPower, kDevice, "org.freedesktop.UPower.Device", "Percentage", DBusValue(percentage));
    bus.setProperty(kUPower, kDevice, "org.freedesktop.UPower.Device", "State", DBusValue(state));
    bus.setProperty(kUPower, kDevice, "org.freedesktop.UPower.Device", "IsPresent", DBusValue(true));
    bus.setProperty(kUPower, "/org/freedesktop/UPower", kUPower, "OnBattery", DBusValue(onBattery));
  }
  // The signal carries an empty dictionary and an empty list, so it says only that something
  // changed; the new values have to come from a fresh read. Its sender is the unique name the test
  // gave UPower, and the loop runs until that read has been reported.
  void changed(const char* path) {
    bus.deliver({.sender = ":1.40", .path = path, .interface = "org.freedesktop.DBus.Properties",
                 .member = "PropertiesChanged",
                 .args = {DBusValue("org.freedesktop.UPower.Device"), DBusValue::dictionary({}),
                          DBusValue::array("s", {})}});
    loop.runUntilIdle();
  }
};

TEST_F(UPowerFixture, ReadsAtStartAndAgainOnEachChangeItHears) {
  // The owner and the values are in place before start(), so the first reading already finds them.
  bus.setNameOwner(kUPower, ":1.40");
  device(64, 2, true);
  source->start([&](const BatteryState& s) { heard.push_back(s); });
  loop.runUntilIdle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard.back(), (BatteryState{64, false, false, true}));

  // Plugged in: the daemon's OnBattery changes first, then the device.
  device(64, 1, false);
  // A signal on the root path alone brings a whole new reading: device() has already stored state
  // 1, so charging shows together with mains.
  changed("/org/freedesktop/UPower");
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard.back(), (BatteryState{64, true, true, true}));
  device(65, 1, false);
  changed(kDevice);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard.back().percent, 65);

  // Another sender's PropertiesChanged on that path is not UPower's.
  bus.deliver({.sender = ":1.77", .path = kDevice, .interface = "org.freedesktop.DBus.Properties",
               .member = "PropertiesChanged"});
  // The count is what tells here: a wrongly accepted signal would read the same values again and
  // make it 4.
  loop.runUntilIdle();
  EXPECT_EQ(heard.size(), 3u);

  // Nothing has changed since the last reading, yet it is reported again: equal readings are not
  // held back.
  source->refresh();
  loop.runUntilIdle();
  EXPECT_EQ(heard.size(), 4u) << "a wake reads again";
}

// No owner and no properties are set, and the listener still hears exactly one reading instead of
// waiting for an answer.
TEST_F(UPowerFixture, WithoutUPowerTheBatteryReadsAsNone) {
  source->start([&](const BatteryState& s) { heard.push_back(s); });
  loop.runUntilIdle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard.back().percent, std::nullopt);
}

TEST(MemoryBattery, TellsWhatIsReportedOnceStarted) {
  MemoryBatterySource source;
  std::vector<BatteryState> heard;
  // Reported before anyone listens: the source keeps it and hands it over at start(). No loop runs
  // in this test, so both calls reach the listener directly.
  source.report({50, false, false});
  source.start([&](const BatteryState& s) { heard.push_back(s); });
  source.report({51, true, true});
  ASSERT_EQ(heard.size(), 2u) << "the last reading at start, then each report";
  EXPECT_EQ(heard.back(), (BatteryState{51, true, true}));
}

}  // namespace
}  // namespace halvo::platform
