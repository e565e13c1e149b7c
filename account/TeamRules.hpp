#pragma once
// This Mac's team as the account's settings show it: the least of the team configuration
// store the team rules block needs (the agents' team settings own the full one), the rule
// rows in words, and the block and its summary row.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/agents/TeamRules.hpp"  // the one TeamRule, the agents' own
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct TeamConfig {
  enum class Role { member, manager, owner };
  std::string orderId{};
  std::string name{};
  Role role = Role::member;
  std::vector<TeamRule> rules{};
  std::vector<TeamNotice> notices{};
  std::vector<TeamHost> hosts{};
  bool logEnabled = false;
  bool operator==(const TeamConfig&) const = default;
};

// The one store of the signed-in user's team: the configuration in force, the policy rule
// matching reads, the user's switched-off allow rules and the approval log's queue. Nothing
// here fetches a configuration (no team service answers on this platform yet): whatever
// gets one hands it to `apply`. Main thread.
class TeamConfigStore : public platform::Observable {
 public:
  explicit TeamConfigStore(std::function<void(const std::string&)> log = {}) : log_(std::move(log)) {}
  platform::Published<std::optional<TeamConfig>> config;
  platform::Published<std::set<std::string>> switchedOff;
  platform::Published<TeamPolicy> policy;
  platform::Published<std::optional<std::string>> problem;
  // Runs after the switched-off set changed (save it and apply the rules again).
  std::function<void(const std::set<std::string>&)> onSwitchedOffChange;

  void setRule(const std::string& id, bool on);
  // A configuration in force for `account`; the queue is emptied when it is another team's
  // or its log is off.
  void apply(TeamConfig c, std::optional<std::string> account);
  // No team: the configuration and the queued events go.
  void clearTeam();
  // Queues a decision for the team's approval log while signed in to a team whose log is
  // on; anything else is dropped silently.
  void record(const ApprovalLogEvent& event);
  const std::vector<ApprovalLogEvent>& logQueue() const { return queue_; }
  // Follows the signed-in account from its e-mail: signing out or another account clears
  // the last account's team. The stream's repeats are ignored.
  void start(platform::Signal<std::optional<std::string>>& accountEmails, std::optional<std::string> current);
  // Events waiting at most; past it the oldest go.
  static constexpr std::size_t kLogQueueLimit = 10'000;

 private:
  void write(const std::string& line) const;
  void clearLog(const std::string& reason);
  void recomputePolicy();
  void accountChanged(const std::optional<std::string>& email);

  std::function<void(const std::string&)> log_;
  std::vector<ApprovalLogEvent> queue_;
  std::optional<std::string> account_, cachedAccount_;
  bool started_ = false;
  platform::Subscription accountWatch_;
};

namespace TeamSettingsView {
struct Row {
  TeamRule rule;
  std::string phrase;
  std::string caption;
  bool locked = false;
  bool applies = false;
  bool operator==(const Row&) const = default;
};
// Never-allow rules first, then allow rules, each in list order.
std::vector<Row> rows(const std::vector<TeamRule>& rules, const std::set<std::string>& switchedOff);
}  // namespace TeamSettingsView

struct TeamRulesBlock {
  std::shared_ptr<TeamConfigStore> team;
  bool operator==(const TeamRulesBlock& o) const { return team == o.team; }
  ui::View body(ui::Ctx& ctx) const;
  static std::string footer(const TeamConfig& config, const std::optional<std::string>& problem);
};

struct TeamRulesSummaryRow {
  std::string title;
  std::optional<std::string> detail;
  std::shared_ptr<TeamConfigStore> team;
  bool operator==(const TeamRulesSummaryRow& o) const { return team == o.team && title == o.title; }
  ui::View body(ui::Ctx& ctx) const;
  static std::string countText(std::size_t rules);
};

// The colour of the settings section "team".
inline constexpr ui::Color kTeamSectionTint = ui::Color::rgb255(94, 92, 230);

}  // namespace halvo
