/*
 * Checks, repairs, measures, cuts, folds and compares UTF-8 text, leaning on ICU wherever ASCII
 * rules are not enough. Many functions take a short path for ASCII first and convert to ICU's
 * UTF-16 strings otherwise, which turns malformed bytes into U+FFFD on the way. Functions
 * returning string_view give parts of the caller's text, which must outlive them. Break iterators
 * and collators are costly to make, so they are kept one set a thread and shared by the calls on
 * it; if ICU cannot provide one, the callers fall back to simpler rules.
 */
#include "platform/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace halvo::platform {

namespace {

// How many bytes from a lead byte of 0x80 or more could still begin a well-formed sequence
// (the lead and the followers that fit it), with `available` bytes from it on; 0 when the
// byte cannot lead one.
std::size_t wellFormedUTF8Start(const unsigned char* s, std::size_t available) {
  // The lead also decides the range its first follower may take, which is narrower than 80 to BF
  // for some leads: E0 needs A0 or more, which rules out overlong forms. The later followers take
  // the full range.
  const UTF8Lead lead = utf8Lead(s[0]);
  if (lead.length == 0) return 0;
  std::size_t n = 1;
  for (; n < lead.length && n < available; ++n) {
    const unsigned char f = s[n];
    if (n == 1 ? (f < lead.low || f > lead.high) : (f < 0x80 || f > 0xBF)) break;
  }
  // E2 82 at the end of the input gives 2, as a third byte could still complete it; E2 followed by
  // "A" gives 1.
  return n;
}

}  // namespace

