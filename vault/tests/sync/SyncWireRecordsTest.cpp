// The byte records Macs sign and exchange: the field reader, device records with their
// proofs, token claims and recovery proofs, key envelopes, and the four words.
#include <gtest/gtest.h>

#include "vault/VaultBytes.hpp"
#include "platform/crypto/Hpke.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"

using namespace halvo;

namespace {

// Takes ints so that byte lists can be written in braces without narrowing errors; a value over
// 255 would lose its high bits in the cast.
Bytes bytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The two secrets are filled with seed and seed + 1, so keys(3) uses 3 and 4 and gives the same
// pair on every call. Keep seeds at least two apart, or two devices share a secret's bytes.
SyncDeviceKeys keys(std::uint8_t seed) { return *makeSyncDeviceKeys(Bytes(32, seed), Bytes(32, seed + 1)); }

const Bytes kVault(16, 0xaa);
const Bytes kDevice(16, 0x11);

}  // namespace

TEST(SyncByteReader, FieldsAreReadWithTheirLengthBoundAndLabel) {
  struct Case {
    Bytes bytes;
    std::optional<std::uint32_t> exact;
    std::string error;
  };
  // One byte over the bound: 8192 is the longest field read when no exact length is given, as the
  // case after the loop shows.
  Bytes over = lengthPrefixedData(Bytes(8193, 1));
  // 0x9c40 is 40000, and no payload follows. The error names the length and not truncation, so the
  // exact length is checked before the reader looks for the bytes.
  Bytes wild = bytesOf({0x00, 0x00, 0x9c, 0x40});  // 40,000
  // The prefix promises 20 bytes and 19 follow.
  Bytes short20 = bytesOf({0, 0, 0, 20});
  short20.resize(4 + 19, 0);
  for (const auto& c : std::vector<Case>{{{}, std::nullopt, "DK truncated"},
                                         {wild, 32, "DK of 40000 bytes, expected 32"},
                                         {over, std::nullopt, "DK of 8193 bytes, over its bound"},
                                         {short20, std::nullopt, "DK truncated"}}) {
    SyncByteReader reader(c.bytes);
    auto got = reader.readField("DK", c.exact);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().description(), c.error);
  }
  Bytes full = lengthPrefixedData(Bytes(8192, 1));
  SyncByteReader fine(full);
  EXPECT_TRUE(fine.readField("payload", std::nullopt));
  EXPECT_TRUE(fine.finish());

  // The same bytes, a label and one stray zero, serve twice: first the wrong label is asked for,
  // then the right one is read and finish reports the byte left over.
  Bytes label = lengthPrefixedUTF8("halvo/v1/log-sig");
  label.push_back(0);
  SyncByteReader labelled(label);
  auto wrong = labelled.readLabel("halvo/v1/log-entry");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().description(), "label is not halvo/v1/log-entry");
  SyncByteReader trailing(label);
  ASSERT_TRUE(trailing.readLabel("halvo/v1/log-sig"));
  EXPECT_EQ(trailing.finish().error().description(), "1 trailing bytes");
}

TEST(SyncParty, WireFormsAndTexts) {
  EXPECT_EQ(SyncParty::fromBytes(bytesOf({0x02})), SyncParty::recovery());
  // Refused are the recovery tag 0x02 with a byte after it, the unknown tag 0x03, and the device
  // tag 0x01 with 15 id bytes where 16 are needed. A device's wire form is thus 17 bytes.
  for (const Bytes& bad : {bytesOf({0x02, 0x00}), bytesOf({0x03}), [] {
         Bytes b(16, 0);
         b[0] = 0x01;
         return b;
       }()}) {
    auto got = SyncParty::fromBytes(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().description(), "bad party");
  }
  auto device = SyncParty::device(kDevice);
  EXPECT_EQ(device.bytes().size(), 17u);
  EXPECT_EQ(*SyncParty::fromBytes(device.bytes()), device);
  EXPECT_EQ(device.description(), "device " + shortHashHex(kDevice));
  EXPECT_EQ(SyncParty::recovery().description(), "the recovery key");
}

