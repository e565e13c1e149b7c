/*
 * Checks the Base64 and Base32 encoders and decoders, with one RFC table driving the round trips
 * of both. Unpadded expectations are made from the padded ones by a small helper. The strict
 * decoders are held to one spelling per value, so near misses must be refused, while the lenient
 * Base32 decoder accepts loose spellings and must name the exact reason when it refuses.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Base32.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/tests/CryptoTestSupport.hpp"

using namespace halvo::platform;

namespace {
// RFC 4648 section 10.
struct EncodingVector {
  const char *input, *base64, *base32;
};
// Prefixes of "foobar" from 0 to 6 bytes reach every remainder of Base64's 3-byte groups and of
// Base32's 5-byte groups.
const EncodingVector rfc4648[] = {
    {"", "", ""},
    {"f", "Zg==", "MY======"},
    {"fo", "Zm8=", "MZXQ===="},
    {"foo", "Zm9v", "MZXW6==="},
    {"foob", "Zm9vYg==", "MZXW6YQ="},
    {"fooba", "Zm9vYmE=", "MZXW6YTB"},
    {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
};

// Strips only trailing '=' characters: "MY======" becomes "MY", and empty text stays empty.
std::string withoutPadding(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}
}  // namespace

TEST(CryptoBase64, Rfc4648VectorsInBothDialects) {
  for (const auto& v : rfc4648) {
    const Bytes input = bytesOf(v.input);
    EXPECT_EQ(base64Encode(input), v.base64);
    EXPECT_EQ(base64Decode(v.base64), input) << v.base64;
    // Stripping the padding is enough to get the URL form only because no vector contains '+' or
    // '/', the two characters that differ.
    EXPECT_EQ(base64URLEncode(input), withoutPadding(v.base64));
    EXPECT_EQ(base64URLDecode(withoutPadding(v.base64)), input) << v.base64;
  }
}

TEST(CryptoBase64, AlphabetsAreKeptApart) {
  // These 24 bits split into the 6-bit values 62, 63, 62, 63, the two places where the alphabets
  // differ.
  const Bytes high{0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64Encode(high), "+/+/");
  EXPECT_EQ(base64URLEncode(high), "-_-_");
  EXPECT_EQ(base64URLDecode("-_-_"), high);
  EXPECT_EQ(base64Decode("+/+/"), high);
  EXPECT_FALSE(base64Decode("-_-_"));
  EXPECT_FALSE(base64URLDecode("+/+/"));
}

TEST(CryptoBase64, StrictDecoderRefusals) {
  // Covers missing, extra and misplaced padding, foreign characters and nonzero unused bits. In
  // "Zh==" the h is 33, binary 100001, and its low four bits belong to no byte; "Zg==" with g as
  // 32 is the accepted spelling.
  for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zm9v=", "Zm=v", "Zm9 v", "Zm9v\n",
                          "Zh==", "Zm9=", "Zm9vYg=A", "*m9v"})
    EXPECT_FALSE(base64Decode(bad)) << bad;
  // Unpadded URL-safe text: "=", "+" and "/" refuse wherever they are; 4k+1 characters
  // cannot be base64; unused bits must be zero.
  for (const char* bad : {"QQ==", "QQ=", "Q+", "Q/", "Q", "QUJDR", "QR", "QUJ", "QU I", "Zm9v\n"})
    EXPECT_FALSE(base64URLDecode(bad)) << bad;
  EXPECT_EQ(base64URLDecode("QQ"), Bytes{0x41});
  EXPECT_EQ(base64URLDecode("QUI"), (Bytes{0x41, 0x42}));
  EXPECT_EQ(base64URLDecode(""), Bytes{});
}

TEST(CryptoBase64, EveryByteValueRoundTrips) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // Modulo 3 these lengths leave 0, 1 and 2, so the padded form ends in no, two and one '='.
  for (std::size_t n : {255u, 256u, 257u}) {
    // The source holds just 256 bytes, so the copy stops there and the 257th byte is added on the
    // next line.
    Bytes part(all.begin(), all.begin() + static_cast<long>(std::min<std::size_t>(n, 256)));
    if (n == 257) part.push_back(0x00);
    EXPECT_EQ(base64Decode(base64Encode(part)), part);
    EXPECT_EQ(base64URLDecode(base64URLEncode(part)), part);
  }
}

TEST(CryptoBase32, Rfc4648VectorsPaddedAndUnpadded) {
  for (const auto& v : rfc4648) {
    const Bytes input = bytesOf(v.input);
    EXPECT_EQ(base32Encode(input), v.base32);
    EXPECT_EQ(base32Decode(v.base32), input) << v.base32;
    EXPECT_EQ(base32Encode(input, Base32Padding::unpadded), withoutPadding(v.base32));
    EXPECT_EQ(base32Decode(withoutPadding(v.base32), Base32Padding::unpadded), input) << v.base32;
  }
  // Twenty bytes are 160 bits, exactly 32 characters, so there is no padding to drop.
  EXPECT_EQ(base32Encode(bytesOf("12345678901234567890"), Base32Padding::unpadded),
            "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
}

TEST(CryptoBase32, StrictDecoderRefusals) {
  for (const char* bad : {"MY", "MY=====", "MY=======", "MZXW6YTB========", "M=======", "MZX=====",
                          "my======", "MZ======", "MY1=====", "MY=A===="})
    EXPECT_FALSE(base32Decode(bad)) << bad;
  // Unpadded lengths of 1, 3 or 6 characters past a full group of 8 match no whole number of
  // bytes. "MZ" has a possible length but leaves nonzero unused bits.
  for (const char* bad : {"MY======", "M", "MZX", "MZXW6Y", "MZ", "mzxq", "MZXQ "})
    EXPECT_FALSE(base32Decode(bad, Base32Padding::unpadded)) << bad;
}

// The lenient mode reads every RFC 4648 vector as written, and the spellings people type.
TEST(CryptoBase32, LenientReadsTheVectorsAndForgivingSpellings) {
  for (const auto& v : rfc4648) {
    if (*v.input == '\0') continue;  // no bytes is not a key
    EXPECT_EQ(base32DecodeLenient(v.base32), bytesOf(v.input)) << v.base32;
    EXPECT_EQ(base32DecodeLenient(withoutPadding(v.base32)), bytesOf(v.input)) << v.base32;
  }
  struct Case {
    const char* text;
    const char* bytes;
  };
  // The last three rows drop bits the strict decoder refuses. "MZXW7" holds 25 bits, of which 24
  // make "foo"; "MZXW6Z" holds 30 and also gives three bytes, a length strict decoding never
  // takes.
  const Case forgiven[] = {
      {"mzxw6ytboi", "foobar"},        {"MzXw6YtBoI", "foobar"},   {"MZXW 6YTB-OI", "foobar"},
      {"  MZXW-6YTB-OI  ", "foobar"},  {"MZXW6YTBOI===", "foobar"}, {"MZXW6YTBOI= =", "foobar"},
      {"MZXW7", "foo"},                {"MZXW6Z", "foo"},           {"MZXW6YR", "foob"},  // leftover bits
  };
  for (const auto& c : forgiven) EXPECT_EQ(base32DecodeLenient(c.text), bytesOf(c.bytes)) << c.text;

  using F = Base32LenientFailure;
  // Positions count from 0. A badLength carries the bytes the text would give, rounded down: 'A'
  // is 5 bits and gives 0, and 207 characters are 1035 bits and give 129. The last text is all
  // '!', so a character check made first would report a different failure.
  const std::pair<std::string, F> refused[] = {
      {"MZXW=6YTB", F::invalidCharacter(4)},
      {"AB-C1", F::invalidCharacter(3)},  // separators do not count as positions
      {"AB\tCD", F::invalidCharacter(2)},
      {"MZ\xC3\xA9", F::invalidCharacter(2)},
      {"", F::empty()},
      {" -=", F::empty()},
      {"A", F::badLength(0)},
      {std::string(207, 'A'), F::badLength(129)},
      {std::string(kMaxLenientBase32TextBytes + 1, '!'), F::badLength(2560)},  // size comes first
  };
  for (const auto& [text, failure] : refused) {
    auto decoded = base32DecodeLenient(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), failure) << text;
  }
}

TEST(CryptoBase32, LenientLimitsAtTheirEdges) {
  // kMaxLenientBase32Bytes = 128 bytes: 206 characters, one more makes 129.
  auto longest = base32DecodeLenient(std::string(206, 'A'));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), kMaxLenientBase32Bytes);
  EXPECT_EQ(base32DecodeLenient(std::string(207, 'A')).error(),
            Base32LenientFailure::badLength(kMaxLenientBase32Bytes + 1));
  // kMaxLenientBase32TextBytes counts the text before its spaces go.
  const std::string key = "MZXW6YTBOI";
  // The size must be at least the key's 10 characters, or the subtraction would wrap around.
  auto padded = [&](std::size_t size) { return key + std::string(size - key.size(), ' '); };
  // Only ten characters carry data here, so it is the raw text length that decides: the same key
  // with one more space is refused.
  EXPECT_EQ(base32DecodeLenient(padded(kMaxLenientBase32TextBytes)), bytesOf("foobar"));
  EXPECT_FALSE(base32DecodeLenient(padded(kMaxLenientBase32TextBytes + 1)));
}
