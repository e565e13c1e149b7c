#pragma once
// Reading the requests that the hooks leave in the rendezvous folder, and writing the
// answers they wait for. The intake pass sweeps old files, drops dead requests, reads
// the live ones into PendingApproval and sorts them into waiting, decided (team rules,
// trusted sessions) and left to the terminal (the person's settings).
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "features/agents/AgentTypes.hpp"
#include "features/agents/HookPayload.hpp"
#include "features/agents/TeamRules.hpp"

namespace halvo {

using AgentDate = platform::Clock::WallTime;

struct PromptPrefs {
  std::set<AgentKind> watched{AgentKind::zeruziCode, AgentKind::codex, AgentKind::copilot};
  bool questions = true;
  bool commands = true;
  bool operator==(const PromptPrefs&) const = default;
};

enum class Withheld { unwatched, questionsOff, commandsOff };
std::string withheldSentence(Withheld why, AgentKind agent);

struct Decided {
  PendingApproval approval{};
  TeamDecision decision{};
  bool operator==(const Decided&) const = default;
};

struct IntakeResult {
  std::vector<PendingApproval> pending{};
  std::vector<Decided> decided{};
  std::vector<std::pair<PendingApproval, Withheld>> withheld{};
};

// Bounds of what is read from files other programs write. A request file is a payload its
// hook took (kMaxHookPayloadBytes), with, for Copilot, its transcript member spliced in
// front: `{"transcript_path":"<path>",` around a path of at most PATH_MAX.
inline constexpr std::size_t requestSpliceBytes = 4'096 + 32;  // bytes
inline constexpr std::size_t requestFileLimitBytes = kMaxHookPayloadBytes + requestSpliceBytes;  // bytes
inline constexpr std::size_t transcriptTailBytes = 1'048'576;

namespace AgentRequests {

// The questions of an "AskUserQuestion" input (JSON text of the input object).
std::vector<Question> parseQuestions(const std::string& inputJson);
// The one-line summary of a request.
std::string toolSummary(const std::string& tool, const std::optional<std::string>& inputJson);
// The compact body of a permission request.
std::optional<ApprovalDetail> parseDetail(const std::string& tool, const std::optional<std::string>& inputJson,
                                          const std::optional<std::string>& cwd, const std::string& home);

// One request file's text read into a pending approval, as the intake does; none when
// the text is not a JSON object or names no id. Liveness is not judged here.
std::optional<PendingApproval> readRequest(const std::string& fileName, const std::string& text, AgentDate modified,
                                           const std::string& home);

// A path's last component; "/" for the root.
std::string_view lastPathComponent(std::string_view path);

// Whether the transcript's last MiB holds "tool_use_id" with this id as its value.
bool transcriptHasToolResult(const std::string& id, const std::string& transcriptPath);

struct Writers {
  std::function<void(const std::vector<Decided>&)> writeDecided;
  std::function<void(const std::string& id)> writeHandBack;
};

IntakeResult readPendingApprovals(const std::filesystem::path& folder, AgentDate now, const std::set<std::string>& trusted,
                                  const TeamPolicy& policy, const PromptPrefs& prefs, const Writers& writers,
                                  const std::string& home);

// The answer JSON (compact) of a decision on the notch, and of a team decision (none for ask).
std::string personDecisionOutput(AgentKind agent, bool allow);
std::optional<std::string> teamDecisionOutput(AgentKind agent, const TeamDecision& decision);

// Writes "resp-<id>" atomically and removes "pending-<id>.json". False, with the log
// line, when the answer file could not be written; the request file then stays.
bool writeAnswerFile(const std::filesystem::path& folder, const std::string& id, const std::string& answer);
bool writeHandBackFile(const std::filesystem::path& folder, const std::string& id);

}  // namespace AgentRequests

}  // namespace halvo
