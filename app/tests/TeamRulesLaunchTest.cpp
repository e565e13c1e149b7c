// A team's rules through the built program: signed in, the program fetches the team's
// settings from the account service (a loopback stand-in), installs the agents' hooks for
// the never-allow rule, answers the Zeruzi Code hook's deny check with the team's deny,
// sends the decision to the team's approval log, and shows the team's notice on the notch.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

#include "desktop/Keychain.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "features/agents/AgentPaths.hpp"
#include "platform/DurableFile.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/Process.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

const std::string kTeam = json{{"team", {{"orderId", "ord-7"},
                                         {"name", "Night Shift"},
                                         {"logEnabled", true},
                                         {"rules", json::array({{{"id", "no-rm"}, {"action", "deny"}, {"tool", "shell"}, {"pattern", "rm -rf *"}}})},
                                         {"notices", json::array({{{"id", "n1"}, {"text", "Deploy freeze until Friday"}, {"postedAt", 1'700'000'000'000}}})}}},
                              {"etag", "v1"}}
                              .dump();

class TeamRulesLaunch : public test::LaunchSuite {
 protected:
  test::LoopbackHttpServer service;

  AgentPaths agentPaths() const {
    AgentPaths paths;
    paths.homeDirectory = home.path / "user";
    paths.appSupport = home.path / "data" / "Halvo";
    paths.copilotHome = paths.homeDirectory / ".copilot";
    paths.payloadReader = HALVO_BINARY;
    return paths;
  }
  // Signed in as a finished sign-in leaves it: the session and the e-mail in the program's keychain.
  void signIn() const {
    const auto support = platform::Paths(home.path).applicationSupport();
    std::filesystem::create_directories(support);
    platform::FileKeychainStore keychain(support / "keychain.json");
    const std::string keychainService = Keychain::serviceFor("com.pelk27w.halvo");
    for (const auto& [item, value] : {std::pair<std::string, std::string>{"halvoAccountSession", "sess-team"},
                                      {"halvoAccountEmail", "ada@example.com"}})
      ASSERT_EQ(keychain.write(keychainService, item, platform::bytesOf(value)), platform::KeychainStatus::success);
  }
  std::string runHook(const AgentPaths& paths, const std::string& payload) const {
    platform::ProcessOptions o;
    o.executable = "/bin/dash";
    o.arguments = {(paths.approvalsFolder() / "pretooluse.sh").string()};
    o.environment = std::map<std::string, std::string>{
        {"HOME", paths.homeDirectory.string()}, {"PATH", "/usr/bin:/bin"}, {"HALVO_DENY_WAIT", "400"}};
    o.standardInput = platform::Bytes(payload.begin(), payload.end());
    o.timeLimit = 60s;
    auto r = platform::runProcess(o);
    return r ? std::string(r->standardOutput.begin(), r->standardOutput.end()) : std::string("<no start>");
  }
  std::vector<json> loggedEvents() const {
    std::vector<json> out;
    for (const auto& post : service.requestsTo("POST", "/app/team/log")) {
      const json body = json::parse(post.body, nullptr, false);
      if (body.is_object() && body.contains("events"))
        for (const auto& e : body["events"]) out.push_back(e);
    }
    return out;
  }
};

TEST_F(TeamRulesLaunch, ANeverAllowRuleDeniesTheAgentsCallAndTheNoticeShows) {
  service.answer("GET", "/app/team", 200, kTeam);
  service.answer("POST", "/app/team/log", 200, "{}");
  ASSERT_NO_FATAL_FAILURE(signIn());
  const auto paths = agentPaths();
  std::filesystem::create_directories(paths.homeDirectory);
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_ACCOUNT_ORIGIN", service.origin()}}});
  ASSERT_TRUE(halvo.running());

  // The team's settings fetched with the session; the hooks installed for the rule.
  const auto folder = paths.approvalsFolder();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(folder / "team-deny-active"); }, kLaunch))
      << "the team's never-allow rule never raised its flag";
  ASSERT_FALSE(service.requestsTo("GET", "/app/team").empty());
  EXPECT_EQ(service.requestsTo("GET", "/app/team")[0].header("authorization"), "Bearer sess-team");
  // The second flag is written just after the first: waited on, not looked at once.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(folder / "notch-off"); }, kChange))
      << "answering prompts is off, yet the hooks were not told to answer the rule without the notch";
  EXPECT_TRUE(std::filesystem::exists(folder / "pretooluse.sh"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(folder / "heartbeat"); }, kLaunch));

  // Zeruzi Code running a matching command: the hook asks the program and prints the deny.
  const std::string payload = json{{"session_id", "s1"}, {"transcript_path", "/t/s1.jsonl"}, {"cwd", "/w/halvo"},
                                   {"permission_mode", "default"}, {"hook_event_name", "PreToolUse"},
                                   {"tool_name", "Bash"}, {"tool_input", {{"command", "rm -rf build"}}},
                                   {"tool_use_id", "toolu_team"}}
                                  .dump();
  const json answer = json::parse(runHook(paths, payload), nullptr, false);
  ASSERT_TRUE(answer.is_object()) << "the hook printed no answer";
  EXPECT_EQ(answer["hookSpecificOutput"]["permissionDecision"], "deny");
  EXPECT_EQ(answer["hookSpecificOutput"]["permissionDecisionReason"], "Denied by your team's rule: never run rm -rf *");
  // A command the rule does not cover passes without an answer.
  auto other = payload;
  other.replace(other.find("rm -rf build"), 12, "make test");
  EXPECT_EQ(runHook(paths, other), "");

  // The decision reaches the team's approval log, sent a few seconds after it.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !loggedEvents().empty(); }, 30s)) << "no event reached the log";
  const auto events = loggedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["by"], "rule");
  EXPECT_EQ(events[0]["outcome"], "denied");
  EXPECT_EQ(events[0]["ruleId"], "no-rm");
  EXPECT_EQ(events[0]["project"], "halvo");
  EXPECT_EQ(events[0]["agent"], "zeruzi");

  // The team's notice on the closed notch: the island wider than when idle.
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn() && edges(10).second - edges(10).first > 150; }, kChange))
      << "the notice never showed on the notch";
  DesktopDriver::holdsFor([] { return true; }, 800ms);
  desk->screenshot("team-notice-on-the-notch");
  // The cache holds the team for this account.
  const auto cache = platform::Paths(home.path).applicationSupport() / "team" / "team.json";
  ASSERT_TRUE(std::filesystem::exists(cache));
  const json saved = json::parse(platform::stringOf(*platform::readFile(cache)), nullptr, false);
  EXPECT_EQ(saved["account"], "ada@example.com");

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_NE(halvo.standardError().find("Halvo: team rule no-rm denied a Zeruzi tool call (outside the notch's prompts)"),
            std::string::npos)
      << halvo.standardError();
}

}  // namespace
}  // namespace halvo
