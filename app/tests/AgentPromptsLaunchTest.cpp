// A coding agent's prompts answered on the notch of the built program: a hook's Bash
// request shows the agent on the closed notch, a click opens the permission sheet with
// the command, Return allows it and the waiting hook prints the agent's allow answer.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fstream>
#include <future>

#include "app/tests/HalvoLaunch.hpp"
#include "features/agents/AgentHooks.hpp"
#include "platform/Process.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class AgentPromptsLaunch : public test::LaunchSuite {
 protected:
  AgentPaths agentPaths() const {
    AgentPaths paths;
    paths.homeDirectory = home.path / "user";
    paths.appSupport = home.path / "data" / "Halvo";
    paths.copilotHome = paths.homeDirectory / ".copilot";
    return paths;
  }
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
};

TEST_F(AgentPromptsLaunch, ABashRequestIsAllowedFromTheSheetWithReturn) {
  const auto paths = agentPaths();
  std::filesystem::create_directories(paths.homeDirectory);
  ASSERT_TRUE(installAllAgentHooks(paths));
  home.setDefaults({{"answerPromptsOnNotch", true}});
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(halvo.running());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(paths.approvalsFolder() / "heartbeat"); }, 20s))
      << "the program never beat for its hooks";

  const std::string payload =
      R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/w/halvo","permission_mode":"default",)"
      R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"git commit -m \"fix the well\" && make test"},"tool_use_id":"toolu_sheet"})";
  auto hook = runHook(paths, "pretooluse.sh", payload);
  const auto pending = paths.approvalsFolder() / "pending-toolu_sheet.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(pending); }, 10s)) << "no request was left";
  IslandProbe island{*desk};
  // The agent's face on the closed notch: wider than the idle island.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking() || edges(10).second - edges(10).first > 150; }, kChange))
      << "the closed notch never showed the waiting agent";
  DesktopDriver::holdsFor([] { return true; }, 800ms);
  desk->screenshot("agent-prompt-wing");

  // A click on the closed notch opens the permission sheet.
  desk->clickAt(island.midX(), 10);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the notch never opened on the sheet";
  DesktopDriver::holdsFor([] { return true; }, 1500ms);
  desk->screenshot("agent-prompt-sheet", 500);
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

}  // namespace
}  // namespace halvo
