/*
 * Runs shortcuts through a command-line tool, turns the result into a state per name and one
 * shared caption, and stores the pinned names. A run marks the name as running and calls the
 * injected executor; the answer goes to finished, which picks success or a failure sentence and
 * schedules the reset. Generation numbers make late answers and old timers harmless, so each new
 * run or result must raise them. The static functions do the tool calls and the reading of its
 * output, and touch no runner state.
 */
#include "features/controls/Shortcuts.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include <unistd.h>

#include "platform/Log.hpp"
#include "platform/Process.hpp"
#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo::controls {

namespace {

// Horizontal white space of every width and tabs (no line breaks), and any of `extra`, off
// both ends until neither is left.
std::string trimmed(std::string s, const char* extra = "") {
  const std::string_view marks(extra);
  std::string_view v(s);
  // Starts at npos so that the first pass happens, and repeats because each kind can hide the
  // other: with the marks ":;,", " ; : x" loses a space, then the semicolon, then a space, then
  // the colon and the last space.
  for (std::size_t before = std::string_view::npos; before != v.size();) {
    before = v.size();
    v = platform::trimmedOfSpaces(v);
    while (!v.empty() && marks.find(v.front()) != std::string_view::npos) v.remove_prefix(1);
    while (!v.empty() && marks.find(v.back()) != std::string_view::npos) v.remove_suffix(1);
  }
  return std::string(v);
}

// Lines at LF, VT, FF, CR (and CR LF), U+0085, U+2028 and U+2029; empty pieces dropped.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // CR LF needs no case of its own: the LF flushes an empty piece, which is dropped.
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      flush();
      continue;
    }
    // These separators take several bytes in UTF-8 (C2 85, E2 80 A8, E2 80 A9), so the following
    // bytes are checked within bounds and skipped along with the first.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      flush();
      ++i;
      continue;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      flush();
      i += 2;
      continue;
    }
    cur.push_back(char(c));
  }
  flush();
  return out;
}

// Searches from the start after each cut, so a match formed by joining the two sides goes too.
// `what` must not be empty, as an empty string is found at 0 without end.
void eraseAll(std::string& s, const std::string& what) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what)) s.erase(at, what.size());
}

// Resumes after the inserted text, because `with` may contain `what`, as when a name is replaced
// by its quoted form. An empty `what` would match without end, so callers must rule it out.
void replaceAll(std::string& s, const std::string& what, const std::string& with) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) s.replace(at, what.size(), with);
}

// The tidy's clean-up patterns, in their order: an error-domain code in brackets, a file
// address, a path (not after a word character or a full stop), then runs of white space and
// white space before , ; :. ICU reads \s \S \w \d over all of Unicode, so a no-break or
// ideographic space counts as white space and a digit of any script as a digit.
struct TidyPattern {
  const char* pattern;
  const char* replacement;
};
// Order matters, as removals leave gaps for the last two steps to close: "Can't open ~/x.txt,
// retry" becomes "Can't open , retry" and then "Can't open, retry".
constexpr TidyPattern kTidyPatterns[] = {
    {R"(\([A-Za-z.]*ErrorDomain error -?\d+\.?\))", ""},
    {R"(file://\S+)", ""},
    {R"((?<![\w.])~?/[^\s,;:)]+)", ""},
    {R"(\s{2,})", " "},
    {R"(\s+([,;:]))", "$1"},
};

// Compiled once. The patterns are constants: one that fails to compile is a programming
// fault, logged, and its step is left out.
const std::vector<std::optional<platform::TextPattern>>& tidyPatterns() {
  static const auto compiled = [] {
    std::vector<std::optional<platform::TextPattern>> out;
    for (const auto& p : kTidyPatterns) {
      auto r = platform::TextPattern::compile(p.pattern);
      if (!r) {
        platform::Log::fault("shortcuts", "an error tidy pattern did not compile (" + r.error().reason + ")");
        // The empty slot keeps the indices in step with kTidyPatterns, where tidyByPatterns looks
        // up the replacement by the same index.
        out.emplace_back();
        continue;
      }
      out.emplace_back(std::move(*r));
    }
    return out;
  }();
  return compiled;
}

