/*
 * Turns device keys into the byte strings that sync signs or seals, and turns received bytes back
 * into checked values. The message builders start with a label of their own, so a signature made
 * for one purpose does not verify for another, and makers and checkers share the same builder so
 * both sides see identical bytes. Parsing settles shape only: a record still needs verify, and an
 * envelope still needs open, before its keys mean anything. Nothing is kept between calls; the
 * vault id is passed in each time because neither a record nor an envelope carries it.
 */
#include "vault/sync/SyncDeviceRecord.hpp"

#include "platform/crypto/Hpke.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultEd25519.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

namespace {

void appendByte(Bytes& out, std::uint8_t b) { out.push_back(b); }

// A layout error in a received record counts as tampering; the reader's own description says which
// field broke.
SyncProtocolRefusal fromFormat(const SyncFormatError& error) {
  return SyncProtocolRefusal::tampered("record " + error.description());
}

}  // namespace

// The vault id is part of what is signed, which ties the proof to one vault. Variable fields carry
// a length so bytes cannot move from one field to its neighbour without changing the message;
// platform and suite are one byte wide and need none. Changing the order or the label invalidates
// the proofs already made.
Bytes syncDevicePopMessage(ByteView vaultId, ByteView deviceId, std::uint8_t platform, std::uint8_t keySuite, ByteView DK,
                           ByteView DS) {
  Bytes out = lengthPrefixedUTF8("halvo/v1/device-pop");
  appendLengthPrefixed(out, vaultId);
  appendLengthPrefixed(out, deviceId);
  appendByte(out, platform);
  appendByte(out, keySuite);
  appendLengthPrefixed(out, DK);
  appendLengthPrefixed(out, DS);
  return out;
}

// The size test covers both inputs before either key is built, and one refused key means no pair
// at all, so a caller never holds half a device.
std::optional<SyncDeviceKeys> makeSyncDeviceKeys(ByteView agreementRaw, ByteView signingRaw) {
  if (agreementRaw.size() != 32 || signingRaw.size() != 32) return std::nullopt;
  auto agreement = platform::X25519PrivateKey::fromRaw(agreementRaw);
  auto signing = platform::Ed25519PrivateKey::fromSeed(signingRaw);
  if (!agreement || !signing) return std::nullopt;
  return SyncDeviceKeys{*agreement, *signing};
}

// Builds the record around its own signature: public keys first, then the proof over them, then
// the bytes that others will parse. The content is 16 + 1 + 1 + 32 + 32 + 64 = 146 bytes, and four
// length prefixes of 4 bytes bring it to kSyncDeviceRecordBytes, 162.
platform::Result<SyncDeviceRecord, platform::CryptoError> proofOfPossession(const SyncDeviceKeys& keys, ByteView vaultId,
                                                                            ByteView deviceId, std::uint8_t platform,
                                                                            const SyncSigner& sign) {
  SyncDeviceRecord r;
  r.deviceId.assign(deviceId.begin(), deviceId.end());
  r.platform = platform;
  r.keySuite = 1;
  auto dk = keys.agreement.publicKey().raw();
  auto ds = keys.signing.publicKey().raw();
  r.DK.assign(dk.begin(), dk.end());
  r.DS.assign(ds.begin(), ds.end());
  auto pop = syncSign(sign, keys.signing, syncDevicePopMessage(vaultId, r.deviceId, platform, 1, r.DK, r.DS));
  if (!pop) return std::unexpected(pop.error());
  r.pop = std::move(*pop);
  // This order is the one parse reads: device id, platform, suite, DK, DS, pop. The vault id went
  // into the proof but is left out here, so whoever verifies the record has to supply it.
  r.bytes = lengthPrefixedData(r.deviceId);
  appendByte(r.bytes, platform);
  appendByte(r.bytes, 1);
  appendLengthPrefixed(r.bytes, r.DK);
  appendLengthPrefixed(r.bytes, r.DS);
  appendLengthPrefixed(r.bytes, r.pop);
  return r;
}

