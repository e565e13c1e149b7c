// A coding agent's prompts answered on the notch of the built program: a hook's Bash
// request shows the agent on the closed notch, a click opens the permission sheet with
// the command, Return allows it and the waiting hook prints the agent's allow answer.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <future>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/StandInAgentHooks.hpp"
#include "features/agents/AgentHooks.hpp"
#include "platform/Process.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class AgentPromptsLaunch : public test::LaunchSuite {
 protected:
  AgentPaths agentPaths() const { return test::launchedAgentPaths(home.path); }
  std::future<platform::ProcessOutcome> runHook(const AgentPaths& paths, const std::string& script,
                                                              std::string payload) {
    return std::async(std::launch::async, [paths, script, payload] {
      platform::ProcessOptions o;
      o.executable = "/bin/dash";
      o.arguments = {(paths.approvalsFolder() / script).string()};
      o.environment = std::map<std::string, std::string>{{"HOME", paths.homeDirectory.string()}, {"PATH", "/usr/bin:/bin"}};
      o.standardInput = platform::Bytes(payload.begin(), payload.end());
      o.timeLimit = 60s;
      return platform::runProcess(o);
    });
  }
  // The hooks installed in the temp home and the answer switch on, before the launch.
  void prepareHooks(const AgentPaths& paths) {
    std::filesystem::create_directories(paths.homeDirectory);
    ASSERT_TRUE(installAllAgentHooks(paths));
    home.setDefaults({{Settings::answerPromptsOnNotch.key, true}});
  }
  void awaitHeartbeat(LaunchedHalvo& halvo, const AgentPaths& paths) {
    ASSERT_TRUE(halvo.running());
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(paths.approvalsFolder() / "heartbeat"); }, 20s))
        << "the program never beat for its hooks";
  }
  // The waiting agent's face on the closed notch (wider than the idle island), pictured.
  void expectFace(const std::string& shot) {
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return edges(10).second - edges(10).first > 150; }, kChange))
        << "the closed notch never showed the waiting agent";
    DesktopDriver::holdsFor([] { return true; }, 800ms);
    desk->screenshot(shot);
  }
  // A click on the closed notch opens the prompt's card, pictured once it has settled.
  void clickOpen(const std::string& shot) {
    IslandProbe island{*desk};
    desk->clickAt(island.midX(), 10);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the notch never opened on the card";
    DesktopDriver::holdsFor([] { return true; }, 1500ms);
    desk->screenshot(shot, 500);
  }
};

TEST_F(AgentPromptsLaunch, ABashRequestIsAllowedFromTheSheetWithReturn) {
  const auto paths = agentPaths();
  ASSERT_NO_FATAL_FAILURE(prepareHooks(paths));
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_NO_FATAL_FAILURE(awaitHeartbeat(halvo, paths));

  const std::string payload =
      R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/w/halvo","permission_mode":"default",)"
      R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"git commit -m \"fix the well\" && make test"},"tool_use_id":"toolu_sheet"})";
  auto hook = runHook(paths, "pretooluse.sh", payload);
  const auto pending = paths.approvalsFolder() / "pending-toolu_sheet.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(pending); }, 10s)) << "no request was left";
  IslandProbe island{*desk};
  ASSERT_NO_FATAL_FAILURE(expectFace("agent-prompt-wing"));
  ASSERT_NO_FATAL_FAILURE(clickOpen("agent-prompt-sheet"));
  EXPECT_TRUE(std::filesystem::exists(pending)) << "nothing is answered before a choice";

  // Return allows: the hook prints Zeruzi Code's allow answer and the notch closes.
  desk->chord({XK_Return});
  auto outcome = hook.get();
  ASSERT_TRUE(outcome);
  const std::string printed(outcome->standardOutput.begin(), outcome->standardOutput.end());
  EXPECT_NE(printed.find(R"("permissionDecision":"allow")"), std::string::npos) << printed;
  EXPECT_NE(printed.find(R"("hookEventName":"PreToolUse")"), std::string::npos) << printed;
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the notch stayed open after the answer";
  DesktopDriver::holdsFor([] { return true; }, 800ms);
  desk->screenshot("agent-prompt-answered");

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
}

