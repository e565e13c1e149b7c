// The desktop's switches on in-memory settings: dark and Night Shift written and read
// back, a missing schema not accepted, a value of another type read as off, and every
// write outside the live program left alone with its line.
#include <gtest/gtest.h>

#include "features/controls/DesktopSwitches.hpp"
#include "platform/DesktopSettings.hpp"

namespace halvo::controls {
namespace {

struct Switches : ::testing::Test {
  platform::MemoryDesktopSettings settings;
  bool live = true;
  std::vector<std::string> lines;
  DesktopSwitches switches{settings, [this] { return live; }, [this](const std::string& l) { lines.push_back(l); }};
  Switches() {
    settings.set(DesktopSwitches::kInterface, "color-scheme", std::string("default"));
    settings.set(DesktopSwitches::kNightLight, "night-light-enabled", false);
  }
};

TEST_F(Switches, DarkAndNightShiftAreWrittenAndReadBack) {
  EXPECT_TRUE(switches.setDark(true));
  EXPECT_EQ(settings.string(DesktopSwitches::kInterface, "color-scheme"), "prefer-dark");
  EXPECT_TRUE(switches.isDark());
  EXPECT_TRUE(switches.setDark(false));
  EXPECT_EQ(settings.string(DesktopSwitches::kInterface, "color-scheme"), "default");
  EXPECT_TRUE(switches.setNightShift(true));
  EXPECT_TRUE(switches.nightShift());
  EXPECT_TRUE(lines.empty());
}

TEST_F(Switches, MissingSchemasAndWrongTypesReadOffAndAreNotAccepted) {
  platform::MemoryDesktopSettings bare;
  DesktopSwitches none{bare, [] { return true; }, nullptr};
  EXPECT_FALSE(none.setNightShift(true));
  EXPECT_FALSE(none.nightShift());
  EXPECT_FALSE(none.desktopIconsAvailable());
  EXPECT_FALSE(none.setDesktopIconsHidden(true));
  // Another program stored values of the wrong type.
  settings.set(DesktopSwitches::kInterface, "color-scheme", true);
  settings.set(DesktopSwitches::kNightLight, "night-light-enabled", std::string("yes"));
  EXPECT_FALSE(switches.isDark());
  EXPECT_FALSE(switches.nightShift());
  EXPECT_FALSE(switches.setNightShift(true));
}

TEST_F(Switches, OutsideTheLiveProgramEveryWriteIsLeftAloneWithItsLine) {
  live = false;
  settings.set(DesktopSwitches::kBackground, "show-desktop-icons", true);
  EXPECT_FALSE(switches.setDark(true));
  EXPECT_FALSE(switches.setNightShift(true));
  EXPECT_FALSE(switches.setDesktopIconsHidden(true));
  EXPECT_FALSE(switches.isDark());
  EXPECT_FALSE(switches.nightShift());
  EXPECT_FALSE(switches.desktopIconsHidden());
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Controls: dark mode left alone (not the live app)",
                                             "Halvo Controls: Night Shift left alone (not the live app)",
                                             "Halvo Controls: the desktop icons left alone (not the live app)"}));
}

}  // namespace
}  // namespace halvo::controls
