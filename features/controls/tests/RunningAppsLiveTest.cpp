// The running apps' operations on a fake /proc and an in-memory desktop: names, memory
// from smaps_rollup, a reused pid not taken for the app, force quit only for this user's
// processes (a real child is killed), and /proc lines that do not read skipped.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "features/controls/RunningAppsLive.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::controls {
namespace {

void write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::string statWith(std::uint64_t start) {
  // The name holds a space and a parenthesis, as a program may name itself.
  std::string s = "4242 (odd) name) S";
  for (int field = 4; field <= 21; ++field) s += " 0";
  return s + " " + std::to_string(start) + " 0 0\n";
}

TEST(RunningAppsLive, ListsTheDesktopsAppsAndKnowsAReusedPid) {
  platform::testing::TempDir proc;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace desktop;
  desktop.setRunning({{{4242, "/usr/bin/editor", "editor"}, "org.example.Editor", "Editor"},
                      {{4343, "/usr/bin/tool", ""}, "tool", ""},
                      {{::getpid(), "/usr/bin/halvo", "halvo"}, "halvo", "Halvo"}});
  write(proc / "4242" / "smaps_rollup", "Pss:  1000 kB\n");
  write(proc / "4242" / "stat", statWith(100));
  // Each app's icon comes by its app id; an app whose entry draws none has none.
  const auto editorIcon = std::make_shared<const platform::RgbaPicture>(platform::RgbaPicture{1, 1, {0, 0, 0, 255}});
  std::vector<std::string> askedIcons;
  RunningAppIcon iconOf = [&](const std::string& appID) -> std::shared_ptr<const platform::RgbaPicture> {
    askedIcons.push_back(appID);
    return appID == "org.example.Editor" ? editorIcon : nullptr;
  };
  auto actions = liveRunningAppsActions(desktop, loop, nullptr, proc.path(), iconOf);
  const auto listed = actions.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], (RunningAppEntry{4242, "Editor", "org.example.Editor", 1000u * 1024, false, true}));
  EXPECT_EQ(listed[0].icon, editorIcon);
  EXPECT_EQ(listed[1].icon, nullptr);
  EXPECT_EQ(askedIcons, (std::vector<std::string>{"org.example.Editor", "tool", "halvo"}));
  EXPECT_EQ(listed[1].name, "Process 4343") << "no name at all";
  EXPECT_EQ(listed[1].memory, std::nullopt);
  EXPECT_TRUE(listed[2].isSelf);
  EXPECT_TRUE(actions.isRunning(4242));
  write(proc / "4242" / "stat", statWith(555));
  EXPECT_FALSE(actions.isRunning(4242)) << "the same pid, another process";
  EXPECT_FALSE(actions.isRunning(4343)) << "no /proc entry";
  EXPECT_TRUE(actions.terminate(4242));
  EXPECT_EQ(desktop.closed, std::vector<int>{4242});
  // Another user's process is never killed.
  write(proc / "4242" / "status", "Uid:\t" + std::to_string(::getuid() + 1) + "\t0\t0\t0\n");
  EXPECT_FALSE(actions.forceTerminate(4242));
  EXPECT_FALSE(actions.forceTerminate(std::int32_t(::getpid())));
}

pid_t pausedChild() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  return child;
}

TEST(RunningAppsLive, ForceQuitKillsThisUsersChild) {
  const pid_t child = pausedChild();
  ASSERT_GE(child, 0);
  platform::RunLoop loop;
  platform::MemoryWorkspace desktop;
  desktop.setRunning({{{child, "/usr/bin/stuck", "stuck"}, "stuck", "Stuck"}});
  auto actions = liveRunningAppsActions(desktop, loop, nullptr);
  ASSERT_EQ(actions.list().size(), 1u);
  EXPECT_TRUE(actions.forceTerminate(std::int32_t(child)));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Force quit is for the process listed, not whatever holds its pid now: a pid that now
// starts at another time, or was never listed, is refused and its process lives on.
TEST(RunningAppsLive, ForceQuitRefusesAPidThatIsNotTheListedProcess) {
  const pid_t child = pausedChild();
  ASSERT_GE(child, 0);
  platform::testing::TempDir proc;
  const auto entry = proc / std::to_string(child);
  write(entry / "status", "Uid:\t" + std::to_string(::getuid()) + "\t0\t0\t0\n");
  write(entry / "stat", statWith(100));
  platform::RunLoop loop;
  platform::MemoryWorkspace desktop;
  auto actions = liveRunningAppsActions(desktop, loop, nullptr, proc.path());
  EXPECT_FALSE(actions.forceTerminate(std::int32_t(child))) << "never listed";
  desktop.setRunning({{{child, "/usr/bin/stuck", "stuck"}, "stuck", "Stuck"}});
  ASSERT_EQ(actions.list().size(), 1u);
  write(entry / "stat", statWith(555));  // the app ended and its pid went to another process
  EXPECT_FALSE(actions.forceTerminate(std::int32_t(child))) << "the pid's process started at another time";
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the process was killed";
  write(entry / "stat", statWith(100));  // the listed process itself
  EXPECT_TRUE(actions.forceTerminate(std::int32_t(child)));
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
}  // namespace halvo::controls
