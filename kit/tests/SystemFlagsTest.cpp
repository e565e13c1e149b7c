/*
 * Desktop preferences are read over an in-memory message bus, with plain desktop settings as the
 * second source, and turned into simple flags. Answers and signals arrive through the run loop, so
 * each test runs it until idle before looking at a flag. The power profile comes over the system
 * bus and can also be mirrored into a separate low-power switch.
 */
#include "kit/style/SystemFlags.hpp"

#include <gtest/gtest.h>

#include "kit/LoopTimeline.hpp"
#include "platform/Clock.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using platform::DBusArgs;
using platform::DBusValue;

// The order of the members matters: the loop takes the clock and both buses take the loop, so each
// must be built before what uses it and destroyed after.
struct Flags : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus session{loop}, system{loop};
  platform::MemoryDesktopSettings desktop;

  void portalAnswers(bool animations, bool contrast, std::uint32_t scheme) {
    // The handler outlives this call, so it captures the three answers by value. A key that is
    // neither of the two named gets the colour scheme.
    session.handle("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "Read",
                   [=](const platform::DBusMessage& m) -> platform::Result<DBusArgs, platform::DBusError> {
                     const auto key = m.textArg(1).value_or("");
                     DBusValue v = key == "enable-animations" ? DBusValue(animations)
                                   : key == "high-contrast"   ? DBusValue(contrast)
                                                              : DBusValue(scheme);
                     // Older portals wrap the value twice.
                     return DBusArgs{DBusValue::variant(DBusValue::variant(v))};
                   });
  }
};

TEST_F(Flags, ReadThroughThePortalAndFollowedWhenTheyChange) {
  portalAnswers(false, true, 1);
  SystemFlags f(&session, nullptr, &desktop);
  loop.runUntilIdle();
  EXPECT_TRUE(f.fromPortal());
  // The portal speaks of animations being enabled and the flag of motion being reduced, so false
  // turns into true. Scheme 1 reads as dark.
  EXPECT_TRUE(f.reduceMotion());
  EXPECT_TRUE(f.increasedContrast());
  EXPECT_TRUE(f.dark());
  EXPECT_FALSE(f.reduceTransparency());
  int told = 0;
  // The flag is read inside the first closure so that the tracker knows what to follow; the second
  // one counts the change.
  auto t = platform::track([&] { (void)f.reduceMotion(); }, [&] { ++told; });
  session.deliver({.sender = ":1.9", .path = "/org/freedesktop/portal/desktop",
                   .interface = "org.freedesktop.portal.Settings", .member = "SettingChanged",
                   .args = {DBusValue("org.gnome.desktop.interface"), DBusValue("enable-animations"),
                            DBusValue::variant(true)}});
  loop.runUntilIdle();
  EXPECT_FALSE(f.reduceMotion());
  EXPECT_EQ(told, 1);
}

TEST_F(Flags, WithoutAPortalTheDesktopSettingsAnswer) {
  desktop.set("org.gnome.desktop.interface", "enable-animations", false);
  desktop.set("org.gnome.desktop.interface", "color-scheme", std::string("prefer-dark"));
  SystemFlags f(&session, nullptr, &desktop);  // nobody owns the portal's name
  loop.runUntilIdle();
  EXPECT_FALSE(f.fromPortal());
  EXPECT_TRUE(f.reduceMotion());
  EXPECT_TRUE(f.dark());
  EXPECT_FALSE(f.increasedContrast());  // missing = off
  // All three sources may be null, and every flag asked for here is then off.
  SystemFlags none(nullptr, nullptr, nullptr);
  EXPECT_FALSE(none.reduceMotion() || none.dark() || none.lowPower());
}

TEST_F(Flags, LowPowerFollowsThePowerSaverProfile) {
  system.setProperty("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles",
                     "ActiveProfile", DBusValue("power-saver"));
  SystemFlags f(nullptr, &system, nullptr);
  LowPowerMode mode;
  f.mirrorLowPower(&mode);
  EXPECT_FALSE(mode.isEnabled()) << "not read yet";
  loop.runUntilIdle();
  EXPECT_TRUE(f.lowPower());
  EXPECT_TRUE(mode.isEnabled()) << "what the loops follow moves with the daemon";
  // The signal carries the interface name, the changed properties and an empty list of invalidated
  // ones. The new profile is in the signal itself, and both the flag and the mirrored switch must
  // follow it.
  system.deliver({.sender = "net.hadess.PowerProfiles", .path = "/net/hadess/PowerProfiles",
                  .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged",
                  .args = {DBusValue("net.hadess.PowerProfiles"),
                           DBusValue::dictionary({{"ActiveProfile", DBusValue::variant(DBusValue("balanced"))}}),
                           DBusValue::array("s", {})}});
  loop.runUntilIdle();
  EXPECT_FALSE(f.lowPower());
  EXPECT_FALSE(mode.isEnabled());
  // No daemon: off.
  platform::InMemoryDBus empty(loop);
  SystemFlags g(nullptr, &empty, nullptr);
  loop.runUntilIdle();
  EXPECT_FALSE(g.lowPower());
}

}  // namespace
}  // namespace halvo
