// Known answers for the vault's derived constants: labels, salts and digests that other
// Macs and stored files depend on. Every expected value below was computed with the
// openssl command line (shown beside it), never with the code under test, so a label
// changed by one character fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/RecoveryKey.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStoreResults.hpp"

using namespace halvo;

namespace {

// 00 01 02 … 0f
Bytes counting16() {
  Bytes out(16);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

std::string joined(const std::vector<std::string>& groups) {
  std::string out;
  for (const auto& g : groups) out += g;
  return out;
}

}  // namespace

// The recovery key's text: 26 symbols of secret and version, then two check symbols, the
// first 10 bits of SHA-256(LP("halvo/v1/recovery-check") ‖ secret).
//
//   (printf '\x00\x00\x00\x17halvo/v1/recovery-check'; <secret bytes>) | openssl dgst -sha256
//     00…0f: f19e… → bits 11110 00110 → 30, 6 → "Y6"
//     16×00: f60b… → bits 11110 11000 → 30, 24 → "YR"
//   The 26 symbols are RFC 4648 base32 of the secret (its last symbol pads with the two zero
//   version bits) with the alphabet swapped for Crockford's:
//     <secret> | basenc --base32 | tr -d = | tr A-Z2-7 0-9A-HJKMNP-TV-Z
TEST(VaultKnownAnswers, RecoveryKeyText) {
  struct Case {
    const char* name;
    Bytes secret;
    const char* check;
    std::vector<std::string> groups;
  };
  const std::vector<Case> cases = {
      {"counting", counting16(), "Y6", {"000G", "40R4", "0M30", "E209", "185G", "R38E", "1WY6"}},
      {"zeros", Bytes(16, 0), "YR", {"0000", "0000", "0000", "0000", "0000", "0000", "00YR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecoveryKey::checkCharacters(c.secret), c.check);
    auto key = RecoveryKey::fromSecret(c.secret);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->groups(), c.groups);
    auto parsed = RecoveryKey::parse(joined(c.groups));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->secret(), c.secret);
  }
}

// HKDF-SHA256, key material the secret 00…0f, salt LP("halvo/v1/brambleq"), info LP(label):
//   openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:000102030405060708090a0b0c0d0e0f
//     -kdfopt hexsalt:0000001168616c766f2f76312f6272616d626c6571 -kdfopt hexinfo:<LP(label)> HKDF
//   LP("halvo/v1/recovery-x25519")  = 00000018 68616c766f2f76312f7265636f766572792d783235353139
//   LP("halvo/v1/recovery-ed25519") = 00000019 68616c766f2f76312f7265636f766572792d65643235353139
TEST(VaultKnownAnswers, RecoveryKeyDerivations) {
  struct Case {
    std::string_view label;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {recoveryAgreementLabel, "676bf0104cfb987f505f12dcbe58e51c0abafc40596f0b332c270c9fa2f87b09"},
      {recoverySigningLabel, "cc17db93bd2a892b4b2bf62eb8357e54a719dfa6fd00e2b8f09608cb7be659be"},
      // The labels as vault creation names them, typed out, so a changed constant shows too.
      {"halvo/v1/recovery-x25519", "676bf0104cfb987f505f12dcbe58e51c0abafc40596f0b332c270c9fa2f87b09"},
      {"halvo/v1/recovery-ed25519", "cc17db93bd2a892b4b2bf62eb8357e54a719dfa6fd00e2b8f09608cb7be659be"},
  };
  auto key = *RecoveryKey::fromSecret(counting16());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label));
    EXPECT_EQ(hexString(key.derivedKey(c.label)), c.expected);
  }
  auto agreement = key.agreementKey("halvo/v1/recovery-x25519");
  ASSERT_TRUE(agreement);
  EXPECT_EQ(hexString(agreement->raw()), cases[0].expected);
}

// HKDF-SHA256 of the epoch key 32×11, salt the vault id 16×ab, info LP("halvo/v1/key-check") ‖ BE32 epoch:
//   openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:1111…11 -kdfopt hexsalt:abab…ab
//     -kdfopt hexinfo:0000001268616c766f2f76312f6b65792d636865636b<epoch as 8 hex digits> HKDF
TEST(VaultKnownAnswers, KeyCheck) {
  struct Case {
    std::uint32_t epoch;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {1, "268e8d30aec9733941f7792082360432d3e3f3b9efaea94fe921de5688a7526b"},
      {7, "cdddf36f610979de47887b5a90b9ca4f4adc34703ba571f37e7f69f03bfb253c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epoch);
    auto key = VaultKey::make(c.epoch, Bytes(32, 0x11));
    ASSERT_TRUE(key);
    EXPECT_EQ(hexString(key->keyCheck(Bytes(16, 0xAB))), c.expected);
  }
}

// The id of a group of duplicate codes, whatever order its ids come in:
//   (printf '\x00\x00\x00\x1bhalvo/local/duplicate-group'; sorted ids) | openssl dgst -sha256
//         16×01 then 16×02: 501194628024247396755ffbac793408 d13c…
//         16×01 alone:      dc1c2abe071b3df7375768bd9d477502 20de…
TEST(VaultKnownAnswers, DuplicateGroupId) {
  struct Case {
    const char* name;
    std::vector<Bytes> ids;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"sorted", {Bytes(16, 0x01), Bytes(16, 0x02)}, "501194628024247396755ffbac793408"},
      {"given out of order", {Bytes(16, 0x02), Bytes(16, 0x01)}, "501194628024247396755ffbac793408"},
      {"one id", {Bytes(16, 0x01)}, "dc1c2abe071b3df7375768bd9d477502"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(duplicateGroupID(c.ids), c.expected);
  }
}