// Reads the fields in the order proofOfPossession writes them and fills the result only after the
// whole input has been accepted.
platform::Result<SyncDeviceRecord, SyncProtocolRefusal> SyncDeviceRecord::parse(ByteView bytes) {
  SyncReader reader(bytes);
  SyncDeviceRecord r;
  auto id = reader.readField("device_id", 16);
  if (!id) return std::unexpected(fromFormat(id.error()));
  auto platform = reader.readByte("platform");
  if (!platform) return std::unexpected(fromFormat(platform.error()));
  auto suite = reader.readByte("key_suite");
  if (!suite) return std::unexpected(fromFormat(suite.error()));
  // The suite is judged before the keys are read, so a suite 2 record whose keys have other
  // lengths still asks for an update instead of failing as malformed. Suites 2 and 3 ask for the
  // update; 0 or 4 falls through to the next line as tampering.
  if (*suite == 2 || *suite == 3)
    return std::unexpected(SyncProtocolRefusal::updateRequired("key suite " + std::to_string(*suite)));
  if (*suite != 1) return std::unexpected(SyncProtocolRefusal::tampered("key suite " + std::to_string(*suite)));
  if (*platform < 1 || *platform > 4)
    return std::unexpected(SyncProtocolRefusal::tampered("platform " + std::to_string(*platform)));
  auto dk = reader.readField("DK", 32);
  if (!dk) return std::unexpected(fromFormat(dk.error()));
  auto ds = reader.readField("DS", 32);
  if (!ds) return std::unexpected(fromFormat(ds.error()));
  auto pop = reader.readField("pop", 64);
  if (!pop) return std::unexpected(fromFormat(pop.error()));
  if (auto done = reader.finish(); !done) return std::unexpected(fromFormat(done.error()));
  r.deviceId = std::move(*id);
  r.platform = *platform;
  r.keySuite = *suite;
  r.DK = std::move(*dk);
  r.DS = std::move(*ds);
  r.pop = std::move(*pop);
  // The received bytes are kept verbatim because joinVault compares them with the record this
  // device made.
  r.bytes.assign(bytes.begin(), bytes.end());
  return r;
}

// Shows that the holder of DS signed this record for this vault; DK is bound to it by being inside
// the signed message. It says nothing about whether the device belongs to the vault, which is the
// log's business.
platform::Result<void, SyncProtocolRefusal> SyncDeviceRecord::verify(ByteView vaultId) const {
  // checkPublicKey answers with a refusal when the key is bad, so a value here means failure. Both
  // keys are checked before DS is used to verify anything.
  if (!x25519KeyPassesCheck(DK) || VaultEd25519::checkPublicKey(DS))
    return std::unexpected(SyncProtocolRefusal::tampered("record key check"));
  auto message = syncDevicePopMessage(vaultId, deviceId, platform, keySuite, DK, DS);
  if (auto refusal = VaultEd25519::check(pop, message, DS))
    return std::unexpected(SyncProtocolRefusal::tampered("pop " + std::string(VaultEd25519::toString(*refusal))));
  return {};
}

Bytes tokenClaimBytes(ByteView vaultId, ByteView deviceId, ByteView challengeId, ByteView challenge, ByteView tokenHash) {
  Bytes out = lengthPrefixedUTF8("halvo/v1/token-claim");
  for (ByteView field : {vaultId, deviceId, challengeId, challenge, tokenHash}) appendLengthPrefixed(out, field);
  return out;
}

platform::Result<VaultJSON, platform::CryptoError> tokenClaim(const SyncDeviceKeys& keys, ByteView vaultId,
                                                              ByteView deviceId, ByteView challengeId, ByteView challenge,
                                                              ByteView token, const SyncSigner& sign) {
  // The token itself goes into neither the signed message nor the JSON, just its hash. The vault
  // id and the challenge are signed but not sent in the body, so the checker has to know them
  // already.
  Bytes hash = sha256(token);
  auto sig = syncSign(sign, keys.signing, tokenClaimBytes(vaultId, deviceId, challengeId, challenge, hash));
  if (!sig) return std::unexpected(sig.error());
  return VaultJSON::object({{"deviceId", VaultJSON::text(base64URLEncode(deviceId))},
                            {"challengeId", VaultJSON::text(base64URLEncode(challengeId))},
                            {"tokenHash", VaultJSON::text(base64URLEncode(hash))},
                            {"sig", VaultJSON::text(base64URLEncode(*sig))}});
}

// Like the token claim but without a device id or token hash; the separate label keeps the two
// kinds of signature apart.
Bytes recoveryProofBytes(ByteView vaultId, ByteView challengeId, ByteView challenge) {
  Bytes out = lengthPrefixedUTF8("halvo/v1/recovery-proof");
  for (ByteView field : {vaultId, challengeId, challenge}) appendLengthPrefixed(out, field);
  return out;
}

