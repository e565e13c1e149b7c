#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/Process.hpp"
#include "platform/ProcessStream.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;
using halvo::platform::testing::TempDir;

namespace {
ProcessResult run(ProcessOptions o) {
  auto r = runProcess(o);
  EXPECT_TRUE(r.has_value()) << toString(r.error());
  return r.value_or(ProcessResult{});
}
ProcessOptions sh(std::string script, std::vector<std::string> args = {}) {
  ProcessOptions o{.executable = "/bin/sh", .arguments = {"-c", std::move(script), "sh"}};
  for (auto& a : args) o.arguments.push_back(std::move(a));
  o.timeLimit = 20s;  // a broken runner fails the test instead of hanging it
  return o;
}
using Steady = std::chrono::steady_clock;
}  // namespace

TEST(Process, PassesArgumentsEnvironmentFolderAndInput) {
  TempDir dir;
  auto o = sh(R"sh(printf '%s|%s|%s|' "$1" "$GREETING" "$(pwd)"; cat; printf 'err' >&2; exit 3)sh",
              {"two words; $(not run)"});
  o.environment = std::map<std::string, std::string>{{"GREETING", "hello"}};
  o.workingDirectory = dir.path();
  o.standardInput = bytesOf("from stdin");
  const auto r = run(o);
  EXPECT_EQ(stringOf(r.standardOutput), "two words; $(not run)|hello|" + dir.path().string() + "|from stdin");
  EXPECT_EQ(stringOf(r.standardError), "err");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(r.terminatingSignal);
}

TEST(Process, ReplacedEnvironmentHoldsOnlyWhatWasGiven) {
  auto o = sh("env");
  o.environment = std::map<std::string, std::string>{{"ONLY", "1"}};
  const auto out = stringOf(run(o).standardOutput);
  EXPECT_NE(out.find("ONLY=1"), std::string::npos);
  EXPECT_EQ(out.find("HOME="), std::string::npos);
}

TEST(Process, StandardInputIsEmptyWhenNoneIsGiven) {
  const auto r = run(sh("cat; echo done"));
  EXPECT_EQ(stringOf(r.standardOutput), "done\n");
  EXPECT_FALSE(r.timedOut);
}

// Both streams far beyond a pipe's buffer, while we also feed a large input.
TEST(Process, LargeOutputsOnBothStreamsNeverStall) {
  auto o = sh("head -c 4000000 /dev/zero >&2 & cat; wait");
  o.standardInput = Bytes(6'000'000, 'x');
  const auto r = run(o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.standardOutput.size(), 6'000'000u);
  EXPECT_EQ(r.standardError.size(), 4'000'000u);
  EXPECT_FALSE(r.outputTruncated);
}

// A run closes each of its descriptors once: closing one twice would close whatever another
// thread opened in between under that number (a sound server's wake pipe, the display).
TEST(Process, ARunNeverClosesADescriptorAnotherThreadOpened) {
  std::atomic<bool> stop{false};
  std::atomic<int> stolen{0};
  std::thread opener([&] {
    while (!stop) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      for (int spin = 0; spin < 200; ++spin)
        if (::fcntl(fd, F_GETFD) < 0) {
          ++stolen;
          break;
        }
      if (::close(fd) != 0) ++stolen;
    }
  });
  for (int i = 0; i < 300 && stolen == 0; ++i) {
    auto o = sh("echo out; echo err >&2");
    o.captureStandardOutput = i % 2 == 0;
    (void)run(o);
  }
  stop = true;
  opener.join();
  EXPECT_EQ(stolen.load(), 0) << "a run closed a descriptor it no longer owned";
}

// Writing to a pipe nobody reads raises SIGPIPE, which would end the whole program.
TEST(Process, ChildThatStopsReadingItsInputDoesNotEndUs) {
  auto o = sh("head -c 10 >/dev/null; echo read-ten");
  o.standardInput = Bytes(8'000'000, 'x');
  const auto r = run(o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(stringOf(r.standardOutput), "read-ten\n");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));  // nothing left to strike later
}

TEST(Process, OutputBeyondTheCapIsDroppedAndSaid) {
  auto o = sh("head -c 100000 /dev/zero; echo tail >&2");
  o.outputCap = 1000;
  const auto r = run(o);
  EXPECT_EQ(r.exitCode, 0);  // the child was not blocked by the cap
  EXPECT_EQ(r.standardOutput.size(), 1000u);
  EXPECT_EQ(stringOf(r.standardError), "tail\n");
  EXPECT_TRUE(r.outputTruncated);
}

TEST(Process, UncapturedOutputGoesNowhere) {
  auto o = sh("echo out; echo err >&2");
  o.captureStandardOutput = false;
  const auto r = run(o);
  EXPECT_TRUE(r.standardOutput.empty());
  EXPECT_EQ(stringOf(r.standardError), "err\n");
}

TEST(Process, TimeLimitStopsTheChild) {
  // The calling thread blocks SIGTERM (as the main loop does for its signalfd); the
  // child must not inherit that, or the limit could not stop it.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old);
  const auto start = Steady::now();
  const auto r = run({.executable = "/bin/sleep", .arguments = {"5"}, .timeLimit = 200ms});
  const auto took = Steady::now() - start;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.terminatingSignal, SIGTERM);
  EXPECT_LT(took, 2s);
}

TEST(Process, ChildIgnoringTerminateIsKilledAfterTheGrace) {
  auto o = sh("trap '' TERM; echo started; exec sleep 5");
  o.timeLimit = 200ms;
  o.terminateGrace = 200ms;
  const auto start = Steady::now();
  const auto r = run(o);
  EXPECT_LT(Steady::now() - start, 2s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.terminatingSignal, SIGKILL);
  EXPECT_EQ(stringOf(r.standardOutput), "started\n");  // what came before the stop is kept
}

