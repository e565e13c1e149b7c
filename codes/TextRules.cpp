/*
 * Text helpers on UTF-8 bytes: trimming, percent-decoding, checking and repairing, counting and
 * folding. The trimming and UTF-8 parts are hand-written, with utf8Sequence as the one judge of
 * what is valid for both isValidUTF8 and repairUTF8. Counting, composition and non-ASCII folding
 * go through ICU, and each has a fallback for when ICU reports an error, so none of them fails.
 */
#include "codes/TextRules.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>

namespace halvo {

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

namespace {

// Length of the white space or line break that starts (or ends) at the text's edge, 0 if none.
constexpr std::array<std::string_view, 19> unicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Returns a length in bytes, not a flag, so that trimWhitespace removes a multi-byte space whole:
// 1 for a tab, 2 for U+00A0, 3 for U+3000.
std::size_t leadingSpace(std::string_view t) {
  if (t.empty()) return 0;
  if (asciiSpace(t.front())) return 1;
  for (auto s : unicodeSpaces)
    if (t.starts_with(s)) return s.size();
  return 0;
}

std::size_t trailingSpace(std::string_view t) {
  if (t.empty()) return 0;
  if (asciiSpace(t.back())) return 1;
  for (auto s : unicodeSpaces)
    if (t.ends_with(s)) return s.size();
  return 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at p, or 0.
std::size_t utf8Sequence(std::string_view t, std::size_t p) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(t[i]); };
  std::uint8_t c = b(p);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t min;
  std::uint32_t cp;
  // The lead byte fixes the length, and min is the smallest code point that needs that length.
  if ((c & 0xE0) == 0xC0) { n = 2; min = 0x80; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; min = 0x800; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; min = 0x10000; cp = c & 0x07; }
  else return 0;
  if (p + n > t.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(p + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(p + i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF. C0 80, for example, decodes to 0,
  // which is below the minimum of 0x80 for two bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) {
  while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

std::string_view trimSpacesTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Gives nothing on a broken escape or when the result isn't valid UTF-8. A plus sign stays a plus
// sign.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both hex digits must be present: "%41" passes with i + 2 = 2 and size 3, while "%4" is
    // refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Checked on the whole output, because one character can span several escapes, as in "%C3%A9".
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

// All or nothing: a single bad escape returns the entire text undecoded.
std::string percentDecodeOrSame(std::string_view text) {
  auto decoded = percentDecode(text);
  return decoded ? *decoded : std::string(text);
}

bool isValidUTF8(std::string_view text) {
  for (std::size_t p = 0; p < text.size();) {
    std::size_t n = utf8Sequence(text, p);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string repairUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t p = 0; p < bytes.size();) {
    std::size_t n = utf8Sequence(bytes, p);
    // Only one byte is skipped per replacement, so a valid character right after a bad byte is
    // kept. A cut-off E2 82 at the end becomes two U+FFFD.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++p;
    } else {
      out.append(bytes.substr(p, n));
      p += n;
    }
  }
  return out;
}

// Counts characters as a reader sees them: "e" followed by U+0301 is 1. Without a break iterator
// the fallback counts code points, which gives 2 for the same text.
std::size_t characterCount(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return static_cast<std::size_t>(u.countChar32());
  it->setText(u);
  std::size_t count = 0;
  // first() stands at the start, so each further boundary closes one character, and empty text
  // gives 0.
  for (it->first(); it->next() != icu::BreakIterator::DONE;) ++count;
  return count;
}

// Makes "e" plus U+0301 the same bytes as the single character U+00E9. On an ICU error the text
// comes back unchanged.
std::string canonicalComposition(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (U_FAILURE(status) || !nfc) return std::string(text);
  icu::UnicodeString composed = nfc->normalize(u, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

// Makes a key for comparing, not for display: case, compatibility forms and non-spacing marks are
// dropped, so "É" and "e" fold alike.
std::string codesFold(std::string_view text) {
  // Plain ASCII decomposes to itself and has no marks: folding is lowering it.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfkd->normalize(u, status) : u;
  // If decomposition fails, folding goes on with the original text, so case is still evened out
  // but precomposed accents remain.
  if (U_FAILURE(status)) decomposed = u;
  icu::UnicodeString kept;
  // Steps by code point, because a character outside the basic plane takes two UTF-16 units.
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    kept.append(c);
  }
  // Runs after the marks are gone. Full case folding can lengthen the text: "ß" becomes "ss".
  kept.foldCase();
  kept.toLower(icu::Locale::getRoot());
  std::string out;
  kept.toUTF8String(out);
  return out;
}

}  // namespace halvo
