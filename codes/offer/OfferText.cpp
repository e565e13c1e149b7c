/*
 * Turns UTF-8 text into code points and back, and sorts single code points into letter classes,
 * each a plain union of platform tests.
 */
#include "codes/offer/OfferText.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo::offertext {

std::vector<char32_t> scalars(std::string_view text) {
  const std::u32string all = platform::codePoints(text);
  return std::vector<char32_t>(all.begin(), all.end());
}

std::string utf8(const std::vector<char32_t>& cs) {
  std::string out;
  for (char32_t c : cs) platform::appendCodePoint(out, c);
  return out;
}

bool isLetterOrNumber(char32_t c) { return platform::isLetter(c) || platform::isNumber(c); }

// Marks count here but not in isLetterOrNumber, so a combining accent standing as its own code
// point passes.
bool isAlphanumeric(char32_t c) { return platform::isLetter(c) || platform::isMark(c) || platform::isNumber(c); }

bool isUpper(char32_t c) { return platform::isUppercase(c) || platform::isTitlecase(c); }

bool isLowerOrNumber(char32_t c) { return platform::isLowercase(c) || platform::isNumber(c); }

}  // namespace halvo::offertext
