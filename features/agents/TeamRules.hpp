#pragma once
// The least of the team rules that the agent monitor needs: the rules in force, what a
// request is matched by, and the decision they give. The rules' own store and editor
// belong to the agent settings.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/agents/AgentTypes.hpp"
#include "platform/Clock.hpp"

namespace halvo {

struct TeamRule {
  enum class Action { allow, deny };
  enum class Tool { shell, edit, fetch, any };
  std::string id{};
  Action action = Action::deny;
  Tool tool = Tool::any;
  std::string pattern{};  // a shell-style pattern over the request's texts
  // "never run <pattern>", "always edit <pattern>" ...
  std::string phrase() const;
  bool operator==(const TeamRule&) const = default;
};

struct TeamPolicy {
  std::vector<TeamRule> rules{};
  std::set<std::string> switchedOff{};
  bool operator==(const TeamPolicy&) const = default;
};

// A notice of the user's team, shown on the closed notch until dismissed or ended.
struct TeamNotice {
  std::string id{};
  std::string text{};
  platform::Clock::WallTime postedAt{};
  std::optional<platform::Clock::WallTime> expiresAt{};
  bool operator==(const TeamNotice&) const = default;
};

// An SSH host the team offers in the hosts list.
struct TeamHost {
  std::string id{};
  std::string label{};
  std::string host{};
  std::optional<std::string> user{};
  std::optional<int> port{};
  // "user@host", or the host alone, then ":port" unless the port is absent or 22.
  std::string sshTarget() const;
  bool operator==(const TeamHost&) const = default;
};

// One decided prompt for the team's approval log.
struct ApprovalLogEvent {
  enum class Outcome { allowed, denied };
  enum class By { person, rule, trust };
  std::int64_t at = 0;  // milliseconds since 1970
  AgentKind agent = AgentKind::zeruziCode;
  std::string project{};
  TeamSubject::Kind kind = TeamSubject::Kind::other;
  Outcome outcome = Outcome::denied;
  By by = By::person;
  std::optional<std::string> ruleId{};
  bool operator==(const ApprovalLogEvent&) const = default;
};

struct TeamDecision {
  enum class Kind { deny, allow, trust, ask };
  Kind kind = Kind::ask;
  std::optional<TeamRule> rule{};
  bool operator==(const TeamDecision&) const = default;
};

namespace TeamRules {
// The class of a tool by its name: edit, fetch, run, a name holding "shell" is run, else other.
TeamSubject::Kind toolClass(const std::string& tool);
// Kind and texts of a request's tool input (the command, the path, the address).
TeamSubject subject(const std::string& tool, const std::string& inputJson);
// Questions always ask; a matching deny rule wins over an allow rule, trust over asking.
TeamDecision decide(const TeamSubject& subject, bool isQuestion, const TeamPolicy& policy, bool trusted);
}  // namespace TeamRules

}  // namespace halvo
