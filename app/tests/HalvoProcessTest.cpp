#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The real program, started as a child with its stderr on a pipe.
struct Halvo {
  pid_t pid = -1;
  int err = -1;
  std::string output;
  std::filesystem::path home;

  Halvo() {
    // Its own home, so the program never touches the user's files.
    char folder[] = "/tmp/halvo-process-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    home = folder;
    std::vector<std::string> env{"HALVO_HOME=" + home.string()};
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).starts_with("HALVO_HOME=")) continue;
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
    char* argv[] = {const_cast<char*>(HALVO_BINARY), nullptr};
    EXPECT_EQ(posix_spawn(&pid, HALVO_BINARY, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err = fds[0];
  }
  ~Halvo() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(err);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  // Reads stderr until `text` shows up or the pipe ends; a generous cap guards a hang.
  bool readUntil(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{err, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[512];
      auto n = read(err, buf, sizeof buf);
      if (n <= 0) return output.find(text) != std::string::npos;
      output.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  int waitExit() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

TEST(HalvoProcess, QuitSignalsEndItCleanlyThroughTheLoop) {
  struct Case {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const auto& c : cases) {
    Halvo halvo;
    // The signals are taken from the launch's signals step on: signalled once the launch has
    // written its own line.
    ASSERT_TRUE(halvo.readUntil("Halvo: launched ")) << halvo.output;
    ASSERT_EQ(kill(halvo.pid, c.signal), 0);
    // Reading to the end of the pipe: the program has gone.
    EXPECT_FALSE(halvo.readUntil("never printed"));
    const int status = halvo.waitExit();
    // Ended by its own loop, not by the signal.
    EXPECT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
  }
}

}  // namespace
