#include "platform/SessionMonitor.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Log.hpp"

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
  if (system("command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null") != 0)
    GTEST_SKIP() << "dbus-daemon and dbus-send are not installed (package dbus)";
  auto dir = std::filesystem::temp_directory_path() / ("halvo-bus-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string address = "unix:path=" + (dir / "bus").string();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t daemon = spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address, "--print-address=1"}, fds[1]);
  close(fds[1]);
  ASSERT_GT(daemon, 0);
  struct Cleanup {
    pid_t pid;
    std::filesystem::path dir;
    ~Cleanup() {
      kill(pid, SIGTERM);
      waitFor(pid);
      std::filesystem::remove_all(dir);
    }
  } cleanup{daemon, dir};
  // The daemon prints its address once it listens.
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 10000), 0);
  char buf[512];
  ASSERT_GT(read(fds[0], buf, sizeof buf), 0);
  close(fds[0]);

  Log::setStderr(false);
  RunLoop loop;
  SessionMonitor monitor(loop, address, address);
  EXPECT_EQ(monitor.connectedBuses(), 2);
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
  SessionMonitor monitor(loop, "unix:path=/nonexistent/halvo-bus", "");
  EXPECT_EQ(monitor.connectedBuses(), 0);
  Log::setStderr(true);
}