TEST(SyncDeviceRecord, ABuiltRecordIs162BytesParsesBackAndVerifiesOnlyForItsVault) {
  // The 162 bytes are 20 for the length-prefixed device id, one each for platform and suite, 36
  // each for DK and DS, and 68 for the 64-byte signature.
  auto record = *proofOfPossession(keys(3), kVault, kDevice);
  ASSERT_EQ(record.bytes.size(), kSyncDeviceRecordBytes);
  auto parsed = SyncDeviceRecord::parse(record.bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, record);
  // Parsing checks the form; the proof is checked by verify, which is given the vault id. The id
  // is part of the signed message, so the same record fails for another vault.
  EXPECT_TRUE(parsed->verify(kVault));
  auto other = parsed->verify(Bytes(16, 0xbb));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), SyncProtocolRefusal::tampered("pop equation"));
  EXPECT_EQ(syncDevicePopMessage(kVault, kDevice, 1, 1, record.DK, record.DS).size(), 137u);
}

// The proof is signed through the signer given: a signature that fails is the error
// result, the same signature made by the key's own signer is the record built without one.
TEST(SyncDeviceRecord, AProofIsSignedThroughItsSignerAndItsFailureIsAResult) {
  const SyncSigner failing = [](const platform::Ed25519PrivateKey&, ByteView) -> platform::CryptoResult<Bytes> {
    return std::unexpected(platform::CryptoError::internalFailure);
  };
  auto refused = proofOfPossession(keys(3), kVault, kDevice, 1, failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), platform::CryptoError::internalFailure);
  int signatures = 0;
  const SyncSigner counting = [&signatures](const platform::Ed25519PrivateKey& key, ByteView message) {
    ++signatures;
    return key.trySign(message);
  };
  auto signedRecord = proofOfPossession(keys(3), kVault, kDevice, 1, counting);
  ASSERT_TRUE(signedRecord);
  EXPECT_EQ(signatures, 1);
  // Ed25519 signatures are deterministic, so two records made from the same keys and ids can be
  // compared byte for byte.
  EXPECT_EQ(*signedRecord, *proofOfPossession(keys(3), kVault, kDevice));
}

TEST(SyncDeviceRecord, RefusalsOfReceivedRecords) {
  auto good = proofOfPossession(keys(3), kVault, kDevice)->bytes;
  // Offsets into the record: bytes 0 to 3 are the length of the device id, 4 to 19 the id, 20 the
  // platform and 21 the key suite.
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes longer = good;
  longer.push_back(0);
  Bytes dk31 = good;
  // Bytes 22 to 25 hold DK's big-endian length, so this turns 32 into 31 while the record keeps
  // its size.
  dk31[25] = 31;
  struct Case {
    Bytes bytes;
    SyncProtocolRefusal refusal;
  };
  // Suites 2 and 3 ask for an update, 0 and 4 count as tampering. Suite 2 with platform 9 still
  // asks for the update, so the suite must be judged before the platform. Without its first byte
  // the record begins 00 00 10 11, which reads as a length of 4096 + 17 = 4113.
  for (const auto& c : std::vector<Case>{
           {longer, SyncProtocolRefusal::tampered("record 1 trailing bytes")},
           {with(21, 2), SyncProtocolRefusal::updateRequired("key suite 2")},
           {with(21, 3), SyncProtocolRefusal::updateRequired("key suite 3")},
           {with(21, 0), SyncProtocolRefusal::tampered("key suite 0")},
           {with(21, 4), SyncProtocolRefusal::tampered("key suite 4")},
           {[&] { Bytes b = with(21, 2); b[20] = 9; return b; }(), SyncProtocolRefusal::updateRequired("key suite 2")},
           {with(20, 0), SyncProtocolRefusal::tampered("platform 0")},
           {with(20, 5), SyncProtocolRefusal::tampered("platform 5")},
           {dk31, SyncProtocolRefusal::tampered("record DK of 31 bytes, expected 32")},
           {Bytes(good.begin() + 1, good.end()), SyncProtocolRefusal::tampered("record device_id of 4113 bytes, expected 16")},
       }) {
    auto got = SyncDeviceRecord::parse(c.bytes);
    ASSERT_FALSE(got) << c.refusal.description();
    EXPECT_EQ(got.error().description(), c.refusal.description());
  }
  // Platform 4 is the highest accepted; 5 is refused above.
  EXPECT_TRUE(SyncDeviceRecord::parse(with(20, 4)));
  EXPECT_EQ(SyncProtocolRefusal::tampered("x").description(), "tampered: x");
  EXPECT_EQ(SyncProtocolRefusal::updateRequired("x").description(), "update required: x");
}

