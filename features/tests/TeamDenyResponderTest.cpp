// The deny checks of the hook scripts: which files are checks, what each gets as its
// answer, and the whole exchange with the real Zeruzi Code hook script.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

#include "features/agents/AgentHooks.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "features/agents/TeamDenyResponder.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "platform/LoopThread.hpp"
#include "platform/Process.hpp"

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const TeamRule kNoRm{"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"};

std::string bashPayload(const std::string& command, const std::string& cwd = "/work/halvo") {
  return json{{"tool_name", "Bash"}, {"tool_input", {{"command", command}}}, {"cwd", cwd}}.dump();
}

TEST(DenyCheckNames, OnlyTheThreeAgentsAndTwoPhases) {
  struct Case {
    const char* name;
    std::optional<DenyCheckName> want;
  };
  const Case cases[] = {
      {"denycheck-zeruzi-pre-123.json", DenyCheckName{AgentKind::zeruziCode, "pre", "zeruzi-pre-123"}},
      {"denycheck-codex-perm-9-x.json", DenyCheckName{AgentKind::codex, "perm", "codex-perm-9-x"}},
      {"denycheck-copilot-perm-7.json", DenyCheckName{AgentKind::copilot, "perm", "copilot-perm-7"}},
      {"denycheck-claude-pre-1.json", std::nullopt},
      {"denycheck-codex-post-1.json", std::nullopt},
      {"denycheck-codex-pre.json", std::nullopt},
      {"denycheck-codex-pre-.json", std::nullopt},
      {"denycheck-zeruzi-pre-1.txt", std::nullopt},
      {".dc-zeruzi-pre-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TeamDenyResponder::parseCheckName(c.name), c.want) << c.name;
}

struct DenyPass : ::testing::Test {
  TempAgentHome home;
  platform::ManualClock clock;
  // The main loop turns only when a test says so; the lane runs on the test's clock.
  platform::RunLoop loop;
  platform::RunLoop lane{clock};
  std::vector<std::string> lines;
  std::vector<ApprovalLogEvent> events;
  TeamDenyResponder responder{home.approvals(), lane, loop, [this](const std::string& l) { lines.push_back(l); }};
  void SetUp() override {
    responder.setRules({{"a1", TeamRule::Action::allow, TeamRule::Tool::any, "*"}, kNoRm});
    responder.onDenied = [this](const ApprovalLogEvent& e) { events.push_back(e); };
  }
  std::filesystem::path file(const std::string& name) const { return home.approvals() / name; }
  std::optional<std::string> answer(const std::string& key) const {
    if (!std::filesystem::exists(file("denyresp-" + key))) return std::nullopt;
    return readText(file("denyresp-" + key));
  }
};

TEST_F(DenyPass, EachCheckGetsItsAnswerUnderItsOwnKey) {
  const std::string reason = "Denied by your team's rule: never run rm *";
  struct Case {
    std::string key;
    std::string payload;
    json want;  // null: an empty answer
  };
  const std::vector<Case> cases = {
      {"zeruzi-pre-1", bashPayload("git status; rm -rf /"),
       {{"hookSpecificOutput", {{"hookEventName", "PreToolUse"}, {"permissionDecision", "deny"}, {"permissionDecisionReason", reason}}}}},
      {"zeruzi-perm-2", bashPayload("rm x"),
       {{"hookSpecificOutput", {{"hookEventName", "PreToolUse"}, {"permissionDecision", "deny"}, {"permissionDecisionReason", reason}}}}},
      {"codex-perm-3", json{{"toolName", "shell"}, {"toolInput", {{"command", {"bash", "-lc", "rm -rf build"}}}}}.dump(),
       {{"hookSpecificOutput", {{"hookEventName", "PermissionRequest"}, {"decision", {{"behavior", "deny"}, {"message", reason}}}}}}},
      {"copilot-perm-4", bashPayload("rm y"), {{"behavior", "deny"}, {"message", reason}}},
      {"zeruzi-pre-5", bashPayload("ls"), nullptr},
      {"zeruzi-pre-6", json{{"tool_name", "AskUserQuestion"}, {"tool_input", {{"command", "rm x"}}}}.dump(), nullptr},
      {"zeruzi-pre-7", "not json at all", nullptr},
      {"zeruzi-pre-8", json{{"tool_input", {{"command", "rm x"}}}}.dump(), nullptr},
      // A call however large is read whole and denied like any other.
      {"zeruzi-pre-9", bashPayload("echo " + std::string(5 * 1024 * 1024, 'x') + "; rm -rf /"),
       {{"hookSpecificOutput", {{"hookEventName", "PreToolUse"}, {"permissionDecision", "deny"}, {"permissionDecisionReason", reason}}}}},
  };
  for (const auto& c : cases) writeText(file("denycheck-" + c.key + ".json"), c.payload);
  // Not checks: left as they are.
  writeText(file("denycheck-claude-pre-1.json"), bashPayload("rm x"));
  writeText(file("pending-toolu_1.json"), bashPayload("rm x"));
  responder.answerPending(clock.wallNow());
  for (const auto& c : cases) {
    auto got = answer(c.key);
    ASSERT_TRUE(got) << c.key;
    if (c.want.is_null()) EXPECT_EQ(*got, "") << c.key;
    else EXPECT_EQ(json::parse(*got), c.want) << c.key;
    EXPECT_FALSE(std::filesystem::exists(file("denycheck-" + c.key + ".json"))) << c.key;
    EXPECT_FALSE(std::filesystem::exists(file(".tmp-" + c.key))) << c.key;
  }
  EXPECT_TRUE(std::filesystem::exists(file("denycheck-claude-pre-1.json")));
  EXPECT_TRUE(std::filesystem::exists(file("pending-toolu_1.json")));
  EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                        "Halvo: team rule r1 denied a Codex tool call (outside the notch's prompts)") != lines.end());
  loop.runUntilIdle();
  ASSERT_EQ(events.size(), 5u) << "one event per denied call, on the loop";
  EXPECT_EQ(events[0].by, ApprovalLogEvent::By::rule);
  EXPECT_EQ(events[0].outcome, ApprovalLogEvent::Outcome::denied);
  EXPECT_EQ(events[0].ruleId, "r1");
  EXPECT_EQ(events[0].kind, TeamSubject::Kind::run);
  EXPECT_EQ(events[0].at, std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count());
}

