// GSettings through GIO on its memory backend, with schemas compiled for the test: the
// keys' own types round-trip, an enum takes only its choices, and a missing schema or key,
// or a value of another type, is not accepted and changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/DesktopSettings.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::platform {
namespace {

TEST(GioDesktopSettings, WritesRoundTripAndWrongOnesAreNotAccepted) {
  testing::TempDir schemas;
  const std::string compile = "glib-compile-schemas --targetdir=" + schemas.path().string() + " " +
                              std::string(HALVO_TEST_DATA_DIR) + "/schemas 2>/dev/null";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "glib-compile-schemas is not installed (libglib2.0-bin)";
  GioDesktopSettings gio(schemas.path().string(), true);
  constexpr const char* iface = "org.gnome.desktop.interface";
  constexpr const char* color = "org.gnome.settings-daemon.plugins.color";
  EXPECT_EQ(gio.string(iface, "color-scheme"), "default");
  EXPECT_TRUE(gio.write(iface, "color-scheme", std::string("prefer-dark")));
  EXPECT_EQ(gio.string(iface, "color-scheme"), "prefer-dark");
  EXPECT_TRUE(gio.write(color, "night-light-enabled", true));
  EXPECT_EQ(gio.boolean(color, "night-light-enabled"), true);

  struct Case {
    const char* what;
    const char* schema;
    const char* key;
    DesktopSettings::Value value;
  };
  const Case refused[] = {
      {"an enum's unknown choice", iface, "color-scheme", std::string("very-dark")},
      {"a Boolean for a string", iface, "color-scheme", true},
      {"a string for a Boolean", color, "night-light-enabled", std::string("true")},
      {"a key the schema lacks", color, "night-light-temperature", std::int64_t(3000)},
      {"a schema not installed", "org.example.absent", "anything", true},
  };
  for (const auto& c : refused) EXPECT_FALSE(gio.write(c.schema, c.key, c.value)) << c.what;
  EXPECT_EQ(gio.string(iface, "color-scheme"), "prefer-dark") << "nothing changed";
  EXPECT_EQ(gio.boolean(color, "night-light-enabled"), true);
}

TEST(MemoryDesktopSettings, AWriteTakesOnlyAKnownKeyOfItsType) {
  MemoryDesktopSettings memory;
  EXPECT_FALSE(memory.write("s", "k", true)) << "not installed";
  memory.set("s", "k", false);
  EXPECT_FALSE(memory.write("s", "k", std::string("on")));
  EXPECT_TRUE(memory.write("s", "k", true));
  EXPECT_EQ(memory.boolean("s", "k"), true);
  memory.acceptsWrites = false;
  EXPECT_FALSE(memory.write("s", "k", false));
  EXPECT_EQ(memory.boolean("s", "k"), true);
}

// A change made elsewhere reaches changed() through the desktop portal: its GSettings
// namespaces as they are, its appearance's color scheme as the interface's key, and the
// portal's own other settings not at all; nothing once the token goes.
TEST(GioDesktopSettings, FollowsThePortalsSettingChanges) {
  ManualClock clock;
  RunLoop loop(clock);
  InMemoryDBus session(loop);
  GioDesktopSettings gio("", true);
  std::vector<std::string> told;
  auto listening = gio.changed().connect([&](const std::string& schema, const std::string& key) { told.push_back(schema + " " + key); });
  auto follow = gio.followPortal(session);
  auto change = [&](const char* ns, const char* key) {
    session.deliver({.sender = ":1.9", .path = "/org/freedesktop/portal/desktop",
                     .interface = "org.freedesktop.portal.Settings", .member = "SettingChanged",
                     .args = {DBusValue(ns), DBusValue(key), DBusValue::variant(std::uint32_t{1})}});
    loop.runUntilIdle();
  };
  change("org.freedesktop.appearance", "color-scheme");
  change("org.gnome.desktop.interface", "enable-animations");
  change("org.freedesktop.appearance", "accent-color");
  EXPECT_EQ(told, (std::vector<std::string>{"org.gnome.desktop.interface color-scheme",
                                            "org.gnome.desktop.interface enable-animations"}));
  follow = {};
  change("org.freedesktop.appearance", "color-scheme");
  EXPECT_EQ(told.size(), 2u);
}

}  // namespace
}  // namespace halvo::platform
