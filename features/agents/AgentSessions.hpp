#pragma once
// What the agents' transcripts say about their sessions: one parse state per transcript,
// folded from its lines as the transcript reader hands them over. The formats belong to
// the agents; only the keys read here count, anything else changes nothing, and no line
// ever throws.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "features/agents/AgentTypes.hpp"
#include "features/agents/FolderListing.hpp"
#include "features/agents/TranscriptReader.hpp"

namespace halvo {

inline constexpr std::string_view freshSessionRepo = "session";
inline constexpr std::string_view freshSessionAction = "Working\u2026";
inline constexpr std::size_t zeruziStepsKept = 4;

// Codex and Copilot keep the same state; Copilot never sets `skip`.
struct AgentLogState {
  std::uint64_t offset = 0;
  std::string repo{freshSessionRepo};
  std::int64_t tokens = 0;
  std::string action{freshSessionAction};
  bool skip = false;
  bool turnEnded = false;
  bool operator==(const AgentLogState&) const = default;
};

struct ZeruziParseState {
  std::uint64_t offset = 0;
  std::string repo{freshSessionRepo};
  std::int64_t maxInput = 0;
  std::int64_t outputTokens = 0;
  std::string action{freshSessionAction};
  bool lastWasToolUse = false;
  bool turnEnded = false;
  std::map<std::string, std::string> pendingEdits{};  // tool-use id → file path
  std::set<std::string> changedFiles{};
  std::vector<AgentWorking::Step> steps{};            // oldest first, at most four
  std::vector<std::optional<std::string>> stepIDs{};  // the tool-use id of each step
  std::set<std::string> testRuns{};                   // tool-use ids of shell commands that run tests
  bool operator==(const ZeruziParseState&) const = default;
};

void parseCodexLine(std::string_view line, AgentLogState& state);
void parseCopilotLine(std::string_view line, AgentLogState& state);
void parseZeruziLine(std::string_view line, ZeruziParseState& state);

// The tools whose use edits a file.
bool isEditToolName(std::string_view name);

}  // namespace halvo

namespace halvo {

inline constexpr double transcriptListingWindowSeconds = 1200.0;
inline constexpr std::size_t zeruziTranscriptsPerPass = 6;

// Zeruzi Code's recent transcripts, read on: the project folders' *.jsonl files written in
// the listing window, the newest six, each folded from where the last pass stopped. The
// states of files no longer kept are dropped, so a file that comes back is read anew.
class ZeruziTranscripts {
 public:
  struct Read {
    TranscriptFile file{};
    ZeruziParseState state{};
  };
  // Nothing when the projects folder cannot be listed.
  ZeruziTranscripts() = default;
  explicit ZeruziTranscripts(FolderListing listing) : listing_(std::move(listing)) {}
  std::optional<std::vector<Read>> pass(const std::filesystem::path& projects, platform::Clock::WallTime now);
  std::optional<std::vector<TranscriptFile>> list(const std::filesystem::path& projects, platform::Clock::WallTime now);
  const std::map<std::string, ZeruziParseState>& cache() const { return cache_; }

 private:
  FolderListing listing_;
  std::map<std::string, ZeruziParseState> cache_;
};

}  // namespace halvo

namespace halvo {

inline constexpr std::size_t agentLogTranscriptsPerPass = 4;

// Codex's day folder ("YYYY/MM/DD") `daysBack` days before `now` in the local calendar.
std::optional<std::string> codexDayFolder(platform::Clock::WallTime now, int daysBack);

// Codex's rollouts (today's and yesterday's day folders, by the local calendar) and the
// Copilot CLI's session events files, read on like Zeruzi Code's: the newest four of the
// listing window; skipped Codex sessions keep their state but give nothing.
class AgentLogTranscripts {
 public:
  enum class Agent { codex, copilot };
  struct Read {
    TranscriptFile file{};
    AgentLogState state{};
  };
  explicit AgentLogTranscripts(Agent agent, FolderListing listing = FolderListing())
      : agent_(agent), listing_(std::move(listing)) {}
  // Nothing when the sessions folder does not exist (Codex) or cannot be listed (Copilot);
  // the states are then kept.
  std::optional<std::vector<Read>> pass(const std::filesystem::path& sessions, platform::Clock::WallTime now);
  std::vector<TranscriptFile> codexFiles(const std::filesystem::path& sessions, platform::Clock::WallTime now);
  std::optional<std::vector<TranscriptFile>> copilotFiles(const std::filesystem::path& sessions,
                                                          platform::Clock::WallTime now);
  const std::map<std::string, AgentLogState>& cache() const { return cache_; }

 private:
  Agent agent_;
  FolderListing listing_;
  std::map<std::string, AgentLogState> cache_;
};

}  // namespace halvo
