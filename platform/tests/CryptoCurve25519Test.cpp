/*
 * Checks X25519 key agreement and Ed25519 signatures against fixed RFC vectors, then against input
 * that must be refused. The key agreement vectors go through one helper that turns a failure at
 * any step into empty bytes, so a failure shows up as a mismatch with the expected hex. The
 * Ed25519 vectors sit in one table that a test loops over and others pick from by index, so the
 * order of its rows matters. Values cross into the library as raw bytes and are compared as
 * lowercase hex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/crypto/Curve25519.hpp"
#include "platform/tests/CryptoTestSupport.hpp"

using namespace halvo::platform;
using halvo::platform::testing::hex;

namespace {

// Empty bytes stand for a refused scalar, a refused u or a failed agreement. They print as an
// empty string, which can never equal a 64-digit expected value.
Bytes x25519(ByteView scalar, ByteView u) {
  auto key = X25519PrivateKey::fromRaw(scalar);
  auto peer = X25519PublicKey::fromRaw(u);
  if (!key || !peer) return {};
  return key->sharedSecret(*peer).value_or(Bytes{});
}

}  // namespace

TEST(CryptoX25519, Rfc7748FunctionVectors) {
  struct Case {
    const char *scalar, *u, *out;
  } cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      // The top bit of this u is set and must be ignored.
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& c : cases) EXPECT_EQ(toHex(x25519(hex(c.scalar), hex(c.u))), c.out);
}

// Each round's output becomes the next scalar and the old scalar becomes the next u, so one wrong
// bit in any round spoils the final value.
TEST(CryptoX25519, Rfc7748IteratedThousandTimes) {
  Bytes k = hex("0900000000000000000000000000000000000000000000000000000000000000");
  Bytes u = k;
  for (int i = 1; i <= 1000; ++i) {
    // The result waits in its own variable because u still needs the old k on the next line.
    Bytes next = x25519(k, u);
    u = k;
    k = next;
    // Checking round one separately tells a wrong function from one that only fails on later
    // inputs.
    if (i == 1) {
      EXPECT_EQ(toHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(toHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(CryptoX25519, Rfc7748DiffieHellman) {
  auto alice = X25519PrivateKey::fromRaw(hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
  auto bob = X25519PrivateKey::fromRaw(hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
  ASSERT_TRUE(alice && bob);
  EXPECT_EQ(toHex(alice->publicKey().raw()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(toHex(bob->publicKey().raw()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  // Both sides must reach the same secret from their own private key and the other's public key.
  EXPECT_EQ(toHex(alice->sharedSecret(bob->publicKey()).value()), shared);
  EXPECT_EQ(toHex(bob->sharedSecret(alice->publicKey()).value()), shared);
}

TEST(CryptoX25519, SmallOrderPeersGiveAnErrorNotZeros) {
  // A random key will do here: X25519 clamps its scalar to a multiple of 8, which cancels points
  // of order 1, 2, 4 or 8.
  auto key = X25519PrivateKey::generate();
  // u = 0, u = 1, and a point of order 8: every scalar maps them to zero.
  for (const char* u : {"0000000000000000000000000000000000000000000000000000000000000000",
                        "0100000000000000000000000000000000000000000000000000000000000000",
                        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    auto peer = X25519PublicKey::fromRaw(hex(u));
    // These u values load as ordinary public keys; the refusal comes only when the secret is
    // computed.
    ASSERT_TRUE(peer);
    EXPECT_EQ(key.sharedSecret(*peer).error(), CryptoError::invalidKey) << u;
  }
}

TEST(CryptoX25519, RawFormsRoundTripAndLengthsAreChecked) {
  auto key = X25519PrivateKey::generate();
  auto again = X25519PrivateKey::fromRaw(key.raw());
  ASSERT_TRUE(again);
  // Equal public keys show that the reloaded private key is the same one.
  EXPECT_EQ(again->publicKey(), key.publicKey());
  EXPECT_NE(X25519PrivateKey::generate().publicKey(), key.publicKey());
  // Raw keys are 32 bytes. One byte short is tried on the private side and one byte over on the
  // public side.
  EXPECT_EQ(X25519PrivateKey::fromRaw(Bytes(31, 1)).error(), CryptoError::malformedInput);
  EXPECT_EQ(X25519PublicKey::fromRaw(Bytes(33, 1)).error(), CryptoError::malformedInput);
}

namespace {
// All fields are hex. The signature is 64 bytes, R in the first 32 and S in the last 32, and the
// message may be empty.
struct Ed25519Vector {
  const char *seed, *publicKey, *message, *signature;
};
// RFC 8032 section 7.1: TEST 1, 2, 3 and SHA(abc).
const Ed25519Vector rfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
     "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};
}  // namespace

TEST(CryptoEd25519, Rfc8032SignAndVerify) {
  for (const auto& v : rfc8032) {
    auto key = Ed25519PrivateKey::fromSeed(hex(v.seed));
    ASSERT_TRUE(key) << v.seed;
    EXPECT_EQ(toHex(key->publicKey().raw()), v.publicKey);
    const Bytes message = hex(v.message);
    // Signing is deterministic, so the published signature comes out exactly.
    EXPECT_EQ(toHex(key->sign(message)), v.signature);
    auto publicKey = Ed25519PublicKey::fromRaw(hex(v.publicKey));
    ASSERT_TRUE(publicKey);
    EXPECT_TRUE(publicKey->isValidSignature(hex(v.signature), message));
  }
}

// Uses the third row because its message, af82, is not empty, so the message can be altered as
// well as the signature and the key.
TEST(CryptoEd25519, VerifyRefusesEveryAlteration) {
  const auto& v = rfc8032[2];
  auto key = Ed25519PublicKey::fromRaw(hex(v.publicKey)).value();
  const Bytes signature = hex(v.signature), message = hex(v.message);
  // These are the first and last bytes of R and of S. The last byte of S goes from 0x0a to 0x0b,
  // still below the top byte 0x10 of the group order, so the signature equation has to catch it,
  // not the range check.
  for (std::size_t i : {0u, 31u, 32u, 63u}) {
    // A fresh copy each time keeps the change to a single bit.
    Bytes bad = signature;
    bad[i] ^= 0x01;
    EXPECT_FALSE(key.isValidSignature(bad, message)) << i;
  }
  EXPECT_FALSE(key.isValidSignature(signature, hex("af83")));
  EXPECT_FALSE(key.isValidSignature(signature, {}));
  // One byte short, then one zero byte too many: the length must be exactly 64, even when the
  // first 64 bytes are a good signature.
  EXPECT_FALSE(key.isValidSignature(ByteView(signature).first(63), message));
  Bytes longer = signature;
  longer.push_back(0);
  EXPECT_FALSE(key.isValidSignature(longer, message));
  // A well-formed key that did not make this signature.
  auto other = Ed25519PublicKey::fromRaw(hex(rfc8032[1].publicKey)).value();
  EXPECT_FALSE(other.isValidSignature(signature, message));
}

TEST(CryptoEd25519, SAtOrAboveTheGroupOrderIsRefused) {
  // S + L verifies under a lax check; the library must refuse it.
  const auto& v = rfc8032[0];
  auto key = Ed25519PublicKey::fromRaw(hex(v.publicKey)).value();
  Bytes signature = hex(v.signature);
  // The group order L, least significant byte first, as S is stored, so both can be added byte by
  // byte from index 0.
  const Bytes order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  // Adds L to S in place. The first byte is 0x5f + 0xed = 0x14c, which stores 0x4c and carries 1;
  // the second is 0xb8 + 0xd3 + 1 = 0x18c.
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // The sum must still fit in 32 bytes, or this would no longer be S + L. The top byte is 0x0b +
  // 0x10 = 0x1b, whose three high bits are clear, so a check of those bits alone would not notice
  // it.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(key.isValidSignature(signature, {}));
}

TEST(CryptoEd25519, GeneratedKeysSignRoundTripAndLengthsAreChecked) {
  auto key = Ed25519PrivateKey::generate();
  auto again = Ed25519PrivateKey::fromSeed(key.seed()).value();
  EXPECT_EQ(again.publicKey(), key.publicKey());
  const Bytes message = bytesOf("device list body");
  EXPECT_EQ(key.sign(message), again.sign(message));
  EXPECT_TRUE(key.publicKey().isValidSignature(key.sign(message), message));
  // A seed is 32 bytes, so a 64-byte value, the size of a seed joined to its public key, is
  // refused and not cut short.
  EXPECT_EQ(Ed25519PrivateKey::fromSeed(Bytes(64, 1)).error(), CryptoError::malformedInput);
  EXPECT_EQ(Ed25519PublicKey::fromRaw(Bytes(31, 1)).error(), CryptoError::malformedInput);
}

TEST(CryptoEd25519, OneKeyVerifiesFromManyThreadsAtOnce) {
  // Copies of a public key share the library's key object.
  auto key = Ed25519PrivateKey::generate();
  const Bytes message = bytesOf("log entry");
  const Bytes good = key.sign(message);
  Bytes bad = good;
  bad[5] ^= 1;
  // The workers only count; the one check on the count runs after they finish. The counter is
  // atomic because all four threads may raise it.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Each thread owns its copy of the public key but reads the message and both signatures by
  // reference. Each makes 100 rounds of one good and one bad check.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, copy = key.publicKey()] {
      for (int i = 0; i < 100; ++i)
        if (!copy.isValidSignature(good, message) || copy.isValidSignature(bad, message)) ++wrong;
    });
  // Joining comes before reading the count, and before the locals the threads refer to go out of
  // scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
