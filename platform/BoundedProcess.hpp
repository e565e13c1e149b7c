#pragma once
// Runs one command-line tool with a time limit and hands back its exit code, its output
// as text, whether it was stopped for taking too long, and why it could not start. A tool
// that stalls, waits for input or fills its pipes never hangs the caller: each output is
// read by a drain thread of its own, and the call returns at most the limit plus 4 seconds
// later (2 for the child to end when asked, 2 for the drains).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

namespace platform {
class ProcessRunner;
}

namespace BoundedProcess {

// The drain threads' name (the kernel shows its first 15 bytes).
inline constexpr const char* kDrainThreadName = "Halvo.BoundedProcess.drain";

struct Result {
  int exitCode = -1;  // -1 when it timed out or could not be launched
  std::string stdout_{};
  std::string stderr_{};
  bool timedOut = false;
  std::optional<std::string> launchError{};
  bool operator==(const Result&) const = default;
  // One line for a log: could not start, gave no answer in time, or exited with a status.
  std::string sentence(std::string_view tool) const;
};

Result run(platform::ProcessRunner& runner, const std::string& executable, const std::vector<std::string>& arguments,
           const std::optional<std::map<std::string, std::string>>& environment, bool captureStdout, double timeout);
Result run(const std::string& executable, const std::vector<std::string>& arguments,
           const std::optional<std::map<std::string, std::string>>& environment, bool captureStdout, double timeout);

}  // namespace BoundedProcess

}  // namespace halvo
