/*
 * Turns transcripts read by the three agents' readers into one ranked list of sessions. A list
 * pass first looks up terminal targets and sorts pending approvals by agent, then lets each reader
 * make its pass and maps the reads to sessions. Status starts from the file's age and is raised to
 * waiting by a separate signal: a notification event for one agent, a pending approval for the
 * other two. The transcript's path string joins all these sources, so they must spell it
 * identically. The parsed events stay cached between passes.
 */
#include "features/agents/AgentSessionList.hpp"

#include <algorithm>
#include <chrono>

#include "features/agents/FolderListing.hpp"

namespace halvo {

namespace {

double secondsBetween(platform::Clock::WallTime a, platform::Clock::WallTime b) {
  return std::chrono::duration<double>(a - b).count();
}

// The limit itself still counts as running: 25.0 s gives running, 25.1 s idle. A modification time
// ahead of now gives a negative age and so also running.
AgentStatus byAge(platform::Clock::WallTime now, platform::Clock::WallTime modified) {
  return secondsBetween(now, modified) > runningWindowSeconds ? AgentStatus::idle : AgentStatus::running;
}

std::optional<TerminalJumper::Target> targetOf(const TerminalTargets& targets, const std::string& path) {
  auto it = targets.find(path);
  if (it == targets.end()) return std::nullopt;
  return it->second;
}

}  // namespace

AgentSession zeruziSession(const ZeruziTranscripts::Read& read, platform::Clock::WallTime now,
                           const std::map<std::string, AgentEvent>& events, const TerminalTargets& targets) {
  const std::string path = read.file.path.string();
  const auto& st = read.state;
  AgentSession s;
  s.id = path;
  s.agent = AgentKind::zeruziCode;
  s.repo = st.repo;
  s.action = st.action;
  s.tokens = st.maxInput + st.outputTokens;
  s.status = byAge(now, read.file.modified);
  // An event counts only until the transcript moves on. With the file written at 10.8 s, an event
  // at 10.0 s gives -0.8, above -1, so the session waits; a write at 12.0 s gives -2.0 and the
  // status by age stands.
  if (auto it = events.find(path); it != events.end() && secondsBetween(it->second.ts, read.file.modified) > -eventWaitSlackSeconds) {
    s.status = AgentStatus::waiting;
    s.waitingNote = it->second.message;
  }
  s.termTarget = targetOf(targets, path);
  s.lastActive = read.file.modified;
  s.turnEnded = st.turnEnded;
  s.filesEdited = static_cast<int>(st.changedFiles.size());
  // The comparison comes first because the sizes are unsigned and one step minus two would wrap.
  // Five steps give from = 3, keeping the last two in order.
  const std::size_t from = st.steps.size() > zeruziStepsShown ? st.steps.size() - zeruziStepsShown : 0;
  s.steps.assign(st.steps.begin() + static_cast<std::ptrdiff_t>(from), st.steps.end());
  return s;
}

AgentSession agentLogSession(AgentKind agent, const AgentLogTranscripts::Read& read, platform::Clock::WallTime now,
                             const TerminalTargets& targets, const std::set<std::string>& pendingTranscripts) {
  const std::string path = read.file.path.string();
  AgentSession s;
  s.id = path;
  s.agent = agent;
  s.repo = read.state.repo;
  s.action = read.state.action;
  s.tokens = read.state.tokens;
  s.status = byAge(now, read.file.modified);
  // A pending approval overrides age, so even a long quiet transcript shows as waiting.
  if (pendingTranscripts.count(path)) {
    s.status = AgentStatus::waiting;
    s.waitingNote = std::string(needsApprovalNote);
  }
  s.termTarget = targetOf(targets, path);
  s.lastActive = read.file.modified;
  s.turnEnded = read.state.turnEnded;
  return s;
}

std::map<std::string, AgentEvent> latestEventByTranscript(const std::vector<AgentEvent>& events,
                                                         platform::Clock::WallTime since) {
  std::map<std::string, AgentEvent> out;
  for (const auto& e : events) {
    if (e.ts < since) continue;
    auto it = out.find(e.transcriptPath);
    // Only a strictly newer stored event is kept, so on equal times the later entry replaces it.
    if (it != out.end() && it->second.ts > e.ts) continue;
    out[e.transcriptPath] = e;
  }
  return out;
}

std::map<std::string, AgentEvent> AgentSessionScan::recentEventsByTranscript(const std::filesystem::path& eventsFile,
                                                                            platform::Clock::WallTime since) {
  const auto first = PathStat::of(eventsFile.string());
  if (!first) {
    // Dropping the cache makes a file that reappears get parsed afresh, even with the same stamp
    // and size.
    eventsCache_.reset();
    return {};
  }
  if (!eventsCache_ || eventsCache_->stamp != first->stamp || eventsCache_->size != first->size) {
    auto events = AgentEvents::read(eventsFile);
    // The reader may cut the file; what it left is what the next pass compares with.
    const auto second = PathStat::of(eventsFile.string()).value_or(*first);
    eventsCache_ = EventsCache{second.stamp, second.size, std::move(events)};
  }
  // The cache holds the events unfiltered, since the cutoff moves forward with every pass while
  // the file may stay unchanged.
  return latestEventByTranscript(eventsCache_->events, since);
}

std::vector<AgentSession> AgentSessionScan::list(const AgentWatchRoots& roots, const std::vector<PendingApproval>& pending,
                                                 platform::Clock::WallTime now) {
  const auto targets = TerminalJumper::targets(roots.approvals);
  std::set<std::string> codexPending, copilotPending;
  for (const auto& p : pending) {
    if (!p.transcript) continue;
    // Approvals without a transcript can't be matched to a session, and Zeruzi Code's are not
    // collected because its waiting state comes from events.
    if (p.agent == AgentKind::codex) codexPending.insert(*p.transcript);
    if (p.agent == AgentKind::copilot) copilotPending.insert(*p.transcript);
  }
  std::vector<AgentSession> out;
  // A reader whose pass yields nothing adds no sessions, and the other agents are still listed.
  if (auto reads = zeruzi_.pass(roots.zeruziProjects, now)) {
    const auto since = now - std::chrono::duration_cast<platform::Clock::Duration>(
                                 std::chrono::duration<double>(transcriptListingWindowSeconds));
    const auto events = recentEventsByTranscript(roots.eventsFile, since);
    for (const auto& r : *reads) out.push_back(zeruziSession(r, now, events, targets));
  }
  if (auto reads = codex_.pass(roots.codexSessions, now))
    for (const auto& r : *reads) out.push_back(agentLogSession(AgentKind::codex, r, now, targets, codexPending));
  if (auto reads = copilot_.pass(roots.copilotSessions, now))
    for (const auto& r : *reads) out.push_back(agentLogSession(AgentKind::copilot, r, now, targets, copilotPending));
  // Sorting precedes the cut so that the oldest sessions are the ones dropped; ties keep the order
  // in which the agents were appended.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.lastActive > b.lastActive; });
  if (out.size() > sessionsListed) out.resize(sessionsListed);
  return out;
}

}  // namespace halvo
