/*
 * Turns an agent's tool call into a subject, a kind plus the texts it is matched by, and weighs
 * that subject against a team's glob rules. subject() builds the texts, firstDenying() looks for a
 * never-allow hit, and decide() runs that search before it gathers allow matches and falls back to
 * trust. The two directions are deliberately unequal: one matching text or command piece is enough
 * to deny, while an allow needs all texts to match and none to hold a separator or a ".." step.
 * Nothing is kept between calls except constant name sets.
 */
#include "features/agents/TeamRules.hpp"

#include "platform/UnicodeText.hpp"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

namespace halvo {

// The pattern goes in verbatim, so a deny rule for any tool with the pattern "*.env" reads "never
// allow *.env". reason() shows this text to people.
std::string TeamRule::phrase() const {
  std::string s = action == Action::allow ? "always " : "never ";
  switch (tool) {
    case Tool::shell: s += "run"; break;
    case Tool::edit: s += "edit"; break;
    case Tool::fetch: s += "fetch"; break;
    case Tool::any: s += "allow"; break;
  }
  s += ' ';
  s += pattern;
  return s;
}

std::string TeamHost::sshTarget() const {
  std::string target;
  if (user) {
    target += *user;
    target += '@';
  }
  target += host;
  if (port && *port != 22) {
    target += ':';
    target += std::to_string(*port);
  }
  return target;
}

namespace TeamRules {

namespace {

using json = nlohmann::json;

// Function-local statics: built once, thread-safe, read-only after.
const std::set<std::string>& editTools() {
  // Names are compared exactly, case included, which is why "Edit" and "edit" both stand here.
  // subject() tests this set before it looks for a command line.
  static const std::set<std::string> s{"Edit", "Write", "MultiEdit", "NotebookEdit", "edit",
                                       "create", "write", "str_replace_editor", "apply_patch"};
  return s;
}
const std::set<std::string>& fetchTools() {
  static const std::set<std::string> s{"WebFetch", "web_fetch", "fetch"};
  return s;
}
const std::set<std::string>& runTools() {
  static const std::set<std::string> s{"Bash", "bash", "shell", "local_shell", "exec_command", "shell_command",
                                       "container.exec"};
  return s;
}
const std::set<std::string>& shellPrograms() {
  // Compared with the whole first argument, so a shell given by path counts only when that very
  // path is listed.
  static const std::set<std::string> s{"bash",     "sh",        "zsh",           "/bin/bash", "/bin/sh",
                                       "/bin/zsh", "/usr/bin/bash", "/usr/bin/zsh", "/opt/homebrew/bin/bash"};
  return s;
}

bool isSeparator(char c) {
  switch (c) {
    // Redirections split too, which makes the target after ">" a piece of its own. Quotes are not
    // considered: a separator inside them splits a command for deny rules and bars it from allow
    // rules.
    case ';': case '&': case '|': case '\n': case '\r': case '`': case '(': case ')': case '>': case '<': return true;
    default: return false;
  }
}
// Separators are all ASCII, so a byte test sees each scalar (UTF-8 continuation bytes never
// look like ASCII).
bool hasSeparator(std::string_view text) { return std::any_of(text.begin(), text.end(), isSeparator); }

// Space, tab and the other Unicode space separators, never line breaks.
std::string trimSpaces(std::string_view text) { return std::string(platform::trimmedOfSpaces(text)); }

// The one-pass glob with one back-tracking point, over any sequence of characters.
template <class Seq>
bool globMatch(const Seq& pattern, const Seq& text, const typename Seq::value_type& star) {
  // mark is the text position up to which the latest star has swallowed. With "rm *x" on "rm axbx"
  // the star first stops before the "x" at 4, text is left over, so it swallows on until the "x"
  // at 6 ends both. Only the latest star needs retrying, because an earlier one that stopped
  // sooner leaves more text for the rest.
  std::size_t p = 0, t = 0, mark = 0;
  std::optional<std::size_t> lastStar;
  while (t < text.size()) {
    // A star in the pattern must not be taken as a literal here: on the text "*a" the pattern "*"
    // would use itself up on the first character and then fail.
    if (p < pattern.size() && !(pattern[p] == star) && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == star) {
      lastStar = p;
      mark = t;
      ++p;
    } else if (lastStar) {
      t = ++mark;
      p = *lastStar + 1;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == star) ++p;
  // Pattern left over means the text was too short: "ls*" matches "ls", but "git *" does not match
  // "git".
  return p == pattern.size();
}

// For such text one byte is one character and canonical composition changes nothing, so the
// byte-wise glob gives the same answer as the slow road.
bool plainAscii(std::string_view s) {
  // A carriage return and line feed are one user-perceived character: the slow road.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

// The first key present wins whatever its value's type, so callers check the type themselves. The
// pointer leads into `input` and lives no longer than it.
const json* firstPresent(const json& input, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (auto it = input.find(key); it != input.end()) return &*it;
  return nullptr;
}

// All or nothing: one element that is not a string gives none. An empty array gives an empty list,
// so callers still check the size.
std::optional<std::vector<std::string>> stringList(const json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Calls of kind other are reached only by rules for any tool.
bool applies(TeamRule::Tool tool, TeamSubject::Kind kind) {
  using T = TeamRule::Tool;
  using K = TeamSubject::Kind;
  switch (tool) {
    case T::shell: return kind == K::run;
    case T::edit: return kind == K::edit;
    case T::fetch: return kind == K::fetch;
    case T::any: return true;
  }
  return false;
}

// A path stepping up with ".." can leave whatever folder an allow pattern names, since texts
// are never resolved: such a text never passes an allow rule.
bool climbsOut(std::string_view text) {
  // Only a whole step counts: "a/../b" and "a\..\b" climb, "a/..b" does not. Fetch addresses pass
  // through here as well.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// A run subject's texts with their pieces, cut once for every rule.
struct DenyTexts {
  // Borrowed, so the subject must outlive this object.
  const TeamSubject& subject;
  std::vector<bool> plain;
  // Runs parallel to the subject's texts for a run and stays empty for other kinds, which denies()
  // checks by index.
  std::vector<std::vector<std::string>> pieces;
  explicit DenyTexts(const TeamSubject& s) : subject(s) {
    for (const auto& text : s.texts) plain.push_back(plainAscii(text));
    if (s.kind == TeamSubject::Kind::run)
      for (const auto& text : s.texts) pieces.push_back(commandPieces(text));
  }
};

// The glob with the text's plainness known (long command lines are looked at once).
bool matchesKnown(std::string_view pattern, std::string_view text, bool textPlain) {
  // Callers pass the whole text's flag for its pieces too. That holds because a piece has only
  // bytes of its text, and a false flag merely leads to matches(), which looks again.
  if (textPlain && plainAscii(pattern)) return globMatch(pattern, text, '*');
  return matches(pattern, text);
}

bool denies(const TeamRule& rule, const DenyTexts& texts) {
  const TeamSubject& subject = texts.subject;
  if (rule.action != TeamRule::Action::deny || !applies(rule.tool, subject.kind)) return false;
  for (std::size_t i = 0; i < subject.texts.size(); ++i) {
    // The whole text is tested as well as the pieces, so "curl * | sh" can hit a full pipeline,
    // while "rm *" hits "cd a && rm b" through the piece "rm b".
    if (matchesKnown(rule.pattern, subject.texts[i], texts.plain[i])) return true;
    if (i < texts.pieces.size())
      for (const auto& piece : texts.pieces[i])
        if (matchesKnown(rule.pattern, piece, texts.plain[i])) return true;
  }
  return false;
}

// Whether each text may pass an allow rule at all, worked out once for every rule.
struct AllowTexts {
  const TeamSubject& subject;
  std::vector<bool> eligible, plain;
  explicit AllowTexts(const TeamSubject& s) : subject(s) {
    for (const auto& text : s.texts) {
      // A star runs across separators, so "git *" would otherwise also allow "git log; rm x".
      eligible.push_back(!(s.kind == TeamSubject::Kind::run ? hasSeparator(text) : climbsOut(text)));
      plain.push_back(plainAscii(text));
    }
  }
};

bool allows(const TeamRule& rule, const AllowTexts& texts) {
  const TeamSubject& subject = texts.subject;
  // Without the check for no texts the loop below would find nothing to object to and allow the
  // call.
  if (rule.action != TeamRule::Action::allow || !applies(rule.tool, subject.kind) || subject.texts.empty()) return false;
  for (std::size_t i = 0; i < subject.texts.size(); ++i)
    if (!texts.eligible[i] || !matchesKnown(rule.pattern, subject.texts[i], texts.plain[i])) return false;
  return true;
}

}  // namespace

TeamSubject::Kind kindOfTool(const std::string& tool) {
  if (editTools().count(tool)) return TeamSubject::Kind::edit;
  if (fetchTools().count(tool)) return TeamSubject::Kind::fetch;
  if (runTools().count(tool)) return TeamSubject::Kind::run;
  std::string lower;
  lower += platform::asciiLowered(tool);
  // Catches names outside the sets, such as "PowerShell". subject() does not use this test; it
  // goes by the "command" field instead.
  if (lower.find("shell") != std::string::npos) return TeamSubject::Kind::run;
  return TeamSubject::Kind::other;
}

TeamSubject subject(const std::string& tool, const nlohmann::json* given) {
  // Missing input or input that is no object is read as an object without keys. The call then
  // still gets one empty text, which the pattern "*" matches.
  static const json empty = json::object();
  const json& input = given && given->is_object() ? *given : empty;
  using K = TeamSubject::Kind;
  if (editTools().count(tool)) {
    if (const json* path = firstPresent(input, {"file_path", "notebook_path", "path"});
        path && path->is_string() && !path->get_ref<const std::string&>().empty())
      return {K::edit, {path->get<std::string>()}};
    std::optional<std::string> patch;
    if (const json* p = firstPresent(input, {"patch", "input"}); p && p->is_string()) patch = p->get<std::string>();
    else if (auto c = input.find("command"); c != input.end()) {
      // In list form the patch is the second word, after the program's name; a shorter list leaves
      // no patch.
      if (c->is_string()) patch = c->get<std::string>();
      else if (auto list = stringList(*c); list && list->size() >= 2) patch = (*list)[1];
    }
    auto paths = patch ? patchPaths(*patch) : std::vector<std::string>{};
    // An edit whose path is unknown keeps one empty text, so a deny rule with "*" still hits it;
    // with no texts denies() would have nothing to test.
    if (paths.empty()) paths.emplace_back();
    return {K::edit, std::move(paths)};
  }
  if (fetchTools().count(tool)) {
    auto url = input.find("url");
    return {K::fetch, {url != input.end() && url->is_string() ? url->get<std::string>() : std::string()}};
  }
  // A command line makes the call a run whatever the tool is called. An empty list falls through
  // to the name test below.
  if (auto c = input.find("command"); c != input.end()) {
    if (auto list = stringList(*c); list && !list->empty()) return {K::run, {shellText(*list)}};
    if (c->is_string()) return {K::run, {c->get<std::string>()}};
  }
  return {runTools().count(tool) ? K::run : K::other, {std::string()}};
}

TeamSubject subject(const std::string& tool, const std::string& inputJson) {
  // With exceptions off, malformed text gives a discarded value, which is no object and so counts
  // as empty input.
  const json input = json::parse(inputJson, nullptr, false);
  return subject(tool, &input);
}

bool matches(std::string_view pattern, std::string_view text) {
  if (plainAscii(pattern) && plainAscii(text)) return globMatch(pattern, text, '*');
  // Canonically composed, then cut into user-perceived characters.
  const std::string p = platform::canonicalForm(pattern), t = platform::canonicalForm(text);
  // Each element is a whole character, so an accented letter matches in composed or decomposed
  // form, and a "*" carrying a combining mark is no wildcard.
  return globMatch(platform::characters(p), platform::characters(t), std::string_view("*"));
}

std::vector<std::string> commandPieces(std::string_view text) {
  std::string flat;
  flat.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Dropping the "$" of "$(" keeps it from sticking to the word before: "echo $(rm x)" gives
    // "echo" and "rm x", not "echo $".
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '(') continue;
    flat += text[i];
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  // The index runs one past the end so that the last piece is closed like the others.
  for (std::size_t i = 0; i <= flat.size(); ++i) {
    if (i < flat.size() && !isSeparator(flat[i])) continue;
    if (i > start) {
      auto piece = trimSpaces(std::string_view(flat).substr(start, i - start));
      if (!piece.empty()) out.push_back(std::move(piece));
    }
    start = i + 1;
  }
  return out;
}

std::vector<std::string> patchPaths(std::string_view text) {
  static constexpr std::string_view markers[] = {"*** Add File: ", "*** Update File: ", "*** Delete File: ",
                                                 "*** Move to: "};
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // The trim also takes the last space of a marker without a path, so such a line no longer
    // matches and is skipped.
    const std::string line = trimSpaces(text.substr(start, end - start));
    start = end + 1;
    for (auto marker : markers) {
      if (!line.starts_with(marker)) continue;
      auto path = trimSpaces(std::string_view(line).substr(marker.size()));
      if (!path.empty()) out.push_back(std::move(path));
      break;
    }
  }
  return out;
}

std::string shellText(const std::vector<std::string>& arguments) {
  std::size_t from = 0;
  // Three words are needed for a script to follow the flag: "bash", "-lc", "ls -a" becomes "ls
  // -a". Words are joined by single spaces without quoting.
  if (arguments.size() >= 3 && shellPrograms().count(arguments[0]) && (arguments[1] == "-lc" || arguments[1] == "-c"))
    from = 2;
  std::string out;
  for (std::size_t i = from; i < arguments.size(); ++i) {
    if (i > from) out += ' ';
    out += arguments[i];
  }
  return out;
}

std::optional<TeamRule> firstDenying(const TeamSubject& subject, const std::vector<TeamRule>& rules) {
  std::optional<DenyTexts> texts;
  for (const auto& rule : rules) {
    if (rule.action != TeamRule::Action::deny || !applies(rule.tool, subject.kind)) continue;
    // Prepared at the first rule that applies, so a call no deny rule concerns is never cut into
    // pieces.
    if (!texts) texts.emplace(subject);
    if (denies(rule, *texts)) return rule;
  }
  return std::nullopt;
}

TeamDecision decide(const TeamSubject& subject, bool isQuestion, const TeamPolicy& policy, bool trusted) {
  if (isQuestion) return {};
  // Comes before trust and does not look at switchedOff, so switching off a deny rule has no
  // effect here.
  if (auto rule = firstDenying(subject, policy.rules)) return {TeamDecision::Kind::deny, std::move(rule)};
  std::vector<const TeamRule*> allowing;
  std::optional<AllowTexts> texts;
  for (const auto& rule : policy.rules) {
    if (rule.action != TeamRule::Action::allow) continue;
    if (!texts) texts.emplace(subject);
    if (allows(rule, *texts)) allowing.push_back(&rule);
  }
  // Trust counts only when no allow rule matched. A matching rule that is switched off asks even
  // in a trusted session.
  if (allowing.empty()) return trusted ? TeamDecision{TeamDecision::Kind::trust, std::nullopt} : TeamDecision{};
  // One switched-off match is enough to ask, whatever else allows.
  for (const auto* rule : allowing)
    if (policy.switchedOff.count(rule->id)) return {};
  // With several matches the first in the policy's order is the one reported.
  return {TeamDecision::Kind::allow, *allowing.front()};
}

std::string describe(const TeamRule& rule) { return rule.phrase(); }

// Unicode's white space: a no-break or ideographic space from a team's tool is trimmed too.
std::string trimmed(std::string_view s) { return std::string(platform::trimmed(s)); }

std::string firstCharacters(const std::string& s, std::size_t n) { return std::string(platform::firstCharacters(s, n)); }

std::optional<std::string> reason(const TeamDecision& decision) {
  if (!decision.rule) return std::nullopt;
  std::string out;
  if (decision.kind == TeamDecision::Kind::deny) out = "Denied by your team's rule: ";
  else if (decision.kind == TeamDecision::Kind::allow) out = "Allowed by your team's rule: ";
  else return std::nullopt;
  out += describe(*decision.rule);
  return out;
}

}  // namespace TeamRules

}  // namespace halvo