// A request from a deep folder: its asked line takes the row's room and is drawn whole (the
// place shortened, nothing cut for the spacer); the session switch beside the answers
// takes the pointer, and Return then allows.
TEST_F(AgentPromptsLaunch, ADeepFolderKeepsTheAskedLineWholeAndTheSwitchTakesTheClick) {
  const auto paths = agentPaths();
  ASSERT_NO_FATAL_FAILURE(prepareHooks(paths));
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_NO_FATAL_FAILURE(awaitHeartbeat(halvo, paths));
  const std::string payload =
      R"({"session_id":"s4","transcript_path":"/t/s4.jsonl","cwd":"/home/someone/work/projects/a-rather-long-folder-name/and-another-one/halvo",)"
      R"("permission_mode":"default","hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"make test"},"tool_use_id":"toolu_deep"})";
  auto hook = runHook(paths, "pretooluse.sh", payload);
  const auto pending = paths.approvalsFolder() / "pending-toolu_deep.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(pending); }, 10s)) << "no request was left";
  ASSERT_NO_FATAL_FAILURE(expectFace("agent-deep-wing"));
  ASSERT_NO_FATAL_FAILURE(clickOpen("agent-deep-sheet"));
  desk->screenshot("agent-deep-sheet", 500, "agents");
  // The asked line's grey words, from the sheet's left edge on: whole, they reach well past
  // the middle of the row ("in …/and-another-one/halvo · asked 3 s ago").
  const auto ink = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 110 && ((rgb >> 8) & 0xFF) > 110 && (rgb & 0xFF) > 110; };
  EXPECT_GT(countIn(590, 700, 92, 107, ink), 40) << "the asked line is cut short";
  EXPECT_GT(countIn(388, 480, 92, 107, ink), 40) << "no asked line";

  // The switch takes the click: it turns green.
  const auto green = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return g > 150 && g > r + 60 && g > b + 60;
  };
  EXPECT_EQ(countIn(388, 420, 128, 144, green), 0);
  desk->clickAt(403, 136);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(388, 420, 128, 144, green) > 40; }, kChange))
      << "the session switch did not take the click";
  DesktopDriver::holdsFor([] { return true; }, 600ms);
  desk->screenshot("agent-deep-switch-on", 500, "agents");
  desk->chord({XK_Return});
  auto outcome = hook.get();
  ASSERT_TRUE(outcome);
  const std::string printed(outcome->standardOutput.begin(), outcome->standardOutput.end());
  EXPECT_NE(printed.find(R"("permissionDecision":"allow")"), std::string::npos) << printed;
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

TEST_F(AgentPromptsLaunch, APressInAnotherProgramClosesTheSheetAndDDeniesLater) {
  const auto paths = agentPaths();
  ASSERT_NO_FATAL_FAILURE(prepareHooks(paths));
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_NO_FATAL_FAILURE(awaitHeartbeat(halvo, paths));

  const std::string payload =
      R"({"session_id":"s3","transcript_path":"/t/s3.jsonl","cwd":"/w/halvo","permission_mode":"default",)"
      R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"rm -rf build && make"},"tool_use_id":"toolu_out"})";
  auto hook = runHook(paths, "pretooluse.sh", payload);
  const auto pending = paths.approvalsFolder() / "pending-toolu_out.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(pending); }, 10s));
  IslandProbe island{*desk};
  ASSERT_NO_FATAL_FAILURE(expectFace("agent-outside-wing"));
  ASSERT_NO_FATAL_FAILURE(clickOpen("agent-outside-sheet"));

  // The card pins the notch, yet a press far below it, in no window of ours, closes it;
  // the prompt keeps waiting and its face comes back.
  const int otherTop = desk->height() - 200;
  desk->openWindow(20, otherTop, 300, 150);
  desk->clickAt(60, otherTop + 60);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the sheet stayed open after a press elsewhere";
  EXPECT_TRUE(std::filesystem::exists(pending)) << "a press elsewhere answers nothing";
  ASSERT_NO_FATAL_FAILURE(expectFace("agent-outside-closed"));

  // Opened again, D denies.
  ASSERT_NO_FATAL_FAILURE(clickOpen("agent-outside-sheet-again"));
  desk->chord({XK_d});
  auto outcome = hook.get();
  ASSERT_TRUE(outcome);
  const std::string printed(outcome->standardOutput.begin(), outcome->standardOutput.end());
  EXPECT_NE(printed.find(R"("permissionDecision":"deny")"), std::string::npos) << printed;
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange));

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
}