std::string tidyByPatterns(const std::string& s) {
  // Read as the patterns read it, each ill-formed sequence one U+FFFD.
  std::string text = platform::withReplacementCharacters(s);
  const auto& patterns = tidyPatterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (!patterns[i]) continue;
    // A replacement that fails leaves the text as the earlier steps made it.
    if (auto out = patterns[i]->replaceAll(text, kTidyPatterns[i].replacement)) text = std::move(*out);
  }
  return text;
}

// Angle quotes inside the name become < and >, so the outer pair is the only one and marks where
// the name begins and ends.
std::string quoted(const std::string& name) {
  std::string q = name;
  replaceAll(q, "\u2039", "<");
  replaceAll(q, "\u203A", ">");
  return "\u2039" + q + "\u203A";
}

ShortcutResult runTool(const ShortcutsRunner::Tool& tool, std::vector<std::string> args, bool captureOut, double limit) {
  std::optional<std::map<std::string, std::string>> environment;
  // The tool's variables are laid over a copy of this process's environment and win on equal keys.
  // With none to add, the runner gets no environment at all rather than an empty map.
  if (!tool.environment.empty()) {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
      const std::string one = *e;
      // Split at the first equals sign, since a value may contain more of them.
      const auto eq = one.find('=');
      if (eq != std::string::npos) env[one.substr(0, eq)] = one.substr(eq + 1);
    }
    for (const auto& [k, v] : tool.environment) env[k] = v;
    environment = std::move(env);
  }
  platform::SystemProcessRunner system;
  return BoundedProcess::run(tool.runner ? *tool.runner : system, tool.executable.string(), args, environment,
                             captureOut, limit);
}

}  // namespace

ShortcutsRunner::ShortcutsRunner(Execute execute, Schedule schedule, std::function<void(const std::string&)> log)
    : execute_(std::move(execute)), schedule_(std::move(schedule)), log_(std::move(log)) {}

ShortcutsRunner::ChipState ShortcutsRunner::state(const std::string& name) const {
  // Read with tracking: a view that asks redraws when the state changes.
  const auto& s = states.get();
  auto it = s.find(name);
  return it == s.end() ? ChipState::idle : it->second;
}

int ShortcutsRunner::bump(const std::string& name) { return ++generation_[name]; }

bool ShortcutsRunner::run(const std::string& name) {
  if (state(name) == ChipState::running) return false;
  // Raising the number also disarms the reset timer of an earlier result. A first run is 1 and its
  // result 2; a new run is 3, so the timer that holds 2 leaves the running state alone.
  const int g = bump(name);
  states.modify([&](auto& s) { s[name] = ChipState::running; });
  if (caption.peek() && caption.peek()->name == name) caption = std::nullopt;
  std::weak_ptr<ShortcutsRunner> weak = weak_from_this();
  if (execute_)
    execute_(name, [weak, name, g](ShortcutResult r, std::optional<bool> listed) {
      if (auto self = weak.lock()) self->finished(name, g, r, listed);
    });
  return true;
}

void ShortcutsRunner::finished(const std::string& name, int g, const ShortcutResult& r, std::optional<bool> listed) {
  // Lets in just the first answer to the current run. The bump that follows makes a repeated
  // answer stale as well.
  if (auto it = generation_.find(name); it == generation_.end() || it->second != g) return;
  const int g2 = bump(name);
  const auto sentence = failureText(name, r, listed);
  std::weak_ptr<ShortcutsRunner> weak = weak_from_this();
  if (!sentence) {
    states.modify([&](auto& s) { s[name] = ChipState::succeeded; });
    if (schedule_)
      schedule_(kSuccessReset, [weak, name, g2] {
        auto self = weak.lock();
        if (self && self->generation_[name] == g2) self->states.modify([&](auto& s) { s.erase(name); });
      });
    return;
  }
  // Only failures are logged, with the raw details that the caption leaves out or tidies.
  if (log_) log_(runLogLine(name, r, listed));
  states.modify([&](auto& s) { s[name] = ChipState::failed; });
  // The caption is shared by all names, so it has its own counter. If A fails and then B, A's
  // timer resets A's state but leaves B's caption to B's timer.
  const int c = ++captionGeneration_;
  caption = Caption{name, *sentence};
  if (schedule_)
    schedule_(kFailureReset, [weak, name, g2, c] {
      auto self = weak.lock();
      if (!self) return;
      if (self->generation_[name] == g2) self->states.modify([&](auto& s) { s.erase(name); });
      if (self->captionGeneration_ == c) self->caption = std::nullopt;
    });
}