std::string SyncEnvelopeError::description() const {
  switch (kind) {
    case Case::suite: return "envelope suite " + std::to_string(number);
    case Case::signature: return "envelope signature " + text;
    case Case::noKeyCheck: return "no key check for epoch " + std::to_string(number) + " in the signed log";
    case Case::malformed: return "envelope " + text;
    case Case::unknownWrapper: return "wrapper never in the verified log";
    case Case::hpke: return "HPKE open failed";
    case Case::keyCheck: return "key check differs from the signed log";
  }
  // The switch has no default, so a compiler can warn when a new Case lacks a text. Only a value
  // outside the enum gets here.
  return {};
}

// Despite the name this is not signed: seal and open pass it to HPKE as info. Both must build the
// same bytes, so an envelope opened under another vault, epoch or recipient fails to decrypt. The
// epoch is a fixed four bytes, 1 being 00 00 00 01.
Bytes SyncEnvelope::signedBytes(ByteView vaultId, std::uint32_t epoch, const SyncParty& recipient) {
  Bytes out = lengthPrefixedUTF8("halvo/v1/envelope");
  appendLengthPrefixed(out, vaultId);
  appendBigEndian32(out, epoch);
  appendLengthPrefixed(out, recipient.bytes());
  return out;
}

// Covers the fields that matter to the recipient except wrapper, which works indirectly: open uses
// it to pick the key, so a changed wrapper means checking against another device's DS. Suite, enc
// and ct must be set before this is called.
Bytes SyncEnvelope::signatureMessage(ByteView vaultId) const {
  Bytes out = lengthPrefixedUTF8("halvo/v1/envelope-sig");
  appendLengthPrefixed(out, vaultId);
  appendBigEndian32(out, epoch);
  appendLengthPrefixed(out, recipient.bytes());
  out.push_back(suite);
  appendLengthPrefixed(out, enc);
  appendLengthPrefixed(out, ct);
  return out;
}

VaultJSON SyncEnvelope::json() const {
  return VaultJSON::object({{"epoch", VaultJSON::integer(epoch)},
                            {"recipient", VaultJSON::text(base64URLEncode(recipient.bytes()))},
                            {"suite", VaultJSON::integer(suite)},
                            {"wrapper", VaultJSON::text(base64URLEncode(wrapper))},
                            {"enc", VaultJSON::text(base64URLEncode(enc))},
                            {"ct", VaultJSON::text(base64URLEncode(ct))},
                            {"sig", VaultJSON::text(base64URLEncode(sig))}});
}

// Checks presence, type and length, and names the first field that fails. Signature, trust and
// decryption are left to open.
platform::Result<SyncEnvelope, SyncEnvelopeError> SyncEnvelope::fromJSON(const VaultJSON& json) {
  auto malformed = [](const char* key) {
    return std::unexpected(SyncEnvelopeError{SyncEnvelopeError::Case::malformed, 0, key});
  };
  auto integer = [&](const char* key) -> std::optional<std::int64_t> {
    const VaultJSON* m = json.member(key);
    return m ? m->asInt() : std::nullopt;
  };
  // A missing member, a non-string, bad base64url and a wrong length all give nullopt. The
  // recipient passes no size, because SyncParty::fromBytes judges it.
  auto bytes = [&](const char* key, std::optional<std::size_t> size) -> std::optional<Bytes> {
    const VaultJSON* m = json.member(key);
    const std::string* text = m ? m->asString() : nullptr;
    if (!text) return std::nullopt;
    auto decoded = base64URLDecode(*text);
    if (!decoded || (size && decoded->size() != *size)) return std::nullopt;
    return decoded;
  };
  SyncEnvelope e;
  auto epoch = integer("epoch");
  // The range is tested before narrowing: 4294967296 would otherwise become epoch 0.
  if (!epoch || *epoch < 1 || *epoch > 4294967295LL) return malformed("epoch");
  e.epoch = static_cast<std::uint32_t>(*epoch);
  auto suite = integer("suite");
  // This bound just makes the value fit a byte. Suite 2 passes here and is refused by open, which
  // can then report the suite by number.
  if (!suite || *suite < 0 || *suite > 255) return malformed("suite");
  e.suite = static_cast<std::uint8_t>(*suite);
  auto recipient = bytes("recipient", std::nullopt);
  if (!recipient) return malformed("recipient");
  auto party = SyncParty::fromBytes(*recipient);
  if (!party) return malformed("recipient");
  e.recipient = *party;
  auto wrapper = bytes("wrapper", 16);
  if (!wrapper) return malformed("wrapper");
  e.wrapper = *wrapper;
  auto enc = bytes("enc", 32);
  if (!enc) return malformed("enc");
  e.enc = *enc;
  // A 32-byte vault key plus the 16-byte Poly1305 tag.
  auto ct = bytes("ct", 48);
  if (!ct) return malformed("ct");
  e.ct = *ct;
  auto sig = bytes("sig", 64);
  if (!sig) return malformed("sig");
  e.sig = *sig;
  return e;
}