TEST(SyncDeviceRecord, SmallOrderAgreementKeysFailTheKeyCheck) {
  // Little-endian ee ff .. ff. X25519 ignores the top bit, which leaves 2^255 - 18, that is p + 1,
  // an unreduced form of the small-order point 1. Comparing bytes with 1 alone would miss it.
  Bytes pPlusOneTop(32, 0xff);
  pPlusOneTop[0] = 0xee;
  for (const Bytes& dk : {Bytes(32, 0), pPlusOneTop}) {
    auto record = *proofOfPossession(keys(3), kVault, kDevice);
    // DK is swapped after signing, so the proof no longer fits either. The expected error is the
    // key check, which therefore has to come before the signature.
    record.DK = dk;
    auto got = record.verify(kVault);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), SyncProtocolRefusal::tampered("record key check"));
  }
  // Both secrets must be exactly 32 bytes; a wrong length in either one gives no keys.
  EXPECT_FALSE(makeSyncDeviceKeys(Bytes(31, 1), Bytes(32, 1)));
  EXPECT_FALSE(makeSyncDeviceKeys(Bytes(32, 1), Bytes(33, 1)));
}

TEST(SyncProofs, TokenClaimAndRecoveryProofHaveTheirSizesAndBindTheChallenge) {
  Bytes challengeId(16, 5), challenge(32, 6), token(32, 7);
  EXPECT_EQ(tokenClaimBytes(kVault, kDevice, challengeId, challenge, sha256(token)).size(), 156u);
  EXPECT_EQ(recoveryProofBytes(kVault, challengeId, challenge).size(), 103u);
  // The two claims differ in the challenge alone. Their signatures must differ, or a claim could
  // be used again for another challenge, while the token hash stays the same.
  auto a = *tokenClaim(keys(3), kVault, kDevice, challengeId, challenge, token);
  auto b = *tokenClaim(keys(3), kVault, kDevice, challengeId, Bytes(32, 8), token);
  EXPECT_NE(*a.member("sig"), *b.member("sig"));
  EXPECT_EQ(*a.member("tokenHash"), *b.member("tokenHash"));
  // The base64url values carry no padding.
  EXPECT_EQ(a.encodedString().find('='), std::string::npos);
  std::vector<std::string> keysInOrder;
  for (const auto& [k, v] : *a.asObject()) keysInOrder.push_back(k);
  EXPECT_EQ(keysInOrder, (std::vector<std::string>{"deviceId", "challengeId", "tokenHash", "sig"}));
  // The signature is checked against bytes built anew from the inputs, with the token's hash in
  // them and not the token.
  auto sig = base64URLDecode(*a.member("sig")->asString());
  EXPECT_TRUE(keys(3).signing.publicKey().isValidSignature(
      *sig, tokenClaimBytes(kVault, kDevice, challengeId, challenge, sha256(token))));
}

// The sender is kDevice and the vault key has epoch 7. Opening needs both entries of trust: the
// sender's device record, found by the wrapper id, and the key check of that epoch.
class SyncEnvelopeTest : public ::testing::Test {
 protected:
  SyncDeviceKeys sender = keys(3);
  SyncDeviceKeys recipient = keys(9);
  Bytes recipientId = Bytes(16, 0x22);
  VaultKey key = *VaultKey::make(7, Bytes(32, 0x42));
  SyncLogTrust trust;

