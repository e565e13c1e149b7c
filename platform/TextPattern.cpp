/*
 * Compiles ICU regular expressions once and runs them over UTF-8 text, or over UTF-16 text in
 * place. A UTF-8 text is converted to UTF-16, searched by a matcher made for that one call, and
 * the positions found are mapped back to byte offsets. The compiled pattern is held through a
 * shared pointer to const, so copies of a TextPattern share it while the state of a search stays
 * local to the call. A failure during a search ends it quietly; compile and replaceAll report
 * theirs by ICU's name.
 */
#include "platform/TextPattern.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace halvo::platform {

// The time limit sits beside the pattern because ICU sets it on a matcher, not on a pattern;
// matcherOver applies it to each matcher it makes.
struct TextPattern::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
  std::int32_t matchTimeLimit = 0;
};

namespace {

icu::UnicodeString utf16Of(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

TextPatternError errorOf(UErrorCode status, int offset = -1) { return {u_errorName(status), offset}; }

// A matcher over `text`, which must outlive it; none when ICU cannot make one.
std::unique_ptr<icu::RegexMatcher> matcherOver(const TextPattern::Compiled& c, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(c.pattern->matcher(text, status));
  if (U_FAILURE(status) || !m) return nullptr;
  if (c.matchTimeLimit > 0) m->setTimeLimit(c.matchTimeLimit, status);
  if (U_FAILURE(status)) return nullptr;
  return m;
}

// The UTF-8 byte offset of each UTF-16 index of `text` (and of its end).
std::vector<std::size_t> byteOffsets(const icu::UnicodeString& text) {
  // There is one entry more than there are UTF-16 units, so a match end equal to the length can be
  // looked up too. For "aé😀" the table is 0, 1, 3, 3, 7: both halves of the emoji's surrogate pair
  // hold its first byte, and the last entry is the byte length.
  std::vector<std::size_t> out(static_cast<std::size_t>(text.length()) + 1, 0);
  std::size_t bytes = 0;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    const int32_t units = U16_LENGTH(c);
    for (int32_t k = 0; k < units && i + k < text.length(); ++k) out[static_cast<std::size_t>(i + k)] = bytes;
    // A lone surrogate becomes U+FFFD, three bytes.
    bytes += U_IS_SURROGATE(c) ? 3 : static_cast<std::size_t>(U8_LENGTH(c));
    i += units;
  }
  out.back() = bytes;
  return out;
}

// The matcher must stand on a successful match and `offsets` must come from byteOffsets of the
// same text, since the matcher's UTF-16 positions index straight into that table.
TextMatch matchOf(icu::RegexMatcher& m, const std::vector<std::size_t>& offsets) {
  TextMatch out;
  UErrorCode status = U_ZERO_ERROR;
  out.start = offsets[static_cast<std::size_t>(m.start(status))];
  out.end = offsets[static_cast<std::size_t>(m.end(status))];
  for (int32_t g = 0; g <= m.groupCount(); ++g) {
    UErrorCode s = U_ZERO_ERROR;
    // ICU gives -1 as the start of a group that took no part, as group 2 of (a)|(b) does on "a".
    // The empty entry keeps later groups at their own numbers.
    if (m.start(g, s) < 0 || U_FAILURE(s)) {
      out.groups.emplace_back();
      continue;
    }
    const icu::UnicodeString piece = m.group(g, s);
    out.groups.emplace_back(U_SUCCESS(s) ? std::optional(utf8Of(piece)) : std::nullopt);
  }
  return out;
}

}  // namespace

std::string TextMatch::text(std::size_t group) const {
  return group < groups.size() && groups[group] ? *groups[group] : std::string();
}

Result<TextPattern, TextPatternError> TextPattern::compile(std::string_view pattern, Options options) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  auto made = std::make_shared<Compiled>();
  made->pattern.reset(icu::RegexPattern::compile(utf16Of(pattern), options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0,
                                                 where, status));
  // A null pattern under a successful status is reported as a failed allocation, so the error
  // always carries a failing code's name.
  if (U_FAILURE(status) || !made->pattern) return std::unexpected(errorOf(U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR, where.offset));
  made->matchTimeLimit = options.matchTimeLimit;
  return TextPattern(std::move(made));
}

bool TextPattern::matches(std::string_view text) const {
  // Declared before the matcher, which refers to this string without copying it: locals are
  // destroyed in reverse order, so the matcher goes first. The other searches keep the same order.
  const icu::UnicodeString u = utf16Of(text);
  auto m = matcherOver(*compiled_, u);
  UErrorCode status = U_ZERO_ERROR;
  // Running into the time limit sets a failing status, so a search that gave up counts as no
  // match.
  return m && m->matches(status) && U_SUCCESS(status);
}

