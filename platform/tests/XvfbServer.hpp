#pragma once
// A private Xvfb for end-to-end tests (include it after gtest: Xlib's macros break gtest): it picks a free display number itself and tells
// us through a pipe, and runs with -noreset so it stays up between clients.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace halvo::test {

inline std::string findXvfb() {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t i = 0;
  while (i <= p.size()) {
    auto j = p.find(':', i);
    std::string dir = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
    auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / "Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return {};
}

struct Xvfb {
  pid_t pid = -1;
  std::string display;

  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // A failed assertion returns early; the server must not outlive the test.
  ~Xvfb() { stop(); }

  bool start(const std::string& binary) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{binary, "-displayfd", fd, "-screen", "0", "1280x800x24", "-noreset",
                                  "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid = -1;
      return false;
    }
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      stop();
      return false;
    }
    display = ":" + number;
    return true;
  }

  // Xvfb clears its pending-exit flag as it enters its loop, so a SIGTERM that lands in that
  // moment is forgotten and the server stays up: ask again while waiting, then kill it.
  void stop() {
    if (pid <= 0) return;
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (int ask = 0; ask < 15; ++ask) {
      kill(pid, SIGTERM);
      pollfd p{exited, POLLIN, 0};
      if (exited < 0 || poll(&p, 1, 200) > 0) break;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (exited >= 0) close(exited);
    pid = -1;
  }
};

// One server shared by a test suite: started in SetUpTestSuite, gone in TearDownTestSuite.
// Without it each test skips with `skipReason`.
struct SuiteXvfb {
  std::unique_ptr<Xvfb> server;
  std::string skipReason;

  // `without` ends the sentence said when Xvfb is not installed.
  Xvfb* start(const std::string& without) {
    const auto binary = findXvfb();
    if (binary.empty()) {
      skipReason = "Xvfb is not installed (package xvfb), so " + without;
      return nullptr;
    }
    server = std::make_unique<Xvfb>();
    if (!server->start(binary)) {
      skipReason = "Xvfb did not start";
      server.reset();
    }
    return server.get();
  }
  void stop() { server.reset(); }
};

// The colour of one screen pixel (0xRRGGBB), read back from the server.
inline unsigned long pixelAt(Display* d, int x, int y) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xdeadbeef;
  unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

}  // namespace halvo::test
