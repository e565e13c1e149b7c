// The battery's health from the smart battery's properties (key order, plausibility
// limits, nested BatteryData), its condition, charge, time left and state, and the same
// properties made from a power-supply folder and from UPower's battery device.
#include "devices/BatteryHealth.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Clock.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using namespace BatteryHealth;
using platform::PlistValue;

// Properties is built from pairs with const keys, so the parameter spells out that pair type and a
// braced list in a table row converts without naming it.
Properties props(std::initializer_list<std::pair<const std::string, PlistValue>> values) { return Properties(values); }

// Each row changes one thing about the order of sources: the percent key, then nominal, raw and
// max capacity against the design capacity, first at the top and then inside BatteryData. A source
// that gives an implausible figure is passed over, not clamped. 8000 / 5000 is 160 %, so the raw
// 4000 / 5000 = 80 is used. With a raw 7600 (152 %) as well, the choice falls to 4950 / 5000 = 99.
TEST(BatteryHealthFigures, TheFirstPlausibleSourceWins) {
  // The limit is tested after rounding: 1500 / 1000 is 150 % and is accepted, then shown as 100,
  // while 1505 / 1000 rounds to 151 and is refused. A MaxCapacity of 100 beside a design of 5000
  // is on a percent scale, so it gives no health instead of 2 %. In the nested row a text value at
  // the top does not hide the number inside BatteryData, 4000 / 5000 = 80.
  const struct {
    const char* what;
    Properties p;
    std::optional<int> health;
  } cases[] = {
      {"percent key", props({{"MaximumCapacityPercent", 87}}), 87},
      {"percent key over 100", props({{"MaximumCapacityPercent", 120}}), 100},
      {"percent key 0: capacities", props({{"MaximumCapacityPercent", 0}, {"DesignCapacity", 5000}, {"NominalChargeCapacity", 4500}}), 90},
      {"percent key 151: capacities", props({{"MaximumCapacityPercent", 151}, {"DesignCapacity", 5000}, {"NominalChargeCapacity", 4500}}), 90},
      {"nominal 160 %: raw", props({{"DesignCapacity", 5000}, {"NominalChargeCapacity", 8000}, {"AppleRawMaxCapacity", 4000}}), 80},
      {"both implausible: max", props({{"DesignCapacity", 5000}, {"NominalChargeCapacity", 8000}, {"AppleRawMaxCapacity", 7600}, {"MaxCapacity", 4950}}), 99},
      {"exactly 150 %", props({{"DesignCapacity", 1000}, {"NominalChargeCapacity", 1500}}), 100},
      {"150.5 % rounds to 151", props({{"DesignCapacity", 1000}, {"NominalChargeCapacity", 1505}}), std::nullopt},
      {"max is a percent", props({{"DesignCapacity", 5000}, {"MaxCapacity", 100}}), std::nullopt},
      {"nested only", props({{"NominalChargeCapacity", "text"}, {"BatteryData", Properties{{"DesignCapacity", 5000}, {"NominalChargeCapacity", 4000}}}}), 80},
      {"nothing", props({}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(healthPercent(c.p), c.health) << c.what;
}

// condition() reports just what the system states, from the description or the failure status.
// makeInfo() adds the verdict drawn from the health figure when nothing is stated, which is why
// the 79 and 80 cases go through it.
TEST(BatteryHealthFigures, ConditionChargeTimeAndState) {
  const Properties none;
  // A condition of nothing but spaces counts as absent, so the plain "Good" decides. In the next
  // case a text that is not blank outweighs the same "Good".
  EXPECT_EQ(condition(Description{{"BatteryHealth", "Good"}, {"BatteryHealthCondition", "   "}}, none), "Normal");
  EXPECT_EQ(condition(Description{{"BatteryHealth", "Good"}, {"BatteryHealthCondition", "Check"}}, none), "Service recommended");
  EXPECT_EQ(condition(Description{{"BatteryHealth", "Poor"}}, none), "Service recommended");
  EXPECT_EQ(condition(std::nullopt, props({{"PermanentFailureStatus", 1}})), "Service recommended");
  // A failure status of 0 is no statement at all, not a statement of good health, so the result is
  // empty and not "Normal".
  EXPECT_EQ(condition(std::nullopt, props({{"PermanentFailureStatus", 0}})), std::nullopt);
  // The threshold lies between 79 and 80: 79 asks for service and 80 is still normal. With no
  // health figure and no statement, the condition stays empty.
  EXPECT_EQ(makeInfo(props({{"MaximumCapacityPercent", 79}}), std::nullopt).condition, "Service recommended");
  EXPECT_EQ(makeInfo(props({{"MaximumCapacityPercent", 80}}), std::nullopt).condition, "Normal");
  EXPECT_EQ(makeInfo(props({}), std::nullopt).condition, std::nullopt);

  EXPECT_EQ(chargePercent(55, 100), 55);
  // Charge is current over maximum, so the same function serves percent scales (55 of 100) and
  // capacity scales (2500 / 5000 = 50). A negative reading is held at 0.
  EXPECT_EQ(chargePercent(2500, 5000), 50);
  EXPECT_EQ(chargePercent(-3, 100), 0);
  // Both 0 and 65535 mean that there is no time to show, while the neighbouring 65534 is formatted
  // as an ordinary time: 1092 * 60 = 65520, which leaves 14 minutes. Below an hour the hours part
  // is left out, but at 60 the zero minutes are written.
  const struct {
    std::int64_t minutes;
    std::optional<std::string> text;
  } times[] = {{65535, std::nullopt}, {0, std::nullopt}, {125, "2h 5m"}, {59, "59m"}, {60, "1h 0m"}, {65534, "1092h 14m"}};
  for (const auto& t : times) EXPECT_EQ(durationText(t.minutes), t.text) << t.minutes;

  // While charging, the time to full (125 minutes) is shown and the time to empty is ignored. Both
  // are given with different values so that a mix-up would show as "5m".
  EXPECT_EQ(makeInfo(props({{"IsCharging", true}, {"AvgTimeToFull", 125}, {"AvgTimeToEmpty", 5}}), std::nullopt).timeRemaining,
            "2h 5m");
  // The flag is given as the number 1 here and as a boolean in the next case; both must count as
  // connected.
  EXPECT_EQ(makeInfo(props({{"ExternalConnected", 1}, {"FullyCharged", true}}), std::nullopt).chargingState, "Charged");
  EXPECT_EQ(makeInfo(props({{"ExternalConnected", true}}), std::nullopt).chargingState, "Plugged in");
  EXPECT_EQ(makeInfo(props({{"CycleCount", -1}}), std::nullopt).cycleCount, std::nullopt);
  EXPECT_EQ(BatteryInfo::noBattery().chargingState, "\u2014");
}

// The limit belongs to the Reader and not to the source, so one reader has to be kept across the
// three reads for this to mean anything.
TEST(BatteryHealthFigures, TheNoHealthLineIsWrittenOncePerReader) {
  std::vector<std::string> lines;
  Reader reader([&](const std::string& l) { lines.push_back(l); });
  // BatteryData is present but holds none of the capacities. Its keys are given as Serial, Cycle
  // and expected in the line as Cycle,Serial, so the listing is sorted.
  const Source bare{props({{"BatteryData", Properties{{"Serial", "x"}, {"Cycle", 3}}}}), std::nullopt};
  // Only the log line is limited to once; each of the three reads must still answer with an empty
  // health.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.read(bare).healthPercent, std::nullopt);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Halvo battery: the health could not be read (no usable DesignCapacity with NominalChargeCapacity, "
                      "AppleRawMaxCapacity or MaxCapacity, at the top or in BatteryData; BatteryData keys: Cycle,Serial); "
                      "it is shown as nothing, and the condition only if the system states one");
  // A missing source is a machine without a battery, which differs from a battery whose health
  // cannot be read: the whole result equals noBattery().
  EXPECT_EQ(reader.read(std::nullopt), BatteryInfo::noBattery());
}

// Builds a small power-supply tree in a temporary folder, one text file for each attribute, so
// that fromSysfsRoot() can be pointed at it in place of the real root.
struct PowerSupplies : ::testing::Test {
  platform::testing::TempDir sys;
  // Calling this again for the same name rewrites the files it is given and leaves the others as
  // they were. The battery test depends on that for its second reading.
  void supply(const std::string& name, std::map<std::string, std::string> files) {
    const auto dir = sys.path() / "class" / "power_supply" / name;
    std::filesystem::create_directories(dir);
    // Each stream is a temporary, closed at the end of its statement, so the contents are on disk
    // before the reader looks. The line break mimics sysfs, whose values end in one that the
    // parser has to drop.
    for (const auto& [file, text] : files) std::ofstream(dir / file) << text << "\n";
  }
};

TEST_F(PowerSupplies, ABatteryFolderReadsAsTheSmartBatterysProperties) {
  // The mains supply sorts before BAT0, so a reader that simply took the first folder would fail
  // here.
  supply("AC", {{"type", "Mains"}, {"online", "1"}});
  // Health is 51300000 / 57000000 = 90 %. The time to full is in seconds, 7500 / 60 = 125 minutes,
  // and therefore reads "2h 5m".
  supply("BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "64"}, {"energy_full_design", "57000000"},
                  {"energy_full", "51300000"}, {"cycle_count", "212"}, {"time_to_full_now", "7500"}, {"health", "Good"}});
  Reader reader({});
  const auto info = reader.read(fromSysfsRoot(sys.path()));
  EXPECT_EQ(info, (BatteryInfo{90, 212, 64, "Normal", "Charging", "2h 5m", true}));

  // The type, capacity and energy_full files from the first call are still there. Only the energy
  // design figure is spoilt, which is enough to drop the energy pair and use the charge pair,
  // 3500000 / 5000000 = 70 %. A cycle count of 0 and an unreadable time each become an empty field
  // without harming the rest.
  supply("BAT0", {{"status", "Not charging"}, {"energy_full_design", "x"}, {"charge_full_design", "5000000"},
                  {"charge_full", "3500000"}, {"cycle_count", "0"}, {"time_to_full_now", "bad"}, {"health", "Dead"}});
  const auto worn = reader.read(fromSysfsRoot(sys.path()));
  EXPECT_EQ(worn.healthPercent, 70) << "charge figures when the energy ones are unreadable";
  EXPECT_EQ(worn.condition, "Service recommended");
  EXPECT_EQ(worn.chargingState, "Plugged in");
  EXPECT_EQ(worn.cycleCount, std::nullopt);
  EXPECT_EQ(worn.timeRemaining, std::nullopt);

  // This root has no class folder at all, so a path that does not exist must end in noBattery()
  // and not in an exception.
  platform::testing::TempDir desktop;
  EXPECT_EQ(reader.read(fromSysfsRoot(desktop.path())), BatteryInfo::noBattery());
}

// A mouse's battery is listed beside the machine's, and sorts first here: its health is
// never shown as the machine's.
TEST_F(PowerSupplies, APeripheralsBatteryIsNotTheMachines) {
  // The "Device" scope is what rules this supply out. Its figures would give 50 % health and 15 %
  // charge, values that cannot be confused with those of BAT0 below.
  supply("AAA_mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "15"}, {"energy_full_design", "1000"},
                       {"energy_full", "500"}});
  Reader reader({});
  EXPECT_EQ(reader.read(fromSysfsRoot(sys.path())), BatteryInfo::noBattery()) << "a desktop with a mouse";
  // BAT0 has no scope file, so a missing scope has to count as belonging to the machine.
  supply("BAT0", {{"type", "Battery"}, {"capacity", "64"}, {"energy_full_design", "57000000"}, {"energy_full", "51300000"}});
  const auto info = reader.read(fromSysfsRoot(sys.path()));
  EXPECT_EQ(info.chargePercent, 64);
  EXPECT_EQ(info.healthPercent, 90);
}

