/*
 * Turns the request files that agents' hooks leave in a folder into approvals to show, and writes
 * the answers back as files. readPendingApprovals scans the folder, sweeps out stale files, builds
 * each approval through readRequest, and sorts the live ones into decided, withheld and pending.
 * The parsing helpers treat the request as loose JSON: a missing or mistyped value becomes a
 * default or nothing, not an exception. Answers are shaped per agent by personDecisionOutput and
 * teamDecisionOutput, then stored by writeAnswerFile, which writes the response before it removes
 * the request. State between scans lives in the folder alone.
 */
#include "features/agents/AgentRequests.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/JsonText.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace fs = std::filesystem;
using nlohmann::json;

std::string withheldSentence(Withheld why, AgentKind agent) {
  switch (why) {
    case Withheld::unwatched: return "Settings > Coding agents has " + std::string(rawValue(agent)) + " off";
    case Withheld::questionsOff: return "Settings > Coding agents has answering questions on the notch off";
    case Withheld::commandsOff: return "Settings > Coding agents has allowing commands on the notch off";
  }
  return {};
}

namespace AgentRequests {

namespace {

// An answer file still lying there after this long is swept by the next scan.
constexpr double respMaxAge = 10;          // seconds
constexpr double termMaxAge = 1'800;       // seconds
// A permission request this young is live on its own; an older one needs an alive marker no older
// than aliveMarkerAge.
constexpr double permissionFileAge = 70;   // seconds
constexpr double aliveMarkerAge = 120;     // seconds
// One day, after which a question is dropped even if its terminal still runs.
constexpr double questionMaxAge = 86'400;  // seconds
constexpr std::size_t commandSummaryChars = 70;
constexpr std::size_t displayChars = 2'000;
constexpr std::size_t commandChars = 20'000;

// The limit counts characters, not bytes, so no character is split. The ellipsis comes on top: a
// cut text has limit + 1 characters.
std::string cut(std::string_view s, std::size_t limit) {
  if (platform::characters(s).size() <= limit) return std::string(s);
  return std::string(platform::firstCharacters(s, limit)) + "\u2026";
}

std::string cleanCommand(std::string s) {
  // Line feeds become spaces before the trim, so that those at either end are trimmed away as
  // well.
  std::replace(s.begin(), s.end(), '\n', ' ');
  s = std::string(platform::trimmedOfSpacesAndTabs(s));
  // A command of 70 characters stays whole; one of 71 is shown as its first 70 and an ellipsis.
  if (platform::characters(s).size() >= commandSummaryChars + 1) s = std::string(platform::firstCharacters(s, commandSummaryChars)) + "\u2026";
  return s;
}

// The pointer looks into o and lasts only as long as o does. Anything but an object simply has no
// members, so callers can pass unchecked values.
const json* member(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const json& o, const char* key) {
  const json* v = member(o, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// Joins a command given as a list of words: ["git", "status"] gives "git status". One element that
// is not a string voids the whole list, and so does an empty list, so the caller falls through to
// its next reading.
std::optional<std::string> joinedStrings(const json* v) {
  if (!v || !v->is_array() || v->empty()) return std::nullopt;
  std::string out;
  for (const auto& e : *v) {
    if (!e.is_string()) return std::nullopt;
    if (!out.empty()) out += ' ';
    out += e.get<std::string>();
  }
  return out;
}

json parseInput(const std::optional<std::string>& inputJson) {
  if (!inputJson) return json();
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so ends as
  // null like a missing input. Callers need to test only for an object.
  auto v = json::parse(*inputJson, nullptr, false);
  return v.is_object() ? v : json();
}

Question parseQuestion(const json& q) {
  Question out;
  if (const json* options = member(q, "options"); options && options->is_array()) {
    // One option that is not an object drops all the options, so a question is never shown with
    // part of its choices.
    bool allObjects = std::all_of(options->begin(), options->end(), [](const json& e) { return e.is_object(); });
    if (allObjects)
      for (const auto& o : *options)
        out.options.push_back({stringMember(o, "label").value_or("?"), stringMember(o, "description").value_or("")});
  }
  out.header = stringMember(q, "header").value_or("");
  out.text = stringMember(q, "question").value_or("");
  if (const json* m = member(q, "multiSelect"); m && m->is_boolean()) out.multiSelect = m->get<bool>();
  return out;
}

// A unified diff's removed and added lines (every file's, in order) and whether it makes
// a new file.
struct DiffLines {
  bool createsFile = false;
  std::vector<std::string> removed, added;
};

// Walks the diff line by line and keeps one bit of state, inHunk. The "--- a/x" and "+++ b/x"
// headers come before the first "@@" and so are not mistaken for removed and added lines. Context
// lines inside a hunk match no branch and are skipped.
DiffLines readUnifiedDiff(const std::string& diff) {
  DiffLines d;
  bool inHunk = false;
  std::size_t i = 0;
  while (i <= diff.size()) {
    auto j = diff.find('\n', i);
    if (j == std::string::npos) j = diff.size();
    const std::string_view line = std::string_view(diff).substr(i, j - i);
    i = j + 1;
    if (line.starts_with("@@")) {
      inHunk = true;
    } else if (line.starts_with("diff ")) {
      // A new file's header section starts here. Lines within a hunk begin with a space, a sign or
      // a backslash, so content can't be taken for this.
      inHunk = false;
    } else if (!inHunk) {
      // An old side of /dev/null means that there was no file before; the mode lines say the same
      // in git's extended header.
      if (line.starts_with("create file mode") || line.starts_with("new file mode") ||
          (line.starts_with("--- ") && line.ends_with("/dev/null")))
        d.createsFile = true;
    } else if (line.starts_with("+")) {
      d.added.emplace_back(line.substr(1));
    } else if (line.starts_with("-")) {
      d.removed.emplace_back(line.substr(1));
    }
  }
  return d;
}

std::vector<Question> questionsOf(const json& input) {
  if (!input.is_object() || input.empty()) return {};
  const json* qs = member(input, "questions");
  if (!qs || !qs->is_array() || qs->empty()) return {};
  // All or nothing: a single entry that is not an object makes the whole list no questions, and
  // readRequest then treats the prompt as an ordinary tool call.
  for (const auto& q : *qs)
    if (!q.is_object()) return {};
  std::vector<Question> out;
  for (const auto& q : *qs) out.push_back(parseQuestion(q));
  return out;
}

// Builds the one-line title. Known tools are described by their main argument; for others a
// command is tried as a list of words, then as a string, and the tool's own name is the last
// resort. The lower-case names are separate tools with their own input shape, so "edit" must not
// be merged with "Edit".
std::string summaryOf(const std::string& tool, const json& input) {
  if (!input.is_object()) return tool;
  if (tool == "Bash" || tool == "bash") {
    auto c = stringMember(input, "command");
    return c ? cleanCommand(*c) : "shell command";
  }
  if (tool == "Edit" || tool == "Write" || tool == "MultiEdit" || tool == "NotebookEdit") {
    auto p = stringMember(input, "file_path");
    if (!p) p = stringMember(input, "notebook_path");
    if (!p) return tool;
    return std::string(tool == "Write" ? "Write" : "Edit") + " " + std::string(lastPathComponent(*p));
  }
  if (tool == "edit") {
    auto p = stringMember(input, "file_path");
    if (!p) return tool;
    // This tool has one name for creating and changing a file, so only the diff tells which verb
    // fits.
    const bool creates = readUnifiedDiff(stringMember(input, "diff").value_or("")).createsFile;
    return std::string(creates ? "Write" : "Edit") + " " + std::string(lastPathComponent(*p));
  }
  if (tool == "WebFetch" || tool == "web_fetch") return "Fetch " + stringMember(input, "url").value_or("a URL");
  if (tool == "WebSearch") {
    auto q = stringMember(input, "query");
    return q ? "Search \"" + *q + "\"" : "Search the web";
  }
  if (auto joined = joinedStrings(member(input, "command"))) return cleanCommand(*joined);
  if (auto c = stringMember(input, "command")) return cleanCommand(*c);
  return tool;
}

// A value of white space alone counts as absent, which lets parseDetail reject a blank path or
// address with the same test as a missing one.
std::optional<std::string> stringField(const json& input, const char* key) {
  auto v = stringMember(input, key);
  if (!v) return std::nullopt;
  auto t = platform::trimmed(*v);
  if (t.empty()) return std::nullopt;
  return cut(t, displayChars);
}

std::optional<ApprovalDetail> commandDetail(const std::optional<std::string>& command,
                                            std::optional<std::string> description) {
  if (!command) return std::nullopt;
  std::string c(platform::trimmed(*command));
  if (c.empty()) return std::nullopt;
  ApprovalDetail d;
  const std::size_t n = platform::characters(c).size();
  // The number of characters left out is kept for display instead of an ellipsis: 20,500
  // characters give a body of 20,000 and commandCut 500. The count is taken after trimming, so
  // white space at the ends is not part of it.
  if (n > commandChars) {
    d.commandCut = static_cast<int>(n - commandChars);
    c = std::string(platform::firstCharacters(c, commandChars));
  }
  d.body = ApprovalDetail::Command{std::move(c), std::move(description)};
  return d;
}

// Every piece between line feeds, empty ones kept.
std::vector<std::string> approvalSplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // The bound includes the size so that the piece after the last line feed is kept: "a\n" gives
  // "a" and "", and an empty text gives one empty line.
  while (i <= text.size()) {
    auto j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    out.emplace_back(std::string_view(text).substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Trailing white space gone (every Unicode space and line break), blank lines dropped,
// each line cut for display.
std::vector<std::string> cleanedLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    const auto kept = platform::trimmed(l);
    if (kept.empty()) continue;
    // Only the end of the trimmed text is used, measured from the start of the line, so the
    // indentation survives for approvalDedented: "  x  " has its kept part at offset 2 with length
    // 1, and the result is "  x". This needs trimmed to return a view into l, not a copy.
    const auto end = static_cast<std::size_t>(kept.data() - l.data()) + kept.size();
    out.push_back(cut(std::string_view(l).substr(0, end), displayChars));
  }
  return out;
}

// A text's lines as shown: split at line feeds, then cleaned.
std::vector<std::string> approvalContentLines(const std::string& text) { return cleanedLines(approvalSplitLines(text)); }

// The indentation (spaces and tabs, one each) every line shares, taken off them all.
std::vector<std::string> approvalDedented(std::vector<std::string> lines) {
  if (lines.empty()) return lines;
  std::size_t common = std::string::npos;
  // A line of nothing but blanks counts with its full length, since no other character is found in
  // it. For "    a" and "      b" the minimum is 4, which leaves "a" and "  b".
  for (const auto& l : lines) common = std::min(common, std::min(l.find_first_not_of(" \t"), l.size()));
  if (common == 0 || common == std::string::npos) return lines;
  for (auto& l : lines) l.erase(0, common);
  return lines;
}

// The first three removed and added lines, their shared indentation gone, and the totals.
ApprovalDetail::Edit approvalEditBody(std::string path, const std::vector<std::string>& removed,
                              const std::vector<std::string>& added) {
  // The two sides are dedented as one list so that they stay aligned with each other, then split
  // again at r. With 5 removed and 1 added line, r is 3 and a is 1: shown holds 4 lines, the first
  // 3 go to removed and the last to added, while the totals stay 5 and 1.
  const std::size_t r = std::min<std::size_t>(removed.size(), 3), a = std::min<std::size_t>(added.size(), 3);
  std::vector<std::string> shown(removed.begin(), removed.begin() + static_cast<std::ptrdiff_t>(r));
  shown.insert(shown.end(), added.begin(), added.begin() + static_cast<std::ptrdiff_t>(a));
  shown = approvalDedented(std::move(shown));
  ApprovalDetail::Edit e{std::move(path), {}, {}, static_cast<int>(removed.size()), static_cast<int>(added.size())};
  e.removed.assign(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(r));
  e.added.assign(shown.begin() + static_cast<std::ptrdiff_t>(r), shown.end());
  return e;
}

// The line count and the first four lines, their shared indentation gone.
ApprovalDetail::Write approvalWriteBody(std::string path, const std::vector<std::string>& lines) {
  // The total comes from the full list, the shared indentation only from the lines shown, so a
  // shallower fifth line doesn't change how the first four look.
  const std::size_t n = std::min<std::size_t>(lines.size(), 4);
  return {std::move(path), static_cast<int>(lines.size()),
          approvalDedented(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n)))};
}

// Gives one value as short text, or nothing when there is nothing to show, and then the caller
// leaves the field out. Arrays recurse into their items: ["a", null, 2] gives "a, 2", while an
// array whose items all give nothing, such as [null, null], becomes "2 items". Nested objects are
// only counted.
std::optional<std::string> valueText(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) {
    std::string t(platform::trimmed(v.get<std::string>()));
    if (t.empty()) return std::nullopt;
    std::replace(t.begin(), t.end(), '\n', ' ');
    return cut(t, displayChars);
  }
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  if (v.is_number()) return v.dump();
  if (v.is_array()) {
    std::string joined;
    for (const auto& item : v)
      if (auto t = valueText(item)) joined += (joined.empty() ? "" : ", ") + *t;
    if (joined.empty()) return std::to_string(v.size()) + " items";
    return cut(joined, displayChars);
  }
  if (v.is_object()) return std::to_string(v.size()) + " fields";
  return std::nullopt;
}

std::string abbreviateHome(const std::string& path, const std::string& home) {
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (!home.empty() && home != "/" && (path == home || path.starts_with(home + "/"))) return "~" + path.substr(home.size());
#pragma GCC diagnostic pop
  return path;
}

std::optional<AgentDate> modificationTime(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return AgentDate(std::chrono::duration_cast<AgentDate::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                   std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

double ageOf(std::optional<AgentDate> modified, AgentDate now) {
  // A file whose time can't be read counts as older than every limit. A missing alive marker
  // therefore needs no case of its own: it just fails the age test.
  if (!modified) return std::numeric_limits<double>::infinity();
  return std::chrono::duration<double>(now - *modified).count();
}

enum class RequestFileReadError { unreadable, tooLarge };

// The file's bytes up to a bound; larger says so without reading it, so an oversized
// request costs one stat per scan.
platform::Result<std::string, RequestFileReadError> readBounded(const fs::path& p, std::size_t limit) {
  // O_NOFOLLOW makes the open fail when the file itself is a symbolic link, which is reported as
  // unreadable.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(RequestFileReadError::unreadable);
  struct stat st {};
  // Cheap early exit on the size. A file of exactly limit bytes is accepted.
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) {
    ::close(fd);
    return std::unexpected(RequestFileReadError::tooLarge);
  }
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read is no failure; the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::unexpected(RequestFileReadError::unreadable);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Checked again because the file can grow after the fstat; at most one buffer beyond the limit
    // is ever held.
    if (out.size() > limit) {
      ::close(fd);
      return std::unexpected(RequestFileReadError::tooLarge);
    }
  }
  ::close(fd);
  return out;
}

// Signal 0 delivers nothing and only asks whether the process exists. EPERM means that it does but
// belongs to someone else, so it counts as running. The pid must be at least 1, since 0 and
// negative values address process groups; the caller checks that.
bool terminalGone(std::int32_t pid) { return ::kill(pid, 0) != 0 && errno != EPERM; }

void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern can't
  // loop. The pattern must not be empty.
  for (std::size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += to.size()) s.replace(i, from.size(), to);
  return s;
}