std::optional<TextMatch> TextPattern::wholeMatch(std::string_view text) const {
  const icu::UnicodeString u = utf16Of(text);
  auto m = matcherOver(*compiled_, u);
  UErrorCode status = U_ZERO_ERROR;
  if (!m || !m->matches(status) || U_FAILURE(status)) return std::nullopt;
  return matchOf(*m, byteOffsets(u));
}

bool TextPattern::finds(std::string_view text) const {
  const icu::UnicodeString u = utf16Of(text);
  auto m = matcherOver(*compiled_, u);
  UErrorCode status = U_ZERO_ERROR;
  return m && m->find(status) && U_SUCCESS(status);
}

std::optional<TextMatch> TextPattern::firstMatch(std::string_view text) const {
  const icu::UnicodeString u = utf16Of(text);
  auto m = matcherOver(*compiled_, u);
  UErrorCode status = U_ZERO_ERROR;
  if (!m || !m->find(status) || U_FAILURE(status)) return std::nullopt;
  // The offset table is built only once a match is known, so a text without one does not pay for
  // it.
  return matchOf(*m, byteOffsets(u));
}

std::vector<TextMatch> TextPattern::allMatches(std::string_view text) const {
  std::vector<TextMatch> out;
  const icu::UnicodeString u = utf16Of(text);
  auto m = matcherOver(*compiled_, u);
  if (!m) return out;
  std::vector<std::size_t> offsets;
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status) && U_SUCCESS(status)) {
    // Built at the first match and reused for the rest. Even an empty text's table has one entry,
    // so an empty vector can only mean "not built yet".
    if (offsets.empty()) offsets = byteOffsets(u);
    out.push_back(matchOf(*m, offsets));
  }
  return out;
}

Result<std::string, TextPatternError> TextPattern::replaceAll(std::string_view text, std::string_view replacement) const {
  const icu::UnicodeString u = utf16Of(text);
  auto m = matcherOver(*compiled_, u);
  if (!m) return std::unexpected(errorOf(U_MEMORY_ALLOCATION_ERROR));
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString out = m->replaceAll(utf16Of(replacement), status);
  // Unlike allMatches, which keeps what it found, a failure part way, such as reaching the time
  // limit, discards the whole replacement.
  if (U_FAILURE(status)) return std::unexpected(errorOf(status));
  return utf8Of(out);
}

std::string TextPattern::replaceEach(std::string_view text,
                                     const std::function<std::optional<std::string>(std::string_view)>& with) const {
  const icu::UnicodeString u = utf16Of(text);
  auto m = matcherOver(*compiled_, u);
  if (!m) return utf8Of(u);
  icu::UnicodeString out;
  int32_t last = 0;
  UErrorCode status = U_ZERO_ERROR;
  // `last` marks the end of the text already copied. With \d on "a1b2", and `with` giving "X" for
  // "1" and none for "2", the rounds append "a" and "X", then "b" and "2", for "aXb2".
  while (m->find(status) && U_SUCCESS(status)) {
    const int32_t start = m->start(status), end = m->end(status);
    icu::UnicodeString found;
    u.extractBetween(start, end, found);
    out.append(u, last, start - last);
    if (auto r = with(utf8Of(found))) out.append(utf16Of(*r));
    else out.append(found);
    last = end;
  }
  // Copies what follows the last match. When the search stopped early on a failure, this is the
  // unsearched rest, left unchanged.
  out.append(u, last, u.length() - last);
  return utf8Of(out);
}

std::vector<TextMatch16> TextPattern::allMatches(std::u16string_view text, std::size_t from, std::size_t to,
                                                 std::size_t most) const {
  std::vector<TextMatch16> out;
  // Read where it lies: the matcher never outlives this call.
  const icu::UnicodeString u(false, text.data(), static_cast<int32_t>(text.size()));
  auto m = matcherOver(*compiled_, u);
  if (!m || most == 0) return out;
  to = std::min(to, text.size());
  // `to` is clamped first so that `from` can be clamped against it: with 5 units, from 7 and to 9
  // become 5 and 5, an empty region rather than an error.
  from = std::min(from, to);
  UErrorCode status = U_ZERO_ERROR;
  // ICU's default region bounds are anchoring and opaque, which is what confines ^, $ and
  // look-arounds to the region. Positions are still counted from the start of the whole text.
  m->region(static_cast<int64_t>(from), static_cast<int64_t>(to), status);
  while (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status)) {
    TextMatch16 r;
    r.whole = {static_cast<std::size_t>(m->start(status)), static_cast<std::size_t>(m->end(status))};
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
      const int32_t s = m->start(g, status);
      if (s < 0) r.groups.emplace_back();
      else r.groups.emplace_back(TextMatch16::Span{static_cast<std::size_t>(s), static_cast<std::size_t>(m->end(g, status))});
    }
    out.push_back(std::move(r));
    // Tested after the push, so `most` must not be 0 here; the early return above sees to that.
    if (out.size() == most) break;
  }
  return out;
}

}  // namespace halvo::platform