bool isAscii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  // Tests eight bytes at once: the mask picks the top bit of each byte, which ASCII leaves clear,
  // so byte order does not matter. The memcpy allows a start at any alignment. Empty text counts
  // as ASCII.
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; n > 0; ++p, --n)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// Changes just A to Z. The bytes of longer UTF-8 sequences are all 0x80 or more, so they pass
// untouched and the length stays the same.
std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    // A length of 0 means that no well-formed sequence starts here, whether the bytes are wrong or
    // the text ends too soon.
    const std::size_t len = wellFormedUTF8SequenceLength(s + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string withReplacementCharacters(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string out;
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    // Takes a cut-off sequence as one error: E2 82 41 becomes one U+FFFD and "A", where
    // withEachBadByteReplaced gives two U+FFFD and "A".
    U8_NEXT(s, i, length, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string withEachBadByteReplaced(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t p = 0; p < bytes.size();) {
    const std::size_t n = s[p] < 0x80 ? 1 : wellFormedUTF8SequenceLength(s + p, bytes.size() - p);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so what follows a bad lead is judged afresh and may itself
      // begin a good sequence.
      ++p;
    } else {
      out.append(bytes.substr(p, n));
      p += n;
    }
  }
  return out;
}

// Decodes a stream that may be split in the middle of a character. If E2 82 arrives first, it
// gives "" and keeps both bytes; when AC follows, the joined bytes give "€". Bytes that no
// continuation could repair are replaced at once, not held.
std::string UTF8StreamDecoder::decode(std::string_view bytes) {
  // Lives outside the branch because `bytes` may be pointed at it and is read until the end of the
  // call.
  std::string in;
  if (!carry_.empty()) {
    in = std::exchange(carry_, {});
    in.append(bytes);
    bytes = in;
  }
  if (isValidUTF8(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t whole = s[i] < 0x80 ? 1 : wellFormedUTF8SequenceLength(s + i, bytes.size() - i);
    if (whole != 0) {
      out.append(bytes.substr(i, whole));
      i += whole;
      continue;
    }
    // The longest start of a sequence that could still be well formed.
    const std::size_t start = wellFormedUTF8Start(s + i, bytes.size() - i);
    // Held back only if the unfinished sequence runs right up to the end. In E2 82 41 it stops
    // before the "A", so it is an error and becomes one U+FFFD.
    if (start != 0 && i + start == bytes.size()) {
      // `bytes` cannot be a view of carry_ here: held bytes were moved out into `in` at the top.
      carry_.assign(bytes.substr(i));  // cut by the end of this piece
      break;
    }
    out += "\xEF\xBF\xBD";
    i += std::max<std::size_t>(start, 1);
  }
  return out;
}

// Call at the end of the stream. However many bytes are still held, they make one unfinished
// character and so one U+FFFD; the decoder is then empty and can start another stream.
std::string UTF8StreamDecoder::finish() { return std::exchange(carry_, {}).empty() ? "" : "\xEF\xBF\xBD"; }

std::string_view firstCodePoints(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  // Counts the bytes that are not continuation bytes, and cuts where character n+1 begins. For
  // "aéb" and 2 the starts are at 0, 1 and 3, so the cut is at 3 and é stays whole. A shorter text
  // comes back complete.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == n) return text.substr(0, i);
  return text;
}

namespace {

bool unicodeTextAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// ICU counts lengths in 32 bits, so the text must be under 2 GiB.
icu::UnicodeString unicodeTextOf(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string unicodeTextUTF8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

// `at` must be below the text's size, since a byte is read without a check. It moves past the
// bytes read even when they are malformed and the result is none, so a loop over the text still
// comes to its end.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(at);
  UChar32 c;
  U8_NEXT(s, i, static_cast<std::int32_t>(text.size()), c);
  at = static_cast<std::size_t>(i);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

// The mirror of nextCodePoint: `at` must be above 0 and moves back to the start of the code point
// before it, or over the malformed bytes found there.
std::optional<char32_t> previousCodePoint(std::string_view text, std::size_t& at) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(at);
  UChar32 c;
  U8_PREV(s, 0, i, c);
  at = static_cast<std::size_t>(i);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

std::u32string codePoints(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is enough room.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) out.push_back(nextCodePoint(text, at).value_or(U'\uFFFD'));
  return out;
}

void appendCodePoint(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; `out` is left as it was.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  std::uint8_t bytes[4];
  std::int32_t n = 0;
  UBool failed = false;
  U8_APPEND(bytes, n, 4, static_cast<UChar32>(c), failed);
  if (!failed) out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

namespace {
// ICU turns the character's general category into a single bit, so one test covers a whole family,
// such as the letters Lu, Ll, Lt, Lm and Lo.
bool inCategories(char32_t c, std::uint32_t mask) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0; }
}  // namespace

bool isLetter(char32_t c) { return inCategories(c, U_GC_L_MASK); }
bool isMark(char32_t c) { return inCategories(c, U_GC_M_MASK); }
bool isNonSpacingMark(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }
// Wider than isDecimalDigit: "Ⅷ" and "½" are numbers here but not decimal digits.
bool isNumber(char32_t c) { return inCategories(c, U_GC_N_MASK); }
bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }
bool isLetterOrDecimalDigit(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }
bool isControl(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }
bool isFormatCharacter(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR; }
bool isSpaceSeparator(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }
bool isUppercase(char32_t c) { return u_isupper(static_cast<UChar32>(c)) != 0; }
bool isLowercase(char32_t c) { return u_islower(static_cast<UChar32>(c)) != 0; }
bool isTitlecase(char32_t c) { return u_istitle(static_cast<UChar32>(c)) != 0; }
// The Alphabetic property reaches beyond the letter categories: "Ⅷ" has it, though isLetter says
// no.
bool isAlphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }
bool isDefaultIgnorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}
// Goes by the numeric property, not the category, so the ideograph "三" counts although it is a
// letter.
bool hasNumericType(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
std::optional<double> numericValue(char32_t c) {
  const double value = u_getNumericValue(static_cast<UChar32>(c));
  // ICU returns this exact constant for a character without a value, so comparing doubles for
  // equality is enough. "½" gives 0.5.
  if (value == U_NO_NUMERIC_VALUE) return std::nullopt;
  return value;
}
// Covers the decimal digits of every script: "٣" gives 3. ICU's -1 for other characters becomes
// none.
std::optional<int> decimalDigitValue(char32_t c) {
  const std::int32_t value = u_charDigitValue(static_cast<UChar32>(c));
  if (value < 0) return std::nullopt;
  return static_cast<int>(value);
}
// Maps one code point to one, so "ß" stays as it is, while uppercased turns it into "SS".
char32_t simpleUppercase(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

bool isUnicodeWhiteSpace(char32_t c) {
  // ASCII's without asking ICU: nearly every character of a name or query is ASCII.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

namespace {

// Narrower than isUnicodeWhiteSpace: the tab and the space separators count, line breaks do not.
bool isUnicodeSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t';
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Moves inward from both ends while `drops` accepts the character, and returns a view of the same
// bytes. Malformed bytes stop it, so they are kept.
std::string_view trimmedWhere(std::string_view s, bool (*drops)(char32_t)) {
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t start = 0;
  while (start < n) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(s.data(), next, n, c);
    if (c < 0 || !drops(static_cast<char32_t>(c))) break;
    start = next;
  }
  std::int32_t end = n;
  // Stops at `start`, so a text dropped entirely ends as an empty view instead of being walked
  // twice.
  while (end > start) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s.data(), 0, prev, c);
    if (c < 0 || !drops(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string_view trimmed(std::string_view text) { return trimmedWhere(text, isUnicodeWhiteSpace); }
std::string_view trimmedOfSpaces(std::string_view text) { return trimmedWhere(text, isUnicodeSpace); }
std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
  const auto from = text.find_first_not_of(" \t");
  // A blank text gives an empty view at its end, still pointing into the text. Past this line some
  // other character exists, so the search from the back must find one.
  if (from == std::string_view::npos) return text.substr(text.size());
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// Empty text is blank; a malformed byte makes a text not blank.
bool isBlank(std::string_view text) { return trimmed(text).empty(); }

std::vector<std::string_view> splitAtWhiteSpace(std::string_view s) {
  std::vector<std::string_view> pieces;
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0 || !isUnicodeWhiteSpace(static_cast<char32_t>(c))) continue;
    // A run of white space yields no empty pieces. In " a  b" the pieces pushed are "a" and "b",
    // since at the first and third spaces `at` equals `start`. Malformed bytes stay part of their
    // piece.
    if (at > start) pieces.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    start = i;
  }
  if (n > start) pieces.push_back(s.substr(static_cast<std::size_t>(start)));
  return pieces;
}

std::string lowercased(std::string_view text) {
  if (unicodeTextAscii(text)) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // The root locale keeps the result independent of the user's language. ICU looks at context and
  // length may change: "ΟΔΟΣ" ends in "ς", not "σ".
  return unicodeTextUTF8(unicodeTextOf(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
  if (unicodeTextAscii(text)) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  // Full mapping, so the text can grow: "straße" becomes "STRASSE".
  return unicodeTextUTF8(unicodeTextOf(text).toUpper(icu::Locale::getRoot()));
}

// Has no short path for ASCII, because a language may change it: in Turkish "i" becomes "İ".
std::string uppercasedInUserLanguage(std::string_view text) {
  return unicodeTextUTF8(unicodeTextOf(text).toUpper(icu::Locale::getDefault()));
}

// For comparing without regard to case, not for display: "Straße" and "STRASSE" both fold to
// "strasse". For ASCII, folding and lowering are the same.
std::string caseFolded(std::string_view text) {
  if (unicodeTextAscii(text)) return lowercased(text);
  return unicodeTextUTF8(unicodeTextOf(text).foldCase());
}

std::string caseFolded(std::string_view text, std::string_view locale) {
  if (locale.empty()) return caseFolded(text);
  const icu::Locale language(std::string(locale).c_str());
  const std::string lang = language.getLanguage();
  const bool turkic = lang == "tr" || lang == "az";
  // Turkish and Azerbaijani take the long way even for ASCII, because their "I" lowers to "ı" and
  // not "i".
  if (!turkic && unicodeTextAscii(text)) return lowercased(text);
  // Lowered by the language first, so its own letters take its mappings.
  icu::UnicodeString u = unicodeTextOf(text);
  u.toLower(language);
  // The Turkic option folds "I" to "ı" and "İ" to "i", in agreement with the lowering before it.
  u.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  return unicodeTextUTF8(u);
}

// Composes to NFC, so "e" followed by a combining acute becomes "é" and both spellings get the
// same bytes. ASCII is already in that form. If ICU fails, the text comes back as it was.
std::string canonicalForm(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return std::string(text);
  icu::UnicodeString normal = nfc->normalize(unicodeTextOf(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return unicodeTextUTF8(normal);
}

std::size_t canonicalHash(std::string_view text) {
  // The standard library gives a string and a string_view of the same characters the same hash, so
  // the two paths agree. That matters for the Kelvin sign U+212A, whose canonical form is the
  // ASCII "K" and which must hash like it.
  if (isAscii(text)) return std::hash<std::string_view>()(text);
  return std::hash<std::string>()(canonicalForm(text));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Both must be ASCII for differing bytes to settle it: the Kelvin sign and "K" differ in bytes
  // but are canonically equal.
  if (isAscii(a) && isAscii(b)) return false;
  return canonicalForm(a) == canonicalForm(b);
}

namespace {
// One character break iterator a thread: making one costs more than cutting most texts.
icu::BreakIterator* characterBreaks() {
  thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return breaks.get();
}
}  // namespace

std::size_t characterCount(std::string_view text) {
  icu::UnicodeString u = unicodeTextOf(text);
  icu::BreakIterator* it = characterBreaks();
  // Without break rules, code points are counted instead, so "e" with a combining accent counts as
  // two and not one.
  if (!it) return static_cast<std::size_t>(u.countChar32());
  it->setText(u);
  std::size_t count = 0;
  for (it->first(); it->next() != icu::BreakIterator::DONE;) ++count;
  return count;
}

std::string_view firstCharacters(std::string_view text, std::size_t n) {
  // The loop below tests after counting one, so 0 would never match there and the whole text would
  // come back.
  if (n == 0) return text.substr(0, 0);
  UErrorCode status = U_ZERO_ERROR;
  // Read in place: the break positions are the text's own byte offsets.
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  icu::BreakIterator* it = characterBreaks();
  if (U_FAILURE(status) || !utext || !it) return text;
  it->setText(utext.get(), status);
  if (U_FAILURE(status)) return text;
  std::size_t count = 0;
  it->first();
  for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next())
    if (++count == n) return text.substr(0, static_cast<std::size_t>(at));
  // Reached when the text has n characters or fewer before the loop could cut it; nothing is
  // removed.
  return text;
}

// Walks back from the end: for "abc" and 2 the breaks met are 2 and then 1, so the result starts
// at byte 1, "bc".
std::string_view lastCharacters(std::string_view text, std::size_t n) {
  if (n == 0) return text.substr(text.size());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  icu::BreakIterator* it = characterBreaks();
  if (U_FAILURE(status) || !utext || !it) return text;
  it->setText(utext.get(), status);
  if (U_FAILURE(status)) return text;
  std::size_t count = 0;
  it->last();
  for (int32_t at = it->previous(); at != icu::BreakIterator::DONE; at = it->previous())
    if (++count == n) return text.substr(static_cast<std::size_t>(at));
  return text;
}

// The pieces are views that follow each other without gaps, so joined they give the text again,
// malformed bytes included.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  // ASCII without a carriage return (which pairs with a line feed): each byte stands alone.
  if (isAscii(text) && text.find('\r') == std::string_view::npos) {
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  icu::BreakIterator* it = characterBreaks();
  if (!U_FAILURE(status) && utext && it) it->setText(utext.get(), status);
  if (U_FAILURE(status) || !utext || !it) {
    // No break rules: each code point stands alone.
    for (std::size_t i = 0; i < text.size();) {
      // A malformed byte has length 0, raised to 1 so that it becomes a piece and the loop moves
      // on.
      const auto n = std::max<std::size_t>(
          1, wellFormedUTF8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i));
      out.push_back(text.substr(i, n));
      i += n;
    }
    return out;
  }
  std::size_t from = 0;
  it->first();
  for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) {
    // Each break closes the piece begun at the one before. The last break is the end of the text,
    // so nothing is left over after the loop.
    out.push_back(text.substr(from, static_cast<std::size_t>(at) - from));
    from = static_cast<std::size_t>(at);
  }
  return out;
}

// Keeps whole characters under both limits and stops at the first that does not fit. For "aéb"
// with 2 bytes, "a" fits, "é" would make 3, and the result is "a"; the "b" is not tried. A first
// character larger than the limit gives an empty view.
std::string_view charactersWithin(std::string_view text, std::size_t maxBytes, std::size_t maxCharacters) {
  std::size_t cut = 0, count = 0;
  for (std::string_view c : characters(text)) {
    if (count++ == maxCharacters || cut + c.size() > maxBytes) break;
    cut += c.size();
  }
  return text.substr(0, cut);
}

std::optional<std::string> cutAfterCharacters(std::string_view text, std::size_t n) {
  const auto head = firstCharacters(text, n);
  // None tells the caller that nothing was cut, so the original can be used without a copy.
  if (head.size() == text.size()) return std::nullopt;
  return withReplacementCharacters(head);
}

std::vector<std::string> characterTexts(std::string_view text) {
  // Repaired before it is split. The views point into this local string, so they are copied into
  // owned strings before it goes.
  const std::string whole = withReplacementCharacters(text);
  std::vector<std::string> out;
  for (std::string_view c : characters(whole)) out.emplace_back(c);
  return out;
}

// Splits letters from their accents (NFD), drops the non-spacing marks and folds case: "É" becomes
// "e". Letters with no decomposition, such as "ø", stay. The result is not composed again, so
// compare it only with text folded the same way.
std::string accentsAndCaseFolded(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString u = unicodeTextOf(text);
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(u, status) : u;
  if (U_FAILURE(status)) decomposed = u;
  icu::UnicodeString kept;
  // Steps by code point, so a surrogate pair is read and kept as one character.
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
  }
  kept.foldCase();
  return unicodeTextUTF8(kept);
}

namespace {
// Compatibility-decomposed with its non-spacing marks (accents) dropped; the text as it is
// when ICU cannot decompose it.
icu::UnicodeString withoutMarks(const icu::UnicodeString& u) {
  UErrorCode status = U_ZERO_ERROR;
  // Compatibility decomposition goes further than the NFD of accentsAndCaseFolded: the full-width
  // "Ａ" becomes a plain "A" and "①" becomes "1".
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfkd->normalize(u, status) : u;
  if (U_FAILURE(status)) decomposed = u;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
  }
  return kept;
}
}  // namespace

std::string searchFolded(std::string_view text) {
  // Plain ASCII decomposes to itself and has no marks: folding is lowering it.
  if (isAscii(text)) return asciiLowered(text);
  icu::UnicodeString kept = withoutMarks(unicodeTextOf(text));
  kept.foldCase();
  // Folding does not always end in small letters: it takes Cherokee small letters to capitals.
  // Lowering afterwards brings them back.
  kept.toLower(icu::Locale::getRoot());
  return unicodeTextUTF8(kept);
}

// Both the query and the text searched must be folded with the same locale: "I" gives "ı" under
// "tr" but "i" under "en".
std::string searchFolded(std::string_view text, std::string_view locale) {
  if (locale.empty()) return searchFolded(text);
  const icu::Locale language(std::string(locale).c_str());
  // Lowered by the language first, so its own letters ("İ", "I") take its mappings before
  // their marks are dropped.
  icu::UnicodeString u = unicodeTextOf(text);
  u.toLower(language);
  icu::UnicodeString kept = withoutMarks(u);
  const std::string lang = language.getLanguage();
  // Decomposing can bring out capitals that the first lowering could not see: the mathematical
  // bold "𝐈" turns into "I" only in withoutMarks. This fold then makes it "ı" for Turkish or
  // Azerbaijani and "i" for others.
  kept.foldCase(lang == "tr" || lang == "az" ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  kept.toLower(language);
  return unicodeTextUTF8(kept);
}

namespace {
// The values index the array of four in collatorFor, which must grow with them. finder and titles
// read digits as numbers; all but titles ignore case.
enum class Order { finder, names, localeNames, titles };

// The order's collator, one a thread, made again when the user's locale changes; none when
// ICU cannot make one.
icu::Collator* collatorFor(Order order) {
  struct Made {
    bool tried = false;
    std::string locale;
    std::unique_ptr<icu::Collator> collator;
  };
  thread_local std::array<Made, 4> made;
  Made& m = made[static_cast<std::size_t>(order)];
  const icu::Locale& user = icu::Locale::getDefault();
  // A failed attempt is remembered as well, so ICU is not asked again until the locale changes.
  if (m.tried && m.locale == user.getName()) return m.collator.get();
  m.tried = true;
  m.locale = user.getName();
  icu::Locale where = user;
  // A POSIX locale would sort ASCII by code, with "B" before "a", so these two orders take the
  // root locale's rules instead. The other two keep the user's locale as it is.
  if ((order == Order::finder || order == Order::names) &&
      (std::string_view(where.getVariant()) == "POSIX" || std::string_view(where.getLanguage()).empty()))
    where = icu::Locale::getRoot();
  UErrorCode status = U_ZERO_ERROR;
  m.collator.reset(icu::Collator::createInstance(where, status));
  if (U_FAILURE(status)) m.collator.reset();
  if (!m.collator) return nullptr;
  // Secondary strength tells accents apart but not case, so "a" and "A" compare equal while "a"
  // and "á" do not.
  if (order != Order::titles) m.collator->setStrength(icu::Collator::SECONDARY);
  // Runs of digits compare by value, which puts "file2" before "file10".
  if (order == Order::finder || order == Order::titles) m.collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  return m.collator.get();
}

int compareIn(Order order, std::string_view a, std::string_view b) {
  icu::Collator* collator = collatorFor(order);
  // Without a collator the order is that of the bytes, which is still a consistent order to sort
  // by.
  if (!collator) return a < b ? -1 : (b < a ? 1 : 0);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}
}  // namespace

// Names that differ only in case are equivalent here, so neither is less and a plain sort may
// leave them in either order.
bool finderLess(std::string_view a, std::string_view b) { return compareIn(Order::finder, a, b) < 0; }
int finderCompare(std::string_view a, std::string_view b) { return compareIn(Order::finder, a, b); }
int nameCompare(std::string_view a, std::string_view b) { return compareIn(Order::names, a, b); }
int localeNameCompare(std::string_view a, std::string_view b) { return compareIn(Order::localeNames, a, b); }
bool titleLess(std::string_view a, std::string_view b) { return compareIn(Order::titles, a, b) < 0; }

// Comparing two keys byte by byte gives the order of finderCompare, which saves collating again
// for each comparison in a long sort. Keys made under different user locales must not be mixed.
std::string finderSortKey(std::string_view text) {
  auto* c = collatorFor(Order::finder);
  // The text itself serves as its key, matching the byte order that compareIn falls back to.
  if (!c) return std::string(text);
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string key(64, '\0');
  int32_t n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  // ICU returns the length the key needs even when the buffer is too small. A key of 90 bytes does
  // not fit the first 64, so the buffer grows to 90 and the key is written again.
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(n));
    n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  // Cuts off the unused part of the buffer, whose zeros would otherwise count in comparisons; a
  // length of 0 leaves an empty key.
  key.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return key;
}

}  // namespace halvo::platform
