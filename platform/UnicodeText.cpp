#include "platform/UnicodeText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace halvo::platform {

namespace {

bool unicodeTextAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

icu::UnicodeString unicodeTextOf(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string unicodeTextUTF8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

bool isUnicodeWhiteSpace(char32_t c) {
  // ASCII's without asking ICU: nearly every character of a name or query is ASCII.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

namespace {

bool isUnicodeSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t';
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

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
  return unicodeTextUTF8(unicodeTextOf(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
  if (unicodeTextAscii(text)) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return unicodeTextUTF8(unicodeTextOf(text).toUpper(icu::Locale::getRoot()));
}

std::string caseFolded(std::string_view text) {
  if (unicodeTextAscii(text)) return lowercased(text);
  return unicodeTextUTF8(unicodeTextOf(text).foldCase());
}

}  // namespace halvo::platform
