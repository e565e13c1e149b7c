#pragma once
// Trimming and case for text in any script, where a name or a query is trimmed of "white
// space and line breaks" or compared without case: Unicode's White_Space characters (a
// no-break space or an ideographic space as much as a space, U+0085, U+2028 and U+2029 as
// much as a line feed) and ICU's full case mappings ("Café" upper-cases to "CAFÉ", "Straße"
// to "STRASSE"). Texts are UTF-8; a byte that is not well-formed is never white space, and
// the case mappings read it as U+FFFD. Values that are ASCII by their own rule (a recovery
// key, a URL scheme) keep their ASCII handling instead.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform {

// ASCII, where a format's own rule is ASCII (a scheme, a header's name, a file's extension).
bool isAscii(std::string_view text);
// A..Z to a..z, every other byte kept.
std::string asciiLowered(std::string_view text);
// Byte equality, the first byte looked at before the rest: most short keys differ there.
inline bool sameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a.substr(1) == b.substr(1)));
}

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no stray or missing continuation bytes.
bool isValidUTF8(std::string_view text);
// What a byte of 0x80 or more can lead: its sequence's length (0 when it leads none) and
// the range its first follower must lie in (the rest lie in 0x80...0xBF).
struct UTF8Lead {
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
};
inline UTF8Lead utf8Lead(unsigned char c) {
  UTF8Lead lead;
  if (c >= 0xC2 && c <= 0xDF) {
    lead.length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    lead.length = 3;
    if (c == 0xE0) lead.low = 0xA0;
    if (c == 0xED) lead.high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    lead.length = 4;
    if (c == 0xF0) lead.low = 0x90;
    if (c == 0xF4) lead.high = 0x8F;
  }
  return lead;
}
// The length of the well-formed sequence that starts at a byte of 0x80 or more, with
// `available` bytes from it on; 0 when it is not one.
inline std::size_t wellFormedUTF8SequenceLength(const unsigned char* s, std::size_t available) {
  const UTF8Lead lead = utf8Lead(s[0]);
  if (lead.length == 0 || available < lead.length) return 0;
  if (s[1] < lead.low || s[1] > lead.high) return 0;
  for (std::size_t k = 2; k < lead.length; ++k)
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  return lead.length;
}
// Each ill-formed sequence (its longest start that could still have been well formed)
// becomes one U+FFFD, as the Unicode standard recommends: "\xE2\x82" is one.
std::string withReplacementCharacters(std::string_view bytes);
// Each byte that does not start a well-formed sequence becomes one U+FFFD: "\xE2\x82" is two.
std::string withEachBadByteReplaced(std::string_view bytes);
// Bytes arriving in pieces as UTF-8 text, repaired as `withReplacementCharacters` repairs a
// whole text: a sequence cut at a piece's end waits for the next piece.
class UTF8StreamDecoder {
 public:
  std::string decode(std::string_view bytes);
  // What is left at the end (a cut sequence): one U+FFFD, or nothing.
  std::string finish();

 private:
  std::string carry_;
};

// The NFC form of the text (the text itself when it is ASCII).
std::string canonicalForm(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
// A hash that canonically equivalent texts share.
std::size_t canonicalHash(std::string_view text);
// User-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);
// The text's first `n` user-perceived characters (all of it when it has fewer), never cut
// inside one: a flag, a joined emoji or a letter with its accents stays whole.
std::string_view firstCharacters(std::string_view text, std::size_t n);
// The text's last `n` user-perceived characters (all of it when it has fewer).
std::string_view lastCharacters(std::string_view text, std::size_t n);
// The text's first `n` user-perceived characters when it has more, each ill-formed sequence
// in them read as one U+FFFD; none when it has no more.
std::optional<std::string> cutAfterCharacters(std::string_view text, std::size_t n);
// The text cut into its user-perceived characters, in order; together they are the text.
std::vector<std::string_view> characters(std::string_view text);
// The longest start of the text made of whole characters that holds at most `maxBytes`
// bytes and `maxCharacters` characters.
std::string_view charactersWithin(std::string_view text, std::size_t maxBytes,
                                  std::size_t maxCharacters = static_cast<std::size_t>(-1));
// The same characters as texts of their own, each ill-formed sequence read as one U+FFFD.
std::vector<std::string> characterTexts(std::string_view text);
// Code points, read byte by byte: every byte that does not continue a sequence counts one.
inline std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}
// The text's first `n` code points, counted as `codePointCount` counts them: the text up to
// the (n+1)-th byte that does not continue a sequence (all of it when it holds fewer).
std::string_view firstCodePoints(std::string_view text, std::size_t n);
// Canonically decomposed, its non-spacing marks (accents) dropped, case folded: "Éclair"
// and "eclair" fold alike, "①" and "1" do not.
std::string accentsAndCaseFolded(std::string_view text);
// Case, diacritics and character width folded away, lower-cased (no locale): what a search
// compares.
std::string searchFolded(std::string_view text);
// The same by a language's case rules (an ICU locale name; empty: the root's): in Turkish
// "I" folds to dotless "ı" and "İ" to "i".
std::string searchFolded(std::string_view text, std::string_view locale);

