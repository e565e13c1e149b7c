/*
 * Replaces personal details and secrets in text with placeholders. scrubIdentity works from a
 * given identity: its home folder, computer name and user names. redactReport begins with
 * redactNames and then runs the fixed patterns, each step on the result of the one before, from
 * the specific shapes to the broad token check. The order is therefore part of the result.
 */
#include "desktop/Redaction.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "desktop/HalvoLogRing.hpp"
#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using platform::TextPattern;

std::optional<TextPattern> compile(std::string_view pattern, bool caseInsensitive = true) {
  auto p = TextPattern::compile(pattern, {.caseInsensitive = caseInsensitive});
  if (!p) return std::nullopt;
  return std::move(*p);
}

// Every match replaced by the template ($1 refers to a group); the text as it was when the
// template cannot be applied.
std::string replaceAll(const TextPattern& pattern, const std::string& text, std::string_view replacement) {
  return pattern.replaceAll(text, replacement).value_or(text);
}

// A literal replacement: escape the template's $ and backslash.
std::string literal(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Puts a backslash before each character that may have a meaning in a pattern, so a value is
// matched as written: "a.b" becomes "a\.b" and no longer fits "axb".
std::string escapeForPattern(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (std::string_view("\\^$.|?*+()[]{}-/#&~<>=!,: \t").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string trim(std::string_view s) { return std::string(platform::trimmed(s)); }

std::size_t characters(std::string_view s) { return platform::characterCount(s); }

bool equalIgnoringCase(std::string_view a, std::string_view b) { return platform::caseFolded(a) == platform::caseFolded(b); }

// The fixed patterns are used without a test for none, so an edited one must still compile.
struct Patterns {
  std::optional<TextPattern> title;
  std::vector<std::pair<std::optional<TextPattern>, std::string>> rules;
  std::optional<TextPattern> secret;
  std::optional<TextPattern> code;
  std::optional<TextPattern> token;
};

const Patterns& patterns() {
  // A local static is built once, on the first call, even when several threads call together.
  static const Patterns p = [] {
    Patterns q;
    q.title = compile(std::string_view("\u201C[^\u201D\\n]*\u201D"));
    const char* names =
        "(token|session|sess|key|licen[cs]e|password|passwd|secret|code|bl|authorization|auth|jwt|signature|sig)";
    // The rules run in this order. The otpauth link comes first so that it goes as a whole, before
    // the name=value rule can take only a part such as its secret. In that rule a value ends at
    // "&", so "token=abc&x=1" becomes "token=[redacted]&x=1".
    const std::vector<std::pair<std::string, std::string>> rules = {
        {R"(otpauth(-migration)?://[^\s"'<>]*)", "[otpauth link]"},
        {R"(\b[0-9A-Z]{4}(?:[-\s][0-9A-Z]{4}){6}\b)", "[recovery key]"},
        {R"(\bbearer\s+[^\s"',;]+)", "Bearer [token]"},
        {std::string(R"(\b)") + names + R"(=([^\s&"',;]+))", "$1=[redacted]"},
        {std::string("\"") + names + R"("\s*:\s*"[^"]*")", "\"$1\":\"[redacted]\""},
        {R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})", "[email]"},
        {R"(\b(gh[pousr]_[A-Za-z0-9]{16,}|github_pat_[A-Za-z0-9_]{16,})\b)", "[token]"},
        {R"(\b[A-Za-z0-9_-]{12,}\.[A-Za-z0-9_-]{12,}(\.[A-Za-z0-9_-]{8,})?\b)", "[token]"},
        {R"(/Users/[^/\s]+)", "/Users/[user]"},
        // This platform keeps users' home folders under /home.
        {R"(/home/[^/\s]+)", "/home/[user]"},
    };
    for (const auto& [pattern, replacement] : rules) {
      // Replacements are templates: the brackets are escaped to come out as plain text, while $1
      // stays a group reference.
      std::string escaped;
      for (const char c : replacement) {
        if (c == '[' || c == ']') escaped += '\\';
        escaped += c;
      }
      q.rules.emplace_back(compile(pattern), std::move(escaped));
    }
    q.secret = compile(std::string_view(R"((?<![A-Za-z0-9])[A-Za-z2-7]{16,}=*(?![A-Za-z0-9]))"), false);
    // "123 456" and "123456" match, but nine digits in a row do not, as no digit may stand on
    // either side. Ordinary numbers fit too, so redactReport tries this on chosen lines only.
    q.code = compile(std::string_view(R"((?<![0-9])(?:[0-9]{6,8}|[0-9]{3,4} [0-9]{3,4})(?![0-9]))"));
    q.token = compile(std::string_view(R"([A-Za-z0-9+/_-]{24,}={0,2})"));
    return q;
  }();
  return p;
}

}  // namespace

MacIdentity MacIdentity::current() {
  MacIdentity id;
  if (const char* home = std::getenv("HOME"); home && *home) id.home = home;
  if (const passwd* pw = ::getpwuid(::getuid())) {
    if (pw->pw_name && *pw->pw_name) id.userName = pw->pw_name;
    if (pw->pw_gecos && *pw->pw_gecos) {
      std::string gecos = pw->pw_gecos;
      // The full name is the part before the first comma: "Sam Doe,Room 4" gives "Sam Doe".
      gecos = gecos.substr(0, gecos.find(','));
      if (!gecos.empty()) id.fullName = gecos;
    }
    // HOME wins when it is set and not empty; the account's entry only fills the gap.
    if (!id.home && pw->pw_dir) id.home = pw->pw_dir;
  }
  char host[256] = {};
  // The call is offered one byte less than the buffer, so the zeroed last byte ends the string
  // even if a long name is cut.
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) id.computerName = std::string(host);
  return id;
}

std::string scrubIdentity(std::string_view input, const MacIdentity& identity) {
  std::string text(input);
  // A home of "/" is skipped, or each slash would become "~". This step comes before the names:
  // with the user name in the path already replaced, the home would not be found.
  if (identity.home && characters(*identity.home) >= 2) {
    std::string home = *identity.home;
    if (home.ends_with("/")) home.pop_back();
    if (!home.empty()) {
      std::string out;
      std::size_t pos = 0;
      for (;;) {
        const auto at = text.find(home, pos);
        if (at == std::string::npos) break;
        out.append(text, pos, at - pos);
        out += "~";
        pos = at + home.size();
      }
      out.append(text, pos);
      text = std::move(out);
    }
  }
  struct Pair {
    std::string value;
    std::string placeholder;
  };
  std::vector<Pair> pairs;
  auto add = [&](const std::optional<std::string>& raw, const char* placeholder) {
    if (!raw) return;
    const std::string value = trim(*raw);
    if (characters(value) < 3) return;
    // The first value added wins, ignoring case, so a user name equal to the computer name becomes
    // "[this Mac]".
    for (const auto& p : pairs)
      if (equalIgnoringCase(p.value, value)) return;
    pairs.push_back({value, placeholder});
  };
  add(identity.computerName, "[this Mac]");
  add(identity.fullName, "[user]");
  add(identity.userName, "[user]");
  // The first name is also looked for alone. Empty pieces are passed over: in " Sam Doe" the piece
  // before the first space is empty, so the search moves on to "Sam".
  if (identity.fullName) {
    std::optional<std::string> first;
    std::size_t start = 0;
    const std::string& full = *identity.fullName;
    while (start <= full.size()) {
      const auto space = full.find(' ', start);
      const std::string piece = full.substr(start, space == std::string::npos ? std::string::npos : space - start);
      if (!piece.empty()) {
        first = piece;
        break;
      }
      if (space == std::string::npos) break;
      start = space + 1;
    }
    add(first, "[user]");
  }
  // Longest first, so "Sam Doe" goes as a whole; with "Sam" first, "[user] Doe" would be left.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return characters(a.value) > characters(b.value); });
  // Read as the patterns read it, each ill-formed sequence one U+FFFD.
  std::string u = platform::withReplacementCharacters(text);
  for (const auto& p : pairs) {
    // No letter, digit or underscore may touch the value: "sam" is replaced in "sam's" but not in
    // "sample".
    auto pattern = compile("(?<![\\p{L}\\p{N}_])" + escapeForPattern(p.value) + "(?![\\p{L}\\p{N}_])");
    if (!pattern) continue;
    u = replaceAll(*pattern, u, literal(p.placeholder));
  }
  return u;
}

std::string redactBase32Secrets(std::string_view text) {
  const auto& p = patterns();
  return p.secret->replaceEach(text, [](std::string_view m) -> std::optional<std::string> {
    bool lower = false, digit = false;
    for (const char c : m) {
      if (c >= 'a' && c <= 'z') lower = true;
      if (c >= '2' && c <= '7') digit = true;
    }
    // Only a match of letters alone with a lower-case one among them is kept, as long words look
    // like that: "internationalization" stays, while "ABCDEFGHIJKLMNOP" and "abcd2345efgh6723" go.
    if (!lower || digit) return std::string("[secret]");
    return std::nullopt;
  });
}

std::string redactReport(std::string_view input) {
  const auto& p = patterns();
  std::string u = platform::withReplacementCharacters(redactNames(input));
  u = replaceAll(*p.title, u, "\u201C\\[name\\]\u201D");
  for (const auto& [pattern, replacement] : p.rules) u = replaceAll(*pattern, u, replacement);
  u = redactBase32Secrets(u);

  // One-time codes, only on the codes feature's lines.
  const std::string& text = u;
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (line.find("Halvo Codes") != std::string::npos)
      line = replaceAll(*p.code, line, "\\[code\\]");
    out += line;
    // The newline is added only where one was found, so the text keeps its line count and its
    // ending.
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  // The broad check comes last, after the steps with more telling placeholders. It needs both a
  // digit and a letter, so a row of dashes or a long path of plain words stays.
  return p.token->replaceEach(out, [](std::string_view m) -> std::optional<std::string> {
    bool digit = false, letter = false;
    for (const char c : m) {
      if (c >= '0' && c <= '9') digit = true;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
    }
    if (digit && letter) return std::string("[token]");
    return std::nullopt;
  });
}

}  // namespace halvo
