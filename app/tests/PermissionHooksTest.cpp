/*
 * Runs the permission hooks' helpers against real child processes and checks what each reports.
 * Reset tool runs go through a runner that records the requested options and then passes a
 * shortened copy to the real process code, so the checks cover both the request and the outcome.
 * The relaunch tests look at the waiter's argument list first, then start a waiter on a live child
 * and watch for a marker file written by a fake program. The last test drives the live hooks on a
 * manually run loop, where a reset's answer arrives only once the loop runs.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <csignal>
#include <thread>

#include "app/AppDelegate.hpp"
#include "onboarding/cards/FirstRunLive.hpp"
#include "desktop/PermissionHooks.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Process.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real tool, but a limit asked for is noted and then shortened, so a hanging
// tool is cut without the test waiting out the real limit.
struct ShortLimitRunner final : platform::ProcessRunner {
  std::optional<std::chrono::milliseconds> asked;
  bool capturedOutput = false;
  platform::ProcessOutcome run(const platform::ProcessOptions& options) override {
    asked = options.timeLimit;
    capturedOutput = options.captureStandardOutput;
    auto shorter = options;
    // A run that asks for no limit gets none here, so `asked` stays empty and the comparison with
    // kToolLimit fails. Each script must also finish within these 300 ms, the megabyte case
    // included.
    if (shorter.timeLimit) shorter.timeLimit = 300ms;
    shorter.terminateGrace = 300ms;
    return platform::runProcess(shorter);
  }
};

TEST(PermissionTool, AnswersNoneOnlyForExitZero) {
  struct Case {
    const char* name;
    std::string script;
    // Empty means the tool succeeded; otherwise the exact failure text expected.
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {"a message on exit 0 is no failure", "echo 'note: nothing to reset' >&2; exit 0", std::nullopt},
      {"a bare status", "exit 1", "exit 1"},
      {"the message trimmed after the status", "printf '\\n  tccutil: No such bundle identifier\\n\\n' >&2; exit 70",
       "exit 70: tccutil: No such bundle identifier"},
      {"white space of any script trimmed", "printf '\\302\\240tccutil: busy\\343\\200\\200\\n' >&2; exit 3", "exit 3: tccutil: busy"},
      {"undecodable bytes are no message", "printf '\\377\\376' >&2; exit 2", "exit 2"},
      // A tool whose output outgrows both pipes still ends, and is judged by its status.
      {"a megabyte on each pipe", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; exit 0", std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh runner for each case, so values noted by an earlier run cannot satisfy the checks
    // below.
    ShortLimitRunner runner;
    EXPECT_EQ(PermissionHooks::runTool(runner, "/bin/sh", {"-c", c.script}), c.reason) << c.name;
    EXPECT_EQ(runner.asked, std::chrono::milliseconds(PermissionHooks::kToolLimit)) << c.name;
    EXPECT_TRUE(runner.capturedOutput) << c.name << ": standard output must be drained, not left to fill";
  }
}

TEST(PermissionTool, AHangingToolIsCutAndAMissingOneSaysWhy) {
  ShortLimitRunner runner;
  const auto start = std::chrono::steady_clock::now();
  // The text names the limit that was asked for, not the time that passed: the runner cuts the
  // tool after 300 ms, yet the answer still says 10 s. `exec` puts sleep in the shell's place, so
  // ending the child ends the sleep itself.
  EXPECT_EQ(PermissionHooks::runTool(runner, "/bin/sh", {"-c", "exec sleep 30"}), "timed out after 10 s");
  // Well above the shortened limit plus its grace (600 ms), well below the 10 s limit and the 30 s
  // sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  const auto missing = PermissionHooks::runTool(runner, "/no/such/tccutil", {"reset", "Accessibility", "app.halvo"});
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->starts_with("could not run /no/such/tccutil: ")) << *missing;
}

TEST(RelaunchWaiter, ArgumentsNameTheProcessAndTheProgram) {
  const auto args = PermissionHooks::relaunchWaiterArguments(4242, "/opt/halvo/bin/halvo");
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "-c");
  EXPECT_EQ(args[1], PermissionHooks::kRelaunchWaiterScript);
  // With `sh -c`, the first word after the script becomes $0. That makes 4242 $1 and the program's
  // path $2, which the script's closing exec runs; without this word both would shift down by one.
  EXPECT_EQ(args[2], "halvo-relaunch");
  EXPECT_EQ(args[3], "4242");
  EXPECT_EQ(args[4], "/opt/halvo/bin/halvo");
  EXPECT_TRUE(args[1].ends_with("exec \"$2\""));
}

// The waiter holds off while the old process lives and reopens the program once it ended.
TEST(RelaunchWaiter, ReopensTheProgramOnceTheOldProcessEnded) {
  const fs::path dir = fs::temp_directory_path() / ("halvo-waiter-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path marker = dir / "reopened";
  const fs::path program = dir / "fake-halvo";
  {
    // The inner scope closes the stream before the program is run: the text is flushed, and Linux
    // refuses to execute a file still open for writing.
    std::ofstream out(program);
    out << "#!/bin/sh\necho \"$0\" > '" << marker.string() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all);

  // The old process: a child that runs until told to end, reaped by its runner.
  int oldPid = 0;
  // runProcess blocks until its child ends, so it needs its own thread. The pid is stored before
  // the promise is set, which makes it readable here once the wait returns.
  std::promise<void> started;
  auto startedFuture = started.get_future();
  std::thread old([&] {
    platform::ProcessOptions o;
    o.executable = "/bin/sh";
    o.arguments = {"-c", "exec sleep 30"};
    o.onStarted = [&](int pid) {
      oldPid = pid;
      started.set_value();
    };
    (void)platform::runProcess(o);
  });
  startedFuture.wait();
  const auto waiter = PermissionHooks::startRelaunchWaiter(oldPid, program.string());
  ASSERT_TRUE(waiter) << PermissionHooks::describe(waiter.error());
  EXPECT_FALSE(fs::exists(marker)) << "reopened while the old process still ran";
  ::kill(oldPid, SIGTERM);
  // Returns once the child has ended and been reaped; until then its pid would still exist as a
  // zombie.
  old.join();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(marker)) << "the program was not reopened";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// This desktop keeps no permission database and has no privacy pane; a copy that is not
// the live application never restarts Halvo.
TEST(LivePermissionHooks, ResetAnswersWhyAndARelaunchOutsideTheLiveAppIsRefused) {
  std::vector<std::string> lines;
  platform::Log::setStderr(false);
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  int quits = 0;
  bool live = true;
  auto hooks = livePermissionHooks([](PermissionKind) { return false; }, loop, [&] { ++quits; }, [&] { return live; });
  // The outer optional tells whether the callback ran, the inner one carries its reason, so no
  // answer yet differs from an answer without a reason.
  std::optional<std::optional<std::string>> answer;
  hooks.runReset("Accessibility", "com.pelk27w.halvo", [&](std::optional<std::string> why) { answer = why; });
  EXPECT_FALSE(answer) << "the answer comes from the main loop";
  loop.runUntilIdle();
  EXPECT_EQ(answer, std::optional<std::optional<std::string>>(std::string(PermissionHooks::kNoPermissionDatabase)));
  // The hooks read this flag through the lambda's reference, so changing it now affects hooks
  // already built.
  live = false;
  hooks.relaunch();
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(lines.back(), "Halvo permissions: relaunch refused outside the live app");
  EXPECT_EQ(hooks.bundleID(), "com.pelk27w.halvo");
  // The stderr setting is shared by the whole process, so it is turned back on for later tests.
  platform::Log::setStderr(true);
}

}  // namespace
}  // namespace halvo
