#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

struct Run {
  int exitStatus = -1;
  std::string output;
};

// The real program with the self-test argument, under its own home and without a
// session bus, so its keys go to the file key store in that home.
Run runSelfTest(const std::filesystem::path& home) {
  std::vector<std::string> env{"HALVO_HOME=" + home.string()};
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (v.starts_with("HALVO_HOME=") || v.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
        v.starts_with("HALVO_CODES_SELFTEST="))
      continue;
    env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(HALVO_BINARY), const_cast<char*>("--codes-selftest"), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, HALVO_BINARY, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  Run run;
  char buf[512];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;  // a cap against a hang, not a wait
    const auto n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    run.output.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << run.output;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool hasCacheFile(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string().starts_with("cache-")) return true;
  return false;
}

// The item's tag as the line names it: "item <8 hex digits> ".
std::string tagIn(const std::string& output) {
  const auto at = output.find(", item ");
  const auto phase2 = output.find("keys and item ");
  if (at != std::string::npos) return output.substr(at + 7, 8);
  if (phase2 != std::string::npos) return output.substr(phase2 + 14, 8);
  return "";
}

}  // namespace

// Two launches against the real store: the first writes the vault, its cache file and
// the marker; the second reads the item back, checks its code and removes everything,
// so a third starts over. None of them launches the application.
TEST(CodesSelfTestProcess, TwoLaunchesWriteThenReadBackAndRemoveTheVault) {
  char templ[] = "/tmp/halvo-selftest-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path home = templ;
  const auto folder = home / "data" / "CodesSelftest";

  const auto first = runSelfTest(home);
  EXPECT_EQ(first.exitStatus, 0) << first.output;
  EXPECT_NE(first.output.find("Halvo Codes selftest: ok (phase 1: vault set up in the data protection keychain, item "),
            std::string::npos)
      << first.output;
  EXPECT_EQ(first.output.find("Halvo: launched "), std::string::npos) << first.output;
  EXPECT_TRUE(std::filesystem::exists(folder / "selftest-marker.json"));
  EXPECT_TRUE(hasCacheFile(folder)) << "the vault's cache file is written before phase 1 ends";

  const auto second = runSelfTest(home);
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_NE(second.output.find("Halvo Codes selftest: ok (phase 2: keys and item "), std::string::npos)
      << second.output;
  EXPECT_EQ(tagIn(first.output), tagIn(second.output));
  EXPECT_FALSE(std::filesystem::exists(folder));

  const auto third = runSelfTest(home);
  EXPECT_EQ(third.exitStatus, 0) << third.output;
  EXPECT_NE(third.output.find("ok (phase 1: "), std::string::npos) << third.output;

  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// A marker that is no JSON is no marker: phase 1 runs, and a vault left from an earlier
// phase 1 is removed first rather than failing the run.
TEST(CodesSelfTestProcess, BrokenMarkerRunsPhaseOneOverTheLeftVault) {
  char templ[] = "/tmp/halvo-selftest-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path home = templ;
  const auto folder = home / "data" / "CodesSelftest";
  ASSERT_EQ(runSelfTest(home).exitStatus, 0);
  {
    std::FILE* f = std::fopen((folder / "selftest-marker.json").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("{not json", f);
    std::fclose(f);
  }
  const auto again = runSelfTest(home);
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_NE(again.output.find("ok (phase 1: "), std::string::npos) << again.output;
  const auto after = runSelfTest(home);
  EXPECT_EQ(after.exitStatus, 0) << after.output;
  EXPECT_NE(after.output.find("ok (phase 2: "), std::string::npos) << after.output;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}
