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
const EncodingVector rfc4648[] = {
    {"", "", ""},
    {"f", "Zg==", "MY======"},
    {"fo", "Zm8=", "MZXQ===="},
    {"foo", "Zm9v", "MZXW6==="},
    {"foob", "Zm9vYg==", "MZXW6YQ="},
    {"fooba", "Zm9vYmE=", "MZXW6YTB"},
    {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
};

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
    EXPECT_EQ(base64URLEncode(input), withoutPadding(v.base64));
    EXPECT_EQ(base64URLDecode(withoutPadding(v.base64)), input) << v.base64;
  }
}

TEST(CryptoBase64, AlphabetsAreKeptApart) {
  const Bytes high{0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64Encode(high), "+/+/");
  EXPECT_EQ(base64URLEncode(high), "-_-_");
  EXPECT_EQ(base64URLDecode("-_-_"), high);
  EXPECT_EQ(base64Decode("+/+/"), high);
  EXPECT_FALSE(base64Decode("-_-_"));
  EXPECT_FALSE(base64URLDecode("+/+/"));
}

TEST(CryptoBase64, StrictDecoderRefusals) {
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
  for (std::size_t n : {255u, 256u, 257u}) {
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
  EXPECT_EQ(base32Encode(bytesOf("12345678901234567890"), Base32Padding::unpadded),
            "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
}

TEST(CryptoBase32, StrictDecoderRefusals) {
  for (const char* bad : {"MY", "MY=====", "MY=======", "MZXW6YTB========", "M=======", "MZX=====",
                          "my======", "MZ======", "MY1=====", "MY=A===="})
    EXPECT_FALSE(base32Decode(bad)) << bad;
  for (const char* bad : {"MY======", "M", "MZX", "MZXW6Y", "MZ", "mzxq", "MZXQ "})
    EXPECT_FALSE(base32Decode(bad, Base32Padding::unpadded)) << bad;
}
