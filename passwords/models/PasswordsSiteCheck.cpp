/*
 * Reduces typed website text to one bare host in a fixed chain of cuts, then tests what is left
 * label by label, so an early refusal wins over a later one. `covers` sends saved websites through
 * the same `check`, which lets a whole saved address meet a bare host in one form, and `logins`
 * filters rows with it. The two `login` lookups go by name instead, lower-cased on both sides. The
 * only lasting state is two per-thread caches, compiled patterns and reduced websites, so no locks
 * are needed.
 */
#include "passwords/models/PasswordsSiteCheck.hpp"

#include <map>
#include <memory>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// ICU holds UTF-16, so positions in the result count 16-bit units, not the bytes of the UTF-8
// source.
icu::UnicodeString u(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// These are all Unicode white space too; the separate list matters to `trimmedBlanks`, which
// strips blanks but stops at a newline.
bool isNewline(UChar32 c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isSpaceOrNewline(UChar32 c) { return u_isUWhiteSpace(c) || isNewline(c); }

template <class Pred>
std::string trimWith(std::string_view text, Pred drop) {
  auto s = u(text);
  int32_t begin = 0, end = s.length();
  while (begin < end && drop(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
  // `end` is exclusive, so the test looks one code point back; stepping by code point never splits
  // a surrogate pair. Text that is dropped entirely already has begin == end here and comes out
  // empty.
  while (end > begin) {
    int32_t before = s.moveIndex32(end, -1);
    if (!drop(s.char32At(before))) break;
    end = before;
  }
  return utf8(s.tempSubStringBetween(begin, end));
}

// The platform's regular-expression search: anywhere in the text, no case folding. Each
// pattern is compiled once per thread: a website typed beside thousands of saved logins
// checks every one of them on each keystroke.
std::optional<platform::TextMatch> search(const char* pattern, const std::string& text) {
  // The key is the pointer, not the pattern's text. Pass string literals only: a buffer reused for
  // another pattern would find the old compiled one.
  thread_local std::map<const char*, std::optional<platform::TextPattern>> compiled;
  auto& held = compiled[pattern];
  if (!held) {
    auto made = platform::TextPattern::compile(pattern);
    // A pattern that does not compile counts as no match, and its slot stays empty, so the next
    // search tries again.
    if (!made) return std::nullopt;
    held = std::move(*made);
  }
  return held->firstMatch(text);
}

bool matches(const char* pattern, const std::string& text) { return search(pattern, text).has_value(); }

// The text with the first match of the pattern taken out.
std::string removeFirst(const char* pattern, const std::string& text) {
  auto m = search(pattern, text);
  if (!m) return text;
  // Offsets are of the text as the pattern read it.
  const std::string read = utf8(u(text));
  // Malformed UTF-8 returns from the round trip as U+FFFD, which can be longer than the bytes it
  // replaces, so offsets applied to `text` itself could cut in the wrong place.
  return read.substr(0, m->start) + read.substr(m->end);
}

// With keepEmpty, "a..b" gives "a", "", "b" and a trailing dot gives a last empty piece, which
// `check` relies on to refuse both. Without it the empty pieces vanish.
std::vector<std::string> split(const std::string& text, bool keepEmpty) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (true) {
    auto dot = text.find('.', from);
    auto piece = text.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (keepEmpty || !piece.empty()) pieces.push_back(piece);
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return pieces;
}

std::string trimmedBlanks(std::string_view text) {
  return trimWith(text, [](UChar32 c) { return u_isUWhiteSpace(c) && !isNewline(c); });
}

}  // namespace

std::string_view toString(PasswordsSiteCheck::Refusal refusal) {
  switch (refusal) {
    case PasswordsSiteCheck::Refusal::spaces: return "spaces";
    case PasswordsSiteCheck::Refusal::email: return "email";
    case PasswordsSiteCheck::Refusal::noDot: return "no dot";
    case PasswordsSiteCheck::Refusal::characters: return "characters";
    case PasswordsSiteCheck::Refusal::noEnding: break;
  }
  return "no ending";
}

std::string PasswordsSiteCheck::trimmed(std::string_view text) { return trimWith(text, isSpaceOrNewline); }

std::size_t PasswordsSiteCheck::characterCount(std::string_view text) { return platform::characterCount(text); }

PasswordsSiteCheck::Verdict PasswordsSiteCheck::check(std::string_view website) {
  auto typed = trimmed(website);
  if (typed.empty()) return Verdict::empty();
  {
    // The ends are already trimmed, so white space found here lies inside the text, as in "my
    // bank".
    auto s = u(typed);
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
      if (isSpaceOrNewline(s.char32At(i))) return Verdict::refused(Refusal::spaces, typed);
  }
  if (matches("^[^\\s/@:]+@[^\\s/@]+$", typed)) return Verdict::refused(Refusal::email, typed);

  auto host = platform::lowercased(typed);
  host = removeFirst("^[a-z][a-z0-9+.-]*://", host);
  host = removeFirst("^[^@/]*@", host);
  if (auto cut = host.find_first_of("/?#"); cut != std::string::npos) host.resize(cut);
  host = removeFirst(":[0-9]+$", host);
  if (host.starts_with("www.")) host.erase(0, 4);

  if (host == "localhost") return Verdict::site(host);
  // Accepted before the ending test, which wants letters and would refuse 10.0.0.1.
  if (matches("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$", host)) return Verdict::site(host);
  if (host.find('.') == std::string::npos) return Verdict::refused(Refusal::noDot, typed);

  auto labels = split(host, true);
  for (const auto& label : labels) {
    // The empty test must come first, since front() and back() need a character. Only ASCII
    // passes: "münchen.de" is refused, while an "xn--" label is fine.
    bool fine = !label.empty() && label.find_first_not_of(labelCharacters) == std::string::npos &&
                label.front() != '-' && label.back() != '-';
    if (!fine) return Verdict::refused(Refusal::characters, typed);
  }
  if (labels.size() < 2) return Verdict::refused(Refusal::characters, typed);
  const auto& ending = labels.back();
  // "x.com" passes; "x.c" is too short and "x.c0m" has a digit.
  bool letters = ending.size() >= 2 && ending.size() <= 24 &&
                 ending.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
  if (!letters) return Verdict::refused(Refusal::noEnding, typed);
  return Verdict::site(host);
}

// Names a site by its second-to-last label: "shop.example.com" gives "Example". Hosts of only
// digits and dots, "localhost", an empty host and a single label come back unchanged.
std::string PasswordsSiteCheck::displayName(std::string_view host) {
  std::string text(host);
  if (text == "localhost") return text;
  auto s = u(text);
  bool numeric = true;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    UChar32 c = s.char32At(i);
    if (c != '.' && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) {
      numeric = false;
      break;
    }
  }
  if (numeric) return text;
  auto pieces = split(text, false);
  if (pieces.size() < 2) return text;
  auto name = u(pieces[pieces.size() - 2]);
  int32_t firstEnd = name.moveIndex32(0, 1);
  icu::UnicodeString first(name, 0, firstEnd);
  // The root locale keeps the user's language out of it (Turkish would turn "i" into a dotted
  // capital). Upper-casing can lengthen the text, so the first character is changed on its own and
  // the rest appended.
  first.toUpper(icu::Locale::getRoot());
  first.append(name, firstEnd, name.length() - firstEnd);
  return utf8(first);
}

namespace {

// A saved website as the site it names, lower-cased. Logins arrive from imports and
// browsers with whole addresses ("https://www.x.com/in"): such a website names the site
// of its host. Kept per thread for the saved websites last asked about, as each keystroke
// asks again of every saved login.
const std::string& savedSite(std::string_view savedWebsite) {
  constexpr std::size_t kept = 20000;  // saved websites remembered before starting afresh
  thread_local std::unordered_map<std::string, std::string> sites;
  const std::string key(savedWebsite);
  if (auto it = sites.find(key); it != sites.end()) return it->second;
  // Clearing ends every reference handed out earlier, so a caller must finish with one result
  // before asking for the next.
  if (sites.size() >= kept) sites.clear();
  // What `check` refuses keeps its lower-cased text, so a login saved for "intranet" still matches
  // exactly that.
  std::string site = platform::lowercased(savedWebsite);
  if (!site.empty())
    if (const auto reduced = PasswordsSiteCheck::check(savedWebsite); reduced.isSite()) site = reduced.text;
  return sites.emplace(key, std::move(site)).first->second;
}

}  // namespace

bool PasswordsSiteCheck::covers(std::string_view savedWebsite, std::string_view host) {
  const std::string& saved = savedSite(savedWebsite);
  // Without this, an empty host would equal an empty saved website.
  if (saved.empty()) return false;
  if (host == saved) return true;
  // The character before the suffix must be a dot. For "example.com", "shop.example.com" has one
  // at 16 - 11 - 1 = 4 and is covered; "notexample.com" has 't' at 2 and is not. The larger size
  // is required first so the index cannot wrap. Coverage runs one way: a saved subdomain does not
  // cover its parent.
  return host.size() > saved.size() && host.ends_with(saved) && host[host.size() - saved.size() - 1] == '.';
}

std::vector<PasswordsRowItem> PasswordsSiteCheck::logins(std::string_view host,
                                                         const std::vector<PasswordsRowItem>& rows) {
  std::vector<PasswordsRowItem> out;
  for (const auto& row : rows)
    if (row.kind == PasswordsRowItem::Kind::login && covers(row.website, host)) out.push_back(row);
  return out;
}

// The first row in list order wins among equal names, and logins without a website are passed
// over.
std::optional<PasswordsRowItem> PasswordsSiteCheck::login(std::string_view named,
                                                          const std::vector<PasswordsRowItem>& rows) {
  auto text = platform::lowercased(trimmedBlanks(named));
  if (text.empty()) return std::nullopt;
  for (const auto& row : rows)
    if (row.kind == PasswordsRowItem::Kind::login && !row.website.empty() && platform::lowercased(row.name) == text)
      return row;
  return std::nullopt;
}

std::optional<PasswordsRowItem> PasswordsSiteCheck::login(std::string_view named, std::string_view username,
                                                          const std::vector<PasswordsRowItem>& rows) {
  auto text = platform::lowercased(trimmedBlanks(named));
  if (text.empty()) return std::nullopt;
  // Pointers into `rows`, good for this call only; the result is a copy.
  std::vector<const PasswordsRowItem*> candidates;
  for (const auto& row : rows) {
    if (row.kind != PasswordsRowItem::Kind::login) continue;
    if (platform::lowercased(row.name) == text ||
        (!row.website.empty() && platform::lowercased(displayName(row.website)) == text))
      candidates.push_back(&row);
  }
  if (candidates.empty()) return std::nullopt;
  auto wanted = platform::lowercased(username);
  for (const auto* row : candidates)
    if (platform::lowercased(row->username) == wanted) return *row;
  // A username that fits none still yields the first candidate, so a caller needing that exact
  // user must compare it in the result.
  return *candidates.front();
}

}  // namespace halvo
