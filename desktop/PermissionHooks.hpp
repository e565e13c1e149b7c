#pragma once
// The permission guide's hands on the system: a small runner of command-line tools with a
// time limit, and the relaunch waiter, a shell that waits for this process to end and then
// starts Halvo again. This desktop keeps no permission database, so nothing is reset here.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"

namespace halvo {

namespace platform {
class ProcessRunner;
}

namespace PermissionHooks {

// How long a tool may run before it is stopped.
inline constexpr std::chrono::seconds kToolLimit{10};

// None when the tool exited 0; else one line: "exit <status>[: <its message>]", "timed out
// after 10 s", or "could not run <path>: <why>". Both of its pipes are read to the end, so
// a tool that writes a lot still ends. Blocks the calling thread.
std::optional<std::string> runTool(platform::ProcessRunner& runner, const std::string& path,
                                   const std::vector<std::string>& arguments);

// The reset's answer here, where no permission database exists to reset.
inline constexpr std::string_view kNoPermissionDatabase = "not supported here (no permission database)";

// Checks every 0.2 s whether the old process ($1) is gone, gives up after 150 checks, and
// then becomes the program at $2.
inline constexpr std::string_view kRelaunchWaiterScript =
    "i=0; while /bin/kill -0 \"$1\" 2>/dev/null; do i=$((i+1)); [ $i -gt 150 ] && exit 1; /bin/sleep 0.2; done; "
    "exec \"$2\"";

// "/bin/sh"'s arguments for the waiter of process `pid` that reopens `executable`.
std::vector<std::string> relaunchWaiterArguments(int pid, const std::string& executable);

enum class WaiterError { noShell, resources, failed };
std::string_view describe(WaiterError error);

// Starts the waiter in a session of its own, so it outlives this process; its id.
platform::Result<int, WaiterError> startRelaunchWaiter(int pid, const std::string& executable);

}  // namespace PermissionHooks

}  // namespace halvo
