/*
 * Finds and counts words with ICU. A text holding a character from the unspaced ranges is divided
 * by a word-break iterator, and other text is counted by its blanks. spokenWordCount makes that
 * choice itself after trimming, and no state is kept between calls.
 */
#include "features/assistant/SpeechWords.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace halvo::speechwords {

namespace {

// Both ends of a range belong to it. The array's size is part of its type, so an added range needs
// a larger count.
constexpr std::array<std::pair<UChar32, UChar32>, 12> kUnspacedScripts{{
    {0x0E00, 0x0E7F}, {0x0E80, 0x0EFF}, {0x0F00, 0x0FFF}, {0x1000, 0x109F}, {0x1780, 0x17FF}, {0x3040, 0x30FF},
    {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0xFF66, 0xFF9F}, {0x20000, 0x323AF},
}};

bool isBlank(UChar32 c) { return u_isUWhiteSpace(c); }

icu::UnicodeString trimmed(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::int32_t b = 0, e = u.length();
  while (b < e && isBlank(u.char32At(b))) b = u.moveIndex32(b, 1);
  while (e > b) {
    // e lies one past the last kept character, so the character to test is the one before it.
    const auto prev = u.moveIndex32(e, -1);
    if (!isBlank(u.char32At(prev))) break;
    e = prev;
  }
  // A copy: a temporary substring would alias `u`, which goes when this returns.
  return icu::UnicodeString(u, b, e - b);
}

}  // namespace

bool needsWordSegmentation(std::string_view text) {
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const auto c = u.char32At(i);
    for (const auto& [lo, hi] : kUnspacedScripts)
      if (c >= lo && c <= hi) return true;
  }
  return false;
}

std::vector<std::string> enumeratedWords(std::string_view text) {
  std::vector<std::string> words;
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  // On failure the list is empty, so such a text counts as 0 words.
  if (U_FAILURE(status) || !it) return words;
  it->setText(u);
  for (auto start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    // The rule status describes the segment ending at the boundary just reached, which is start to
    // end.
    if (it->getRuleStatus() == UBRK_WORD_NONE) continue;  // blanks and punctuation
    std::string word;
    u.tempSubStringBetween(start, end).toUTF8String(word);
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

bool endsWithQuestionMark(std::string_view text) {
  const auto u = trimmed(text);
  if (u.isEmpty()) return false;
  // Steps back one whole character from the end; trailing blanks are already gone, so "Ready? "
  // still counts as a question.
  const auto last = u.char32At(u.moveIndex32(u.length(), -1));
  return last == U'?' || last == 0xFF1F || last == 0x061F;
}

std::size_t spokenWordCount(std::string_view text) {
  const auto u = trimmed(text);
  std::string t;
  u.toUTF8String(t);
  // An unspaced script counts the distinct words: a word said twice counts once.
  if (needsWordSegmentation(t)) {
    auto words = enumeratedWords(t);
    // std::unique only drops equal neighbours, so the words are sorted first: a, b, a becomes a,
    // a, b and counts 2.
    std::sort(words.begin(), words.end());
    return static_cast<std::size_t>(std::unique(words.begin(), words.end()) - words.begin());
  }
  std::size_t runs = 0;
  bool inRun = false;
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const bool blank = isBlank(u.char32At(i));
    // A run is counted at its first character, so "how  are you" gives 3 despite the double blank.
    if (!blank && !inRun) ++runs;
    inRun = !blank;
  }
  return runs;
}

}  // namespace halvo::speechwords
