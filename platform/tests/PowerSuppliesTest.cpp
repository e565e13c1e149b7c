// The power supplies under a folder laid out as /sys is: which battery is the machine's
// own, and how an attribute file reads.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "platform/PowerSupplies.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::platform {
namespace {

using PowerSupplyFiles = std::map<std::string, std::string>;

// Lays out one supply as <sys>/class/power_supply/<name>, with one file per attribute. Calls with
// the same sys add supplies side by side. The text is written unchanged, so line ends belong to
// the test data.
std::filesystem::path writePowerSupply(const std::filesystem::path& sys, const std::string& name, const PowerSupplyFiles& files) {
  const auto dir = sys / "class" / "power_supply" / name;
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of its statement, so the file is complete before a test
  // reads it.
  for (const auto& [file, text] : files) std::ofstream(dir / file) << text;
  return dir;
}

// GoogleTest makes a new fixture object for each test, so supplies from one test never show up in
// another.
struct PowerSuppliesFolder : ::testing::Test {
  testing::TempDir sys;
  std::filesystem::path supply(const std::string& name, const PowerSupplyFiles& files) {
    return writePowerSupply(sys.path(), name, files);
  }
};

// A supply counts when its type is Battery and its scope is either absent or System; Device marks
// a peripheral. With BAT0 and BAT1 both fitting, BAT0 is chosen by name.
TEST(PowerSupplies, TheSystemBatteryIsNeverAPeripherals) {
  const struct {
    const char* what;
    // The map sorts by name, so AAA_mouse is written before BAT1 whatever the order in the table.
    // The mouse also sorts first by name, so taking the first battery without looking at its scope
    // would fail that case.
    std::map<std::string, PowerSupplyFiles> supplies;
    const char* battery;  // none: the machine has no battery of its own
  } cases[] = {
      {"a desktop", {}, nullptr},
      {"a desktop with mains only", {{"AC", {{"type", "Mains\n"}, {"online", "1\n"}}}}, nullptr},
      {"a desktop with a mouse", {{"hidpp_battery_0", {{"type", "Battery\n"}, {"scope", "Device\n"}}}}, nullptr},
      {"a laptop", {{"AC", {{"type", "Mains\n"}}}, {"BAT0", {{"type", "Battery\n"}}}}, "BAT0"},
      {"a laptop whose battery names its scope", {{"BAT0", {{"type", "Battery\n"}, {"scope", "System\n"}}}}, "BAT0"},
      {"a laptop and a mouse listed first",
       {{"BAT1", {{"type", "Battery\n"}}}, {"AAA_mouse", {{"type", "Battery\n"}, {"scope", "Device\n"}}}},
       "BAT1"},
      {"the first by name of two", {{"BAT1", {{"type", "Battery\n"}}}, {"BAT0", {{"type", "Battery\n"}}}}, "BAT0"},
      {"a USB charger is no battery", {{"ucsi-source-psy-1", {{"type", "USB\n"}}}}, nullptr},
      {"no type file", {{"BAT0", {{"capacity", "50\n"}}}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root per case keeps earlier supplies out. For the plain desktop nothing is written,
    // so class/power_supply does not even exist and the answer must still be none.
    testing::TempDir root;
    for (const auto& [name, files] : c.supplies) writePowerSupply(root.path(), name, files);
    const auto battery = systemBattery(root.path());
    // After this check a battery that was found has an expected name, so the comparison below
    // never meets a null pointer.
    ASSERT_EQ(battery.has_value(), c.battery != nullptr);
    if (battery) {
      EXPECT_EQ(battery->folder.filename(), c.battery);
    }
  }
}

TEST_F(PowerSuppliesFolder, ListsEverySupplyByNameWithItsTypeAndScope) {
  // Written in reverse so that the order of the result cannot come from the order of creation. The
  // expected order is AC, BAT0, hidpp_battery_0, capitals before small letters.
  supply("hidpp_battery_0", {{"type", "Battery\n"}, {"scope", "Device\n"}});
  supply("BAT0", {{"type", " Battery \n"}});
  supply("AC", {{"type", "Mains\n"}});
  const auto all = powerSupplies(sys.path());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].folder.filename(), "AC");
  EXPECT_TRUE(all[0].isMains());
  EXPECT_EQ(all[1].type, "Battery") << "the blanks around the word are cut";
  // A missing scope file reads as an empty scope, and such a battery still counts as the system's.
  EXPECT_EQ(all[1].scope, "");
  EXPECT_TRUE(all[1].isSystemBattery());
  EXPECT_EQ(all[2].scope, "Device");
  EXPECT_FALSE(all[2].isSystemBattery());
  // A root that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(powerSupplies(sys.path() / "missing").empty());
}

// Text is the first line with the blanks around it cut, and a number needs that whole text to be
// digits with an optional minus. So " 412 \n" gives "412" and 412, while "43500000 uWh" gives text
// only.
TEST_F(PowerSuppliesFolder, AnAttributeReadsAsItsFirstLineOrOneWholeNumber) {
  const auto bat = supply("BAT0", {{"capacity", "57\n"},
                                   {"status", "Not charging\nsecond line\n"},
                                   {"cycle_count", " 412 \n"},
                                   {"energy_full", "43500000 uWh\n"},
                                   {"empty", ""},
                                   {"negative", "-5\n"}});
  const struct {
    const char* attribute;
    std::optional<std::string> text;
    // Unset while text is set means the attribute was read but is no number, as with "Not
    // charging". An empty file has neither, just like a missing one.
    std::optional<std::int64_t> number;
  } cases[] = {
      {"capacity", "57", 57},
      {"status", "Not charging", std::nullopt},
      {"cycle_count", "412", 412},
      {"energy_full", "43500000 uWh", std::nullopt},  // not one whole number
      {"empty", std::nullopt, std::nullopt},
      {"negative", "-5", -5},
      {"missing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(powerSupplyText(bat, c.attribute), c.text) << c.attribute;
    EXPECT_EQ(powerSupplyNumber(bat, c.attribute), c.number) << c.attribute;
  }
}

}  // namespace
}  // namespace halvo::platform