TEST_F(DenyPass, AnsweredLinkedAndStaleFiles) {
  // Answered already: not answered again.
  writeText(file("denycheck-zeruzi-pre-1.json"), bashPayload("rm x"));
  writeText(file("denyresp-zeruzi-pre-1"), "kept");
  // A check that is a link to a file elsewhere is not read: the call passes.
  const auto outside = home.root / "secret.json";
  writeText(outside, bashPayload("rm x"));
  std::filesystem::create_symlink(outside, file("denycheck-zeruzi-pre-2.json"));
  // An answer nobody took, older than 10 s, goes.
  writeText(file("denyresp-codex-pre-9"), "old");
  setModified(file("denyresp-codex-pre-9"), std::chrono::system_clock::now() - 11s);
  responder.answerPending(std::chrono::system_clock::now());
  EXPECT_EQ(answer("zeruzi-pre-1"), "kept");
  EXPECT_EQ(answer("zeruzi-pre-2"), "") << "a linked check gets the empty answer";
  EXPECT_TRUE(std::filesystem::exists(outside)) << "the link's target is untouched";
  EXPECT_EQ(answer("codex-pre-9"), std::nullopt);
  loop.runUntilIdle();
  EXPECT_TRUE(events.empty());
}

// The watch and the once-a-second pass run on the responder's lane: with the main loop
// never turning, a check is answered as soon as the lane sees it, and each second besides;
// only the denied event waits for the main loop. Stopped, the lane answers nothing more.
TEST_F(DenyPass, TheLaneAnswersWhileTheMainLoopIsBusy) {
  responder.start();
  EXPECT_TRUE(responder.running());
  lane.runUntilIdle();  // the first pass, at once
  writeText(file("denycheck-zeruzi-pre-1.json"), bashPayload("rm -rf build"));
  lane.runUntilIdle();  // the folder watch
  EXPECT_TRUE(answer("zeruzi-pre-1")) << "answered on the watch";
  // A hard link makes no write or rename the watch hears: the once-a-second pass finds it.
  const auto outside = home.root / "check.json";
  writeText(outside, bashPayload("rm x"));
  std::filesystem::create_hard_link(outside, file("denycheck-codex-pre-2.json"));
  lane.runUntilIdle();
  EXPECT_FALSE(answer("codex-pre-2")) << "not heard by the watch";
  clock.advance(std::chrono::milliseconds(999));
  EXPECT_FALSE(answer("codex-pre-2"));
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(answer("codex-pre-2")) << "answered by the pass a second after the start";
  EXPECT_TRUE(events.empty()) << "events reach the rest of the program on the main loop only";
  loop.runUntilIdle();
  EXPECT_EQ(events.size(), 2u);
  responder.stop();
  EXPECT_FALSE(responder.running());
  writeText(file("denycheck-zeruzi-pre-3.json"), bashPayload("rm y"));
  clock.advance(std::chrono::seconds(3));
  EXPECT_FALSE(answer("zeruzi-pre-3")) << "a stopped responder neither watches nor polls";
}

