#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>

#include "platform/BoundedProcess.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo;

namespace {

// The names of this process's threads, as the kernel keeps them.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(BoundedProcess, RunsToolsWithTheirOutput) {
  auto missing = BoundedProcess::run("/no/such/tool", {}, std::nullopt, true, 3);
  EXPECT_TRUE(missing.launchError);
  EXPECT_EQ(missing.exitCode, -1);
  EXPECT_FALSE(missing.timedOut);
  EXPECT_TRUE(missing.stdout_.empty() && missing.stderr_.empty());
  EXPECT_EQ(missing.sentence("tmux list-panes"), "tmux list-panes could not start (" + *missing.launchError + ")");

  auto both = BoundedProcess::run("/bin/sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' a; head -c 2000000 /dev/zero | tr '\\0' b >&2; exit 3"},
                                  std::nullopt, true, 20);
  EXPECT_EQ(both.exitCode, 3);
  EXPECT_EQ(both.stdout_.size(), 3000000u);
  EXPECT_EQ(both.stderr_.size(), 2000000u);

  // Past the process runner's own cap: a bounded run keeps everything, never a piece.
  constexpr std::size_t kPastTheRunnersCap = 65u * 1024 * 1024;  // bytes
  auto large = BoundedProcess::run("/bin/sh", {"-c", "head -c " + std::to_string(kPastTheRunnersCap) + " /dev/zero | tr '\\0' a"},
                                   std::nullopt, true, 20);
  EXPECT_EQ(large.exitCode, 0);
  EXPECT_EQ(large.stdout_.size(), kPastTheRunnersCap);

  auto quiet = BoundedProcess::run("/bin/sh", {"-c", "echo out; echo err >&2; cat"}, std::nullopt, false, 10);
  EXPECT_EQ(quiet.exitCode, 0);  // stdin is empty: cat ends at once
  EXPECT_TRUE(quiet.stdout_.empty());
  EXPECT_EQ(quiet.stderr_, "err\n");

  auto env = BoundedProcess::run("/bin/sh", {"-c", "printf %s \"$ONLY\"; printf '\\377'"},
                                 std::map<std::string, std::string>{{"ONLY", "x"}}, true, 10);
  EXPECT_EQ(env.stdout_, "x\uFFFD");
}

TEST(BoundedProcess, StopsAToolThatTakesTooLong) {
  const auto start = std::chrono::steady_clock::now();
  auto slow = BoundedProcess::run("/bin/sh", {"-c", "exec sleep 30"}, std::nullopt, true, 0.2);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.exitCode, -1);
  EXPECT_LT(took, std::chrono::milliseconds(2000));  // stopped at once, well inside the 2-second grace
  EXPECT_EQ(slow.sentence("zeruzi"), "zeruzi gave no answer in time and was stopped");

  // One that ignores the request to end is killed after the 2-second grace.
  const auto deaf = std::chrono::steady_clock::now();
  auto stubborn = BoundedProcess::run("/bin/sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"}, std::nullopt, true, 0.2);
  const auto deafTook = std::chrono::steady_clock::now() - deaf;
  EXPECT_TRUE(stubborn.timedOut);
  EXPECT_EQ(stubborn.exitCode, -1);
  EXPECT_GE(deafTook, std::chrono::milliseconds(2000));
  EXPECT_LT(deafTook, std::chrono::milliseconds(4200 + 1000));  // the limit, plus 4 s, with a margin
}

// A tool that leaves a background child holding a pipe, having ended at once or been
// stopped at its limit: after the 2-second drain that stream is empty, not the piece read
// so far; a stream that closed is whole.
TEST(BoundedProcess, AStreamAGrandchildStillHoldsIsEmpty) {
  struct Case {
    const char* name;
    const char* script;
    double limit;  // seconds
    bool timedOut;
    const char* stdout_;
    const char* stderr_;
  };
  const Case cases[] = {
      {"both held", "echo out; echo err >&2; sleep 5 &", 10, false, "", ""},
      {"only standard output held", "echo out; echo err >&2; sleep 5 2>/dev/null &", 10, false, "", "err\n"},
      {"held past the limit", "echo out; echo err >&2; sleep 5 & exec sleep 30", 0.2, true, "", ""},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = BoundedProcess::run("/bin/sh", {"-c", c.script}, std::nullopt, true, c.limit);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, c.timedOut ? -1 : 0) << c.name;
    EXPECT_EQ(r.timedOut, c.timedOut) << c.name;
    EXPECT_EQ(r.stdout_, c.stdout_) << c.name;
    EXPECT_EQ(r.stderr_, c.stderr_) << c.name;
    EXPECT_LT(took, std::chrono::milliseconds(4000)) << c.name;  // the drain's 2 s, not the grandchild's 5
  }
}

