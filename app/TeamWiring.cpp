// The team's wiring at the launch: the first value of "answerPromptsOnNotch", the team
// store's rules, policy, hosts and notices followed into the hook enforcement, the agent
// monitor, the hosts store and the notch; the store follows the signed-in account.
#include "app/AppDelegate.hpp"
#include "features/agents/AgentHooks.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "features/hosts/HostsStore.hpp"
#include "platform/Log.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {
void logTeamLine(const std::string& line) { platform::Log::line(line); }
}  // namespace

void AppDelegate::wireTeam() {
  // The prompts switch's first value: on where the approval hook is already installed.
  answerPromptsOrHookInstalled(p_.defaults, agents()->paths());
  followTeamRules();
  // The team's notices on the notch, each list handed on unless it equals the last.
  teamNotices_ = std::make_shared<TeamNoticePresenter>(liveActivities_, p_.defaults, p_.loop);
  liveActivities_->registerProvider<TeamNoticePresenter>(
      {TeamNoticePresenter::kActivityID}, teamNotices_,
      [](TeamNoticePresenter& presenter, const ActivityAction& action, const LiveActivity& activity) {
        return presenter.handle(action, activity);
      });
  followTeamPolicy();
  followTeamHosts();
  followTeamNotices();
  // The store follows the signed-in account.
  team->start(accountEmailSignal(), signedInEmail());
}

// Reads the team now and again after each change of what `read` reads.
void AppDelegate::followTeam(std::function<void()> read, std::function<void()> changed) {
  changed();
  teamWatches_.push_back(std::make_unique<ReadFollower>(p_.loop, std::move(read), std::move(changed)));
}

void AppDelegate::followTeamRules() {
  std::weak_ptr<TeamConfigStore> weakTeam = team;
  // The team's rules to the hook enforcement, a list equal to the last one skipped.
  auto lastRules = std::make_shared<std::optional<std::vector<TeamRule>>>();
  if (!denyLane_) denyLane_ = std::make_unique<platform::LoopThread>("halvo.team.deny");
  denyResponder_ =
      std::make_unique<TeamDenyResponder>(agents()->paths().approvalsFolder(), denyLane_->loop(), p_.loop, logTeamLine);
  denyResponder_->onDenied = [weakTeam](const ApprovalLogEvent& event) {
    if (auto t = weakTeam.lock()) t->record(event);
  };
  followTeam([weakTeam] { if (auto t = weakTeam.lock()) (void)t->policy.get(); },
             [this, weakTeam, lastRules] {
               auto t = weakTeam.lock();
               if (!t) return;
               const TeamPolicy policy = t->policy.peek();
               if (*lastRules == policy.rules) return;
               *lastRules = policy.rules;
               if (!isLiveApp) return;
               if (TeamEnforcer::syncHooks(agents()->paths(), policy, settings_->answerPromptsOnNotch(), logTeamLine))
                 agents()->monitor().hooksChanged();
               denyResponder_->setRules(policy.rules);
               if (TeamEnforcer::hasNeverAllowRules(policy.rules))
                 denyResponder_->start();
               else
                 denyResponder_->stop();
             });
}

void AppDelegate::followTeamPolicy() {
  std::weak_ptr<TeamConfigStore> weakTeam = team;
  // The whole policy to the agent monitor.
  followTeam([weakTeam] { if (auto t = weakTeam.lock()) (void)t->policy.get(); },
             [this, weakTeam] {
               if (auto t = weakTeam.lock()) agents()->monitor().teamPolicy = t->policy.peek();
             });
  // Each decided prompt to the team's approval log; the monitor reports them on the loop.
  agents()->monitor().onDecided = [weakTeam](const ApprovalLogEvent& event) {
    if (auto t = weakTeam.lock()) t->record(event);
  };
}

void AppDelegate::followTeamHosts() {
  std::weak_ptr<TeamConfigStore> weakTeam = team;
  // The team's hosts to the hosts store, written only when they differ.
  auto lastHosts = std::make_shared<std::optional<std::vector<TeamHost>>>();
  followTeam([weakTeam] { if (auto t = weakTeam.lock()) (void)t->config.get(); },
             [this, weakTeam, lastHosts] {
               auto t = weakTeam.lock();
               if (!t) return;
               const auto& c = t->config.peek();
               auto hosts = c ? c->hosts : std::vector<TeamHost>{};
               if (*lastHosts == hosts) return;
               *lastHosts = hosts;
               HostsStore* store = hostsStore ? hostsStore() : nullptr;
               if (store && store->teamHosts.peek() != hosts) store->setTeamHosts(std::move(hosts));
             });
}

void AppDelegate::followTeamNotices() {
  std::weak_ptr<TeamConfigStore> weakTeam = team;
  // The team's notices, a list equal to the last one dropped.
  auto lastNotices = std::make_shared<std::optional<std::vector<TeamNotice>>>();
  followTeam([weakTeam] { if (auto t = weakTeam.lock()) (void)t->config.get(); },
             [this, weakTeam, lastNotices] {
               auto t = weakTeam.lock();
               if (!t) return;
               const auto& c = t->config.peek();
               auto now = c ? c->notices : std::vector<TeamNotice>{};
               if (*lastNotices == now) return;
               *lastNotices = now;
               std::weak_ptr<TeamNoticePresenter> weak = teamNotices_;
               p_.loop.post([weak, now = std::move(now)]() mutable {
                 if (auto presenter = weak.lock()) presenter->setNotices(std::move(now));
               });
             });
}

}  // namespace halvo