void ShortcutsRunner::forget(const std::string& name) {
  if (state(name) == ChipState::running) return;
  // Disarms a pending reset, which would otherwise still act on a name that has been forgotten.
  bump(name);
  states.modify([&](auto& s) { s.erase(name); });
  if (caption.peek() && caption.peek()->name == name) caption = std::nullopt;
}

std::optional<std::string> ShortcutsRunner::failureText(const std::string& name, const ShortcutResult& r,
                                                        std::optional<bool> listed) {
  // The order decides which cause is told: a failed launch or a timeout comes before the exit
  // code, which is not relied on in those cases.
  if (r.launchError) return name + " didn't run: " + *r.launchError;
  if (r.timedOut) return name + " is still running after a minute; check the Shortcuts app";
  if (r.exitCode == 0) return std::nullopt;
  // True only for a known "not listed". An unknown value is not equal to false and goes on to the
  // tool's own words.
  if (listed == false) return std::string(kNotFound);
  std::string err = r.stderr_;
  // The tool's message may use a typographic apostrophe; folding it and the case lets one spelling
  // per phrase match.
  replaceAll(err, "\u2019", "'");
  err = platform::asciiLowered(err);
  for (const char* said : {"couldn't find shortcut", "could not find shortcut", "shortcut not found"})
    if (err.find(said) != std::string::npos) return std::string(kNotFound);
  const auto tidy = tidyError(r.stderr_);
  if (tidy.empty()) return name + " didn't finish (Shortcuts gave no reason)";
  return name + " didn't finish: " + tidy;
}

std::string ShortcutsRunner::runLogLine(const std::string& name, const ShortcutResult& r, std::optional<bool> listed) {
  std::string detail = r.launchError ? *r.launchError : r.stderr_;
  // Marks where the shortcut's name occurs inside the message too. An empty name is skipped, as
  // replaceAll cannot take one.
  if (!name.empty()) replaceAll(detail, name, quoted(name));
  std::string line = "Halvo shortcuts: \"";
  line += quoted(name);
  line += "\" failed (exit ";
  line += std::to_string(r.exitCode);
  line += ", timedOut ";
  line += r.timedOut ? "true" : "false";
  line += ", listed ";
  line += !listed ? "unknown" : *listed ? "true" : "false";
  line += "): ";
  line += detail;
  return line;
}

std::vector<std::string> ShortcutsRunner::parseList(const std::string& out) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (auto& line : lines(out))
    if (!trimmed(line).empty() && seen.insert(line).second) names.push_back(line);
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return platform::finderLess(a, b); });
  return names;
}

// Reduces the tool's error output to a short phrase that can follow "didn't finish: ". "Error: The
// operation couldn't be completed. (XErrorDomain error 3.)" loses its prefix, the stock sentence
// and the bracketed code, which leaves nothing; callers must therefore handle an empty result.
std::string ShortcutsRunner::tidyError(const std::string& err) {
  std::string s;
  for (const auto& line : lines(err))
    if (auto t = trimmed(line); !t.empty()) {
      s = t;
      break;
    }
  // Each prefix is tried once, in this order, so "shortcuts: Error: no input" comes down to "no
  // input".
  for (const char* prefix : {"shortcuts:", "Error:", "error:"})
    if (s.rfind(prefix, 0) == 0) s = trimmed(s.substr(std::string_view(prefix).size()));
  eraseAll(s, "The operation couldn\u2019t be completed.");
  eraseAll(s, "The operation couldn't be completed.");
  s = tidyByPatterns(s);
  // The cuts above can leave separators at the ends. Full stops come off after them, and the last
  // trim takes any space that stood before those stops.
  s = trimmed(s, ":;,");
  while (!s.empty() && s.back() == '.') s.pop_back();
  s = trimmed(s);
  // A capital then a small letter (or nothing) starts a sentence: lowered; an acronym keeps its case.
  std::size_t at = 0;
  std::optional<char32_t> first, second;
  if (!s.empty()) first = platform::nextCodePoint(s, at);
  // nextCodePoint moves `at` past the first character, which may be several bytes long; this end
  // is where the string is split for lowering.
  const std::size_t firstEnd = at;
  const bool alone = at >= s.size();
  if (!alone) second = platform::nextCodePoint(s, at);
  // "The file is gone" starts with "the", "URL missing" stays, and a lone "A" becomes "a". "A
  // file" also stays, as a space is not a small letter.
  if (first.value_or(0) > 0 && platform::isUppercase(*first) &&
      (alone || (second.value_or(0) > 0 && platform::isLowercase(*second))))
    s = platform::lowercased(s.substr(0, static_cast<std::size_t>(firstEnd))) + s.substr(static_cast<std::size_t>(firstEnd));
  return s;
}

