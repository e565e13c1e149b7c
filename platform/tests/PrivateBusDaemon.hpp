#pragma once
// A private dbus-daemon for end-to-end bus tests: its own socket in a temp folder, a
// policy that lets every connection own any name and hear everything, stopped with
// the object. `why()` says why it could not start (then skip, saying so).
//
//   PrivateBusDaemon daemon;
//   if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
//   auto bus = DBus::connectAddress(loop, daemon.address());
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/TempDir.hpp"

extern char** environ;

namespace halvo::platform::testing {

class PrivateBusDaemon {
 public:
  struct Options {
    // Starts the session's services on demand from the system's service files, as
    // dbus-run-session does; they inherit `environment` (NAME=value) over the test's.
    bool sessionServices = false;
    std::vector<std::string> environment{};
    // More rules of the default policy (such as a deny of monitoring).
    std::string policy{};
  };
  PrivateBusDaemon() : PrivateBusDaemon(Options{}) {}
  explicit PrivateBusDaemon(Options o) {
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
           "<busconfig><type>session</type><listen>unix:path="
        << (dir_ / "bus").string()
        << "</listen><auth>EXTERNAL</auth>" << (o.sessionServices ? "<standard_session_servicedirs/>" : "")
        << 
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
        << o.policy << "</policy></busconfig>";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      why_ = "no pipe for dbus-daemon";
      return;
    }
    std::string config = "--config-file=" + (dir_ / "bus.conf").string();
    std::vector<char*> argv{const_cast<char*>("dbus-daemon"), config.data(), const_cast<char*>("--nofork"),
                            const_cast<char*>("--print-address=1"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> envText = o.environment;
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(out[0]);
      why_ = "dbus-daemon could not be started (package dbus-daemon)";
      return;
    }
    // It prints its address once it listens.
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(out[0]);
    if (address_.empty()) why_ = "dbus-daemon gave no address";
  }
  ~PrivateBusDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateBusDaemon(const PrivateBusDaemon&) = delete;
  PrivateBusDaemon& operator=(const PrivateBusDaemon&) = delete;

  const std::string& address() const { return address_; }
  const std::string& why() const { return why_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_, why_;
};

}  // namespace halvo::platform::testing
