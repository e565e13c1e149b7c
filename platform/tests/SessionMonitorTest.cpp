#include "platform/SessionMonitor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/InMemoryDBus.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

TEST(SessionMonitor, ReportsSleepAndLockSignalsFromTheBuses) {
  halvo::platform::testing::PrivateBusDaemon daemon;
  if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  const std::string& address = daemon.address();

  Log::setStderr(false);
  ::setenv("XDG_SESSION_ID", "1", 1);  // logind's path for it: /org/freedesktop/login1/session/_31
  RunLoop loop;
  // logind's stand-in owns its name before the monitor starts; a second peer forges its signals.
  auto logind = DBus::connectAddress(loop, address), forger = DBus::connectAddress(loop, address);
  ASSERT_TRUE(logind && forger);
  std::optional<Result<DBusNameReply, DBusError>> owned;
  auto name = (*logind)->requestName("org.freedesktop.login1", [&](auto r) { owned = r; });
  ASSERT_TRUE(loop.runUntil([&] { return owned.has_value(); }, 10s));
  ASSERT_TRUE(*owned);

  auto system = DBus::connectAddress(loop, address), session = DBus::connectAddress(loop, address);
  ASSERT_TRUE(system && session);
  SessionMonitor monitor(system->get(), session->get());
  EXPECT_EQ(monitor.connectedBuses(), 2);
  // An answer on each connection comes after the monitor's matches and logind's owner are in.
  int settled = 0;
  auto a = (*system)->nameOwner(dbus_names::kBus, [&](auto) { ++settled; });
  auto b = (*session)->nameOwner(dbus_names::kBus, [&](auto) { ++settled; });
  ASSERT_TRUE(loop.runUntil([&] { return settled == 2; }, 10s));
  std::vector<SessionEvent> events;
  auto sub = monitor.events().connect([&](SessionEvent e) { events.push_back(e); });
  int unlocks = 0;
  auto unlockSub = monitor.unlocks().connect([&] { ++unlocks; });
  int wakes = 0;
  auto wakeSub = monitor.wakes().connect([&] { ++wakes; });

  auto send = [&](DBus& from, std::string path, std::string interface, std::string member,
                  std::vector<DBusValue> args = {}) {
    ASSERT_TRUE(from.emit({.path = std::move(path), .interface = std::move(interface), .member = std::move(member),
                           .args = std::move(args)}));
  };
  const std::string own = "/org/freedesktop/login1/session/_31", other = "/org/freedesktop/login1/session/_32";
  const std::string manager = "org.freedesktop.login1.Manager", sessionIface = "org.freedesktop.login1.Session";
  // Forged first: a lock, an unlock and a sleep from a peer that is not logind change nothing.
  send(**forger, own, sessionIface, "Lock");
  send(**forger, own, sessionIface, "Unlock");
  send(**forger, "/org/freedesktop/login1", manager, "PrepareForSleep", {true});
  send(**forger, "/org/freedesktop/login1", manager, "PrepareForSleep", {false});
  // logind's own, for another session: not this one's lock.
  send(**logind, other, sessionIface, "Lock");
  send(**logind, "/org/freedesktop/login1", manager, "PrepareForSleep", {false});  // woke up
  send(**logind, "/org/freedesktop/login1", manager, "PrepareForSleep", {true});
  send(**logind, own, sessionIface, "Lock");
  send(**logind, own, sessionIface, "Unlock");
  ASSERT_TRUE(loop.runUntil([&] { return events.size() >= 2 && unlocks >= 1; }, 5s));
  // The two buses are two sockets: what comes over one is not ordered against the other.
  auto saver = DBus::connectAddress(loop, address);
  ASSERT_TRUE(saver);
  send(**saver, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {false});
  send(**saver, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true});
  EXPECT_TRUE(loop.runUntil([&] { return events.size() >= 3 && unlocks >= 2; }, 5s));
  // Every connection's messages are in once an answer on it came back.
  settled = 0;
  auto c = (*forger)->nameOwner(dbus_names::kBus, [&](auto) { ++settled; });
  auto d = (*logind)->nameOwner(dbus_names::kBus, [&](auto) { ++settled; });
  auto e = (*system)->nameOwner(dbus_names::kBus, [&](auto) { ++settled; });
  ASSERT_TRUE(loop.runUntil([&] { return settled == 3; }, 10s));
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::willSleep, SessionEvent::screenLocked,
                                               SessionEvent::screenLocked}));
  EXPECT_EQ(unlocks, 2) << "the session's unlock and the screen saver going off; never the forged unlock";
  EXPECT_EQ(wakes, 1) << "logind's wake, never the forged one";
  Log::setStderr(true);
}

