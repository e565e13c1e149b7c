/*
 * Checks that strict Ed25519 verification names the right refusal for each malformed input and
 * applies its checks in a fixed order. One good signature is altered piece by piece into a table
 * of cases, each with the refusal it must give. A second test uses the platform library to show
 * that the small-order encodings are real: the library accepts a forged signature under each of
 * them, while the strict check refuses it.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Curve25519.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultEd25519.hpp"

using namespace halvo;
using halvo::platform::bytesOf;
using R = VaultEd25519::Refusal;

namespace {

Bytes hex(std::string_view text) { return *dataFromHex(text); }

// A signature is 32 bytes of R followed by 32 bytes of S. It is taken by value, so the caller's
// good signature stays intact for the next case.
Bytes withS(Bytes signature, const Bytes& sLittleEndian) {
  std::copy(sLittleEndian.begin(), sLittleEndian.end(), signature.begin() + 32);
  return signature;
}

// The group order and field prime come big-endian, but keys and signatures hold their numbers
// little-endian.
Bytes reversed(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}

}  // namespace

TEST(VaultEd25519, RefusalTexts) {
  EXPECT_EQ(VaultEd25519::toString(R::keySmallOrder), "public-key-small-order");
}

TEST(VaultEd25519, AcceptsGoodSignaturesAndRefusesInOrder) {
  auto signer = platform::Ed25519PrivateKey::generate();
  Bytes key(signer.publicKey().raw().begin(), signer.publicKey().raw().end());
  Bytes message = bytesOf("delete item 7");
  Bytes sig = signer.sign(message);
  EXPECT_EQ(VaultEd25519::check(sig, message, key), std::nullopt);
  EXPECT_EQ(VaultEd25519::check(signer.sign({}), {}, key), std::nullopt);  // empty message
  EXPECT_EQ(VaultEd25519::checkPublicKey(key), std::nullopt);

  Bytes L = reversed(VaultEd25519::groupOrder());
  Bytes lMinus1 = L;
  // The lowest byte of L is not zero, so taking one away needs no borrow.
  lMinus1[0] -= 1;
  Bytes topBit(32, 0);
  topBit[31] = 0x80;
  Bytes pKey = reversed(VaultEd25519::fieldPrime());  // ED FF … FF 7F
  Bytes pPlus1 = pKey;
  pPlus1[0] = 0xEE;
  Bytes identity(32, 0);
  identity[0] = 1;
  Bytes identitySigned = identity;
  // The top bit of the last byte is the sign of x and not part of y, so this still encodes y = 1.
  identitySigned[31] = 0x80;
  Bytes minusOneSigned(32, 0xFF);
  minusOneSigned[0] = 0xEC;

  struct Case {
    const char* what;
    Bytes signature, publicKey;
    std::optional<R> refusal;
  };
  // Both R variants keep the good S and replace just the first half, so the S check passes and the
  // R check is reached.
  Bytes rNonCanonical = sig;
  std::copy(pKey.begin(), pKey.end(), rNonCanonical.begin());
  Bytes rIdentity = sig;
  std::copy(identitySigned.begin(), identitySigned.end(), rIdentity.begin());
  const std::vector<Case> cases = {
      {"31-byte key", sig, Bytes(31, 1), R::length},
      {"33-byte key", sig, Bytes(33, 1), R::length},
      {"63-byte signature", Bytes(sig.begin(), sig.end() - 1), key, R::length},
      {"65-byte signature", [&] { Bytes s = sig; s.push_back(0); return s; }(), key, R::length},
      {"S = L", withS(sig, L), key, R::sNotBelowL},
      {"S with the top bit", withS(sig, topBit), key, R::sNotBelowL},
      {"S = L - 1 passes step 3", withS(sig, lMinus1), key, R::equation},
      {"bad S before bad key", withS(sig, L), pKey, R::sNotBelowL},
      {"key y = p", sig, pKey, R::keyNonCanonical},
      {"key y = p + 1", sig, pPlus1, R::keyNonCanonical},
      {"bad key before bad R", rNonCanonical, pKey, R::keyNonCanonical},
      {"identity key", sig, identity, R::keySmallOrder},
      {"identity key with sign", sig, identitySigned, R::keySmallOrder},
      {"y = p - 1 with sign", sig, minusOneSigned, R::keySmallOrder},
      {"zero key", sig, Bytes(32, 0), R::keySmallOrder},
      {"R y = p", rNonCanonical, key, R::rNonCanonical},
      {"R identity", rIdentity, key, R::rSmallOrder},
      {"other message", sig, key, R::equation},
  };
  for (const auto& c : cases) {
    // The label doubles as a switch: this case has a good signature and key and fails only because
    // the message is swapped here. If the label is changed in one place alone, the check accepts
    // and the case breaks.
    Bytes msg = std::string_view(c.what) == "other message" ? bytesOf("delete item 8") : message;
    EXPECT_EQ(VaultEd25519::check(c.signature, msg, c.publicKey), c.refusal) << c.what;
  }
  EXPECT_EQ(VaultEd25519::checkPublicKey(Bytes(32, 0)), R::keySmallOrder);
  EXPECT_EQ(VaultEd25519::checkPublicKey(Bytes(31, 0)), R::length);
  // The key check by itself must give the same refusals as the full check does for these keys.
  EXPECT_EQ(VaultEd25519::checkPublicKey(pKey), R::keyNonCanonical);
}

// The library alone takes a small-order key with R = identity and S = 0 for some
// messages; the strict checks refuse every canonical entry of the table first.
TEST(VaultEd25519, SmallOrderTableHoldsPointsTheLibraryWouldAccept) {
  const std::vector<std::string_view> canonical = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
  };
  // With S = 0 and R = identity the equation holds whenever the message hash times the key is the
  // identity. For a point whose order divides 8, that happens for a good share of messages without
  // a private key.
  Bytes forged(64, 0);
  forged[0] = 1;  // R = identity, S = 0
  for (auto text : canonical) {
    Bytes key = hex(text);
    ASSERT_TRUE(VaultEd25519::isSmallOrderEncoding(key)) << text;
    bool libraryAccepted = false;
    // Whether a message passes depends on its hash, so up to 64 one-byte messages are tried until
    // one is accepted.
    for (int m = 0; m < 64 && !libraryAccepted; ++m) {
      Bytes message{static_cast<std::uint8_t>(m)};
      auto pub = platform::Ed25519PublicKey::fromRaw(key);
      if (pub && pub->isValidSignature(forged, message)) {
        libraryAccepted = true;
        EXPECT_EQ(VaultEd25519::check(forged, message, key), R::keySmallOrder) << text;
      }
    }
    // Guards the list itself: a key under which no message passes, or which the library cannot
    // load, fails here instead of being skipped.
    EXPECT_TRUE(libraryAccepted) << "not a small-order point: " << text;
  }
}