TEST(UPowerBattery, ItsDevicePropertiesReadAsTheSmartBatterys) {
  using platform::DBusValue;
  // The expected reading follows from these values: 45.6 / 57.0 = 80 % health, 41.6 rounds to 42 %
  // charge, 7500 seconds are 125 minutes, and a cycle count of -1 becomes an empty field.
  std::map<std::string, DBusValue> props{{"Type", DBusValue(std::uint32_t{2})},
                                         {"IsPresent", DBusValue(true)},
                                         {"State", DBusValue(std::uint32_t{2})},
                                         {"Percentage", DBusValue(41.6)},
                                         {"EnergyFullDesign", DBusValue(57.0)},
                                         {"EnergyFull", DBusValue(45.6)},
                                         {"ChargeCycles", DBusValue(std::int32_t{-1})},
                                         {"TimeToEmpty", DBusValue(std::int64_t{7500})}};
  Reader reader({});
  EXPECT_EQ(reader.read(fromUPower(props)), (BatteryInfo{80, std::nullopt, 42, "Normal", "On battery", "2h 5m", true}));
  props["State"] = DBusValue(std::uint32_t{4});
  // A property of the wrong type is treated like a missing one, so the health goes empty while the
  // state beside it is still read.
  props["EnergyFull"] = DBusValue(std::string("wrong type"));
  const auto full = reader.read(fromUPower(props));
  EXPECT_EQ(full.chargingState, "Charged");
  EXPECT_EQ(full.healthPercent, std::nullopt);
  // The type is checked before anything else matters: the other properties still describe a
  // battery, yet the result is empty.
  props["Type"] = DBusValue(std::uint32_t{1});
  EXPECT_EQ(fromUPower(props).has_value(), false) << "mains power is no battery";
}

