#pragma once
// The agents' recent sessions as the monitor publishes them: each transcript the readers
// keep becomes one session with its status (running while its file moved in the last
// 25 s, waiting while Zeruzi Code's last notification or a pending prompt says so, else
// idle), the terminal it runs in and its last steps. One pass at a time, off the main
// thread; the readers' caches live here.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/agents/AgentEvents.hpp"
#include "features/agents/AgentSessions.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/AgentWatch.hpp"
#include "features/agents/TerminalJumper.hpp"

namespace halvo {

enum class AgentStatus { running, waiting, idle };

struct AgentSession {
  std::string id{};  // the transcript's path
  AgentKind agent = AgentKind::zeruziCode;
  std::string repo{};
  std::string action{};
  std::int64_t tokens = 0;
  AgentStatus status = AgentStatus::idle;
  std::optional<std::string> waitingNote{};
  std::optional<TerminalJumper::Target> termTarget{};
  platform::Clock::WallTime lastActive{};
  bool turnEnded = false;
  int filesEdited = 0;
  std::vector<AgentWorking::Step> steps{};
  // The session's status line on the agent pages (AgentSessionsReading.cpp).
  std::string statusWords(const std::vector<PendingApproval>& pending, platform::Clock::WallTime now) const;
  bool operator==(const AgentSession&) const = default;
};

inline constexpr double runningWindowSeconds = 25.0;   // since the transcript's last change
inline constexpr double eventWaitSlackSeconds = 1.0;   // an event this far before the last write still counts
inline constexpr std::size_t sessionsListed = 6;
inline constexpr std::size_t zeruziStepsShown = 2;
inline constexpr std::string_view needsApprovalNote = "Needs your approval";

using TerminalTargets = std::map<std::string, TerminalJumper::Target>;

AgentSession zeruziSession(const ZeruziTranscripts::Read& read, platform::Clock::WallTime now,
                           const std::map<std::string, AgentEvent>& events, const TerminalTargets& targets);
AgentSession agentLogSession(AgentKind agent, const AgentLogTranscripts::Read& read, platform::Clock::WallTime now,
                             const TerminalTargets& targets, const std::set<std::string>& pendingTranscripts);
// The newest event per transcript among those since `since`; among equal times the later line.
std::map<std::string, AgentEvent> latestEventByTranscript(const std::vector<AgentEvent>& events,
                                                         platform::Clock::WallTime since);

class AgentSessionScan {
 public:
  AgentSessionScan() = default;
  AgentSessionScan(ZeruziTranscripts zeruzi, AgentLogTranscripts codex, AgentLogTranscripts copilot)
      : zeruzi_(std::move(zeruzi)), codex_(std::move(codex)), copilot_(std::move(copilot)) {}

  // All three agents' sessions, newest activity first (stable), at most six.
  std::vector<AgentSession> list(const AgentWatchRoots& roots, const std::vector<PendingApproval>& pending,
                                 platform::Clock::WallTime now);
  // Zeruzi Code's notification events since `since`, the file parsed again only when its
  // date or size moved.
  std::map<std::string, AgentEvent> recentEventsByTranscript(const std::filesystem::path& eventsFile,
                                                            platform::Clock::WallTime since);

 private:
  struct EventsCache {
    std::int64_t stamp = 0;
    std::int64_t size = 0;
    std::vector<AgentEvent> events{};
  };
  ZeruziTranscripts zeruzi_;
  AgentLogTranscripts codex_{AgentLogTranscripts::Agent::codex};
  AgentLogTranscripts copilot_{AgentLogTranscripts::Agent::copilot};
  std::optional<EventsCache> eventsCache_;
};

}  // namespace halvo
