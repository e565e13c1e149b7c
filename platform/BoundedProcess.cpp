#include "platform/BoundedProcess.hpp"

#include <chrono>
#include <limits>

#include "platform/Process.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::BoundedProcess {

std::string Result::sentence(std::string_view tool) const {
  const std::string name(tool);
  if (launchError) return name + " could not start (" + *launchError + ")";
  if (timedOut) return name + " gave no answer in time and was stopped";
  std::string line = name + " exited " + std::to_string(exitCode);
  const auto err = platform::trimmed(stderr_);
  if (!err.empty()) line += ": " + std::string(platform::firstCharacters(err, 200));
  return line;
}

Result run(platform::ProcessRunner& runner, const std::string& executable, const std::vector<std::string>& arguments,
           const std::optional<std::map<std::string, std::string>>& environment, bool captureStdout, double timeout) {
  platform::ProcessOptions options;
  options.executable = executable;
  options.arguments = arguments;
  options.environment = environment;
  options.captureStandardOutput = captureStdout;
  options.timeLimit = std::chrono::milliseconds(static_cast<long long>(std::max(timeout, 0.0) * 1000));
  options.terminateGrace = std::chrono::seconds(2);
  options.drainGrace = std::chrono::seconds(2);
  // Held whole, however much the tool prints: a text cut at a cap would be a piece of it.
  options.outputCap = std::numeric_limits<std::size_t>::max();
  const auto outcome = runner.runDrained(options, kDrainThreadName);
  if (!outcome) return {-1, {}, {}, false, std::string(platform::describe(outcome.error()))};
  Result r;
  r.timedOut = outcome->timedOut;
  // A child that died of a signal reports the signal, as the platform's status does.
  r.exitCode = r.timedOut ? -1 : outcome->terminatingSignal ? *outcome->terminatingSignal : outcome->exitCode;
  // A stream another process still held when the drains were given up on is empty: each
  // text is the tool's whole output or nothing, never a piece of it.
  if (captureStdout && !outcome->standardOutputCut)
    r.stdout_ = platform::withEachBadByteReplaced(platform::stringOf(outcome->standardOutput));
  if (!outcome->standardErrorCut) r.stderr_ = platform::withEachBadByteReplaced(platform::stringOf(outcome->standardError));
  return r;
}

Result run(const std::string& executable, const std::vector<std::string>& arguments,
           const std::optional<std::map<std::string, std::string>>& environment, bool captureStdout, double timeout) {
  platform::SystemProcessRunner runner;
  return run(runner, executable, arguments, environment, captureStdout, timeout);
}

}  // namespace halvo::BoundedProcess
