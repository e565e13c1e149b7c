#pragma once
// What the agent pages and widgets read off the monitor: the status line of a session,
// a summary of all of them, token counts, the usage lines and the team rules in force.
// Pure functions of the monitor's values.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/agents/AgentSessionList.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"

namespace halvo {

// The two-line face of a waiting prompt: who asks what, and the command, tool or question.
struct ApprovalFace {
  std::string lead{};
  std::string detail{};
  bool mono = false;
  int more = 0;
  bool isQuestion = false;
  bool operator==(const ApprovalFace&) const = default;
};
ApprovalFace approvalHeadline(const PendingApproval& approval, int more = 0);

namespace AgentWatchPrefs {
// The sessions of the watched agents, waiting ones first.
std::vector<AgentSession> watchedSessions(const std::vector<AgentSession>& sessions, const std::set<AgentKind>& watched);
}  // namespace AgentWatchPrefs

namespace AgentSessionsReading {

inline constexpr int hotPercent = 84;  // a usage line above this is hot

struct UsageLine {
  std::string name{};
  int percent = 0;
  std::optional<std::string> resets{};
  bool isHot = false;
  bool operator==(const UsageLine&) const = default;
};

std::vector<AgentSession> waitingFirst(const std::vector<AgentSession>& sessions);
const PendingApproval* pendingFor(const AgentSession& session, const std::vector<PendingApproval>& pending);
std::string wantsLine(const PendingApproval& approval);
std::optional<std::string> summary(const std::vector<AgentSession>& sessions);
std::string relativeTime(platform::Clock::WallTime date, platform::Clock::WallTime now);
std::optional<int> rulesInForce(const TeamPolicy& policy);
// The resets text is the reset time in the locale's short time style ("3:45 PM" in
// en_US, "15:45" in de_DE), in `timeZone`; an empty locale or zone is the user's own.
std::vector<UsageLine> usageLines(const std::optional<UsageBridge::Limits>& limits, const std::string& locale = {},
                                  const std::string& timeZone = {});

}  // namespace AgentSessionsReading

std::optional<std::string> tokenCountText(std::int64_t count);

}  // namespace halvo
