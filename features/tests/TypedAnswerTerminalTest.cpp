// A question's answer typed through XTest into a real terminal: xterm on a private Xvfb
// runs a shell that reads one line; the monitor types the answer into it by the
// terminal's pid, as it would into an agent's picker.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "features/agents/AgentMonitor.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "platform/RunLoop.hpp"
#include "platform/x11/X11Display.hpp"
// Last: Xlib's macros (Status, Bool) break names declared above.
#include "platform/tests/XvfbDesktop.hpp"

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;

namespace {

std::string findProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const auto p = std::filesystem::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

struct Terminal {
  pid_t pid = -1;
  ~Terminal() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

// Waits for a condition an outside program brings about, pumping the loop.
template <class F>
bool within(platform::RunLoop& loop, std::chrono::seconds limit, F done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    loop.runUntilIdle();
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(TypedAnswerTerminal, AnAnswerReachesTheTerminalOfItsPid) {
  const auto xterm = findProgram("xterm");
  if (xterm.empty()) GTEST_SKIP() << "xterm is not installed (package xterm), so no real terminal takes the keys";
  platform::RunLoop loop;
  test::XvfbDesktop xvfb;
  if (xvfb.missing) GTEST_SKIP() << test::XvfbDesktop::kMissingSentence;
  ASSERT_TRUE(xvfb.open(loop));
  if (!xvfb->keyPoster().canPost()) GTEST_SKIP() << "the display has no XTEST";

  TempAgentHome home;
  const auto out = home.root / "answer.txt";
  const auto ready = home.root / "ready";
  Terminal term;
  {
    const std::string script = ": > '" + ready.string() + "'; IFS= read -r line; printf %s \"$line\" > '" + out.string() + "'; IFS= read -r rest";
    std::vector<std::string> args{xterm, "-display", xvfb.server.display, "-e", "/bin/sh", "-c", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&term.pid, xterm.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  }
  auto& workspace = xvfb->workspace();
  // Its shell is reading, and its window is there to come forward.
  ASSERT_TRUE(within(loop, 15s, [&] { return std::filesystem::exists(ready) && workspace.activate(term.pid); }))
      << "the terminal never came up";

  // The monitor with a question waiting from that terminal.
  AgentMonitor::Seams seams;
  seams.now = [] { return std::chrono::system_clock::now(); };
  seams.schedule = [](double, std::function<void()>) {};
  seams.background = [](std::function<void()> w) { w(); };
  seams.mainQueue = [](std::function<void()> w) { w(); };
  seams.uptime = [] { return 100.0; };
  seams.after = [](double, std::function<void()>) -> AgentScanScheduler::Cancel { return [] {}; };
  seams.makeWatch = [] { return std::make_unique<MemoryFileChangeWatch>(); };
  seams.repeating = [](double, std::function<void()>) -> AgentMonitor::Cancel { return [] {}; };
  auto presence = std::make_shared<HookPresence>(std::vector<std::filesystem::path>{}, [] { return false; });
  auto monitor = AgentMonitor::make(home.paths, presence, seams);
  std::vector<std::string> lines;
  monitor->log = [&](const std::string& l) { lines.push_back(l); };
  writeText(home.approvals() / "pending-toolu_q.json",
            R"({"tool_use_id":"toolu_q","tool_name":"AskUserQuestion","cwd":"/w/halvo","transcript_path":"/t/s.jsonl",)"
            R"("tool_input":{"questions":[{"question":"Which?","options":[{"label":"A"},{"label":"B"}]}]}})");
  writeText(home.approvals() / "pending-toolu_q.pid", std::to_string(term.pid));
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 1u);
  ASSERT_EQ(monitor->pending()[0].termPid, term.pid);

  KeystrokeSender::Seams s;
  s.isTrusted = [&] { return xvfb->keyPoster().canPost(); };
  s.frontmostPid = [&]() -> std::optional<int> {
    auto app = workspace.frontmostApplication();
    return app ? std::optional<int>(app->pid) : std::nullopt;
  };
  s.activate = [&](int pid) { return workspace.activate(pid); };
  s.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
  s.typingQueue = [](std::function<void()> work) { work(); };
  s.log = [&](const std::string& l) { lines.push_back(l); };
  KeystrokeSender sender(xvfb->keyPoster(), s);
  monitor->keySender = [&](const std::vector<KeystrokeInjector::Answer>& answers, std::optional<std::int32_t> pid) {
    return sender.send(KeystrokeInjector::strokes(answers), pid ? std::optional<int>(*pid) : std::nullopt, true);
  };
  // "Other" with a typed text: the picker's next number, the text, Return, Return.
  monitor->typeAnswer("toolu_q", *monitor->pending()[0].questions(), AgentAnswer{{{}}, {std::string("yes ok")}});
  EXPECT_TRUE(monitor->typed().count("toolu_q")) << ::testing::PrintToString(lines);
  xvfb->flush();
  ASSERT_TRUE(within(loop, 15s, [&] { return readText(out) == "3yes ok"; }))
      << "the terminal read " << ::testing::PrintToString(readText(out)) << "; " << ::testing::PrintToString(lines);
  for (const auto& l : lines) EXPECT_EQ(l.find("typing the answer into the terminal stopped"), std::string::npos) << l;
}

}  // namespace
