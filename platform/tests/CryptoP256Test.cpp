/*
 * Tests P-256 keys, signatures and key agreement against RFC vectors and against properties that
 * hold for random keys. Byte layouts run through all of it: a public key is 0x04 followed by X and
 * Y, 65 bytes, and a raw signature is r followed by s, 64 bytes. The small helpers build these
 * forms from hex, and the tests then corrupt single bytes at known offsets to reach one particular
 * check. Wrong shape is expected to give malformedInput, while well-shaped input with an
 * impossible value gives invalidKey.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crypto/P256.hpp"
#include "platform/tests/CryptoTestSupport.hpp"

using namespace halvo::platform;
using halvo::platform::testing::hex;

namespace {

// Joins the coordinates without padding them, so each must be given as the full 64 hex digits for
// the result to be 65 bytes.
Bytes x963(const char* x, const char* y) {
  Bytes out{0x04};
  for (const Bytes& part : {hex(x), hex(y)}) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// RFC 6979 A.2.5.
const char* const rfc6979Scalar = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
const Bytes rfc6979Public = x963("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6",
                                 "7906E23C110AE1558F5B815A0D583807DFA6764D782901E0288B5811196B298C");
struct SignatureVector {
  const char *message, *r, *s;
} const rfc6979[] = {
    {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
     "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
    {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
     "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
};

// Gives the raw signature form: r fills bytes 0 to 31 and s bytes 32 to 63.
Bytes concat(const char* r, const char* s) {
  Bytes out = hex(r);
  Bytes tail = hex(s);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace

TEST(CryptoP256, Rfc6979KeyAndSignatures) {
  auto key = P256PrivateKey::fromRaw(hex(rfc6979Scalar));
  ASSERT_TRUE(key);
  EXPECT_EQ(toHex(key->publicKey().x963()), toHex(rfc6979Public));
  auto publicKey = P256PublicKey::fromX963(rfc6979Public).value();
  for (const auto& v : rfc6979) {
    const Bytes message = bytesOf(v.message), signature = concat(v.r, v.s);
    EXPECT_TRUE(publicKey.isValidSignature(signature, message)) << v.message;
    Bytes tampered = signature;
    // Byte 40 lies in s (its ninth byte), so r stays as it was and the length is still valid.
    tampered[40] ^= 1;
    EXPECT_FALSE(publicKey.isValidSignature(tampered, message)) << v.message;
    EXPECT_FALSE(publicKey.isValidSignature(signature, bytesOf("other"))) << v.message;
    // Our own signatures are randomised, but verify under the same key.
    Bytes own = key->sign(message);
    EXPECT_EQ(own.size(), P256PublicKey::signatureSize);
    // The vectors use the deterministic nonces of RFC 6979. A signer that worked the same way
    // would reproduce them exactly and fail here.
    EXPECT_NE(own, signature);
    EXPECT_TRUE(publicKey.isValidSignature(own, message)) << v.message;
  }
}

TEST(CryptoP256, StoredScalarAndPublicKeyMustBelongTogether) {
  EXPECT_TRUE(P256PrivateKey::fromRaw(hex(rfc6979Scalar), rfc6979Public));
  auto other = P256PrivateKey::generate();
  // Both halves are valid on their own; only the comparison of the derived public key with the
  // given one can refuse them.
  EXPECT_EQ(P256PrivateKey::fromRaw(hex(rfc6979Scalar), other.publicKey().x963()).error(),
            CryptoError::invalidKey);
  // 65 bytes is the right length, but the first byte is not 0x04, so this is a format error and
  // never gets as far as a mismatch.
  EXPECT_EQ(P256PrivateKey::fromRaw(hex(rfc6979Scalar), Bytes(65, 0)).error(),
            CryptoError::malformedInput);
  auto again = P256PrivateKey::fromRaw(other.raw(), other.publicKey().x963());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->publicKey(), other.publicKey());
}

TEST(CryptoP256, RefusesBadScalarsAndPoints) {
  const Bytes order = hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  // Valid scalars run from 1 to the group order minus 1. Zero and the order itself are the nearest
  // values outside each end.
  EXPECT_EQ(P256PrivateKey::fromRaw(Bytes(32, 0)).error(), CryptoError::invalidKey);
  EXPECT_EQ(P256PrivateKey::fromRaw(order).error(), CryptoError::invalidKey);
  EXPECT_EQ(P256PrivateKey::fromRaw(Bytes(31, 1)).error(), CryptoError::malformedInput);
  Bytes offCurve = rfc6979Public;
  // Changes the lowest bit of Y. For a given X only Y and p − Y lie on the curve, so the new point
  // cannot.
  offCurve[64] ^= 1;
  EXPECT_EQ(P256PublicKey::fromX963(offCurve).error(), CryptoError::invalidKey);
  Bytes compressedPrefix = rfc6979Public;
  // 0x02 announces a compressed point. The data is otherwise unchanged and 65 bytes long, so the
  // prefix alone causes the refusal.
  compressedPrefix[0] = 0x02;
  EXPECT_EQ(P256PublicKey::fromX963(compressedPrefix).error(), CryptoError::malformedInput);
  EXPECT_EQ(P256PublicKey::fromX963(ByteView(rfc6979Public).first(33)).error(),
            CryptoError::malformedInput);
}

TEST(CryptoP256, SignaturePackingKeepsShortValuesAtFullWidth) {
  struct Case {
    const char *der, *raw;
  } cases[] = {
      // r = 1, s = 2: each padded to 32 bytes.
      {"3006020101020102",
       "0000000000000000000000000000000000000000000000000000000000000001"
       "0000000000000000000000000000000000000000000000000000000000000002"},
      // A high bit needs DER's leading zero, which the raw form drops.
      {"3045022100ff00000000000000000000000000000000000000000000000000000000000001"
       "02207f00000000000000000000000000000000000000000000000000000000000002",
       "ff00000000000000000000000000000000000000000000000000000000000001"
       "7f00000000000000000000000000000000000000000000000000000000000002"},
  };
  // Each pair is converted in both directions, so the DER written must be the minimal encoding and
  // not merely one that can be read back.
  for (const auto& c : cases) {
    EXPECT_EQ(toHex(p256RawSignatureFromDer(hex(c.der)).value()), c.raw);
    EXPECT_EQ(toHex(p256DerSignatureFromRaw(hex(c.raw)).value()), c.der);
  }
  // Trailing bytes, a 33-byte integer and a short raw form are refused.
  EXPECT_EQ(p256RawSignatureFromDer(hex("300602010102010200")).error(), CryptoError::malformedInput);
  // The lengths are consistent: 2 + 33 + 3 = 38, or 0x26. The first integer starts with 0x01, not
  // a sign byte of zero, so its value is 2^256 and cannot fit in 32 bytes.
  EXPECT_EQ(p256RawSignatureFromDer(hex("3026022101" + std::string(64, '0') + "020102")).error(),
            CryptoError::malformedInput);
  EXPECT_EQ(p256DerSignatureFromRaw(Bytes(63, 1)).error(), CryptoError::malformedInput);

  // About one signature in 128 has an r or s below 2^248; sign until a few have come by.
  auto key = P256PrivateKey::generate();
  const Bytes message = bytesOf("confirm statement");
  int shortValues = 0;
  // Three short values take about 384 signatures on average, so the cap of 20000 is there to end
  // the loop if none ever appear.
  for (int i = 0; i < 20000 && shortValues < 3; ++i) {
    Bytes sig = key.sign(message);
    // Bytes 0 and 32 are the top bytes of r and s. Packing that lost a leading zero would shift
    // the rest, and the verification below would fail.
    if (sig[0] == 0 || sig[32] == 0) ++shortValues;
    ASSERT_TRUE(key.publicKey().isValidSignature(sig, message)) << toHex(sig);
  }
  EXPECT_EQ(shortValues, 3);
}

// k and n − k name one X with the two Ys (Y and p − Y): exactly one of them is compact.
TEST(CryptoP256, OfAKeyAndItsNegationExactlyOneIsCompact) {
  static constexpr std::uint8_t n[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                         0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
  for (int round = 0; round < 16; ++round) {
    auto key = P256PrivateKey::generate();
    Bytes negated(32);
    int borrow = 0;
    // Subtracts k from n one byte at a time, from the last byte up, carrying a borrow. If k ends
    // in 0x60, then 0x51 − 0x60 = −15, which stores 241 and borrows 1 from the next byte. Since k
    // is less than n, no borrow is left at the end.
    for (int i = 31; i >= 0; --i) {
      int d = int(n[i]) - int(key.raw()[i]) - borrow;
      borrow = d < 0;
      negated[i] = std::uint8_t(d + (borrow ? 256 : 0));
    }
    auto other = P256PrivateKey::fromRaw(negated);
    ASSERT_TRUE(other);
    const auto a = key.publicKey().x963(), b = other->publicKey().x963();
    ASSERT_TRUE(std::equal(a.begin() + 1, a.begin() + 33, b.begin() + 1)) << "one X";
    EXPECT_NE(key.publicKey().isCompactRepresentable(), other->publicKey().isCompactRepresentable());
    // An ordinary random key would be compact about half the time, so this is repeated in each of
    // the 16 rounds.
    EXPECT_TRUE(P256PrivateKey::generateCompact().publicKey().isCompactRepresentable());
  }
}

TEST(CryptoP256, Rfc5903EcdhSharedX) {
  auto initiator = P256PrivateKey::fromRaw(hex("C88925F8395FDBBA0F192C6B0133E1E468627BBC62391C871780DCA7312AD3F6")).value();
  auto responder = P256PrivateKey::fromRaw(hex("C6E94BCD72775EFBA1895CFDB24BC086BFB812BEDDA5DC6C78557D6D244D080D")).value();
  // Checks both public keys before the agreement, so a failure in deriving them is not mistaken
  // for one in the shared secret.
  EXPECT_EQ(toHex(initiator.publicKey().x963()),
            toHex(x963("DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180",
                       "527FDA3E61392A25F8CD1FB0DBC10C17BDE9A69E61B0EB7A5A742931EB39E0D8")));
  EXPECT_EQ(toHex(responder.publicKey().x963()),
            toHex(x963("D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63",
                       "56FF90FBBA2EF5AD859646D6471B80803F5FF3C7AD0D449FE9A0279945559E1D")));
  const std::string shared = toHex(hex("D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE"));
  EXPECT_EQ(toHex(initiator.sharedSecret(responder.publicKey()).value()), shared);
  EXPECT_EQ(toHex(responder.sharedSecret(initiator.publicKey()).value()), shared);
}
