/*
 * Runs a command-line tool under a time limit and turns its outcome into a reason text, and starts
 * a detached shell that waits to reopen the program. The waiter's arguments are built separately
 * from the spawn, and a failed spawn comes back as one of three errors that have their own
 * wording.
 */
#include "app/PermissionHooks.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>

#include "app/BoundedProcess.hpp"

extern char** environ;

namespace halvo::PermissionHooks {

namespace {

std::string trimmed(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto b = s.find_first_not_of(blanks);
  // Text of nothing but blanks must leave here, as substr would throw on npos.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

}  // namespace

// None means success. A failed launch and a timeout are tested before the exit code, which says
// nothing useful in those cases. Exit 1 with "denied\n" on standard error gives "exit 1: denied".
std::optional<std::string> runTool(platform::ProcessRunner& runner, const std::string& path,
                                   const std::vector<std::string>& arguments) {
  // Standard output is read (and dropped) as well as the message, so neither pipe fills.
  const auto r = BoundedProcess::run(runner, path, arguments, std::nullopt, true,
                                     std::chrono::duration<double>(kToolLimit).count());
  if (r.launchError) return "could not run " + path + ": " + *r.launchError;
  if (r.timedOut) return "timed out after " + std::to_string(kToolLimit.count()) + " s";
  if (r.exitCode == 0) return std::nullopt;
  std::string reason = "exit " + std::to_string(r.exitCode);
  // Undecodable bytes count as no message.
  const auto message = trimmed(r.stderr_);
  if (!message.empty() && message.find("\uFFFD") == std::string::npos) reason += ": " + message;
  return reason;
}

std::vector<std::string> relaunchWaiterArguments(int pid, const std::string& executable) {
  // After `-c` and the script, the shell takes the next word as $0, so the pid is $1 and the
  // executable $2. Passed this way, a path with spaces needs no quoting.
  return {"-c", std::string(kRelaunchWaiterScript), "halvo-relaunch", std::to_string(pid), executable};
}

std::string_view describe(WaiterError error) {
  switch (error) {
    case WaiterError::noShell: return "/bin/sh is missing or cannot run";
    case WaiterError::resources: return "no processes or memory left";
    case WaiterError::failed: return "the system refused to start it";
  }
  return "the system refused to start it";
}

platform::Result<int, WaiterError> startRelaunchWaiter(int pid, const std::string& executable) {
  const auto args = relaunchWaiterArguments(pid, executable);
  std::vector<char*> argv;
  static char shell[] = "/bin/sh";
  argv.push_back(shell);
  // These pointers reach into `args`, which must stay alive and unchanged until the spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // Our output streams stay the reopened program's; nothing else of ours leaks in.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // Blocked and ignored signals are inherited across a spawn, so the waiter starts with none
  // blocked and all at their defaults.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A session of its own: the waiter outlives this process and its signals.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t child = -1;
  const int rc = posix_spawn(&child, shell, &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number, so `rc` is tested and not errno.
  if (rc == ENOENT || rc == EACCES || rc == ENOEXEC) return std::unexpected(WaiterError::noShell);
  if (rc == EAGAIN || rc == ENOMEM) return std::unexpected(WaiterError::resources);
  if (rc != 0) return std::unexpected(WaiterError::failed);
  // Reaped if it gives up while this process still runs.
  std::thread([child] {
    // Without this wait an exited child would stay a zombie; an interrupted wait is tried again.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(child);
}

}  // namespace halvo::PermissionHooks
