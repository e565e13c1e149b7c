/*
 * Pins down the byte helpers and the hybrid logical clock with small literal cases. The byte tests
 * cover strict decoding, length framing, hashing and fixed-width reads. The clock tests advance a
 * VaultHLC through tick, which returns a stamp with the values the clock now holds, then check how
 * stamps sort and which JSON forms are refused.
 */
#include <gtest/gtest.h>

#include "vault/VaultBytes.hpp"
#include "vault/VaultHLC.hpp"

using namespace halvo;

TEST(VaultBytes, Base64URLDecodeIsStrict) {
  struct Case {
    std::string text;
    std::optional<Bytes> bytes;
  };
  // "QQ" is 010000 010000, whose first eight bits are 0x41. One character past a multiple of four,
  // as in "Q" or "QUJDR", holds too few bits for a byte. Padding, the + and / of plain Base64,
  // spaces and non-ASCII bytes are refused, not skipped.
  const std::vector<Case> cases = {
      {"", Bytes{}},
      {"QQ", Bytes{0x41}},
      {"QUI", Bytes{0x41, 0x42}},
      {"-_-_", Bytes{0xFB, 0xFF, 0xBF}},
      {"QQ==", std::nullopt},
      {"Q+", std::nullopt},
      {"Q/", std::nullopt},
      {"Q", std::nullopt},
      {"QUJDR", std::nullopt},
      {"QU I", std::nullopt},
      {"Q\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64URLDecode(c.text), c.bytes) << c.text;
}

TEST(VaultBytes, Base64URLEncodeRoundTripsEveryLength) {
  Bytes bytes;
  // Lengths 0 to 39 cover the three remainders modulo 3, which end in text groups of different
  // sizes.
  for (int n = 0; n < 40; ++n) {
    std::string text = base64URLEncode(bytes);
    EXPECT_EQ(text.find_first_of("=+/"), std::string::npos);
    EXPECT_EQ(base64URLDecode(text), bytes);
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 251));
  }
  EXPECT_EQ(base64URLEncode(Bytes{0xFB, 0xFF, 0xBF}), "-_-_");
}

TEST(VaultBytes, FramingHashingAndHex) {
  EXPECT_EQ(lengthPrefixedUTF8("abc"), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(lengthPrefixedData(Bytes{}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(sha256Hex(Bytes{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The first four bytes of the digest, as eight hex digits.
  EXPECT_EQ(shortHashHex(Bytes{}), "e3b0c442");
  EXPECT_EQ(dataFromHex(""), Bytes{});
  EXPECT_EQ(dataFromHex("0A0b"), (Bytes{0x0a, 0x0b}));
  for (const char* bad : {"abc", "0g", "\xC3\xA9"}) EXPECT_FALSE(dataFromHex(bad)) << bad;
  EXPECT_EQ(hexByteStrings(Bytes{0x00, 0xAB}), (std::vector<std::string>{"00", "ab"}));
  EXPECT_TRUE(hexByteStrings(Bytes{}).empty());
}

TEST(VaultBytes, ComparisonAndFixedFields) {
  EXPECT_TRUE(constantTimeEquals(Bytes{}, Bytes{}));
  EXPECT_FALSE(constantTimeEquals(Bytes{1, 2, 3}, Bytes{1, 2, 3, 4}));
  EXPECT_FALSE(constantTimeEquals(Bytes{1, 2, 3}, Bytes{1, 2, 4}));
  Bytes frame{9, 0, 0, 1, 2, 7};
  // Offsets count from the start of the view passed in: the subspan reads 0, 0, 1, 2, and offset 2
  // of the frame reads 0, 1, 2, 7. Offset 3 would need a seventh byte, and ends the process.
  EXPECT_EQ(bigEndianUInt32(ByteView(frame).subspan(1), 0), 0x00000102u);
  EXPECT_EQ(bigEndianUInt32(frame, 2), 0x00010207u);
  EXPECT_DEATH(bigEndianUInt32(frame, 3), "");
  EXPECT_EQ(randomData(0).size(), 0u);
  EXPECT_EQ(randomData(32).size(), 32u);
  EXPECT_FALSE(sixteenByteDataOrNil(Bytes(15)));
  EXPECT_FALSE(sixteenByteDataOrNil(Bytes(17)));
  EXPECT_EQ(sixteenByteDataOrNil(Bytes(16, 7)), Bytes(16, 7));
}

TEST(VaultHLC, TickFollowsTheWallAndCountsWithinIt) {
  constexpr std::int64_t M = VaultJSON::maxInteger;
  struct Case {
    VaultHLC clock;
    std::int64_t now;
    VaultHLC after;
  };
  // A time that is not ahead keeps the wall and raises logical; a later one resets logical to 0.
  // With logical already at M the wall moves on by one, {5, M} to {6, 0}, and a time beyond M is
  // held at M.
  const std::vector<Case> cases = {
      {{1000, 5}, 999, {1000, 6}},  {{1000, 5}, 1000, {1000, 6}}, {{1000, 5}, 1001, {1001, 0}},
      {{0, 0}, -5, {0, 1}},         {{5, M}, 3, {6, 0}},          {{0, 0}, M + 10, {M, 0}},
  };
  for (const auto& c : cases) {
    VaultHLC clock = c.clock;
    auto stamp = clock.tick(c.now, "d");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(clock, c.after) << c.clock.wall << "," << c.clock.logical << " now " << c.now;
    EXPECT_EQ(*stamp, (VaultHLCStamp{c.after.wall, c.after.logical, "d"}));
  }
  VaultHLC full{M, M};
  EXPECT_EQ(full.tick(M, "d").error(), VaultClockError::exhausted);
  // A refused tick leaves the clock as it was.
  EXPECT_EQ(full, (VaultHLC{M, M}));
}

TEST(VaultHLC, StampOrderAndJSONForm) {
  EXPECT_LT((VaultHLCStamp{5, 0, "A"}), (VaultHLCStamp{5, 0, "B"}));
  EXPECT_LT((VaultHLCStamp{4, 9, "Z"}), (VaultHLCStamp{5, 0, "A"}));
  // As plain text "A" would sort before "AQ". The ids compare by their decoded bytes, and "A",
  // which does not decode, by its own character.
  EXPECT_LT((VaultHLCStamp{5, 0, "AQ"}), (VaultHLCStamp{5, 0, "A"}));  // 0x01 before 0x41
  EXPECT_LT((VaultHLCStamp{5, 1, ""}), (VaultHLCStamp{5, 2, ""}));

  VaultHLCStamp stamp{12, 3, "dev"};
  EXPECT_EQ(stamp.json().encodedString(), "[12,3,\"dev\"]");
  EXPECT_EQ(VaultHLCStamp::fromJSON(stamp.json()), stamp);
  for (const char* bad : {"[1,2]", "[1,2,\"a\",4]", "[-1,2,\"a\"]", "[1,9007199254740992,\"a\"]", "[1,2,3]", "{}"}) {
    auto parsed = VaultJSON::parse(bad);
    if (!parsed) {
      // 2^53 does not even read as vault JSON; build it by hand.
      parsed = VaultJSON::array({VaultJSON::integer(1), VaultJSON::integer(VaultJSON::maxInteger + 1),
                                 VaultJSON::text("a")});
    }
    EXPECT_FALSE(VaultHLCStamp::fromJSON(*parsed)) << bad;
  }
}
