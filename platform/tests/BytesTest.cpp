/*
 * Checks that hex text and UUIDs survive a round trip through their text forms, and that malformed
 * text gives no value.
 */
#include <gtest/gtest.h>

#include "platform/Bytes.hpp"
#include "platform/Uuid.hpp"

using namespace halvo::platform;

TEST(Hex, RoundTripsAndRejectsBadInput) {
  Bytes b{0x00, 0x7f, 0xab, 0xff};
  EXPECT_EQ(toHex(b), "007fabff");
  EXPECT_EQ(fromHex("007FABff"), b);
  // Two are of odd length, two hold a character that is no hex digit.
  for (const char* bad : {"0", "zz", "0g", "abc"}) EXPECT_FALSE(fromHex(bad)) << bad;
  // Empty text is a valid value of no bytes, not a failure.
  EXPECT_EQ(fromHex(""), Bytes{});
}

TEST(Uuid, RandomIsVersion4AndParsesBack) {
  Uuid u = Uuid::random();
  // The high half of byte 6 holds the version; the top two bits of byte 8 are the variant, binary
  // 10.
  EXPECT_EQ(u.bytes[6] >> 4, 4);
  EXPECT_EQ(u.bytes[8] & 0xc0, 0x80);
  auto text = u.toString();
  EXPECT_EQ(Uuid::parse(text), u);
  EXPECT_EQ(Uuid::parse(u.toLowerString()), u);
  EXPECT_NE(Uuid::random(), u);
}

TEST(Uuid, RejectsMalformedText) {
  // In order: empty, no hyphens, one digit short, an underscore for the last hyphen, and a G among
  // the digits.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                          "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F"})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
}
