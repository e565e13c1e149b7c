#pragma once
// The team section's body: which team this Mac is on and in what role, the team's rules in
// words with a personal switch for each allow rule, and what the approval log tells the
// team. It only reads the team store and hands it the personal switches.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "features/agents/TeamRules.hpp"
#include "ui/View.hpp"

namespace halvo {

class TeamConfigStore;

struct TeamSettingsView {
  std::shared_ptr<TeamConfigStore> store;

  struct Row {
    TeamRule rule;
    std::string phrase;
    std::string caption;
    bool locked = false;
    bool applies = false;
    bool operator==(const Row&) const = default;
  };
  // Never-allow rules first, then allow rules, each in list order.
  static std::vector<Row> rows(const std::vector<TeamRule>& rules, const std::set<std::string>& switchedOff);

  bool operator==(const TeamSettingsView& o) const { return store == o.store; }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