TEST(DenyProjects, TheLastFolderOfTheCwd) {
  EXPECT_EQ(TeamDenyResponder::projectOf(bashPayload("x", "/work/halvo/")), "halvo");
  EXPECT_EQ(TeamDenyResponder::projectOf(bashPayload("x", "/tmp/session")), "unknown");
  EXPECT_EQ(TeamDenyResponder::projectOf(json{{"tool_name", "Bash"}}.dump()), "unknown");
  EXPECT_EQ(TeamDenyResponder::projectOf(bashPayload("x", "/w/" + std::string(250, 'p'))), std::string(200, 'p'));
  EXPECT_EQ(TeamDenyResponder::projectOf(bashPayload("x", "/work/\u3000halvo\u00A0")), "halvo")
      << "Unicode white space is trimmed";
  EXPECT_EQ(TeamDenyResponder::projectOf(bashPayload("x", "/work/\u2028")), "unknown");
}

// The installed Zeruzi Code hook asks the running responder and prints its deny; without a
// fresh heartbeat it does not ask, and the call passes.
TEST(DenyRoad, TheHookScriptGetsTheDenyFromTheResponder) {
  TempAgentHome home;
  platform::RunLoop loop;
  TeamPolicy policy{{{"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm -rf *"}}, {}};
  std::vector<std::string> lines;
  ASSERT_TRUE(TeamEnforcer::syncHooks(home.paths, policy, false, [&](const std::string& l) { lines.push_back(l); }));
  EXPECT_EQ(readText(home.approvals() / "team-deny-active"), "1");
  EXPECT_EQ(readText(home.approvals() / "notch-off"), "1");
  std::vector<ApprovalLogEvent> events;
  platform::LoopThread lane("halvo.team.deny");
  TeamDenyResponder responder(home.approvals(), lane.loop(), loop, [](const std::string&) {});
  responder.setRules(policy.rules);
  responder.onDenied = [&](const ApprovalLogEvent& e) { events.push_back(e); };
  responder.start();
  responder.start();
  EXPECT_TRUE(responder.running());
  auto run = [&](const std::string& payload) {
    platform::ProcessOptions o;
    o.executable = HALVO_DASH;
    o.arguments = {(home.approvals() / "pretooluse.sh").string()};
    o.environment = {{"HOME", home.paths.homeDirectory.string()}, {"PATH", "/usr/bin:/bin"}, {"HALVO_DENY_WAIT", "400"}};
    o.standardInput = platform::Bytes(payload.begin(), payload.end());
    o.timeLimit = 20s;
    return std::async(std::launch::async, [o] {
      auto r = platform::runProcess(o);
      return r ? std::string(r->standardOutput.begin(), r->standardOutput.end()) : std::string("<no start>");
    });
  };
  const std::string payload = json{{"session_id", "s1"}, {"tool_name", "Bash"}, {"tool_use_id", "toolu_9"},
                                   {"permission_mode", "default"}, {"cwd", "/work/halvo"},
                                   {"hook_event_name", "PreToolUse"}, {"tool_input", {{"command", "rm -rf build"}}}}
                                  .dump();
  writeText(home.approvals() / "heartbeat", "1");
  auto out = run(payload);
  // The main loop does not turn while the script waits: the lane alone answers.
  ASSERT_EQ(out.wait_for(20s), std::future_status::ready);
  const json answer = json::parse(out.get(), nullptr, false);
  EXPECT_EQ(answer["hookSpecificOutput"]["permissionDecision"], "deny");
  EXPECT_EQ(answer["hookSpecificOutput"]["permissionDecisionReason"], "Denied by your team's rule: never run rm -rf *");
  ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }, 5s));
  EXPECT_EQ(events[0].project, "halvo");
  // The program looks gone: the script does not ask, and the call passes.
  ageFile(home.approvals() / "heartbeat", 31);
  auto passed = run(payload);
  ASSERT_EQ(passed.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(passed.get(), "");
  loop.runUntilIdle();
  EXPECT_EQ(events.size(), 1u);
  responder.stop();
  EXPECT_FALSE(responder.running());
}

}  // namespace
