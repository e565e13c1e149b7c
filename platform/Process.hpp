#pragma once
// Child processes: posix_spawn with pipes for the three standard streams, drained with
// poll so large outputs never stall, and a time limit after which the child gets SIGTERM
// and, after a grace, SIGKILL. The limit runs on the real steady clock: children are real.
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

struct ProcessOptions {
  // A path; a bare name is looked up in $PATH.
  std::string executable{};
  // argv[1...]; argv[0] is the executable. No shell in between.
  std::vector<std::string> arguments{};
  // When set it replaces the whole environment; else the child inherits ours.
  std::optional<std::map<std::string, std::string>> environment{};
  std::optional<std::filesystem::path> workingDirectory{};
  // Written to the child's standard input, then closed; without it stdin is /dev/null.
  std::optional<Bytes> standardInput{};
  std::optional<std::chrono::milliseconds> timeLimit{};
  // Between SIGTERM and SIGKILL once the limit has passed.
  std::chrono::milliseconds terminateGrace{2000};
  // How long the pipes may stay open after the child ended (a grandchild holding them).
  std::chrono::milliseconds drainGrace{2000};
  // Bytes kept per output stream; the rest is read and dropped.
  std::size_t outputCap = 64 * 1024 * 1024;
  bool captureStandardOutput = true;  // false: stdout goes to /dev/null
  // Called on the calling thread right after the child started, with its process id
  // (a caller that signals a long-running child itself, e.g. a launched program).
  std::function<void(int pid)> onStarted{};
};

struct ProcessResult {
  // The exit status; -1 when the child died of a signal or was stopped at the limit.
  int exitCode = -1;
  std::optional<int> terminatingSignal{};
  Bytes standardOutput{};
  Bytes standardError{};
  bool timedOut = false;
  bool outputTruncated = false;  // a stream went past outputCap
  // The stream was still open when the run gave up on it (a grandchild holding the pipe
  // past the drain grace): what it holds is only what came before.
  bool standardOutputCut = false;
  bool standardErrorCut = false;
  bool operator==(const ProcessResult&) const = default;
};

enum class ProcessLaunchError {
  notFound,             // no such executable
  notExecutable,        // found but not runnable (permissions, format)
  badWorkingDirectory,  // the working folder does not exist or cannot be entered
  resources,            // no pipes, processes or memory left
  failed,               // any other refusal from the system
};

// Names the calling thread (the kernel keeps 15 bytes) and lowers it to the utility
// priority, nice 10: a tenth of a normal thread's share when they compete. Only a lowering,
// which needs no privilege; a refusal leaves the priority as it was.
void becomeUtilityThread(const std::string& name);

std::string_view toString(ProcessLaunchError error);
std::string_view describe(ProcessLaunchError error);

using ProcessOutcome = platform::Result<ProcessResult, ProcessLaunchError>;

// Blocks the calling thread until the child ended and its pipes closed (or the graces ran out).
ProcessOutcome runProcess(const ProcessOptions& options);

// Like runProcess, but each captured output is read to its end by a thread of its own
// (named `drainThreadName`, at a lowered priority) and handed over whole once its pipe
// closed; the calling thread only waits for the child and then, at most drainGrace, for
// the drains. A drain whose pipe is still open then (a grandchild holds it) is left
// reading until it closes, so the grandchild's later writes still go somewhere; what it
// reads is dropped, and that stream is marked cut and comes back empty. Standard input is
// the null device and nothing is capped: standardInput and outputCap are not used.
ProcessOutcome runWithDrainThreads(const ProcessOptions& options, const std::string& drainThreadName);

// Starts argv[0] (a bare name is looked up in $PATH) with the rest as its arguments, no
// shell in between, in a session of its own so it outlives this process and its signals:
// standard input from /dev/null, our output streams, nothing else of ours. It is reaped
// when it ends. Its process id.
platform::Result<int, ProcessLaunchError> startDetached(const std::vector<std::string>& argv);

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual ProcessOutcome run(const ProcessOptions& options) = 0;
  // A run drained by threads of its own (runWithDrainThreads); a stand-in answers it as
  // any other run.
  virtual ProcessOutcome runDrained(const ProcessOptions& options, const std::string& drainThreadName) {
    (void)drainThreadName;
    return run(options);
  }
};

class SystemProcessRunner final : public ProcessRunner {
 public:
  ProcessOutcome run(const ProcessOptions& options) override { return runProcess(options); }
  ProcessOutcome runDrained(const ProcessOptions& options, const std::string& drainThreadName) override {
    return runWithDrainThreads(options, drainThreadName);
  }
};

// For tests: answers are queued per executable (first in, first out); a call with no
// answer queued gives notFound. Every call is recorded.
class ScriptedProcessRunner final : public ProcessRunner {
 public:
  void respond(std::string executable, ProcessOutcome outcome);
  // Answers every call to `executable` that has no queued answer.
  void handle(std::string executable, std::function<ProcessOutcome(const ProcessOptions&)> handler);
  ProcessOutcome run(const ProcessOptions& options) override;
  std::vector<ProcessOptions> calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::function<ProcessOutcome(const ProcessOptions&)>>> queued_;
  std::map<std::string, std::function<ProcessOutcome(const ProcessOptions&)>> handlers_;
  std::vector<ProcessOptions> calls_;
};

}  // namespace halvo::platform