// How the tool ended is its status: an exit gives its code, a signal death the signal's
// number; what it printed comes back as text with each bad byte replaced.
TEST(BoundedProcess, ReportsTheStatusAndRepairsTheText) {
  struct Case {
    const char* name;
    const char* script;
    int exitCode;
    const char* stdout_;
    const char* stderr_;
  };
  const Case cases[] = {
      {"clean exit", "printf 'caf\303\251'; exit 0", 0, "caf\u00e9", ""},
      {"exit status", "echo 'no server' >&2; exit 3", 3, "", "no server\n"},
      {"killed", "printf x; kill -KILL $$", SIGKILL, "x", ""},
      {"terminated", "printf 'bad \377' >&2; kill -TERM $$", SIGTERM, "", "bad \uFFFD"},
  };
  for (const auto& c : cases) {
    const auto r = BoundedProcess::run("/bin/sh", {"-c", c.script}, std::nullopt, true, 10);
    EXPECT_EQ(r, (BoundedProcess::Result{c.exitCode, c.stdout_, c.stderr_, false, std::nullopt})) << c.name;
  }
  const auto killed = BoundedProcess::run("/bin/sh", {"-c", "kill -KILL $$"}, std::nullopt, true, 10);
  EXPECT_EQ(killed.sentence("the login shell"), "the login shell exited 9");
  // Its error text is cut at 200 whole characters: the accent stays with its letter.
  const std::string said = std::string(199, 'a') + "e\u0301" + "zzz";
  EXPECT_EQ((BoundedProcess::Result{3, "", said + "\n", false, std::nullopt}).sentence("tmux"),
            "tmux exited 3: " + std::string(199, 'a') + "e\u0301");
}

// A background child that keeps the pipes open past the drain grace: the run gives those
// streams up (empty), but their drain threads keep reading, so a write the grandchild
// makes later still goes through instead of meeting a closed pipe.
TEST(BoundedProcess, AGrandchildsLateWriteIsStillDrained) {
  platform::testing::TempDir dir;
  const auto gate = dir / "gate", answer = dir / "answer";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(answer.c_str(), 0600), 0);
  const std::string script =
      "( trap '' PIPE; read _ < \"$1\"; if printf late && printf late >&2; then w=drained; else w=broken; fi; "
      "echo $w > \"$2\" ) & echo early";
  const auto r = BoundedProcess::run("/bin/sh", {"-c", script, "sh", gate.string(), answer.string()}, std::nullopt, true, 10);
  EXPECT_EQ(r, (BoundedProcess::Result{0, "", "", false, std::nullopt}));
  const auto names = threadNames();
  EXPECT_NE(std::find(names.begin(), names.end(), std::string(BoundedProcess::kDrainThreadName).substr(0, 15)),
            names.end())
      << "the drains, still reading";

  // Let the grandchild write, then hear how its writes went. Both ends of a FIFO wait
  // for each other: nothing here waits on time.
  { std::ofstream(gate) << "go\n"; }
  std::string said;
  std::getline(std::ifstream(answer), said);
  EXPECT_EQ(said, "drained");
}

TEST(BoundedProcess, Sentences) {
  BoundedProcess::Result r{2, "", "  usage: tmux [-V]\n", false, std::nullopt};
  EXPECT_EQ(r.sentence("tmux"), "tmux exited 2: usage: tmux [-V]");
  r.stderr_ = " \n\t";
  EXPECT_EQ(r.sentence("tmux"), "tmux exited 2");
  r.stderr_ = "\u00a0\u3000\u2028";
  EXPECT_EQ(r.sentence("tmux"), "tmux exited 2");
  r.stderr_ = "\u3000no server\u00a0\u2028";
  EXPECT_EQ(r.sentence("tmux"), "tmux exited 2: no server");
  r.stderr_ = std::string(500, 'e');
  EXPECT_EQ(r.sentence("tmux"), "tmux exited 2: " + std::string(200, 'e'));
}
