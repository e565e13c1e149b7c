// The AVX2 Base64 decoder against the scalar one: the same bytes for every text, and the
// same refusals for every damaged one.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/crypto/Base64.hpp"

using namespace halvo::platform;

namespace {

using Decode = std::function<std::optional<Bytes>(std::string_view)>;

struct Dialect {
  const char* name;
  Decode decode;
  std::function<std::string(ByteView)> encode;
};

const Dialect dialects[] = {
    {"standard", [](std::string_view t) { return base64Decode(t); }, [](ByteView b) { return base64Encode(b); }},
    {"url", [](std::string_view t) { return base64URLDecode(t); }, [](ByteView b) { return base64URLEncode(b); }},
};

class Base64Simd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!detail::base64SimdAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
  }
  void TearDown() override { detail::setBase64Simd(true); }

  static std::optional<Bytes> scalar(const Decode& decode, std::string_view text) {
    detail::setBase64Simd(false);
    auto out = decode(text);
    detail::setBase64Simd(true);
    return out;
  }

  std::mt19937 random{20261226};
  Bytes randomBytes(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
  }
};

TEST_F(Base64Simd, AgreesWithScalarOnEveryLength) {
  for (const auto& d : dialects) {
    for (std::size_t n = 0; n < 400; ++n) {
      const Bytes input = randomBytes(n);
      const std::string text = d.encode(input);
      EXPECT_EQ(d.decode(text), input) << d.name << " " << n;
      EXPECT_EQ(scalar(d.decode, text), input) << d.name << " " << n;
    }
    const Bytes large = randomBytes(100000);
    EXPECT_EQ(d.decode(d.encode(large)), large) << d.name;
  }
}

// Every byte value in every position of texts short and long, for whole AVX2 blocks, the
// exact stores at the end, the last overlapping block and each kind of tail.
TEST_F(Base64Simd, AgreesWithScalarOnEveryDamagedByte) {
  for (const auto& d : dialects) {
    for (std::size_t n : {12u, 16u, 23u, 24u, 25u, 47u, 72u, 73u, 74u, 99u}) {
      const std::string valid = d.encode(randomBytes(n));
      for (std::size_t at = 0; at < valid.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
          std::string text = valid;
          text[at] = static_cast<char>(value);
          auto fast = d.decode(text);
          ASSERT_EQ(fast, scalar(d.decode, text)) << d.name << " " << n << " at " << at << " byte " << value;
          if (static_cast<char>(value) != valid[at]) {
            EXPECT_NE(fast, d.decode(valid));
          }
        }
      }
    }
  }
}

}  // namespace
