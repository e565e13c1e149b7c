/*
 * Splits UTF-8 text into grapheme clusters with ICU, and builds the count and the prefix on that
 * split. Trimming works apart from it, scalar by scalar from both ends. The results are views into
 * the caller's text, so that text must outlive them.
 */
#include "features/agents/AgentText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace halvo {

std::vector<std::string_view> agentCharacters(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  // The root locale keeps the split the same whatever the user's language.
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !breaks || !ut) {
    if (ut) utext_close(ut);
    for (std::size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));  // no ICU data: bytes
    return out;
  }
  breaks->setText(ut, status);
  // The iterator runs over UTF-8 through the UText, so its positions are byte offsets and can cut
  // `text` directly.
  std::int32_t start = breaks->first();
  for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  utext_close(ut);
  return out;
}

std::size_t agentCharacterCount(std::string_view text) { return agentCharacters(text).size(); }

std::string_view agentCharacterPrefix(std::string_view text, std::size_t count) {
  const auto characters = agentCharacters(text);
  if (characters.size() <= count) return text;
  // The prefix ends where the first character left out begins: for "abc" and 2, characters[2]
  // starts at byte 2, which gives "ab".
  const auto end = static_cast<std::size_t>(characters[count].data() - text.data());
  return text.substr(0, end);
}

namespace {

// Whether the character starting at `at` is white space or a line break, and its length.
bool agentTextBlankAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  length = static_cast<std::size_t>(i) - at;
  // U8_NEXT gives a negative value for malformed bytes; they are not blank, so trimming stops at
  // them.
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string_view agentTrimmed(std::string_view text) {
  std::size_t from = 0, length = 0;
  while (from < text.size() && agentTextBlankAt(text, from, length)) from += length;
  std::size_t to = text.size();
  while (to > from) {
    // Steps back over continuation bytes (10xxxxxx): for NBSP, C2 A0, it goes from A0 to C2.
    std::size_t back = to - 1;  // the start of the last scalar
    while (back > from && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    // A scalar that does not end exactly at `to` means a malformed tail, which is kept.
    if (!agentTextBlankAt(text, back, length) || back + length != to) break;
    to = back;
  }
  return text.substr(from, to - from);
}

}  // namespace halvo