// Invalid UTF-8 taken over from a request is replaced instead of making dump throw, so an answer
// can still be written.
std::string rendered(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json preToolUse(const char* decision, const std::string& reason) {
  return json{{"hookSpecificOutput",
               {{"hookEventName", "PreToolUse"}, {"permissionDecision", decision}, {"permissionDecisionReason", reason}}}};
}

// Only a denial carries a message; the reason for an allow has no place in this shape.
json behaviour(bool allow, const std::string& denyMessage) {
  if (allow) return json{{"behavior", "allow"}};
  return json{{"behavior", "deny"}, {"message", denyMessage}};
}

// Wraps one decision in the form each agent's hook expects: a permission decision with its reason
// for Zeruzi Code, a nested behaviour for Codex, the bare behaviour for Copilot. allowReason
// therefore reaches Zeruzi Code alone.
json agentShape(AgentKind agent, bool allow, const std::string& allowReason, const std::string& denyReason) {
  switch (agent) {
    case AgentKind::zeruziCode: return preToolUse(allow ? "allow" : "deny", allow ? allowReason : denyReason);
    case AgentKind::codex:
      return json{{"hookSpecificOutput", {{"hookEventName", "PermissionRequest"}, {"decision", behaviour(allow, denyReason)}}}};
    case AgentKind::copilot: return behaviour(allow, denyReason);
  }
  return json::object();
}

}  // namespace

