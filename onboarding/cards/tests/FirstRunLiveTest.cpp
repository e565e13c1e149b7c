// The live Connect of the first run and of the setup card: it turns answering on as the
// settings switch does, keeping the team's never-allow rules in force and telling the
// agent monitor that the hooks changed.
#include <gtest/gtest.h>

#include <filesystem>

#include "features/agents/AgentHooks.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "onboarding/cards/FirstRunLive.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

TEST(FirstRunLiveConnect, KeepsTheTeamsNeverAllowRulesAndTellsTheMonitor) {
  platform::Log::setStderr(false);
  testing::TempAgentHome home;
  auto defaults = platform::UserDefaults::inMemory();
  TeamPolicy policy;
  policy.rules.push_back({"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"});
  int notices = 0;
  FirstRunLiveDeps deps;
  deps.agents = home.paths;
  deps.defaults = defaults.get();
  deps.ties = {[&] { return policy; }, [&] { ++notices; }};
  FirstRunApplier applier;
  addLiveAgentsApplier(applier, deps);
  ASSERT_TRUE(applier.connectAgents);
  EXPECT_EQ(applier.connectAgents(), AgentPromptSwitch::Outcome::on);
  EXPECT_TRUE(isZeruziApprovalHookInstalled(home.paths));
  EXPECT_TRUE(std::filesystem::exists(home.paths.approvalsFolder() / "team-deny-active"))
      << "connecting dropped the team's never-allow rules";
  EXPECT_GE(notices, 1) << "the agent monitor never heard that the hooks changed";
  EXPECT_EQ(defaults->boolForKey("answerPromptsOnNotch"), std::optional<bool>(true));
}

}  // namespace
}  // namespace halvo
