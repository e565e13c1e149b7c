/*
 * Starts outside programs for the permission guide in two ways. runTool blocks until a tool ends
 * or its time is up and folds the outcome into one optional line, none meaning success.
 * startRelaunchWaiter leaves a detached shell running and answers with its id, or with a
 * WaiterError that describe puts into words.
 */
#include "desktop/PermissionHooks.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>

#include "platform/BoundedProcess.hpp"
#include "platform/Process.hpp"
#include "platform/UnicodeText.hpp"

extern char** environ;

namespace halvo::PermissionHooks {

std::optional<std::string> runTool(platform::ProcessRunner& runner, const std::string& path,
                                   const std::vector<std::string>& arguments) {
  // Standard output is read (and dropped) as well as the message, so neither pipe fills.
  const auto r = BoundedProcess::run(runner, path, arguments, std::nullopt, true,
                                     std::chrono::duration<double>(kToolLimit).count());
  // Launch failure and timeout are ruled out before the exit code is looked at.
  if (r.launchError) return "could not run " + path + ": " + *r.launchError;
  if (r.timedOut) return "timed out after " + std::to_string(kToolLimit.count()) + " s";
  if (r.exitCode == 0) return std::nullopt;
  std::string reason = "exit " + std::to_string(r.exitCode);
  // Undecodable bytes count as no message.
  const std::string message(platform::trimmed(r.stderr_));
  // Exit code 2 with the message "no such service" gives "exit 2: no such service"; an empty
  // message leaves "exit 2".
  if (!message.empty() && message.find("\uFFFD") == std::string::npos) reason += ": " + message;
  return reason;
}

std::vector<std::string> relaunchWaiterArguments(int pid, const std::string& executable) {
  // After -c and the script, sh takes the next word as $0, so the pid lands in $1 and the path in
  // $2. As an argument of its own the path needs no quoting, even with spaces in it.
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
  // Our output streams stay the reopened program's; a session of its own: the waiter
  // outlives this process and its signals.
  std::vector<std::string> argv{"/bin/sh"};
  for (auto& a : relaunchWaiterArguments(pid, executable)) argv.push_back(std::move(a));
  const auto started = platform::startDetached(argv);
  if (started) return *started;
  switch (started.error()) {
    case platform::ProcessLaunchError::notFound:
    // /bin/sh is the program being launched here, so both errors are about the shell and not about
    // the executable to reopen.
    case platform::ProcessLaunchError::notExecutable: return std::unexpected(WaiterError::noShell);
    case platform::ProcessLaunchError::resources: return std::unexpected(WaiterError::resources);
    default: return std::unexpected(WaiterError::failed);
  }
}

}  // namespace halvo::PermissionHooks
