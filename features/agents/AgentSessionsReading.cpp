#include "features/agents/AgentSessionsReading.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace halvo {

ApprovalFace approvalHeadline(const PendingApproval& approval, int more) {
  const std::string agent(shortName(approval.agent));
  ApprovalFace face;
  face.more = std::max(more, 0);
  if (approval.isQuestion()) {
    face.lead = agent + " asks";
    face.detail = approval.summary;
    face.isQuestion = true;
    return face;
  }
  const std::string tool = platform::asciiLowered(approval.tool);
  if (tool == "bash" || tool.find("shell") != std::string::npos) {
    face.lead = agent + " wants to run";
    face.detail = approval.summary;
    face.mono = true;
    return face;
  }
  for (std::string_view verb : {"Edit", "Write", "Fetch", "Search"}) {
    if (approval.summary.size() > verb.size() && approval.summary.starts_with(verb) && approval.summary[verb.size()] == ' ') {
      face.lead = agent + " wants to " + platform::asciiLowered(std::string(verb));
      face.detail = std::string(platform::trimmedOfSpaces(std::string_view(approval.summary).substr(verb.size())));
      face.mono = verb != "Search";
      return face;
    }
  }
  if (approval.summary != approval.tool) {
    face.lead = agent + " wants to run";
    face.detail = approval.summary;
    face.mono = true;
    return face;
  }
  face.lead = agent + " wants to use";
  face.detail = approval.tool;
  return face;
}

std::vector<AgentSession> AgentWatchPrefs::watchedSessions(const std::vector<AgentSession>& sessions,
                                                           const std::set<AgentKind>& watched) {
  std::vector<AgentSession> kept;
  for (const auto& s : sessions)
    if (watched.count(s.agent)) kept.push_back(s);
  return AgentSessionsReading::waitingFirst(kept);
}

std::vector<AgentSession> AgentSessionsReading::waitingFirst(const std::vector<AgentSession>& sessions) {
  std::vector<AgentSession> out = sessions;
  std::stable_partition(out.begin(), out.end(), [](const AgentSession& s) { return s.status == AgentStatus::waiting; });
  return out;
}

const PendingApproval* AgentSessionsReading::pendingFor(const AgentSession& session, const std::vector<PendingApproval>& pending) {
  for (const auto& p : pending)
    if (p.transcript && *p.transcript == session.id) return &p;
  return nullptr;
}

std::string AgentSessionsReading::wantsLine(const PendingApproval& approval) {
  const auto face = approvalHeadline(approval);
  std::string head = face.lead;
  const std::string prefix = std::string(shortName(approval.agent)) + " ";
  if (head.starts_with(prefix)) head.erase(0, prefix.size());
  if (head.starts_with("wants ")) head.replace(0, 6, "Wants ");
  else if (head.starts_with("asks")) head.replace(0, 4, "Asks");
  const std::string subject(platform::trimmed(face.detail));
  if (!subject.empty()) head += " " + subject;
  return head;
}

std::optional<std::string> AgentSessionsReading::summary(const std::vector<AgentSession>& sessions) {
  if (sessions.empty()) return std::nullopt;
  const auto w = std::count_if(sessions.begin(), sessions.end(), [](const auto& s) { return s.status == AgentStatus::waiting; });
  const auto r = std::count_if(sessions.begin(), sessions.end(), [](const auto& s) { return s.status == AgentStatus::running; });
  std::vector<std::string> parts;
  if (w > 0) parts.push_back(std::to_string(w) + " waiting");
  if (r > 0) parts.push_back(std::to_string(r) + " working");
  if (parts.empty()) return sessions.size() == 1 ? std::string("1 session") : std::to_string(sessions.size()) + " sessions";
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) out += " \u00b7 " + parts[i];
  return out;
}

std::string AgentSessionsReading::relativeTime(platform::Clock::WallTime date, platform::Clock::WallTime now) {
  const double seconds = std::max(std::chrono::duration<double>(now - date).count(), 0.0);
  const long long m = static_cast<long long>(seconds / 60);
  if (m < 1) return "just now";
  if (m > 59) return std::to_string(m / 60) + " hr ago";
  return std::to_string(m) + " min ago";
}

std::optional<int> AgentSessionsReading::rulesInForce(const TeamPolicy& policy) {
  if (policy.rules.empty()) return std::nullopt;
  int n = 0;
  for (const auto& r : policy.rules)
    if (r.action == TeamRule::Action::deny || !policy.switchedOff.count(r.id)) ++n;
  return n;
}

namespace {
// The time of day alone, in the locale's short style.
std::string shortTimeText(platform::Clock::WallTime at, const std::string& locale, const std::string& timeZone) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return platform::formatDateStyle(static_cast<double>(ms), platform::DateStyle::none, platform::DateStyle::shortStyle,
                                   locale, timeZone)
      .value_or("");
}
}  // namespace

std::vector<AgentSessionsReading::UsageLine> AgentSessionsReading::usageLines(const std::optional<UsageBridge::Limits>& limits,
                                                                              const std::string& locale,
                                                                              const std::string& timeZone) {
  std::vector<UsageLine> out;
  if (!limits) return out;
  if (const auto& w = limits->fiveHour)
    out.push_back({"5 hours", w->percent, "resets " + shortTimeText(w->resetsAt, locale, timeZone), w->percent > hotPercent});
  if (const auto& w = limits->sevenDay) out.push_back({"7 days", w->percent, std::nullopt, w->percent > hotPercent});
  return out;
}

std::string AgentSession::statusWords(const std::vector<PendingApproval>& pending, platform::Clock::WallTime now) const {
  const AgentSession& session = *this;
  if (session.status == AgentStatus::idle && session.turnEnded)
    return "Finished " + AgentSessionsReading::relativeTime(session.lastActive, now);
  if (session.status == AgentStatus::waiting) {
    if (const auto* p = AgentSessionsReading::pendingFor(session, pending)) {
      if (const auto* qs = p->questions())
        return "Asked " + std::to_string(qs->size()) + (qs->size() == 1 ? " question" : " questions");
      return AgentSessionsReading::wantsLine(*p);
    }
    const std::string note(platform::trimmed(session.waitingNote.value_or("")));
    return note.empty() ? "Waiting for you" : note;
  }
  const std::string doing(platform::trimmed(session.action));
  return doing.empty() ? "Working" : doing;
}

std::optional<std::string> tokenCountText(std::int64_t count) {
  if (count < 1) return std::nullopt;
  if (count < 1000) return std::to_string(count);
  char buf[32];
  if (count < 1'000'000) std::snprintf(buf, sizeof buf, "%.1fk", static_cast<double>(count) / 1000.0);
  else std::snprintf(buf, sizeof buf, "%.1fM", static_cast<double>(count) / 1'000'000.0);
  return buf;
}

}  // namespace halvo