TEST(SessionMonitor, AMissingBusIsSkipped) {
  Log::setStderr(false);
  RunLoop loop;
  auto monitor = SessionMonitor::atAddresses(loop, "unix:path=/nonexistent/halvo-bus", "");
  EXPECT_EQ(monitor->connectedBuses(), 0);
  Log::setStderr(true);
}

TEST(SessionMonitor, ListensOnEachBusForItsOwnSignals) {
  ManualClock clock;
  RunLoop loop(clock);
  InMemoryDBus system(loop), session(loop);
  ::setenv("XDG_SESSION_ID", "2", 1);  // logind's path for it: /org/freedesktop/login1/session/_32
  system.setNameOwner("org.freedesktop.login1", ":1.4");
  SessionMonitor monitor(&system, &session);
  std::vector<SessionEvent> events;
  auto sub = monitor.events().connect([&](SessionEvent e) { events.push_back(e); });
  int unlocks = 0;
  auto unlockSub = monitor.unlocks().connect([&] { ++unlocks; });
  // Screen savers speak on the session bus only, logind on the system bus only.
  session.deliver({.sender = ":1.4", .path = "/login1", .interface = "org.freedesktop.login1.Manager",
                   .member = "PrepareForSleep", .args = {true}});
  system.deliver({.sender = ":1.4", .path = "/login1", .interface = "org.freedesktop.login1.Manager",
                  .member = "PrepareForSleep", .args = {true}});
  system.deliver({.sender = ":1.5", .path = "/ScreenSaver", .interface = "org.gnome.ScreenSaver",
                  .member = "ActiveChanged", .args = {true}});
  session.deliver({.sender = ":1.5", .path = "/ScreenSaver", .interface = "org.gnome.ScreenSaver",
                   .member = "ActiveChanged", .args = {true}});
  session.deliver({.sender = ":1.5", .path = "/ScreenSaver", .interface = "org.gnome.ScreenSaver",
                   .member = "ActiveChanged", .args = {"not a boolean"}});
  // The session going inactive; a change of another property, or back to active, says nothing.
  auto changed = [&](const char* name, bool value) {
    system.deliver({.sender = ":1.4", .path = "/org/freedesktop/login1/session/_32",
                    .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged",
                    .args = {"org.freedesktop.login1.Session", DBusValue::dictionary({{name, DBusValue(value)}}),
                             DBusValue::array("s", {})}});
  };
  changed("Active", true);
  changed("IdleHint", false);
  changed("Active", false);
  // What a peer other than logind says of the session is not believed.
  system.deliver({.sender = ":1.9", .path = "/org/freedesktop/login1/session/_32",
                  .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged",
                  .args = {"org.freedesktop.login1.Session", DBusValue::dictionary({{"Active", DBusValue(false)}}),
                           DBusValue::array("s", {})}});
  system.deliver({.sender = ":1.9", .path = "/login1", .interface = "org.freedesktop.login1.Manager",
                  .member = "PrepareForSleep", .args = {true}});
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::willSleep, SessionEvent::screenLocked,
                                               SessionEvent::sessionDidResignActive}));
  EXPECT_EQ(unlocks, 0) << "an ActiveChanged without its boolean says nothing";
  EXPECT_EQ(monitor.connectedBuses(), 2);
  session.disconnect();
  EXPECT_EQ(monitor.connectedBuses(), 1);
}