// Encrypts first and signs second, so the signature covers the ciphertext that is actually sent.
// The caller must pass the recipientKey that belongs to recipient; nothing here compares the two.
platform::Result<SyncEnvelope, platform::CryptoError> SyncEnvelope::seal(ByteView vaultId, const VaultKey& key,
                                                                         const SyncParty& recipient,
                                                                         ByteView recipientKey,
                                                                         const SyncDeviceKeys& sender,
                                                                         ByteView senderDeviceId,
                                                                         const SyncSigner& sign) {
  auto publicKey = platform::X25519PublicKey::fromRaw(recipientKey);
  if (!publicKey) return std::unexpected(publicKey.error());
  auto sealed = platform::Hpke::seal(*publicKey, signedBytes(vaultId, key.epoch(), recipient), key.key());
  if (!sealed) return std::unexpected(sealed.error());
  SyncEnvelope e;
  e.epoch = key.epoch();
  e.recipient = recipient;
  e.suite = 1;
  e.wrapper.assign(senderDeviceId.begin(), senderDeviceId.end());
  e.enc = sealed->encapsulatedKey;
  e.ct = sealed->ciphertext;
  // Must come after the fields above are filled, since the message is built from them.
  auto sig = syncSign(sign, sender.signing, e.signatureMessage(vaultId));
  if (!sig) return std::unexpected(sig.error());
  e.sig = std::move(*sig);
  return e;
}

// The signature is checked before decryption, so the private agreement key is used only on an
// envelope signed by a device in the log. The first failing check decides the error.
platform::Result<VaultKey, SyncEnvelopeError> SyncEnvelope::open(ByteView vaultId,
                                                                 const platform::X25519PrivateKey& agreement,
                                                                 const SyncLogTrust& state) const {
  using Case = SyncEnvelopeError::Case;
  if (suite != 1) return std::unexpected(SyncEnvelopeError{Case::suite, suite, {}});
  // Looks among devices ever trusted, so an envelope wrapped by a device that was removed later
  // can still be opened.
  auto wrapperRecord = state.everTrusted.find(wrapper);
  if (wrapperRecord == state.everTrusted.end()) return std::unexpected(SyncEnvelopeError{Case::unknownWrapper, 0, {}});
  if (auto refusal = VaultEd25519::check(sig, signatureMessage(vaultId), wrapperRecord->second.DS))
    return std::unexpected(SyncEnvelopeError{Case::signature, 0, std::string(VaultEd25519::toString(*refusal))});
  auto plain = platform::Hpke::open(agreement, enc, ct, signedBytes(vaultId, epoch, recipient));
  if (!plain) return std::unexpected(SyncEnvelopeError{Case::hpke, 0, {}});
  auto key = VaultKey::make(epoch, *plain);
  if (!key) return std::unexpected(SyncEnvelopeError{Case::hpke, 0, {}});
  // A valid signature shows who wrapped the key, not that it is the vault's key for this epoch.
  // That is settled by comparing its key check with the one in the signed log; an epoch the log
  // has no check for is refused too.
  auto logged = state.keyChecks.find(epoch);
  if (logged == state.keyChecks.end()) return std::unexpected(SyncEnvelopeError{Case::noKeyCheck, epoch, {}});
  if (!constantTimeEquals(key->keyCheck(vaultId), logged->second))
    return std::unexpected(SyncEnvelopeError{Case::keyCheck, 0, {}});
  return *key;
}

}  // namespace halvo