// A terminal of the suite's screen that runs the agent's question hook, then reads the
// line the notch types into it.
struct HookTerminal {
  pid_t pid = -1;
  ~HookTerminal() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(AgentPromptsLaunch, ATwoQuestionRequestIsAnsweredOnTheCardAndTypedIntoItsTerminal) {
  const std::string xterm = "/usr/bin/xterm";
  if (::access(xterm.c_str(), X_OK) != 0) GTEST_SKIP() << "xterm is not installed (package xterm)";
  const auto paths = agentPaths();
  ASSERT_NO_FATAL_FAILURE(prepareHooks(paths));
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_NO_FATAL_FAILURE(awaitHeartbeat(halvo, paths));

  // Zeruzi Code's question, as its hook gets it, run from inside the terminal.
  const auto payload = home.path / "question.json";
  {
    std::ofstream(payload)
        << R"({"session_id":"s2","transcript_path":"/t/s2.jsonl","cwd":"/w/halvo","permission_mode":"default",)"
           R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_use_id":"toolu_two",)"
           R"("tool_input":{"questions":[{"header":"Plan","question":"Which plan should I follow?","multiSelect":false,)"
           R"("options":[{"label":"Small steps","description":"One file at a time"},{"label":"All at once"}]},)"
           R"({"header":"Tests","question":"Which tests should run?","multiSelect":true,)"
           R"("options":[{"label":"Unit"},{"label":"Launch"},{"label":"Fuzz"}]}]}})";
  }
  const auto ready = home.path / "ready";
  const auto out = home.path / "typed.txt";
  HookTerminal term;
  {
    const std::string script = "/bin/dash '" + (paths.approvalsFolder() / "pretooluse.sh").string() + "' < '" + payload.string() +
                               "' > /dev/null; : > '" + ready.string() + "'; IFS= read -r line; printf %s \"$line\" > '" +
                               out.string() + "'; IFS= read -r rest";
    std::vector<std::string> args{xterm, "-display", server->display, "-geometry", "60x8+40+500", "-e", "/bin/sh", "-c", script};
    std::vector<std::string> env{"HOME=" + paths.homeDirectory.string(), "PATH=/usr/bin:/bin", "DISPLAY=" + server->display};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&term.pid, xterm.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  }
  const auto pending = paths.approvalsFolder() / "pending-toolu_two.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(pending) && std::filesystem::exists(ready); }, 20s))
      << "the hook never left its question";
  IslandProbe island{*desk};
  ASSERT_NO_FATAL_FAILURE(expectFace("agent-question-wing"));
  ASSERT_NO_FATAL_FAILURE(clickOpen("agent-question-step-1"));

  // 1 picks the first plan and moves on by itself; 2 then Return at the second question.
  desk->chord({XK_1});
  DesktopDriver::holdsFor([] { return true; }, 1200ms);
  desk->screenshot("agent-question-step-2", 500);
  desk->chord({XK_2});
  DesktopDriver::holdsFor([] { return true; }, 400ms);
  desk->chord({XK_Return});
  DesktopDriver::holdsFor([] { return true; }, 1200ms);
  desk->screenshot("agent-question-review", 500);
  EXPECT_TRUE(std::filesystem::exists(pending)) << "nothing is sent before the review";

  // Return at the review sends: the answer keys reach the terminal's line.
  desk->chord({XK_Return});
  const bool read = DesktopDriver::waitFor([&] { return std::filesystem::exists(out); }, 20s);
  desk->screenshot("agent-question-terminal", 800);
  if (!read) {
    halvo.endWith(SIGTERM);
    FAIL() << "the terminal never read a line; its pid file: " << readAll(paths.approvalsFolder() / "pending-toolu_two.pid")
           << " (terminal " << term.pid << "); " << halvo.standardError();
  }
  const std::string line = readAll(out);
  EXPECT_EQ(line.substr(0, 2), "12") << ::testing::PrintToString(line);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the notch stayed open after sending";
  DesktopDriver::holdsFor([] { return true; }, 600ms);
  desk->screenshot("agent-question-sent");

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
}

}  // namespace
}  // namespace halvo