std::pair<ShortcutResult, std::optional<bool>> ShortcutsRunner::invoke(const Tool& tool, const std::string& name) {
  auto r = runTool(tool, {"run", name}, false, kRunLimitSeconds);
  std::optional<bool> listed;
  // The list is fetched only when the tool ran and failed by itself; after a timeout or a failed
  // launch it would not explain the cause. `listed` stays empty when the list call fails too, so
  // that "unknown" is not taken for "missing".
  if (r.exitCode != 0 && !r.timedOut && !r.launchError) {
    const auto l = runTool(tool, {"list"}, true, kListLimitSeconds);
    if (l.exitCode == 0 && !l.timedOut && !l.launchError) {
      const auto names = parseList(l.stdout_);
      listed = std::find(names.begin(), names.end(), name) != names.end();
    }
  }
  return {r, listed};
}

// Gives the names together with a sentence for the user. A successful call with no names also sets
// the sentence, but it is no failure and is not logged.
std::pair<std::vector<std::string>, std::optional<std::string>> ShortcutsRunner::list(
    const Tool& tool, const std::function<void(const std::string&)>& log) {
  const auto r = runTool(tool, {"list"}, true, kListLimitSeconds);
  std::vector<std::string> names;
  if (r.exitCode == 0 && !r.timedOut && !r.launchError) names = parseList(r.stdout_);
  std::optional<std::string> problem;
  if (r.launchError) problem = "Couldn't read your Shortcuts: " + *r.launchError;
  else if (r.timedOut) problem = "Couldn't read your Shortcuts: the Shortcuts tool didn't answer";
  else if (r.exitCode == 0) {
    if (names.empty()) problem = "No shortcuts on this Mac yet.";
  } else {
    const auto tidy = tidyError(r.stderr_);
    // Falls back to the exit code when tidying leaves no text, so the sentence never ends at its
    // colon.
    problem = "Couldn't read your Shortcuts: " +
              (tidy.empty() ? "the Shortcuts tool exited with code " + std::to_string(r.exitCode) : tidy);
  }
  if ((r.exitCode != 0 || r.timedOut) && log)
    log("Halvo shortcuts: list failed (exit " + std::to_string(r.exitCode) + ", timedOut " +
        (r.timedOut ? "true" : "false") + ", launch " + r.launchError.value_or("-") + "): " + r.stderr_);
  return {names, problem};
}

// Blank and repeated names in the stored list are dropped, and the first of each keeps its place.
// The cleaned list is not written back here; that happens with the next pin or unpin that changes
// something.
ShortcutsStore::ShortcutsStore(platform::UserDefaults& defaults) : defaults_(defaults) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& name : defaults_.stringArrayForKey(kKey).value_or(std::vector<std::string>{}))
    if (!trimmed(name).empty() && seen.insert(name).second) kept.push_back(name);
  pinned = kept;
}

bool ShortcutsStore::isPinned(const std::string& name) const {
  const auto& p = pinned.peek();
  return std::find(p.begin(), p.end(), name) != p.end();
}

void ShortcutsStore::pin(const std::string& name) {
  // Keeps the list free of blanks and duplicates, the same rule the constructor applies, and
  // avoids a needless save.
  if (trimmed(name).empty() || isPinned(name)) return;
  pinned.modify([&](auto& p) { p.push_back(name); });
  save();
}

void ShortcutsStore::unpin(const std::string& name) {
  if (!isPinned(name)) return;
  pinned.modify([&](auto& p) { std::erase(p, name); });
  save();
}

// Writes the whole list in pinned order, so it must run after the change to `pinned`.
void ShortcutsStore::save() {
  platform::PlistArray items;
  for (const auto& n : pinned.peek()) items.emplace_back(n);
  defaults_.set(kKey, platform::PlistValue(std::move(items)));
}

}  // namespace halvo::controls