  void SetUp() override {
    trust.everTrusted[kDevice] = *proofOfPossession(sender, kVault, kDevice);
    trust.keyChecks[7] = key.keyCheck(kVault);
  }
  // HPKE uses a fresh ephemeral key for each seal, so two calls give different envelopes; keep one
  // in a variable to compare it or open it later.
  SyncEnvelope sealed() {
    return *SyncEnvelope::seal(kVault, key, SyncParty::device(recipientId), recipient.agreement.publicKey().raw(), sender,
                               kDevice);
  }
  platform::Result<VaultKey, SyncEnvelopeError> open(const SyncEnvelope& e) {
    return e.open(kVault, recipient.agreement, trust);
  }
};

TEST_F(SyncEnvelopeTest, ASealedEnvelopeTravelsAsJSONAndOpensToTheKey) {
  auto envelope = sealed();
  auto read = SyncEnvelope::fromJSON(*VaultJSON::parse(envelope.json().encodedString()));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, envelope);
  auto opened = open(*read);
  ASSERT_TRUE(opened) << opened.error().description();
  EXPECT_EQ(*opened, key);
}

TEST_F(SyncEnvelopeTest, EveryCheckOfOpeningHasItsText) {
  // Each of these is changed after signing, so the text expected also fixes the order of the
  // checks. Suite 2 and an unknown wrapper are named before the signature is tried, the latter
  // because the wrapper's record holds the key that checks it. A changed ct or recipient breaks
  // the signature and never gets as far as HPKE.
  auto flipped = sealed();
  flipped.ct[0] ^= 1;
  auto otherRecipient = sealed();
  otherRecipient.recipient = SyncParty::device(Bytes(16, 0x33));
  auto suite2 = sealed();
  suite2.suite = 2;
  auto unknown = sealed();
  unknown.wrapper = Bytes(16, 0x44);
  SyncLogTrust noCheck = trust;
  noCheck.keyChecks.clear();
  SyncLogTrust otherCheck = trust;
  otherCheck.keyChecks[7] = Bytes(32, 0);
  SyncLogTrust nobody;
  struct Case {
    SyncEnvelope envelope;
    // Points at the trust states above, which must outlive the loop.
    const SyncLogTrust* state;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {flipped, &trust, "envelope signature equation"},
           {otherRecipient, &trust, "envelope signature equation"},
           {suite2, &trust, "envelope suite 2"},
           {unknown, &trust, "wrapper never in the verified log"},
           {sealed(), &nobody, "wrapper never in the verified log"},
           {sealed(), &noCheck, "no key check for epoch 7 in the signed log"},
           {sealed(), &otherCheck, "key check differs from the signed log"},
       }) {
    auto got = c.envelope.open(kVault, recipient.agreement, *c.state);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().description(), c.text);
  }
  // Sealed to the recovery key but opened with another key: the info names its recipient.
  auto toOther = *SyncEnvelope::seal(kVault, key, SyncParty::recovery(), keys(12).agreement.publicKey().raw(), sender,
                                     kDevice);
  // Signature, wrapper and epoch are all in order here, so decryption is the step left to fail.
  EXPECT_EQ(toOther.open(kVault, recipient.agreement, trust).error().description(), "HPKE open failed");
}

TEST_F(SyncEnvelopeTest, AShortKeyInsideIsAnHPKEFailure) {
  auto envelope = sealed();
  // The info has to be the bytes that open builds for this epoch and recipient, or decryption
  // would fail for that reason and the short key would go untested.
  auto sealed31 = platform::Hpke::seal(*platform::X25519PublicKey::fromRaw(recipient.agreement.publicKey().raw()),
                                       SyncEnvelope::signedBytes(kVault, 7, envelope.recipient), Bytes(31, 1));
  envelope.enc = sealed31->encapsulatedKey;
  envelope.ct = sealed31->ciphertext;
  // Signed again because enc and ct are new; with the old signature the envelope would stop at the
  // signature check. It goes to open as a struct, past fromJSON, which refuses a ct of 47 bytes.
  envelope.sig = sender.signing.sign(envelope.signatureMessage(kVault));
  EXPECT_EQ(open(envelope).error().description(), "HPKE open failed");
}

