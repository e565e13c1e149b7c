/*
 * Runs a sound server as a child process and talks to it through the pactl command. The
 * constructor only looks for both programs; start() launches the server, and stop() or the
 * destructor ends it. Server and pactl go through the same spawn(), which gives them one
 * environment, so both meet at the socket in the temp folder. The volume and mute readers parse
 * the text that pactl() returns.
 */
#pragma once
// A private PulseAudio server on a null sink for sound tests: its own runtime folder
// (the socket is <folder>/pulse/native), started and stopped when the test says,
// anonymous clients allowed. `why()` says why it cannot run (then skip, saying so).
//
//   PrivatePulseServer pulse;
//   if (!pulse.why().empty()) GTEST_SKIP() << pulse.why();
//   pulse.start();  ...  pulse.pactl({"set-sink-volume", "@DEFAULT_SINK@", "50%"});
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/tests/TempDir.hpp"

extern char** environ;

namespace halvo::platform::testing {

class PrivatePulseServer {
 public:
  // Launches nothing. A reason set here stays for the object's life and makes start() return
  // false.
  PrivatePulseServer() {
    if (!onPath("pulseaudio") || !onPath("pactl"))
      why_ = "pulseaudio and pactl are not installed (Debian package pulseaudio)";
  }
  ~PrivatePulseServer() { stop(); }
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  const std::string& why() const { return why_; }
  // What a client sets to find this server: XDG_RUNTIME_DIR.
  std::string runtimeFolder() const { return dir_.path().string(); }
  std::vector<std::string> clientEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + runtimeFolder()};
  }

  // Calling it on a started server changes nothing and returns true. True means the process was
  // launched, not that its socket already answers, so a first pactl call may still return none.
  bool start() {
    if (pid_ > 0 || !why_.empty()) return pid_ > 0;
    // -n skips the default startup script, so only the two modules named here are loaded: the null
    // sink and the socket. An idle exit time of -1 keeps the server up without clients.
    pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--realtime=no", "--high-priority=no", "--disable-shm=yes", "-L",
                  "module-null-sink sink_name=halvo_null", "-L", "module-native-protocol-unix auth-anonymous=1"});
    return pid_ > 0;
  }
  // Waits for the server to end, so no zombie remains. Resetting pid_ makes a second call
  // harmless, such as the destructor's after a test's own stop, and lets start() launch again.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Tells from the stored pid alone, without asking the system about the process.
  bool running() const { return pid_ > 0; }

  // Runs pactl against this server; its standard output, none when it failed.
  std::optional<std::string> pactl(std::vector<std::string> args) const {
    // args is this function's own copy, so the program name can go in front as argv[0].
    args.insert(args.begin(), "pactl");
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copy that spawn() puts on
    // descriptor 1 survives there.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = spawn(args, out[1]);
    ::close(out[1]);
    std::string text;
    char buf[512];
    // Reads until end of file, which comes only once every write end is closed. That is why the
    // parent closes its own before this loop. Reading before waitpid also keeps pactl from
    // blocking on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return std::nullopt;
    return text;
  }
  // The default sink's volume in percent (its first channel), none when unreadable.
  std::optional<int> volumePercent() const {
    auto text = pactl({"get-sink-volume", "@DEFAULT_SINK@"});
    if (!text) return std::nullopt;
    const auto slash = text->find('/');
    if (slash == std::string::npos) return std::nullopt;
    // From "32768 /  50% / -18.06 dB" atoi starts after the first slash, skips the blanks and
    // stops at the percent sign, giving 50.
    return std::atoi(text->c_str() + slash + 1);
  }
  std::optional<bool> muted() const {
    auto text = pactl({"get-sink-mute", "@DEFAULT_SINK@"});
    if (!text) return std::nullopt;
    // Any successful output without "yes" reads as not muted; only a failed pactl gives none.
    return text->find("yes") != std::string::npos;
  }

 private:
  static bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    // With "/usr/bin:/bin", at goes 0, 9, 14. The last entry has no colon after it, so end is held
    // to the size, 13, and the next step leaves the loop.
    for (std::size_t at = 0; at <= all.size();) {
      const auto end = std::min(all.find(':', at), all.size());
      if (::access((all.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
      at = end + 1;
    }
    return false;
  }
  // Returns the child's pid, or -1 when it could not be launched. Without a descriptor for stdout
  // the output goes to /dev/null.
  pid_t spawn(const std::vector<std::string>& args, int stdoutFd = -1) const {
    std::vector<std::string> envText{"HOME=" + runtimeFolder()};
    for (auto& e : clientEnvironment()) envText.push_back(e);
    for (char** e = environ; *e; ++e) {
      const std::string one = *e;
      const auto name = one.substr(0, one.find('='));
      // HOME and XDG_RUNTIME_DIR are already set above and must not appear twice. An inherited
      // PULSE_SERVER would send pactl to another server.
      if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name != "PULSE_SERVER" && name != "DBUS_SESSION_BUS_ADDRESS")
        envText.push_back(one);
    }
    std::vector<char*> envp, argv;
    // Pointers are taken only once envText is full, since a later push_back could move the strings
    // and leave them dangling.
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp wants writable char pointers, which the const args cannot give.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // Members outlive the destructor's body, so stop() has ended the server before the folder object
  // goes.
  TempDir dir_;
  std::string why_;
  pid_t pid_ = -1;
};

}  // namespace halvo::platform::testing
