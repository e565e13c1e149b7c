/*
 * Feeds tables of texts to readInteger, which wants the whole text to be a number, and to
 * readLeadingInteger, which skips blanks in front and ignores text behind. Each row holds both
 * expected results, and expectIntegerTextCases compares them for the integer type its caller
 * names.
 */
#include "platform/IntegerText.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace halvo::platform {
namespace {

// What one text gives as a whole number and as a leading one.
template <class T>
struct IntegerTextCase {
  std::string text;
  Result<T, IntegerTextError> whole, leading;
};

template <class T>
void expectIntegerTextCases(const std::vector<IntegerTextCase<T>>& cases) {
  for (const auto& c : cases) {
    // The quotes in the failure message make empty and blank texts visible.
    EXPECT_EQ(readInteger<T>(c.text), c.whole) << '"' << c.text << '"';
    EXPECT_EQ(readLeadingInteger<T>(c.text), c.leading) << '"' << c.text << '"';
  }
}

TEST(IntegerText, SignedTexts) {
  using E = IntegerTextError;
  // Wraps an error so that a row can list it where another row lists a number.
  const auto no = [](E e) { return std::unexpected(e); };
  expectIntegerTextCases<std::int64_t>({
      {"42", 42, 42},
      {"-42", -42, -42},
      {"+42", 42, 42},
      {"0", 0, 0},
      {"007", 7, 7},
      {"", no(E::noDigits), no(E::noDigits)},
      {"   ", no(E::noDigits), no(E::noDigits)},
      {"-", no(E::noDigits), no(E::noDigits)},
      {"+", no(E::noDigits), no(E::noDigits)},
      {"+-4", no(E::noDigits), no(E::noDigits)},
      {"--4", no(E::noDigits), no(E::noDigits)},
      {"abc", no(E::noDigits), no(E::noDigits)},
      {" \t\n42", no(E::noDigits), 42},
      {"42\n", no(E::trailingText), 42},
      {"42 kB", no(E::trailingText), 42},
      {"4.5", no(E::trailingText), 4},
      {"0x1f", no(E::trailingText), 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", no(E::outOfRange), no(E::outOfRange)},
      {"-9223372036854775809", no(E::outOfRange), no(E::outOfRange)},
  });
}

// The kind's own range holds: a number that fits a wider kind is still too large.
TEST(IntegerText, NarrowAndUnsignedKinds) {
  using E = IntegerTextError;
  const auto no = [](E e) { return std::unexpected(e); };
  // The second text is one past the largest 32-bit value. In the last one only blanks could be
  // skipped, not a word, so even the leading read finds no digits.
  expectIntegerTextCases<std::int32_t>({
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", no(E::outOfRange), no(E::outOfRange)},
      {"PPid:\t12", no(E::noDigits), no(E::noDigits)},
  });
  // "-1" has digits but no unsigned value, so it is out of range; a lone "-" has no digits at all.
  expectIntegerTextCases<std::uint64_t>({
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", no(E::outOfRange), no(E::outOfRange)},
      {"+7", 7u, 7u},
      {"-1", no(E::outOfRange), no(E::outOfRange)},
      {"-", no(E::noDigits), no(E::noDigits)},
  });
}

}  // namespace
}  // namespace halvo::platform