TEST(Process, GrandchildHoldingThePipesDoesNotHoldUsPastTheGrace) {
  auto o = sh("sleep 5 & echo parent");
  o.drainGrace = 200ms;
  const auto start = Steady::now();
  const auto r = run(o);
  EXPECT_LT(Steady::now() - start, 2s);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(stringOf(r.standardOutput), "parent\n");
  EXPECT_TRUE(r.standardOutputCut);  // the grandchild still holds both pipes
  EXPECT_TRUE(r.standardErrorCut);
  const auto whole = run(sh("echo parent"));
  EXPECT_FALSE(whole.standardOutputCut || whole.standardErrorCut);
}

TEST(Process, ExitBySignalIsReported) {
  const auto r = run(sh("kill -9 $$"));
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.terminatingSignal, SIGKILL);
  EXPECT_FALSE(r.timedOut);
}

// A caller that ends a long-running child itself learns its id as soon as it runs.
TEST(Process, StartedChildIsNamedToTheCallerWhoMaySignalIt) {
  auto o = sh("while :; do sleep 0.05; done");
  int seen = 0;
  o.onStarted = [&](int pid) {
    seen = pid;
    ::kill(pid, SIGTERM);
  };
  const auto r = run(o);
  EXPECT_GT(seen, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.terminatingSignal, SIGTERM);
}

TEST(Process, LaunchFailuresSayWhy) {
  TempDir dir;
  const auto plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\necho hi\n";
  ::chmod(plain.c_str(), 0644);
  struct Case {
    ProcessOptions options;
    ProcessLaunchError expected;
  };
  const Case cases[] = {
      {{.executable = "/nonexistent/tool"}, ProcessLaunchError::notFound},
      {{.executable = "halvo-no-such-tool-anywhere"}, ProcessLaunchError::notFound},
      {{.executable = dir.path().string()}, ProcessLaunchError::notExecutable},
      {{.executable = "/bin/true", .workingDirectory = dir / "missing"}, ProcessLaunchError::badWorkingDirectory},
  };
  for (const auto& c : cases) {
    auto r = runProcess(c.options);
    ASSERT_FALSE(r.has_value()) << c.options.executable;
    EXPECT_EQ(r.error(), c.expected) << c.options.executable;
  }
  // Root may run anything, so the mode bit only matters to others.
  if (::geteuid() != 0) {
    auto r = runProcess({.executable = plain.string()});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ProcessLaunchError::notExecutable);
  }
  EXPECT_TRUE(runProcess({.executable = "true"}).has_value());  // a bare name is found in $PATH
}

TEST(Process, ScriptedRunnerAnswersInOrderAndRecordsCalls) {
  ScriptedProcessRunner runner;
  runner.respond("/usr/bin/tmux", ProcessResult{.exitCode = 0, .standardOutput = bytesOf("first")});
  runner.respond("/usr/bin/tmux", std::unexpected(ProcessLaunchError::notExecutable));
  runner.handle("/usr/bin/tmux", [](const ProcessOptions& o) {
    return ProcessOutcome(ProcessResult{.exitCode = static_cast<int>(o.arguments.size())});
  });
  ProcessRunner& r = runner;
  EXPECT_EQ(stringOf(r.run({.executable = "/usr/bin/tmux"})->standardOutput), "first");
  EXPECT_EQ(r.run({.executable = "/usr/bin/tmux"}).error(), ProcessLaunchError::notExecutable);
  EXPECT_EQ(r.run({.executable = "/usr/bin/tmux", .arguments = {"a", "b"}})->exitCode, 2);
  EXPECT_EQ(r.run({.executable = "/usr/bin/other"}).error(), ProcessLaunchError::notFound);
  ASSERT_EQ(runner.calls().size(), 4u);
  EXPECT_EQ(runner.calls()[2].arguments, (std::vector<std::string>{"a", "b"}));
}

// The child only goes on once we have seen its first piece, so the piece must come while it
// runs; the rest of both pipes still arrives before the run returns.
TEST(Process, OutputStreamsToTheCallerWhileTheChildRuns) {
  TempDir dir;
  const auto flag = dir.path() / "seen";
  auto o = sh(R"sh(printf one; while [ ! -e "$1" ]; do sleep 0.01; done; head -c 300000 /dev/zero | tr '\0' x; printf e >&2)sh",
              {flag.string()});
  std::string streamed;
  ProcessStreaming streaming;
  streaming.onStandardOutput = [&](std::string_view piece) {
    if (streamed.empty()) std::ofstream(flag) << "";
    streamed += piece;
  };
  auto outcome = runProcess(o, streaming);
  ASSERT_TRUE(outcome);
  const auto r = *outcome;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(r.timedOut) << "the first piece was held back until the end";
  EXPECT_EQ(streamed, "one" + std::string(300000, 'x'));
  EXPECT_TRUE(r.standardOutput.empty());
  EXPECT_EQ(stringOf(r.standardError), "e");
}

TEST(Process, ACallerThatStopsListeningEndsTheChild) {
  auto o = sh("echo tick; sleep 30");
  bool ticked = false;
  ProcessStreaming streaming;
  streaming.onStandardOutput = [&](std::string_view) { ticked = true; };
  streaming.shouldStop = [&] { return ticked; };
  const auto start = Steady::now();
  auto outcome = runProcess(o, streaming);
  ASSERT_TRUE(outcome);
  const auto r = *outcome;
  EXPECT_LT(Steady::now() - start, 10s);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.terminatingSignal, SIGTERM);
  EXPECT_FALSE(r.timedOut);
}