std::vector<Question> parseQuestions(const std::string& inputJson) { return questionsOf(parseInput(inputJson)); }

std::string toolSummary(const std::string& tool, const std::optional<std::string>& inputJson) {
  return summaryOf(tool, parseInput(inputJson));
}

// Chooses a body by tool name and returns nothing when the argument that matters is missing or
// blank, so the prompt is then shown by its summary only. Unknown tools fall back to a command,
// and after that to a list of their fields.
std::optional<ApprovalDetail> parseDetail(const std::string& tool, const std::optional<std::string>& inputJson,
                                          const std::optional<std::string>& cwd, const std::string& home) {
  const json input = parseInput(inputJson);
  if (!input.is_object() || input.empty()) return std::nullopt;
  std::optional<ApprovalDetail> d;
  if (tool == "Bash" || tool == "bash") {
    d = commandDetail(stringMember(input, "command"), stringField(input, "description"));
  } else if (tool == "Edit" || tool == "MultiEdit") {
    auto path = stringField(input, "file_path");
    if (!path) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> pairs;
    if (tool == "Edit") {
      pairs.emplace_back(stringMember(input, "old_string").value_or(""), stringMember(input, "new_string").value_or(""));
    } else if (const json* edits = member(input, "edits");
               edits && edits->is_array() && std::all_of(edits->begin(), edits->end(), [](const json& e) { return e.is_object(); })) {
      // Only a list of objects is a list of edits; anything else in it makes it none.
      for (const auto& e : *edits)
        pairs.emplace_back(stringMember(e, "old_string").value_or(""), stringMember(e, "new_string").value_or(""));
    }
    // All edits are gathered into one pair of lists, so a MultiEdit shows as a single change. A
    // missing old_string splits into one empty line, which cleanedLines drops, so a pure insertion
    // counts 0 removed lines.
    std::vector<std::string> removed, added;
    for (const auto& [was, now] : pairs) {
      for (auto& l : approvalSplitLines(was)) removed.push_back(std::move(l));
      for (auto& l : approvalSplitLines(now)) added.push_back(std::move(l));
    }
    d = ApprovalDetail{approvalEditBody(*path, cleanedLines(removed), cleanedLines(added)), std::nullopt, 0};
  } else if (tool == "edit") {
    auto path = stringField(input, "file_path");
    if (!path) return std::nullopt;
    const auto diff = readUnifiedDiff(stringMember(input, "diff").value_or(""));
    const auto added = cleanedLines(diff.added);
    // A new file has no old side, so only its added lines are shown, in the form used for Write.
    if (diff.createsFile)
      d = ApprovalDetail{approvalWriteBody(*path, added), std::nullopt, 0};
    else
      d = ApprovalDetail{approvalEditBody(*path, cleanedLines(diff.removed), added), std::nullopt, 0};
  } else if (tool == "Write" || tool == "NotebookEdit") {
    auto path = stringField(input, tool == "Write" ? "file_path" : "notebook_path");
    if (!path) return std::nullopt;
    const auto lines = approvalContentLines(stringMember(input, tool == "Write" ? "content" : "new_source").value_or(""));
    d = ApprovalDetail{approvalWriteBody(*path, lines), std::nullopt, 0};
  } else if (tool == "WebFetch" || tool == "web_fetch") {
    auto url = stringField(input, "url");
    if (!url) return std::nullopt;
    d = ApprovalDetail{ApprovalDetail::Fetch{*url, stringField(input, "prompt")}, std::nullopt, 0};
  } else if (tool == "WebSearch") {
    auto q = stringField(input, "query");
    if (!q) return std::nullopt;
    d = ApprovalDetail{ApprovalDetail::Search{*q}, std::nullopt, 0};
  } else {
    // A list of words is the command whatever it says: a blank one shows nothing, not fields.
    if (auto joined = joinedStrings(member(input, "command"))) {
      d = commandDetail(joined, std::nullopt);
      if (!d) return std::nullopt;
    }
    // A blank command string leaves d empty and goes on to the field list, unlike the blank word
    // list above, which ends here.
    if (!d && stringMember(input, "command")) d = commandDetail(stringMember(input, "command"), stringField(input, "description"));
    if (!d) {
      ApprovalDetail::Fields fields;
      for (const auto& [key, value] : input.items()) {  // keys in ascending order
        if (auto text = valueText(value)) fields.fields.push_back({key, *text});
        // Counts only fields that gave text, so null and blank values don't use up the six places.
        if (fields.fields.size() == 6) break;
      }
      if (fields.fields.empty()) return std::nullopt;
      d = ApprovalDetail{fields, std::nullopt, 0};
    }
  }
  if (d && cwd) d->where_ = abbreviateHome(*cwd, home);
  return d;
}