// UPower on the bus: its display device is read and joined to the folder's reading, which
// knows no time left; with no folder battery UPower's stands alone; no UPower is no battery.
TEST(UPowerBattery, ReadOnTheBusAndJoinedToTheFolders) {
  using platform::DBusValue;
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  platform::InMemoryDBus bus(loop);
  const std::string path = "/org/freedesktop/UPower/devices/DisplayDevice", iface = "org.freedesktop.UPower.Device";
  const auto set = [&](const char* name, DBusValue v) { bus.setProperty("org.freedesktop.UPower", path, iface, name, std::move(v)); };
  // The outer optional tells whether the callback ran, the inner one whether it brought a battery.
  // Without the two levels, a call that never answered would look the same as a machine without
  // UPower.
  const auto read = [&] {
    std::optional<std::optional<Source>> got;
    auto call = readUPower(bus, [&](std::optional<Source> s) { got = std::move(s); });
    loop.runUntilIdle();
    EXPECT_TRUE(got) << "no answer";
    // A missing answer has already been reported by the expectation above, so both kinds of
    // emptiness may be folded into one here.
    return got.value_or(std::nullopt);
  };
  EXPECT_FALSE(read()) << "no UPower";

  set("Type", DBusValue(std::uint32_t{2}));
  set("State", DBusValue(std::uint32_t{2}));
  set("Percentage", DBusValue(41.6));
  set("EnergyFullDesign", DBusValue(57.0));
  set("EnergyFull", DBusValue(45.6));
  set("TimeToEmpty", DBusValue(std::int64_t{7500}));
  const auto upower = read();
  ASSERT_TRUE(upower);
  Reader reader({});
  EXPECT_EQ(reader.read(joined(std::nullopt, upower)).timeRemaining, "2h 5m");

  // The folder's figures are chosen to differ from UPower's: 45000 / 50000 = 90 % against 80 %,
  // and a cycle count that UPower was not given. The asserts can therefore tell which side each
  // field came from.
  Source folder;
  folder.properties["DesignCapacity"] = std::int64_t{50000};
  folder.properties["NominalChargeCapacity"] = std::int64_t{45000};
  folder.properties["CurrentCapacity"] = std::int64_t{42};
  folder.properties["MaxCapacity"] = std::int64_t{100};
  folder.properties["CycleCount"] = std::int64_t{310};
  const auto both = reader.read(joined(folder, upower));
  EXPECT_EQ(both.healthPercent, 90) << "the folder's own figures stay";
  EXPECT_EQ(both.cycleCount, 310);
  EXPECT_EQ(both.timeRemaining, "2h 5m") << "the time left only UPower knows";
  EXPECT_EQ(reader.read(joined(folder, std::nullopt)).timeRemaining, std::nullopt);
}

}  // namespace
}  // namespace halvo
