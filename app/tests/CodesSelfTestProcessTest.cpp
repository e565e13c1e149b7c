#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

// The real program asked for the self-test: one report line, then its verdict as the
// exit status, and no launch of the application.
TEST(CodesSelfTestProcess, RunsItsFlowAndExitsWithItsVerdict) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(HALVO_BINARY), const_cast<char*>("--codes-selftest"), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, HALVO_BINARY, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string output;
  char buf[512];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;  // a cap against a hang, not a wait
    const auto n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  // This build has no codes vault yet, so the verdict is a failure that says why.
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("Halvo Codes selftest: failed (phase 1: "), std::string::npos) << output;
  EXPECT_EQ(output.find("Halvo: launched "), std::string::npos) << output;
}
