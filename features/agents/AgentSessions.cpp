#include "features/agents/AgentSessions.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "features/agents/TranscriptReader.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using Json = nlohmann::json;

std::optional<Json> object(std::string_view line) {
  auto j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

const Json* agentSessionsMember(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json& j, const char* key) {
  const auto* m = agentSessionsMember(j, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<std::string> nonEmpty(const Json& j, const char* key) {
  auto t = text(j, key);
  if (!t || t->empty()) return std::nullopt;
  return t;
}

std::int64_t integer(const Json& j, const char* key) {
  const auto* m = agentSessionsMember(j, key);
  if (!m || !m->is_number_integer()) return 0;
  return m->get<std::int64_t>();
}


std::string lastComponent(const std::string& path) {
  auto p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A user's prompt that is not wrapped machinery ("<command-name>" and the like).
void userPrompt(const std::optional<std::string>& content, AgentLogState& state) {
  if (content && !content->empty()) {
    auto c = clipLine(*content);
    if (!startsWith(c, "<")) state.action = std::move(c);
  }
  state.turnEnded = false;
}

const Json& objectOr(const Json* j) {
  static const Json empty = Json::object();
  return j && j->is_object() ? *j : empty;
}

}  // namespace

bool isEditToolName(std::string_view name) {
  static constexpr std::array<std::string_view, 4> names{"Edit", "Write", "MultiEdit", "NotebookEdit"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

void parseCodexLine(std::string_view line, AgentLogState& state) {
  const auto j = object(line);
  if (!j) return;
  const auto kind = text(*j, "type");
  if (!kind) return;
  const auto& payload = objectOr(agentSessionsMember(*j, "payload"));
  if (*kind == "session_meta") {
    if (auto cwd = nonEmpty(payload, "cwd")) {
      state.repo = lastComponent(*cwd);
      if (cwd->find("/.codex") != std::string::npos) state.skip = true;
    }
    if (const auto* source = agentSessionsMember(payload, "source"); source && source->is_object() && source->contains("subagent"))
      state.skip = true;
  } else if (*kind == "event_msg") {
    const auto type = text(payload, "type").value_or("");
    if (type == "user_message") {
      userPrompt(nonEmpty(payload, "message"), state);
    } else if (type == "agent_message") {
      if (auto m = nonEmpty(payload, "message")) state.action = clipLine(*m);
    } else if (type == "token_count") {
      const auto* info = agentSessionsMember(payload, "info");
      const auto* total = info ? agentSessionsMember(*info, "total_token_usage") : nullptr;
      const auto* tokens = total ? agentSessionsMember(*total, "total_tokens") : nullptr;
      if (tokens && tokens->is_number_integer()) state.tokens = tokens->get<std::int64_t>();
    } else if (type == "task_started") {
      state.turnEnded = false;
    } else if (type == "task_complete") {
      state.turnEnded = true;
    } else if (type == "turn_aborted") {
      state.action = "Stopped";
      state.turnEnded = true;
    }
  } else if (*kind == "response_item") {
    if (text(payload, "type") == "function_call") {
      if (auto name = text(payload, "name")) {
        state.action = "Running " + *name;
        state.turnEnded = false;
      }
    }
  }
}

void parseCopilotLine(std::string_view line, AgentLogState& state) {
  const auto j = object(line);
  if (!j) return;
  const auto kind = text(*j, "type");
  if (!kind) return;
  const auto& data = objectOr(agentSessionsMember(*j, "data"));
  if (*kind == "session.start") {
    if (const auto* context = agentSessionsMember(data, "context"); context && context->is_object())
      if (auto cwd = nonEmpty(*context, "cwd")) state.repo = lastComponent(*cwd);
  } else if (*kind == "user.message") {
    userPrompt(nonEmpty(data, "content"), state);
  } else if (*kind == "assistant.turn_start") {
    state.turnEnded = false;
  } else if (*kind == "assistant.turn_end") {
    state.turnEnded = true;
  } else if (*kind == "assistant.message") {
    if (auto c = text(data, "content"); c && !platform::isBlank(*c)) state.action = clipLine(*c);
  } else if (*kind == "tool.execution_start") {
    if (auto name = nonEmpty(data, "toolName")) state.action = "Running " + *name;
  } else if (*kind == "session.shutdown") {
    const auto* metrics = agentSessionsMember(data, "modelMetrics");
    if (!metrics || !metrics->is_object()) return;
    std::int64_t total = 0;
    for (const auto& [name, value] : metrics->items()) {
      (void)name;
      const auto* usage = agentSessionsMember(value, "usage");
      if (!usage || !usage->is_object()) continue;
      total += integer(*usage, "inputTokens") + integer(*usage, "outputTokens");
    }
    if (total > 0) state.tokens = total;
  }
}

namespace {

std::optional<std::string> editPath(const Json& input) {
  if (auto p = text(input, "file_path")) return p->empty() ? std::nullopt : p;
  if (auto p = text(input, "notebook_path")) return p->empty() ? std::nullopt : p;
  return std::nullopt;
}

std::optional<std::string> messageSummary(const Json& message) {
  const auto* content = agentSessionsMember(message, "content");
  if (!content) return std::nullopt;
  if (content->is_string()) return clipLine(content->get<std::string>());
  if (!content->is_array()) return std::nullopt;
  for (const auto& block : *content) {
    const auto type = text(block, "type");
    if (type == "text") {
      if (auto t = text(block, "text"); t && !platform::isBlank(*t)) return clipLine(*t);
    } else if (type == "tool_use") {
      if (auto name = text(block, "name")) return "Running " + *name;
    }
  }
  return std::nullopt;
}

struct IdentifiedStep {
  AgentWorking::Step step{};
  std::optional<std::string> id{};
  bool runsTests = false;
};

std::vector<IdentifiedStep> messageSteps(const Json& message) {
  using Kind = AgentWorking::Step::Kind;
  std::vector<IdentifiedStep> steps;
  const auto* content = agentSessionsMember(message, "content");
  if (!content) return steps;
  if (content->is_string()) {
    auto c = clipLine(content->get<std::string>());
    if (!startsWith(c, "<")) steps.push_back({{Kind::prose, std::move(c), std::nullopt}, std::nullopt});
    return steps;
  }
  if (!content->is_array()) return steps;
  for (const auto& block : *content) {
    const auto type = text(block, "type");
    if (type == "text") {
      if (auto t = text(block, "text"); t && !platform::isBlank(*t)) steps.push_back({{Kind::prose, clipLine(*t), std::nullopt}, std::nullopt});
    } else if (type == "tool_use") {
      const auto name = text(block, "name");
      if (!name) continue;
      const auto& input = objectOr(agentSessionsMember(block, "input"));
      const auto id = text(block, "id");
      if (auto path = isEditToolName(*name) ? editPath(input) : std::nullopt) {
        steps.push_back({{Kind::edit, lastComponent(*path), std::nullopt}, id});
      } else if (auto command = *name == "Bash" ? nonEmpty(input, "command") : std::nullopt) {
        // The gate reads the whole command; the step shows it clipped.
        steps.push_back({{Kind::run, clipLine(*command), std::nullopt}, id, TestOutcome::isTestCommand(*command)});
      } else {
        steps.push_back({{Kind::run, *name, std::nullopt}, id});
      }
    }
  }
  return steps;
}

bool isRefusal(const Json& block) {
  const auto* err = agentSessionsMember(block, "is_error");
  if (!err || *err != true) return false;
  constexpr std::string_view refused = "The user doesn't want to proceed";
  const auto* content = agentSessionsMember(block, "content");
  if (!content) return false;
  if (content->is_string()) return startsWith(content->get_ref<const std::string&>(), refused);
  if (content->is_array() && !content->empty()) {
    auto t = text(content->front(), "text");
    return t && startsWith(*t, refused);
  }
  return false;
}

// The text of a tool result: its content as text, or its text blocks joined by line feeds.
// None when it carries no text at all: an error flag alone says nothing about the tests.
std::optional<std::string> resultText(const Json& block) {
  const auto* content = agentSessionsMember(block, "content");
  if (!content) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return std::nullopt;
  std::optional<std::string> out;
  for (const auto& part : *content)
    if (auto t = text(part, "text")) {
      if (out) *out += '\n';
      else out.emplace();
      *out += *t;
    }
  return out;
}

bool isInterruption(const Json& message) {
  constexpr std::string_view interrupted = "[Request interrupted by user";
  const auto* content = agentSessionsMember(message, "content");
  if (!content) return false;
  if (content->is_string()) return startsWith(content->get_ref<const std::string&>(), interrupted);
  if (!content->is_array()) return false;
  for (const auto& block : *content) {
    const auto type = text(block, "type");
    if (type == "text") {
      if (auto t = text(block, "text"); t && startsWith(*t, interrupted)) return true;
    } else if (type == "tool_result" && isRefusal(block)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void parseZeruziLine(std::string_view line, ZeruziParseState& state) {
  const auto j = object(line);
  if (!j) return;
  if (state.repo == freshSessionRepo)
    if (auto cwd = nonEmpty(*j, "cwd")) state.repo = lastComponent(*cwd);
  const auto* message = agentSessionsMember(*j, "message");
  if (!message || !message->is_object()) return;
  if (const auto* usage = agentSessionsMember(*message, "usage"); usage && usage->is_object()) {
    state.maxInput = std::max(state.maxInput, integer(*usage, "input_tokens"));
    state.outputTokens += integer(*usage, "output_tokens");
  }
  const auto role = text(*message, "role");
  if (!role) return;
  const auto summary = messageSummary(*message);
  if (summary) {
    if (*role == "assistant") {
      state.action = *summary;
      state.lastWasToolUse = startsWith(*summary, "Running ");
    } else if (*role == "user" && !state.lastWasToolUse && !startsWith(*summary, "<")) {
      state.action = *summary;
    }
  }
  const auto* content = agentSessionsMember(*message, "content");
  const bool blocks = content && content->is_array();
  if (*role == "assistant") {
    if (auto stop = text(*message, "stop_reason")) state.turnEnded = *stop != "tool_use";
    if (blocks)
      for (const auto& block : *content) {
        if (text(block, "type") != "tool_use") continue;
        auto id = nonEmpty(block, "id");
        auto name = text(block, "name");
        if (!id || !name || !isEditToolName(*name)) continue;
        if (const auto* input = agentSessionsMember(block, "input"); input && input->is_object())
          if (auto path = editPath(*input)) state.pendingEdits[*id] = *path;
      }
    auto found = messageSteps(*message);
    for (auto& s : found) {
      if (s.runsTests && s.id) state.testRuns.insert(*s.id);
      state.steps.push_back(std::move(s.step));
      state.stepIDs.push_back(std::move(s.id));
    }
    if (state.steps.size() > zeruziStepsKept) {
      const auto drop = state.steps.size() - zeruziStepsKept;
      state.steps.erase(state.steps.begin(), state.steps.begin() + static_cast<std::ptrdiff_t>(drop));
      state.stepIDs.erase(state.stepIDs.begin(),
                          state.stepIDs.begin() + static_cast<std::ptrdiff_t>(std::min(drop, state.stepIDs.size())));
      // A test run whose step is gone has nowhere to show its outcome.
      std::erase_if(state.testRuns, [&](const std::string& id) {
        return std::find(state.stepIDs.begin(), state.stepIDs.end(), id) == state.stepIDs.end();
      });
    }
    return;
  }
  if (*role != "user") return;
  if (blocks)
    for (const auto& block : *content) {
      if (text(block, "type") != "tool_result") continue;
      const auto id = nonEmpty(block, "tool_use_id");
      if (!id) continue;
      const auto* err = agentSessionsMember(block, "is_error");
      const bool isError = err && *err == true;
      if (state.testRuns.contains(*id)) {
        // A test run's result: its outcome goes on the step that ran it.
        const auto step = std::find(state.stepIDs.begin(), state.stepIDs.end(), *id);
        const auto i = static_cast<std::size_t>(step - state.stepIDs.begin());
        if (const auto output = resultText(block); output && i < state.steps.size())
          if (auto outcome = TestOutcome::read(*output, isError)) state.steps[i].outcome = *outcome;
      }
      const auto it = state.pendingEdits.find(*id);
      if (it == state.pendingEdits.end()) continue;
      if (!isError) state.changedFiles.insert(it->second);
      state.pendingEdits.erase(it);
    }
  if (isInterruption(*message)) {
    state.turnEnded = true;
    return;
  }
  if (const auto* side = agentSessionsMember(*j, "isSidechain"); side && *side == true) return;
  if (summary && !startsWith(*summary, "<") && !state.lastWasToolUse) state.turnEnded = false;
}

}  // namespace halvo

namespace halvo {

namespace {

std::optional<TranscriptFile> recentFile(FolderListing& listing, const std::string& path, platform::Clock::WallTime now) {
  const auto st = listing.stat()(path);
  if (!st || st->isDirectory) return std::nullopt;
  if (now - st->modified > std::chrono::duration<double>(transcriptListingWindowSeconds)) return std::nullopt;
  return TranscriptFile{path, st->modified, static_cast<std::uint64_t>(st->size)};
}

}  // namespace

std::optional<std::vector<TranscriptFile>> ZeruziTranscripts::list(const std::filesystem::path& projects,
                                                                   platform::Clock::WallTime now) {
  const std::string root = projects.string();
  const auto names = listing_.names(root);
  if (!names) return std::nullopt;
  std::vector<TranscriptFile> files;
  for (const auto& name : *names) {
    const std::string folder = root + "/" + name;
    const auto entries = listing_.names(folder);
    if (!entries) continue;  // not a folder, or gone
    for (const auto& entry : *entries) {
      if (!entry.ends_with(".jsonl") || entry.size() == 6) continue;
      if (auto f = recentFile(listing_, folder + "/" + entry, now)) files.push_back(*f);
    }
  }
  return files;
}

std::optional<std::vector<ZeruziTranscripts::Read>> ZeruziTranscripts::pass(const std::filesystem::path& projects,
                                                                          platform::Clock::WallTime now) {
  listing_.beginScan();
  auto files = list(projects, now);
  listing_.endScan();
  if (!files) return std::nullopt;
  std::stable_sort(files->begin(), files->end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
  if (files->size() > zeruziTranscriptsPerPass) files->resize(zeruziTranscriptsPerPass);
  std::erase_if(cache_, [&](const auto& entry) {
    return std::none_of(files->begin(), files->end(), [&](const auto& f) { return f.path.string() == entry.first; });
  });
  std::vector<Read> reads;
  for (const auto& file : *files) {
    auto& state = cache_[file.path.string()];
    if (file.size < state.offset) state = ZeruziParseState{};  // rewritten shorter
    auto got = readNewLines(file.path, state.offset, file.size);
    if (got.lines) {
      for (const auto& line : *got.lines) parseZeruziLine(line, state);
      state.offset = got.offset;
    }
    reads.push_back({file, state});
  }
  return reads;
}

}  // namespace halvo

namespace halvo {

std::optional<std::string> codexDayFolder(platform::Clock::WallTime now, int daysBack) {
  // By the user's calendar and time zone; mktime steps back across months and years.
  const auto t = std::chrono::system_clock::to_time_t(now);
  std::tm day{};
  if (!::localtime_r(&t, &day)) return std::nullopt;
  day.tm_mday -= daysBack;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  if (::mktime(&day) == -1) return std::nullopt;
  char name[32];
  std::snprintf(name, sizeof name, "%04d/%02d/%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  return name;
}

std::vector<TranscriptFile> AgentLogTranscripts::codexFiles(const std::filesystem::path& sessions,
                                                             platform::Clock::WallTime now) {
  std::vector<TranscriptFile> files;
  for (int d = 0; d < 2; ++d) {
    const auto name = codexDayFolder(now, d);
    if (!name) continue;
    const std::string folder = (sessions / *name).string();
    const auto names = listing_.names(folder);
    if (!names) continue;
    for (const auto& entry : *names) {
      if (!entry.ends_with(".jsonl") || entry.size() == 6) continue;
      if (auto f = recentFile(listing_, folder + "/" + entry, now)) files.push_back(*f);
    }
  }
  return files;
}

std::optional<std::vector<TranscriptFile>> AgentLogTranscripts::copilotFiles(const std::filesystem::path& sessions,
                                                                           platform::Clock::WallTime now) {
  const auto names = listing_.names(sessions.string());
  if (!names) return std::nullopt;
  std::vector<TranscriptFile> files;
  for (const auto& name : *names)
    if (auto f = recentFile(listing_, sessions.string() + "/" + name + "/events.jsonl", now)) files.push_back(*f);
  return files;
}

std::optional<std::vector<AgentLogTranscripts::Read>> AgentLogTranscripts::pass(const std::filesystem::path& sessions,
                                                                              platform::Clock::WallTime now) {
  std::optional<std::vector<TranscriptFile>> files;
  if (agent_ == Agent::codex) {
    if (!listing_.stat()(sessions.string())) return std::nullopt;
    listing_.beginScan();
    files = codexFiles(sessions, now);
    listing_.endScan();
  } else {
    listing_.beginScan();
    files = copilotFiles(sessions, now);
    listing_.endScan();
    if (!files) return std::nullopt;
  }
  std::stable_sort(files->begin(), files->end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
  if (files->size() > agentLogTranscriptsPerPass) files->resize(agentLogTranscriptsPerPass);
  std::erase_if(cache_, [&](const auto& entry) {
    return std::none_of(files->begin(), files->end(), [&](const auto& f) { return f.path.string() == entry.first; });
  });
  const auto parse = agent_ == Agent::codex ? parseCodexLine : parseCopilotLine;
  std::vector<Read> reads;
  for (const auto& file : *files) {
    auto& state = cache_[file.path.string()];
    if (file.size < state.offset) state = AgentLogState{};
    auto got = readNewLines(file.path, state.offset, file.size);
    if (got.lines) {
      for (const auto& line : *got.lines) parse(line, state);
      state.offset = got.offset;
    }
    if (!state.skip) reads.push_back({file, state});
  }
  return reads;
}

}  // namespace halvo
