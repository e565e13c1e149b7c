#include "codes/CodesBase32.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using platform::bytesOf;
using Base32Failure = CodesBase32::Failure;

TEST(CodesBase32, ForgivingSpellingsOfTheSameKey) {
  auto foobar = bytesOf("foobar");
  for (const char* text : {"MZXW6YTBOI", "mzxw 6ytb-oi", "MZXW6YTBOI======", "  MZXW-6YTB-OI  "}) {
    auto decoded = CodesBase32::decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, foobar) << text;
  }
  // Leftover bits after the last whole byte do not matter.
  EXPECT_EQ(CodesBase32::decode("MZXW6"), CodesBase32::decode("MZXW7"));
  EXPECT_EQ(*CodesBase32::decode("MZXW6"), bytesOf("foo"));
}

TEST(CodesBase32, Refusals) {
  struct Case {
    std::string text;
    Base32Failure expected;
  };
  const Case cases[] = {
      {"MZXW=6YTB", Base32Failure::invalidCharacter(4)},
      {"AB-C1", Base32Failure::invalidCharacter(3)},  // the dash goes before positions count
      {"AB\tCD", Base32Failure::invalidCharacter(2)},  // only spaces and dashes are separators
      {"MZXW0", Base32Failure::invalidCharacter(4)},
      {"MZ\xC3\xA9", Base32Failure::invalidCharacter(2)},
      {"====", Base32Failure::empty()},
      {" - ", Base32Failure::empty()},
      {"", Base32Failure::empty()},
      {"A", Base32Failure::badLength(0)},
      {std::string(207, 'A'), Base32Failure::badLength(129)},
      {std::string(4097, 'A'), Base32Failure::badLength(2560)},
      {std::string(4097, '!'), Base32Failure::badLength(2560)},  // size is checked before anything else
  };
  for (const auto& c : cases) {
    auto decoded = CodesBase32::decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.expected) << c.text;
  }
  auto longest = CodesBase32::decode(std::string(206, 'A'));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 128u);
}

TEST(CodesBase32, EncodeRoundTripsEveryLength) {
  EXPECT_EQ(CodesBase32::encode(bytesOf("foo")), "MZXW6");
  EXPECT_EQ(CodesBase32::encode(bytesOf("foobar")), "MZXW6YTBOI");
  EXPECT_EQ(CodesBase32::encode({}), "");
  platform::Bytes bytes;
  for (std::size_t n = 1; n <= 128; ++n) {
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    std::string text = CodesBase32::encode(bytes);
    EXPECT_EQ(text.size(), (n * 8 + 4) / 5);
    EXPECT_EQ(*CodesBase32::decode(text), bytes) << n;
  }
}

}  // namespace
}  // namespace halvo
