// The live Connect of the first run and of the setup card: it turns answering on as the
// settings switch does, keeping the team's never-allow rules in force and telling the
// agent monitor that the hooks changed.
#include <gtest/gtest.h>

#include <filesystem>

#include "features/agents/AgentHooks.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "notch/SnapSeam.hpp"
#include "onboarding/cards/tests/TrustSetSnapper.hpp"
#include "onboarding/cards/FirstRunLive.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/store/SettingsStore.hpp"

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
  EXPECT_EQ(defaults->boolForKey(Settings::answerPromptsOnNotch.key), std::optional<bool>(true));
}

// The first run's Open Settings on Accessibility opens the desktop's panel for it, as every
// permission button does, and the guide remembers the ask for the next launch.
TEST(FirstRunLiveAccessibility, OpenSettingsOpensThePanelAndTheGuideRemembersTheAsk) {
  platform::Log::setStderr(false);
  auto defaults = platform::UserDefaults::inMemory();
  PermissionGuide::System system;
  system.isGranted = [](PermissionKind) { return false; };
  auto guide = std::make_shared<PermissionGuide>(PermissionGrantMemory{*defaults}, std::move(system),
                                                 [](const std::string&) {}, true);
  guide->start();
  std::vector<controls::PanelCommand> started;
  FirstRunLiveDeps deps;
  deps.defaults = defaults.get();
  deps.guide = guide;
  deps.panels = std::make_shared<const controls::SettingsPanels>(
      [](std::string_view) { return true; },
      [&started](const controls::PanelCommand& c) {
        started.push_back(c);
        return true;
      },
      [](const std::string&) {});
  FirstRunApplier applier;
  addLiveAgentsApplier(applier, deps);
  ASSERT_TRUE(applier.openAccessibility);
  applier.openAccessibility();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], deps.panels->command(controls::SettingsPanel::accessibility));
  EXPECT_EQ(defaults->boolForKey("permissions.accessibility.askedAwaitingLaunch.v1"), std::optional<bool>(true));
}

using FirstRunLiveSnapper = testing::TrustSetSnapper;

// The first run's snapping switch is the setup's: on, it remembers the ask on a drag, reads
// trust again and asks for it while missing; off, it writes the setting alone.
TEST(FirstRunLiveSnapping, OnAsksForAccessibilityAsTheSetupDoesAndOffWritesOnlyTheSetting) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto settings = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  auto snapper = std::make_shared<FirstRunLiveSnapper>();
  snapper->trusted = false;
  const auto setSnapping = liveFirstRunSnapping(settings, [snapper] { return snapper; }, *defaults);
  setSnapping(false);
  EXPECT_FALSE(settings->wrapped(Settings::windowSnapping));
  EXPECT_FALSE(defaults->object("snapping.accessibilityAskedOnDrag.v1"));
  EXPECT_EQ(snapper->refreshed, 0);
  setSnapping(true);
  EXPECT_TRUE(settings->wrapped(Settings::windowSnapping));
  EXPECT_EQ(defaults->boolForKey("snapping.accessibilityAskedOnDrag.v1"), std::optional<bool>(true));
  EXPECT_EQ(snapper->refreshed, 1);
  EXPECT_EQ(snapper->asked, 1);
  EXPECT_EQ(snapper->watched, 1);
}

}  // namespace
}  // namespace halvo
