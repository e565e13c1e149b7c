#include "platform/SessionMonitor.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/InMemoryDBus.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

extern char** environ;

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

pid_t spawn(std::vector<std::string> args, int outFd = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST(SessionMonitor, ReportsSleepAndLockSignalsFromTheBuses) {
  if (system("command -v dbus-send >/dev/null") != 0) GTEST_SKIP() << "dbus-send is not installed (package dbus)";
  halvo::platform::testing::PrivateBusDaemon daemon;
  if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  const std::string& address = daemon.address();

  Log::setStderr(false);
  RunLoop loop;
  auto system = DBus::connectAddress(loop, address), session = DBus::connectAddress(loop, address);
  ASSERT_TRUE(system && session);
  SessionMonitor monitor(system->get(), session->get());
  EXPECT_EQ(monitor.connectedBuses(), 2);
  // An answer on each connection comes after the monitor's matches are in place.
  int settled = 0;
  auto a = (*system)->nameOwner(dbus_names::kBus, [&](auto) { ++settled; });
  auto b = (*session)->nameOwner(dbus_names::kBus, [&](auto) { ++settled; });
  ASSERT_TRUE(loop.runUntil([&] { return settled == 2; }, 10s));
  std::vector<SessionEvent> events;
  auto sub = monitor.events().connect([&](SessionEvent e) { events.push_back(e); });
  int unlocks = 0;
  auto unlockSub = monitor.unlocks().connect([&] { ++unlocks; });

  auto signal = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"dbus-send", "--bus=" + address, "--type=signal"});
    pid_t pid = spawn(args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitFor(pid), 0);
  };
  signal({"/org/freedesktop/login1", "org.freedesktop.login1.Manager.PrepareForSleep", "boolean:false"});  // woke up
  signal({"/org/freedesktop/login1", "org.freedesktop.login1.Manager.PrepareForSleep", "boolean:true"});
  // The two buses are two sockets: what comes over one is not ordered against the other.
  ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }, 5s));
  signal({"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:false"});
  signal({"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true"});
  signal({"/org/freedesktop/login1/session/_31", "org.freedesktop.login1.Session.Lock"});
  signal({"/org/example", "org.example.Other.Lock"});
  signal({"/org/freedesktop/login1/session/_31", "org.freedesktop.login1.Session.Unlock"});
  EXPECT_TRUE(loop.runUntil([&] { return events.size() >= 3 && unlocks >= 2; }, 5s));
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::willSleep, SessionEvent::screenLocked,
                                               SessionEvent::screenLocked}));
  EXPECT_EQ(unlocks, 2) << "the screen saver going off and the session's unlock";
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
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::willSleep, SessionEvent::screenLocked,
                                               SessionEvent::sessionDidResignActive}));
  EXPECT_EQ(unlocks, 0) << "an ActiveChanged without its boolean says nothing";
  EXPECT_EQ(monitor.connectedBuses(), 2);
  session.disconnect();
  EXPECT_EQ(monitor.connectedBuses(), 1);
}