// Builds one approval from a request's text; nothing comes back when it is not a JSON object or no
// id can be found. The caller must pass a name that starts with "pending-" and ends in ".json",
// because the fallback id is cut out by those lengths.
std::optional<PendingApproval> readRequest(const std::string& fileName, const std::string& text, AgentDate modified,
                                           const std::string& home) {
  const json request = json::parse(text, nullptr, false);
  if (!request.is_object()) return std::nullopt;
  PendingApproval p;
  if (auto id = stringMember(request, "tool_use_id"); id && !id->empty()) {
    p.id = *id;
  } else {
    // Without a tool_use_id the id is the middle of the file name: "pending-copilot-7.json" gives
    // "copilot-7". writeResponse puts the same prefix and suffix back to find the file.
    // "pending-.json" leaves nothing and is refused.
    std::string stem = fileName.substr(std::string("pending-").size());
    stem.resize(stem.size() - std::string(".json").size());
    if (stem.empty()) return std::nullopt;
    p.id = stem;
  }
  // The file name is tested before the event name, so a Copilot request stays Copilot's whatever
  // event it states.
  if (fileName.starts_with("pending-copilot-")) p.agent = AgentKind::copilot;
  else if (stringMember(request, "hook_event_name") == "PermissionRequest") p.agent = AgentKind::codex;
  else p.agent = AgentKind::zeruziCode;
  auto tool = stringMember(request, "tool_name");
  if (!tool) tool = stringMember(request, "toolName");
  p.tool = tool.value_or("tool");
  p.transcript = stringMember(request, "transcript_path");
  const auto cwd = stringMember(request, "cwd");
  p.repo = cwd ? std::string(lastPathComponent(*cwd)) : "session";
  p.ts = modified;
  std::optional<std::string> input;
  for (const char* key : {"tool_input", "toolInput"})
    if (const json* v = member(request, key); v && v->is_object()) {
      // Turned back into text because the parsers and TeamRules::subject take the input as a
      // string. The first of the two keys that holds an object wins.
      input = v->dump(-1, ' ', false, json::error_handler_t::replace);
      break;
    }
  const bool asks = p.tool == "AskUserQuestion";
  auto questions = asks ? parseQuestions(input.value_or("")) : std::vector<Question>{};
  // An AskUserQuestion whose questions can't be read lands in the other branch: it gets a summary
  // and perhaps a detail, but no subject, and isn't sent to the rules as a command.
  if (!questions.empty()) {
    p.summary = questions.front().text;
    p.kind = std::move(questions);
  } else {
    p.summary = toolSummary(p.tool, input);
    p.detail = parseDetail(p.tool, input, cwd, home);
    if (!asks) p.subject = TeamRules::subject(p.tool, input.value_or(""));
  }
  return p;
}

