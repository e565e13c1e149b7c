/*
 * Checks HPKE base mode against the fixed values of an RFC 9180 example, then against itself with
 * fresh keys. The vector tests follow one message from key pairs through the shared secret and key
 * schedule to the sealed bytes, so a failure shows which stage went wrong. The refusal test starts
 * from the same good message, spoils one input at a time and pins the error for each. The last
 * test has no fixed values and relies on seal and open agreeing.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Hpke.hpp"
#include "platform/crypto/HpkeKeySchedule.hpp"
#include "platform/tests/CryptoTestSupport.hpp"

using namespace halvo::platform;
using halvo::platform::testing::hex;

namespace {

// RFC 9180 A.2.1: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, ChaCha20-Poly1305, base mode.
struct Rfc9180 {
  Bytes info = hex("4f6465206f6e2061204772656369616e2055726e");
  Bytes skE = hex("f4ec9b33b792c372c1d2c2063507b684ef925b8c75a42dbcbf57d63ccd381600");
  Bytes pkE = hex("1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a");
  Bytes skR = hex("8057991eef8f1f1af18f4a9491d16a1ce333f695d4db8e38da75975c4478e0fb");
  Bytes pkR = hex("4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a");
  Bytes sharedSecret = hex("0bb6202e9deea7bd6d04b1f90d84b28bfff86969887a6487502c23681ad6ccda");
  Bytes key = hex("ad2744de8e17f4ebba575b3f5f5a8fa1f69c2a07f6e7500bc60ca6e3e3ec1c91");
  Bytes baseNonce = hex("5c4d98150661b848853b547f");
  Bytes plaintext = hex("4265617574792069732074727574682c20747275746820626561757479");
  Bytes aad = hex("436f756e742d30");
  Bytes ciphertext = hex(
      "1c5250d8034ec2b784ba2cfd69dbdb8af406cfe3ff938e131f0def8c8b60b4db"
      "21993c62ce81883d2dd1b51a28");
};

}  // namespace

TEST(CryptoHpke, Rfc9180KeyScheduleSteps) {
  Rfc9180 v;
  auto ephemeral = X25519PrivateKey::fromRaw(v.skE).value();
  auto recipient = X25519PrivateKey::fromRaw(v.skR).value();
  EXPECT_EQ(toHex(ephemeral.publicKey().raw()), toHex(v.pkE));
  EXPECT_EQ(toHex(recipient.publicKey().raw()), toHex(v.pkR));
  Bytes dh = ephemeral.sharedSecret(recipient.publicKey()).value();
  EXPECT_EQ(toHex(detail::hpkeSharedSecret(dh, v.pkE, v.pkR)), toHex(v.sharedSecret));
  // Starts from the vector's shared secret, not the one computed above, so a fault in the earlier
  // step cannot make this one fail too.
  auto keys = detail::hpkeKeySchedule(v.sharedSecret, v.info);
  EXPECT_EQ(toHex(keys.key), toHex(v.key));
  EXPECT_EQ(toHex(keys.baseNonce), toHex(v.baseNonce));
}

TEST(CryptoHpke, Rfc9180SealAndOpenFirstMessage) {
  Rfc9180 v;
  auto ephemeral = X25519PrivateKey::fromRaw(v.skE).value();
  auto recipient = X25519PrivateKey::fromRaw(v.skR).value();
  // Fixing the ephemeral key makes sealing repeatable, which lets the output be compared byte for
  // byte: 29 bytes of plaintext plus a 16-byte tag give 45.
  auto sealed = Hpke::sealWithEphemeral(recipient.publicKey(), v.info, v.plaintext, v.aad, ephemeral);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(toHex(sealed->encapsulatedKey), toHex(v.pkE));
  EXPECT_EQ(toHex(sealed->ciphertext), toHex(v.ciphertext));
  // Opens the vector's bytes, not the sealed result, so open is tested independently of seal.
  EXPECT_EQ(Hpke::open(recipient, v.pkE, v.ciphertext, v.info, v.aad), v.plaintext);
}

TEST(CryptoHpke, OpenRefusesWrongContextWithTheRightError) {
  Rfc9180 v;
  auto recipient = X25519PrivateKey::fromRaw(v.skR).value();
  auto open = [&](ByteView enc, ByteView ct, ByteView info, ByteView aad) {
    return Hpke::open(recipient, enc, ct, info, aad);
  };
  Bytes badCt = v.ciphertext;
  badCt[3] ^= 1;
  // The altered key still has 32 bytes, so it passes as a key. It leads to another shared secret,
  // and the mismatch shows up only at the tag.
  Bytes badEnc = v.pkE;
  badEnc[0] ^= 1;
  const ByteView ct(v.ciphertext);
  EXPECT_EQ(open(v.pkE, badCt, v.info, v.aad).error(), CryptoError::authenticationFailure);
  EXPECT_EQ(open(badEnc, v.ciphertext, v.info, v.aad).error(), CryptoError::authenticationFailure);
  EXPECT_EQ(open(v.pkE, v.ciphertext, bytesOf("other info"), v.aad).error(),
            CryptoError::authenticationFailure);
  EXPECT_EQ(open(v.pkE, v.ciphertext, v.info, {}).error(), CryptoError::authenticationFailure);
  // 44 bytes still have room for a tag, so this fails authentication. The 15 bytes below cannot
  // hold a 16-byte tag and are refused as malformed.
  EXPECT_EQ(open(v.pkE, ct.first(ct.size() - 1), v.info, v.aad).error(),
            CryptoError::authenticationFailure);
  EXPECT_EQ(open(v.pkE, ct.first(15), v.info, v.aad).error(), CryptoError::malformedInput);
  EXPECT_EQ(open(ByteView(v.pkE).first(31), v.ciphertext, v.info, v.aad).error(),
            CryptoError::malformedInput);
  // The length is right here, so the refusal must be invalidKey and not malformedInput.
  EXPECT_EQ(open(Bytes(32, 0), v.ciphertext, v.info, v.aad).error(), CryptoError::invalidKey);
  auto stranger = X25519PrivateKey::generate();
  EXPECT_EQ(Hpke::open(stranger, v.pkE, v.ciphertext, v.info, v.aad).error(),
            CryptoError::authenticationFailure);
}

TEST(CryptoHpke, FreshEphemeralKeysRoundTrip) {
  auto recipient = X25519PrivateKey::generate();
  const Bytes info = bytesOf("wrap info"), key(32, 0x42);
  auto a = Hpke::seal(recipient.publicKey(), info, key);
  auto b = Hpke::seal(recipient.publicKey(), info, key);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->encapsulatedKey, b->encapsulatedKey);
  EXPECT_EQ(a->ciphertext.size(), key.size() + Hpke::overhead);
  EXPECT_EQ(Hpke::open(recipient, a->encapsulatedKey, a->ciphertext, info), key);
  EXPECT_EQ(Hpke::open(recipient, b->encapsulatedKey, b->ciphertext, info), key);
  // fromRaw accepts this value, so the refusal has to come from seal itself.
  auto smallOrder = X25519PublicKey::fromRaw(Bytes(32, 0)).value();
  EXPECT_EQ(Hpke::seal(smallOrder, info, key).error(), CryptoError::invalidKey);
}