TEST_F(SyncEnvelopeTest, MalformedJSONNamesTheKeyAtFault) {
  auto good = sealed().json();
  // Replaces the value of a member that is there; an unknown name changes nothing, so a misspelt
  // case would read as a good envelope.
  auto with = [&](const std::string& name, VaultJSON value) {
    auto members = *good.asObject();
    for (auto& [k, v] : members)
      if (k == name) v = value;
    return VaultJSON::object(members);
  };
  auto without = [&](const std::string& name) {
    VaultJSON::Object members;
    for (const auto& m : *good.asObject())
      if (m.first != name) members.push_back(m);
    return VaultJSON::object(members);
  };
  // A right ct is 48 bytes, the 32-byte key and a 16-byte tag, so these are one too short and one
  // too long.
  std::string ct47 = base64URLEncode(Bytes(47, 1)), ct49 = base64URLEncode(Bytes(49, 1));
  struct Case {
    VaultJSON json;
    std::string text;
  };
  // The epoch is looked at first, which is why an array is reported as a bad epoch. It must lie
  // between 1 and 2^32 - 1, and the suite must fit in one byte, so 256 and -1 are refused. A
  // wrapper with padding is refused although its 16 bytes are right.
  for (const auto& c : std::vector<Case>{
           {VaultJSON::array({}), "envelope epoch"},
           {without("epoch"), "envelope epoch"},
           {with("epoch", VaultJSON::integer(0)), "envelope epoch"},
           {with("epoch", VaultJSON::integer(4294967296)), "envelope epoch"},
           {with("suite", VaultJSON::integer(256)), "envelope suite"},
           {with("suite", VaultJSON::integer(-1)), "envelope suite"},
           {with("recipient", VaultJSON::text(base64URLEncode(bytesOf({0x01, 0x05})))), "envelope recipient"},
           {with("ct", VaultJSON::text(ct47)), "envelope ct"},
           {with("ct", VaultJSON::text(ct49)), "envelope ct"},
           {with("wrapper", VaultJSON::text(base64URLEncode(Bytes(16, 1)) + "=")), "envelope wrapper"},
           {with("sig", VaultJSON::integer(1)), "envelope sig"},
       }) {
    auto got = SyncEnvelope::fromJSON(c.json);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().description(), c.text);
  }
  auto recovery = SyncEnvelope::fromJSON(with("recipient", VaultJSON::text(base64URLEncode(bytesOf({0x02})))));
  ASSERT_TRUE(recovery);
  EXPECT_EQ(recovery->recipient, SyncParty::recovery());
  // Suite 2 is read without complaint; it is open that refuses it, with a text of its own.
  EXPECT_TRUE(SyncEnvelope::fromJSON(with("suite", VaultJSON::integer(2))));
}

TEST(SyncFourWords, ElevenBitGroupsOfTheFirstSixBytes) {
  // Read from the top bit, the 48 bits split into 1, 2, 3 and 4, with four bits left unused. The
  // first group, for one, is all of 0x00 and the top three bits of 0x20. Words count from 0,
  // "abandon", to 2047, "zoo".
  EXPECT_EQ(fourWordsFromDigest(bytesOf({0x00, 0x20, 0x08, 0x01, 0x80, 0x40})),
            (std::vector<std::string>{"ability", "able", "about", "above"}));
  EXPECT_EQ(fourWordsFromDigest(Bytes(6, 0)), (std::vector<std::string>(4, "abandon")));
  EXPECT_EQ(fourWordsFromDigest(Bytes(6, 0xff)), (std::vector<std::string>(4, "zoo")));
  // Four words need 44 bits and five bytes hold 40, so the result is empty rather than a shorter
  // list.
  EXPECT_TRUE(fourWordsFromDigest(Bytes(5, 1)).empty());
  Bytes digest = sha256(Bytes{1, 2, 3});
  // Bytes after the sixth have no effect, so a whole SHA-256 digest can be passed.
  EXPECT_EQ(fourWordsFromDigest(digest), fourWordsFromDigest(Bytes(digest.begin(), digest.begin() + 6)));
}
