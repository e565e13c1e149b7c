#pragma once
// A team's rules for coding agents' tool calls: the records, what a call is matched by, and
// the decision the rules give. Pure functions, safe on any thread.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
// The kind of a tool by its name alone: edit, fetch, run, a name holding "shell" is run, else other.
TeamSubject::Kind kindOfTool(const std::string& tool);
// Kind and texts of a call from its tool input (a JSON object, or text that should be one):
// the command line, the edited paths, the address. Texts are never normalised.
TeamSubject subject(const std::string& tool, const nlohmann::json* input);
TeamSubject subject(const std::string& tool, const std::string& inputJson);
// Whole-text glob: "*" is any run of characters ("/" included); every other character
// matches only its canonical equal, case-sensitive. Compared by user-perceived character.
bool matches(std::string_view pattern, std::string_view text);
// The simple commands of a command line, split at ; & | ` ( ) < > and line breaks.
std::vector<std::string> commandPieces(std::string_view text);
// The files a patch names after its "*** Add File: " (and Update, Delete, Move to) lines.
std::vector<std::string> patchPaths(std::string_view text);
// bash -lc 'x' is tested as x; any other argument list as its words joined.
std::string shellText(const std::vector<std::string>& arguments);
// The first never-allow rule that hits the call, through a piece of a command line too.
std::optional<TeamRule> firstDenying(const TeamSubject& subject, const std::vector<TeamRule>& rules);
// Questions always ask; a never-allow rule wins, then allow rules (every text must pass, a
// switched-off one asks), then trust.
TeamDecision decide(const TeamSubject& subject, bool isQuestion, const TeamPolicy& policy, bool trusted);
std::string describe(const TeamRule& rule);
// Text of the team's readers: trimmed of white space and line breaks at both ends; the
// first `n` characters (as a person counts them: grapheme clusters) of UTF-8 text.
std::string trimmed(std::string_view text);
std::string firstCharacters(const std::string& text, std::size_t n);
// "Denied by your team's rule: never run rm *"; none for trust and ask.
std::optional<std::string> reason(const TeamDecision& decision);
}  // namespace TeamRules

}  // namespace halvo