// One code point read from byte `at` on, `at` moved past it; none for an ill-formed sequence,
// `at` then moved past its longest start that could still have been well formed.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at);
// The code point that ends at byte `at`, `at` moved back to its start; none for an
// ill-formed sequence, `at` then moved back past it.
std::optional<char32_t> previousCodePoint(std::string_view text, std::size_t& at);
// Every code point of the text, each ill-formed sequence one U+FFFD.
std::u32string codePoints(std::string_view text);
// The code point's UTF-8 bytes appended to `out`; nothing for a surrogate or past U+10FFFF.
void appendCodePoint(std::string& out, char32_t c);

// A code point's Unicode properties, as the Unicode Character Database gives them.
bool isLetter(char32_t c);             // General_Category L
bool isMark(char32_t c);               // M
bool isNonSpacingMark(char32_t c);     // Mn
bool isNumber(char32_t c);             // N: digits, letter numbers (Ⅻ) and others (½, ²)
bool isDecimalDigit(char32_t c);       // Nd, in any script
bool isLetterOrDecimalDigit(char32_t c);
bool isControl(char32_t c);            // Cc
bool isFormatCharacter(char32_t c);    // Cf: joiners, direction marks, soft hyphen
bool isSpaceSeparator(char32_t c);     // Zs
bool isUppercase(char32_t c);          // Lu
bool isLowercase(char32_t c);          // Ll
bool isTitlecase(char32_t c);          // Lt
bool isAlphabetic(char32_t c);         // the Alphabetic property: letters, and marks and numbers that act as them
bool isDefaultIgnorable(char32_t c);   // Default_Ignorable_Code_Point
bool hasNumericType(char32_t c);       // Numeric_Type other than None
// The number a code point stands for (½ is 0.5), none when it stands for none.
std::optional<double> numericValue(char32_t c);
// The decimal digit's value, none when it is no decimal digit.
std::optional<int> decimalDigitValue(char32_t c);
// The simple (one to one) upper-case mapping.
char32_t simpleUppercase(char32_t c);

bool isUnicodeWhiteSpace(char32_t c);
// The text without the white space and line breaks at either end: a view into `text`.
std::string_view trimmed(std::string_view text);
// The text without the white space at either end, line breaks kept: spaces of every
// width and tabs.
std::string_view trimmedOfSpaces(std::string_view text);
// The text without ASCII spaces and tabs at either end, where a rule names just those two:
// a no-break space or an ideographic space is kept.
std::string_view trimmedOfSpacesAndTabs(std::string_view text);
// True when nothing is left once trimmed.
bool isBlank(std::string_view text);
// The pieces between runs of white space and line breaks, none empty: views into `text`.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text);
// Full case mappings of the root locale: no language's special rules.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Full upper case by the user's language's rules (Turkish "i" upper-cases to "İ").
std::string uppercasedInUserLanguage(std::string_view text);
// Full case folding, for comparing texts without their case ("Éclair" and "éclair" are one).
std::string caseFolded(std::string_view text);
// The same by a language's case rules (an ICU locale name; empty: the root's), accents and
// width kept: in Turkish "I" folds to dotless "ı" and "İ" to "i".
std::string caseFolded(std::string_view text, std::string_view locale);
// Orders of the user's language, each made again when that language changes. Where the
// language is none of a person's (the C locale, whose order puts every capital first), the
// root order stands in, unless said otherwise. Compares give below 0, 0 or above 0.
//
// The Finder's order: letter case aside, runs of digits by value ("Backup 2" before
// "Backup 10", "Éclair" beside "eclair").
bool finderLess(std::string_view a, std::string_view b);
int finderCompare(std::string_view a, std::string_view b);
// The text's key in that order: two keys compare as `finderLess` does (for sorting many rows).
std::string finderSortKey(std::string_view text);
// Names: letter case aside, accents counted, digits as characters ("safari" before "Xcode",
// "Écrit" before "Zoom").
int nameCompare(std::string_view a, std::string_view b);
// Names as the user's locale orders them, the C locale's own order kept.
int localeNameCompare(std::string_view a, std::string_view b);
// Titles as the user's locale orders them, every difference counted (case last), runs of
// digits by value.
bool titleLess(std::string_view a, std::string_view b);

}  // namespace halvo::platform
