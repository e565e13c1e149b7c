/*
 * Walks UTF-8 with ICU's stepping macros, which move the index past one code point and give a
 * negative value for an ill-formed sequence. The trimming functions return views into the caller's
 * text, which must outlive them.
 */
#include "quorvokit/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace halvo::quorvo_text {

bool isValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string withReplacementCharacters(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string out;
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // For the bytes 61 C3 28, the lone C3 becomes U+FFFD while the 61 and 28 around it are copied
    // unchanged.
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string_view trim(std::string_view text, bool (*drop)(std::int32_t codePoint)) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t start = 0, end = static_cast<std::int32_t>(text.size());
  while (start < end) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    // An ill-formed sequence ends the trimming at that side, so broken bytes are never cut off.
    if (c < 0 || !drop(c)) break;
    start = next;
  }
  while (end > start) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s, start, prev, c);
    if (c < 0 || !drop(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view trimSpacesAndBreaks(std::string_view text) {
  return trim(text, [](std::int32_t c) {
    // Unicode classes these as control characters, not separators, so the type check below would
    // miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
  });
}

}  // namespace halvo::quorvo_text
