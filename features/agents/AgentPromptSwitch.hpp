#pragma once
// The one switch for answering agents' prompts on the notch: on installs every agent
// hook and records the choice; off only records it. Team-rule enforcement looks at the
// hooks last either way.
#include <functional>
#include <optional>
#include <string>

#include "features/agents/AgentPaths.hpp"
#include "features/agents/TeamRules.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}  // namespace platform

namespace TeamEnforcement {
// What a synchronisation did.
struct Plan {
  bool install = false;       // hooks were (to be) installed for the rules
  bool uninstall = false;     // hooks no rule or prompt needs were removed
  bool denyFlag = false;      // "team-deny-active" stands
  bool notchOffFlag = false;  // "notch-off" stands
  bool operator==(const Plan&) const = default;
};
}  // namespace TeamEnforcement

namespace TeamEnforcer {
// The enforcer is one for the program, on the main thread: what its last synchronisation
// did, none before the first.
const std::optional<TeamEnforcement::Plan>& lastPlan();
// At least one never-allow rule: the hooks must ask before a call runs.
bool hasNeverAllowRules(const std::vector<TeamRule>& rules);
// Installs the hooks when never-allow rules need them, removes them when no rule needs
// them and answering is off, and keeps the flag files "team-deny-active" and
// "notch-off" of the rendezvous folder in line. True when hooks were installed or removed.
bool syncHooks(const AgentPaths& paths, const TeamPolicy& policy, bool answerPromptsOnNotch,
               const std::function<void(const std::string&)>& log);
}  // namespace TeamEnforcer

// What every switch of answering ties into: the team rules in force (the hooks' enforcement
// follows them) and "halvo.agentHooks.changed". None: no team rules, no notice.
struct AgentSwitchTies {
  std::function<TeamPolicy()> policy;
  std::function<void()> hooksChanged;
};

// The switch's value ("answerPromptsOnNotch") as stored; unset, whether Zeruzi Code holds the
// approval hook (never without paths), stored then as the switch's first value.
bool answerPromptsOrHookInstalled(platform::UserDefaults& defaults, const std::function<bool()>& hookInstalled);
bool answerPromptsOrHookInstalled(platform::UserDefaults& defaults, const std::optional<AgentPaths>& paths);

struct AgentPromptSwitch {
  enum class Outcome { on, off, failed };

  std::function<bool()> installAll;
  std::function<void(bool)> record;
  std::function<void()> requestBannerConsent;
  std::function<void()> enforce;
  std::function<void(const std::string&)> log;

  // The standard closures over these paths; `record` stores the choice, `hooksChanged`
  // stands for "halvo.agentHooks.changed", `policy` gives the team rules in force.
  static AgentPromptSwitch standard(const AgentPaths& paths, std::function<void(bool)> record,
                                    std::function<bool()> answerPromptsOnNotch, std::function<TeamPolicy()> policy,
                                    std::function<void()> hooksChanged);

  Outcome set(bool on) const;
};

}  // namespace halvo
