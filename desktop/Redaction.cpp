#include "desktop/Redaction.hpp"

#include <pwd.h>
#include <unistd.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/HalvoLogRing.hpp"

namespace halvo {

namespace {

using icu::RegexMatcher;
using icu::RegexPattern;
using icu::UnicodeString;

std::unique_ptr<RegexPattern> compile(const UnicodeString& pattern, bool caseInsensitive = true) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse;
  std::unique_ptr<RegexPattern> p(
      RegexPattern::compile(pattern, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parse, status));
  if (U_FAILURE(status)) return nullptr;
  return p;
}

std::unique_ptr<RegexPattern> compile(std::string_view pattern, bool caseInsensitive = true) {
  return compile(UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
                 caseInsensitive);
}

std::string toUtf8(const UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

UnicodeString fromUtf8(std::string_view s) {
  return UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// Replaces every match with the template ($1 refers to a group).
UnicodeString replaceAll(const RegexPattern& pattern, const UnicodeString& text, const UnicodeString& replacement) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<RegexMatcher> m(pattern.matcher(text, status));
  if (U_FAILURE(status)) return text;
  UnicodeString out = m->replaceAll(replacement, status);
  return U_FAILURE(status) ? text : out;
}

// Replaces every match for which `decide` gives a replacement; other matches stay.
UnicodeString replaceWhere(const RegexPattern& pattern, const UnicodeString& text,
                           const std::function<std::optional<UnicodeString>(const UnicodeString&)>& decide) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<RegexMatcher> m(pattern.matcher(text, status));
  if (U_FAILURE(status)) return text;
  UnicodeString out;
  int32_t last = 0;
  while (m->find(status) && U_SUCCESS(status)) {
    const int32_t start = m->start(status), end = m->end(status);
    UnicodeString found;
    text.extractBetween(start, end, found);
    out.append(text, last, start - last);
    if (auto r = decide(found)) out.append(*r);
    else out.append(found);
    last = end;
  }
  out.append(text, last, text.length() - last);
  return out;
}

UnicodeString literal(std::string_view s) {
  // A literal replacement: escape the template's $ and backslash.
  UnicodeString u = fromUtf8(s);
  UnicodeString out;
  for (int32_t i = 0; i < u.length(); ++i) {
    const char16_t c = u.charAt(i);
    if (c == u'$' || c == u'\\') out.append(u'\\');
    out.append(c);
  }
  return out;
}

std::string escapeForPattern(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (std::string_view("\\^$.|?*+()[]{}-/#&~<>=!,: \t").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

std::size_t characters(std::string_view s) { return static_cast<std::size_t>(fromUtf8(s).countChar32()); }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return fromUtf8(a).caseCompare(fromUtf8(b), U_FOLD_CASE_DEFAULT) == 0;
}

struct Patterns {
  std::unique_ptr<RegexPattern> title;
  std::vector<std::pair<std::unique_ptr<RegexPattern>, UnicodeString>> rules;
  std::unique_ptr<RegexPattern> secret;
  std::unique_ptr<RegexPattern> code;
  std::unique_ptr<RegexPattern> token;
};

const Patterns& patterns() {
  static const Patterns p = [] {
    Patterns q;
    q.title = compile(std::string_view("\u201C[^\u201D\\n]*\u201D"));
    const char* names =
        "(token|session|sess|key|licen[cs]e|password|passwd|secret|code|bl|authorization|auth|jwt|signature|sig)";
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
    for (const auto& [pattern, replacement] : rules)
      q.rules.emplace_back(compile(pattern), UnicodeString::fromUTF8(replacement).findAndReplace("[", "\\[").findAndReplace("]", "\\]"));
    q.secret = compile(std::string_view(R"((?<![A-Za-z0-9])[A-Za-z2-7]{16,}=*(?![A-Za-z0-9]))"), false);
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
      gecos = gecos.substr(0, gecos.find(','));
      if (!gecos.empty()) id.fullName = gecos;
    }
    if (!id.home && pw->pw_dir) id.home = pw->pw_dir;
  }
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) id.computerName = std::string(host);
  return id;
}

std::string scrubIdentity(std::string_view input, const MacIdentity& identity) {
  std::string text(input);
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
    for (const auto& p : pairs)
      if (equalIgnoringCase(p.value, value)) return;
    pairs.push_back({value, placeholder});
  };
  add(identity.computerName, "[this Mac]");
  add(identity.fullName, "[user]");
  add(identity.userName, "[user]");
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
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return characters(a.value) > characters(b.value); });
  UnicodeString u = fromUtf8(text);
  for (const auto& p : pairs) {
    auto pattern = compile("(?<![\\p{L}\\p{N}_])" + escapeForPattern(p.value) + "(?![\\p{L}\\p{N}_])");
    if (!pattern) continue;
    u = replaceAll(*pattern, u, literal(p.placeholder));
  }
  return toUtf8(u);
}

std::string redactBase32Secrets(std::string_view text) {
  const auto& p = patterns();
  return toUtf8(replaceWhere(*p.secret, fromUtf8(text), [](const UnicodeString& m) -> std::optional<UnicodeString> {
    bool lower = false, digit = false;
    for (int32_t i = 0; i < m.length(); ++i) {
      const char16_t c = m.charAt(i);
      if (c >= u'a' && c <= u'z') lower = true;
      if (c >= u'2' && c <= u'7') digit = true;
    }
    if (!lower || digit) return UnicodeString(u"[secret]");
    return std::nullopt;
  }));
}

std::string redactReport(std::string_view input) {
  const auto& p = patterns();
  UnicodeString u = fromUtf8(redactNames(input));
  u = replaceAll(*p.title, u, UnicodeString(u"\u201C\\[name\\]\u201D"));
  for (const auto& [pattern, replacement] : p.rules) u = replaceAll(*pattern, u, replacement);
  u = fromUtf8(redactBase32Secrets(toUtf8(u)));

  // One-time codes, only on the codes feature's lines.
  std::string text = toUtf8(u);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (line.find("Halvo Codes") != std::string::npos)
      line = toUtf8(replaceAll(*p.code, fromUtf8(line), UnicodeString(u"\\[code\\]")));
    out += line;
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  u = replaceWhere(*p.token, fromUtf8(out), [](const UnicodeString& m) -> std::optional<UnicodeString> {
    bool digit = false, letter = false;
    for (int32_t i = 0; i < m.length(); ++i) {
      const char16_t c = m.charAt(i);
      if (c >= u'0' && c <= u'9') digit = true;
      if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) letter = true;
    }
    if (digit && letter) return UnicodeString(u"[token]");
    return std::nullopt;
  });
  return toUtf8(u);
}

}  // namespace halvo
