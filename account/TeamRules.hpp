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
#include "ui/Views.hpp"

namespace halvo {

struct TeamConfig {
  enum class Role { member, manager, owner };
  std::string name;
  Role role = Role::member;
  std::vector<TeamRule> rules;
  bool logEnabled = false;
  bool operator==(const TeamConfig&) const = default;
};

class TeamConfigStore : public platform::Observable {
 public:
  explicit TeamConfigStore(std::function<void(const std::string&)> log = {}) : log_(std::move(log)) {}
  platform::Published<std::optional<TeamConfig>> config;
  platform::Published<std::set<std::string>> switchedOff;
  platform::Published<std::optional<std::string>> problem;
  // Runs after the switched-off set changed (save it and apply the rules again).
  std::function<void(const std::set<std::string>&)> onSwitchedOffChange;

  void setRule(const std::string& id, bool on);

 private:
  std::function<void(const std::string&)> log_;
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
