// The coding agents against the built program: hooks installed in a fresh home, the
// program keeps the heartbeat fresh, and a hook's request reaches it and is announced;
// the quota warnings' ended holds are dropped at launch.
#include <gtest/gtest.h>

#include "app/AgentsWiring.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "features/agents/AgentHooks.hpp"
#include "platform/Process.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <fstream>
#include <future>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;


class AgentsLaunch : public test::LaunchSuite {
 protected:
};

TEST_F(AgentsLaunch, AHooksBashRequestReachesTheRunningProgram) {
  // The program's own layout below the launch home: HOME is <home>/user, the data folder <home>/data.
  AgentPaths paths;
  paths.homeDirectory = home.path / "user";
  paths.appSupport = home.path / "data" / "Halvo";
  paths.copilotHome = paths.homeDirectory / ".copilot";
  paths.payloadReader = HALVO_BINARY;  // the program reads the hooks' payloads
  std::filesystem::create_directories(paths.homeDirectory);
  // What the answer switch does: every hook installed, the choice recorded.
  ASSERT_TRUE(installAllAgentHooks(paths));
  home.setDefaults({{Settings::answerPromptsOnNotch.key, true}});
  const auto heartbeat = paths.approvalsFolder() / "heartbeat";

  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(halvo.running());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(heartbeat); }, 20s))
      << "the program never beat for its hooks";

  // The hook, as Zeruzi Code runs it: it finds the program alive, leaves its request and waits.
  const std::string payload =
      R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/w/halvo","permission_mode":"default",)"
      R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"make test"},"tool_use_id":"toolu_e2e"})";
  auto hook = std::async(std::launch::async, [&] {
    platform::ProcessOptions o;
    o.executable = "/bin/dash";
    o.arguments = {(paths.approvalsFolder() / "pretooluse.sh").string()};
    o.environment = std::map<std::string, std::string>{{"HOME", paths.homeDirectory.string()}, {"PATH", "/usr/bin:/bin"}};
    o.standardInput = platform::Bytes(payload.begin(), payload.end());
    o.timeLimit = 60s;
    return platform::runProcess(o);
  });
  const auto pending = paths.approvalsFolder() / "pending-toolu_e2e.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(pending); }, 10s)) << "no request was left";
  DesktopDriver::waitFor([] { return false; }, 2s);  // a scan, and the closed notch's turn to show it
  desk->screenshot("agents-request-waiting");
  EXPECT_TRUE(std::filesystem::exists(pending)) << "the request stays until it is answered";

  // The answer the notch's Allow writes: the waiting hook prints it and ends.
  const std::string allow =
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","permissionDecisionReason":"Approved from the Halvo notch"}})";
  { std::ofstream(paths.approvalsFolder() / "resp-toolu_e2e.tmp") << allow; }
  std::filesystem::rename(paths.approvalsFolder() / "resp-toolu_e2e.tmp", paths.approvalsFolder() / "resp-toolu_e2e");
  auto outcome = hook.get();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(std::string(outcome->standardOutput.begin(), outcome->standardOutput.end()), allow);

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  // The request was announced with the theme's chime; with no sound server here it says so
  // in one line, and nothing else.
  const std::string log = halvo.standardError();
  const std::string line = "Halvo sound: \"message-new-instant\" is not played (";
  const auto first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Halvo sound:", first + 1), std::string::npos) << "one line, once\n" << log;
}

// A hold that ended while the program was away goes at launch; one still running stays.
TEST_F(AgentsLaunch, TheLaunchDropsTheQuotaHoldsThatEnded) {
  constexpr double kLongAgo = 1'000, kLongAfter = 4'000'000'000;  // seconds since 1970
  platform::PlistDict held;
  held["zeruzi.weekly"] = platform::PlistValue(kLongAgo);
  held["codex.pace"] = platform::PlistValue(kLongAfter);
  home.setDefaults({{"quota.warnedUntil", platform::PlistValue(held)}});
  auto stored = [&]() -> std::optional<std::map<std::string, double>> {
    platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home.path)), nullptr);
    const auto dict = file.load();
    const auto it = dict.find("quota.warnedUntil");
    if (it == dict.end()) return std::nullopt;
    return AgentsWiring::warnedUntil(it->second);
  };
  ASSERT_EQ(stored()->size(), 2u);

  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(halvo.running());
  const std::map<std::string, double> kept{{"codex.pace", kLongAfter}};
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return stored() == kept; }, 20s)) << "the ended hold was not dropped";
  EXPECT_TRUE(halvo.running());
}

}  // namespace
}  // namespace halvo
