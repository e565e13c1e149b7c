#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "features/agents/TerminalJumper.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "platform/Process.hpp"

#include <sstream>

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;

namespace {

TEST(TerminalJumperTargets, ReadsOnlyWholeIdentityFiles) {
  TempAgentHome home;
  const auto dir = home.approvals();
  writeText(dir / "term-a.json",
            R"({"transcript_path":"/t/a.jsonl","cwd":"/w","tty":"/dev/pts/4\n","term_program":"kitty","iterm_session":"w0t1p0:ABC-123","tmux":"","tmux_pane":"%1","term_pid":"8123"})");
  writeText(dir / "term-b.json.tmp", R"({"transcript_path":"/t/b.jsonl"})");
  writeText(dir / "notes.json", R"({"transcript_path":"/t/n.jsonl"})");
  writeText(dir / "term-c.json", "{not json");
  writeText(dir / "term-d.json", R"({"cwd":"/w"})");
  auto all = TerminalJumper::targets(dir);
  ASSERT_EQ(all.size(), 1u);
  const auto& t = all.at("/t/a.jsonl");
  EXPECT_EQ(t.tty, "pts/4");
  EXPECT_EQ(t.itermSession, "ABC-123");
  EXPECT_FALSE(t.inTmux);
  EXPECT_EQ(t.termPid, 8123);
  struct Case {
    const char* pid;
    int expected;
  };
  for (const Case& c : {Case{"1", 0}, Case{"0", 0}, Case{"-5", 0}, Case{"word", 0}, Case{"12 34", 0}, Case{"8123", 8123}, Case{"+8123", 8123}, Case{"+", 0}, Case{"-", 0},
                      Case{"++8123", 0}, Case{"99999999999", 0}}) {
    auto parsed = TerminalJumper::Target::fromJson(std::string(R"({"transcript_path":"/t","term_pid":")") + c.pid + "\"}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->termPid, c.expected) << c.pid;
  }
  EXPECT_EQ(TerminalJumper::normalizedTTY("??"), "");
  EXPECT_EQ(TerminalJumper::paneAddress("ttys007", "main:0.0 /dev/ttys001\n  work:2.1 /dev/ttys007\n"), "work:2.1");
  EXPECT_EQ(TerminalJumper::paneAddress("", "work:2.1 /dev/ttys007\n"), std::nullopt);
}

// A process runs while the kernel knows its pid; this test's own does, a reaped child's
// does not.
TEST(TerminalJumperBringForward, ProcessRunsOnlyForALiveProcess) {
  EXPECT_TRUE(TerminalJumper::processRuns(static_cast<int>(::getpid())));
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(TerminalJumper::processRuns(static_cast<int>(child)));
  EXPECT_FALSE(TerminalJumper::processRuns(0));
}

TEST(TerminalJumperBringForward, ActivatesByPidOrSaysWhyNot) {
  std::vector<int> activated;
  std::vector<std::string> lines;
  TerminalJumper::Seams seams;
  seams.activate = [&](int pid) {
    activated.push_back(pid);
    return pid == 8123;
  };
  seams.log = [&](const std::string& l) { lines.push_back(l); };
  TerminalJumper::Target t;
  t.transcriptPath = "/t";
  t.termProgram = "kitty";
  t.termPid = 8123;
  EXPECT_TRUE(TerminalJumper::bringForward(t, seams));
  t.termPid = 9999;
  EXPECT_FALSE(TerminalJumper::bringForward(t, seams));
  EXPECT_EQ(lines.back(), "Halvo agents: jumping to a session's terminal failed (kitty, process 9999 is not running)");
  t.termProgram.clear();
  t.termPid = 0;
  EXPECT_FALSE(TerminalJumper::bringForward(t, seams));
  EXPECT_EQ(lines.back(), "Halvo agents: jumping to a session's terminal failed (unknown terminal, process 0 is not running)");
  EXPECT_EQ(activated, (std::vector<int>{8123, 9999}));
}

// tmux is taken from its fixed places in order, never from PATH: the first that is an
// executable file.
TEST(TerminalJumperTmux, LooksInItsFixedPlacesInOrder) {
  TempAgentHome home;
  const auto dir = home.root;
  const auto plain = dir / "plain", folder = dir / "folder", first = dir / "first", second = dir / "second";
  writeText(plain, "#!/bin/sh\n");
  std::filesystem::create_directories(folder);
  writeText(first, "#!/bin/sh\n");
  writeText(second, "#!/bin/sh\n");
  std::filesystem::permissions(first, std::filesystem::perms::owner_all);
  std::filesystem::permissions(second, std::filesystem::perms::owner_all);
  struct Case {
    std::vector<std::string> places;
    std::optional<std::string> found;
  } cases[] = {
      {{(dir / "missing").string(), first.string(), second.string()}, first.string()},
      {{plain.string(), folder.string(), second.string()}, second.string()},
      {{plain.string(), (dir / "missing").string()}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalJumper::findTmux(c.places), c.found);
  EXPECT_EQ(TerminalJumper::tmuxPlaces,
            (std::vector<std::string>{"/opt/homebrew/bin/tmux", "/usr/local/bin/tmux", "/usr/bin/tmux"}));
}

// tmux's answers as the bounded runner reads them: a failure is logged with the runner's
// sentence (its stderr repaired and cut by characters), and an output still held open when
// the run gave up on it is no pane list.
TEST(TerminalJumperTmux, ReadsQueriesThroughTheBoundedRunner) {
  const std::string tmux = "/fake/tmux";
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\u00e9";
  auto bytes = [](std::string_view s) { return platform::Bytes(s.begin(), s.end()); };
  const std::string panes = "work:0.0 /dev/pts/7\n";
  struct Case {
    const char* name;
    std::optional<platform::ProcessResult> listPanes;  // none: tmux cannot start
    std::string logged;
  } cases[] = {
      {"missing", std::nullopt,
       "Halvo agents: tmux list-panes could not start (" +
           std::string(platform::describe(platform::ProcessLaunchError::notFound)) + ")"},
      {"stalled", platform::ProcessResult{.timedOut = true}, "Halvo agents: tmux list-panes gave no answer in time and was stopped"},
      {"wide stderr", platform::ProcessResult{.exitCode = 1, .standardError = bytes(" \n" + wide + "\n")},
       "Halvo agents: tmux list-panes exited 1: " + wide.substr(0, 400)},
      {"bad bytes", platform::ProcessResult{.exitCode = 1, .standardError = bytes("\xff no server\n")},
       "Halvo agents: tmux list-panes exited 1: \ufffd no server"},
      {"held output", platform::ProcessResult{.exitCode = 0, .standardOutput = bytes(panes), .standardOutputCut = true}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScriptedProcessRunner runner;
    if (c.listPanes) runner.respond(tmux, *c.listPanes);
    std::vector<std::string> logged;
    TerminalJumper::Seams seams;
    seams.tmuxPath = [&] { return tmux; };
    seams.processes = &runner;
    seams.log = [&](const std::string& l) { logged.push_back(l); };
    TerminalJumper::Target t;
    t.transcriptPath = "/t";
    t.inTmux = true;
    t.tty = "pts/7";
    EXPECT_FALSE(TerminalJumper::bringForward(t, seams));
    ASSERT_EQ(runner.calls().size(), 1u) << "nothing selected after a failed or cut list";
    if (!c.logged.empty()) {
      ASSERT_FALSE(logged.empty());
      EXPECT_EQ(logged.front(), c.logged);
    }
  }

  // The whole road: each query bounded at three seconds, with the prefix, no shell.
  platform::ScriptedProcessRunner runner;
  runner.respond(tmux, platform::ProcessResult{.exitCode = 0, .standardOutput = bytes(panes)});
  runner.respond(tmux, platform::ProcessResult{.exitCode = 0, .standardOutput = bytes("/dev/pts/3\n")});
  for (int i = 0; i < 3; ++i) runner.respond(tmux, platform::ProcessResult{.exitCode = 0});
  TerminalJumper::Seams seams;
  seams.tmuxPath = [&] { return tmux; };
  seams.tmuxPrefix = {"-L", "test"};
  seams.processes = &runner;
  TerminalJumper::Target t;
  t.transcriptPath = "/t";
  t.inTmux = true;
  t.tty = "pts/7";
  EXPECT_TRUE(TerminalJumper::bringForward(t, seams));
  const auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2].arguments, (std::vector<std::string>{"-L", "test", "switch-client", "-c", "/dev/pts/3", "-t", "work:0"}));
  EXPECT_EQ(calls[4].arguments, (std::vector<std::string>{"-L", "test", "select-pane", "-t", "work:0.0"}));
  for (const auto& call : calls) EXPECT_EQ(call.timeLimit, 3s);
}

// A tmux server of the test's own: its socket in a temp folder.
TEST(TerminalJumperTmux, SelectsTheAgentsPaneByItsTerminal) {
  auto tmux = TerminalJumper::findTmux();
  if (!tmux) GTEST_SKIP() << "no tmux";
  TempAgentHome home;
  const std::string socket = (home.root / "tmux.sock").string();
  auto run = [&](std::vector<std::string> args) {
    platform::ProcessOptions o;
    o.executable = *tmux;
    o.arguments = {"-S", socket, "-f", "/dev/null"};
    for (auto& a : args) o.arguments.push_back(a);
    o.environment = std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm"}, {"HOME", home.paths.homeDirectory.string()}};
    o.timeLimit = 10s;
    auto r = platform::runProcess(o);
    return r && r->exitCode == 0 ? std::string(r->standardOutput.begin(), r->standardOutput.end()) : std::string("<failed>");
  };
  ASSERT_NE(run({"new-session", "-d", "-s", "work", "-x", "80", "-y", "24"}), "<failed>");
  ASSERT_NE(run({"new-window", "-t", "work"}), "<failed>");
  ASSERT_NE(run({"split-window", "-t", "work:1"}), "<failed>");
  const std::string panes = run({"list-panes", "-a", "-F", "#{session_name}:#{window_index}.#{pane_index} #{pane_tty}"});
  // The agent runs in the first window's only pane; the second window is current now.
  std::string agentTTY;
  std::istringstream lines(panes);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("work:0.0 ")) agentTTY = TerminalJumper::normalizedTTY(line.substr(9));
  ASSERT_FALSE(agentTTY.empty()) << panes;
  EXPECT_EQ(run({"display-message", "-p", "-t", "work", "#{window_index}"}), "1\n");

  TerminalJumper::Seams seams;
  seams.tmuxPath = [&] { return tmux; };
  seams.tmuxPrefix = {"-S", socket};
  std::vector<std::string> logged;
  seams.log = [&](const std::string& l) { logged.push_back(l); };
  TerminalJumper::Target t;
  t.transcriptPath = "/t";
  t.inTmux = true;
  t.tty = agentTTY;
  EXPECT_TRUE(TerminalJumper::bringForward(t, seams)) << "selected, though no terminal pid is known";
  EXPECT_EQ(run({"display-message", "-p", "-t", "work", "#{window_index}.#{pane_index}"}), "0.0\n");
  // A pane the server does not have: the terminal's own strategy, which has nothing.
  t.tty = "pts/9999";
  EXPECT_FALSE(TerminalJumper::bringForward(t, seams));
  run({"kill-server"});
}

}  // namespace