// Looks for the question's id in the end of the session's transcript, as a sign that it was
// already answered elsewhere. A plain text search is used since the tail may begin in the middle
// of a line, where JSON parsing would fail. An unreadable transcript counts as not answered.
bool transcriptHasToolResult(const std::string& id, const std::string& transcriptPath) {
  if (id.empty() || transcriptPath.empty()) return false;
  const int fd = ::open(transcriptPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string tail;
  if (::fstat(fd, &st) == 0) {
    const off_t size = st.st_size;
    // A transcript that is shorter than the tail is read from its start.
    const off_t from = size > static_cast<off_t>(transcriptTailBytes) ? size - static_cast<off_t>(transcriptTailBytes) : 0;
    tail.resize(static_cast<std::size_t>(size - from));
    std::size_t got = 0;
    // pread may return less than asked for, so it is repeated from where it stopped. The loop also
    // ends at an error or when the file has shrunk, and tail is then cut to the bytes really read.
    while (got < tail.size()) {
      const ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, from + static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    tail.resize(got);
  }
  ::close(fd);
  // Both spacings after the colon are tried, because JSON writers differ there.
  return tail.find("\"tool_use_id\":\"" + id + "\"") != std::string::npos ||
         tail.find("\"tool_use_id\": \"" + id + "\"") != std::string::npos;
}

// Makes one pass over the folder: list, sweep, build the live requests, then decide each one. It
// deletes stale files itself but leaves answers to writers. A folder that can't be opened gives an
// empty result.
IntakeResult readPendingApprovals(const fs::path& folder, AgentDate now, const std::set<std::string>& trusted,
                                  const TeamPolicy& policy, const PromptPrefs& prefs, const Writers& writers,
                                  const std::string& home) {
  IntakeResult out;
  struct Entry {
    fs::path path;
    std::string name;
    std::optional<AgentDate> modified;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};
    // The listing is completed before anything is deleted, so the removals below don't disturb the
    // iterator. Each modification time is taken once here and used for both the sweep and the age
    // test.
    entries.push_back({it->path(), it->path().filename().string(), modificationTime(it->path())});
  }
  for (const auto& e : entries) {
    if (e.name.starts_with("resp-") && ageOf(e.modified, now) > respMaxAge) removeQuietly(e.path);
    if (e.name.starts_with("term-") && ageOf(e.modified, now) > termMaxAge) removeQuietly(e.path);
  }
  std::vector<PendingApproval> built;
  for (const auto& e : entries) {
    if (!e.name.starts_with("pending-") || e.path.extension() != ".json") continue;
    const double age = ageOf(e.modified, now);
    const auto text = readBounded(e.path, requestFileLimitBytes);
    // A file past what any hook writes did not come from one, so no hook waits on it: it is
    // left like an unreadable one, and never read whole into memory.
    if (!text) continue;
    auto request = readRequest(e.name, *text, e.modified.value_or(AgentDate{}), home);
    if (!request) continue;
    fs::path pidFile = e.path;
    pidFile.replace_extension(".pid");
    // The companion files share the request's stem: "pending-x.json" goes with "pending-x.pid" and
    // "alive-x".
    const fs::path alive = folder / replaceAll(e.path.stem().string(), "pending-", "alive-");
    const bool question = request->tool == "AskUserQuestion";
    bool isAlive;
    if (!question) {
      // A request 300 seconds old stays if its marker was touched 15 seconds ago, and goes if
      // there is no marker. A file with no readable time has infinite age and depends on the
      // marker alone.
      isAlive = age <= permissionFileAge || ageOf(modificationTime(alive), now) <= aliveMarkerAge;
    } else {
      bool terminalRuns = true;  // unknown counts as running
      if (auto pidText = readBounded(pidFile, 64)) {
        auto t = platform::trimmed(*pidText);
        std::int32_t pid = 0;
        auto [ptr, err] = std::from_chars(t.data(), t.data() + t.size(), pid);
        // The whole text must be a number of at least 1. Otherwise the pid stays unknown and the
        // terminal counts as running, so a damaged file doesn't discard a question.
        if (err == std::errc() && ptr == t.data() + t.size() && pid >= 1) {
          request->termPid = pid;
          terminalRuns = !terminalGone(pid);
        }
      }
      const bool answered = transcriptHasToolResult(request->id, request->transcript.value_or(""));
      // A question may wait much longer than a permission, so it lives on evidence: no result in
      // the transcript, a terminal not known to be gone, and an age of at most a day.
      isAlive = !answered && terminalRuns && age <= questionMaxAge;
    }
    if (!isAlive) {
      // The companions go with the request, or they would be left behind with nothing to refer to
      // them.
      removeQuietly(e.path);
      removeQuietly(pidFile);
      removeQuietly(alive);
      continue;
    }
    if (!question) request->termPid.reset();
    built.push_back(std::move(*request));
  }
  for (auto& p : built) {
    const bool asQuestion = p.isQuestion() || p.tool == "AskUserQuestion";
    // A request without a subject, as every AskUserQuestion is, is judged by the kind of its tool
    // with no content.
    TeamSubject subject = p.subject.value_or(TeamSubject{TeamRules::kindOfTool(p.tool), {}});
    // Session trust needs a transcript path to match on, and it never covers AskUserQuestion,
    // whose answer has to come from the person.
    const bool isTrusted = p.tool != "AskUserQuestion" && p.transcript && !p.transcript->empty() && trusted.count(*p.transcript);
    const TeamDecision decision = TeamRules::decide(subject, asQuestion, policy, isTrusted);
    // The order of these branches is the policy. A denial comes first, so no personal switch can
    // turn it off. The switches come before allow and trust, so with commands off even a call that
    // a team rule allows is handed back instead of being approved here.
    if (decision.kind == TeamDecision::Kind::deny) {
      out.decided.push_back({p, decision});
    } else if (!prefs.watched.count(p.agent)) {
      out.withheld.emplace_back(p, Withheld::unwatched);
    } else if (!p.isQuestion() && !prefs.commands) {
      // Tests isQuestion and not the tool name, so an AskUserQuestion without readable questions
      // falls under the commands switch.
      out.withheld.emplace_back(p, Withheld::commandsOff);
    } else if (p.isQuestion() && !prefs.questions) {
      out.withheld.emplace_back(p, Withheld::questionsOff);
    } else if (decision.kind != TeamDecision::Kind::ask) {
      out.decided.push_back({p, decision});
    } else {
      out.pending.push_back(std::move(p));
    }
  }
  // Both writers are optional; without them the result still lists what was decided and withheld,
  // and no answer is written.
  if (writers.writeDecided && !out.decided.empty()) writers.writeDecided(out.decided);
  if (writers.writeHandBack) {
    for (const auto& [p, why] : out.withheld)
      if (!p.isQuestion()) writers.writeHandBack(p.id);
  }
  // Questions come before commands, and within each group the newest is first. Being stable, the
  // sort keeps equal times in the order of the listing.
  std::stable_sort(out.pending.begin(), out.pending.end(), [](const PendingApproval& a, const PendingApproval& b) {
    if (a.isQuestion() != b.isQuestion()) return a.isQuestion();
    return a.ts > b.ts;
  });
  return out;
}

std::string personDecisionOutput(AgentKind agent, bool allow) {
  return rendered(agentShape(agent, allow, "Approved from the Halvo notch", "Denied from the Halvo notch"));
}

// Gives the text for a decision made by the rules, or nothing for ask, which is left to the
// person. A trusted session gets its own wording only for Zeruzi Code, since the other agents'
// allow carries no reason.
std::optional<std::string> teamDecisionOutput(AgentKind agent, const TeamDecision& decision) {
  switch (decision.kind) {
    case TeamDecision::Kind::ask: return std::nullopt;
    case TeamDecision::Kind::trust:
      if (agent == AgentKind::zeruziCode) return rendered(preToolUse("allow", "Auto-approved from the Halvo notch (session trusted)"));
      return personDecisionOutput(agent, true);
    case TeamDecision::Kind::allow:
    case TeamDecision::Kind::deny: {
      const bool allow = decision.kind == TeamDecision::Kind::allow;
      const std::string reason = TeamRules::reason(decision).value_or(allow ? "Allowed by your team's rule: " : "Denied by your team's rule: ");
      // One reason is passed for both sides because agentShape uses at most the one that matches
      // allow.
      return rendered(agentShape(agent, allow, reason, reason));
    }
  }
  return std::nullopt;
}

namespace {
// `doing` names the act in the log line: "answering <id>", "handing <id> back to the terminal".
bool writeResponse(const fs::path& folder, const std::string& id, const std::string& answer, const std::string& doing) {
  // The answer is written before the request is removed. If writing fails the request stays, so
  // the prompt can show again and be answered; in the other order a failure would lose it with no
  // answer given. Mode 0600 keeps the file to its owner.
  auto written = platform::writeDurably(
      folder / ("resp-" + id), platform::ByteView(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()), 0600);
  if (!written) {
    platform::Log::line("Halvo agents: " + doing + " failed (the answer file could not be written: " +
                        written.error().message() + "); the hook waits out its timeout");
    return false;
  }
  std::error_code ec;
  // remove returns false without an error when the file is already gone, so only a real failure is
  // logged. The result is true either way, because the answer itself is in place.
  if (!fs::remove(folder / ("pending-" + id + ".json"), ec) && ec && ec != std::errc::no_such_file_or_directory)
    platform::Log::line("Halvo agents: " + doing + " failed (the prompt's file could not be removed: " +
                        ec.message() + "); it may show again on the next scan");
  return true;
}
}  // namespace

bool writeAnswerFile(const fs::path& folder, const std::string& id, const std::string& answer) {
  return writeResponse(folder, id, answer, "answering " + id);
}

bool writeHandBackFile(const fs::path& folder, const std::string& id) {
  // An empty response file is what marks a hand-back, as opposed to an answer with JSON in it.
  return writeResponse(folder, id, "", "handing " + id + " back to the terminal");
}

// The root stays "/", as a folder name would read it.
std::string_view lastPathComponent(std::string_view path) {
  // Trailing slashes are dropped but one character is always left: "/a/b/" gives "b" and "///"
  // gives "/". An empty path stays empty. The result is a view into the argument, so callers copy
  // it before that string goes.
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  path = path.substr(0, end);
  if (path == "/") return path;
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace AgentRequests

}  // namespace halvo
