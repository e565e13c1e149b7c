/*
 * Builds log entries, encodes them and decodes them again. Going out, a SyncPayload becomes bytes,
 * SyncEntryBody::make wraps those with the chain fields and hashes the result, and SyncLogEntry
 * signs that hash. Coming in, fromJSON undoes base64url and JSON, then hands the body to
 * SyncEntryBody::parse, which hands the payload to SyncPayload::parse. These steps check form and
 * ranges; whether the signers are entitled and the signatures hold is decided in
 * SyncLogState::delta. Each writer and its parser must keep the same field order.
 */
#include "vault/sync/SyncLogEntry.hpp"

#include <climits>

#include "vault/VaultBytes.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

// Fields a kind does not use keep their defaults. parse builds through these same factories, so a
// decoded payload and a built one agree in the unused fields too, which the defaulted operator==
// compares.
SyncPayload SyncPayload::genesis(std::uint8_t suite, Bytes RK, Bytes RSK, SyncDeviceRecord record, std::uint32_t epoch,
                                 Bytes KC) {
  SyncPayload p;
  p.kind = Case::genesis;
  p.envelopeSuite = suite;
  p.RK = std::move(RK);
  p.RSK = std::move(RSK);
  p.record = std::move(record);
  p.epoch = epoch;
  p.KC = std::move(KC);
  return p;
}
SyncPayload SyncPayload::addDevice(SyncDeviceRecord record, std::uint8_t method, Bytes refId) {
  SyncPayload p;
  p.kind = Case::addDevice;
  p.record = std::move(record);
  p.method = method;
  p.refId = std::move(refId);
  return p;
}
SyncPayload SyncPayload::removeDevice(Bytes deviceId, std::uint8_t reason) {
  SyncPayload p;
  p.kind = Case::removeDevice;
  p.deviceId = std::move(deviceId);
  p.reason = reason;
  return p;
}
// The ids are kept in the order given. SyncLogState::delta compares the list with its
// sortedTrustedIds() element by element, so the caller must pass that same order.
SyncPayload SyncPayload::rotate(std::uint32_t newEpoch, std::uint8_t suite, Bytes KC, std::uint8_t reason,
                                std::vector<Bytes> devices) {
  SyncPayload p;
  p.kind = Case::rotate;
  p.epoch = newEpoch;
  p.envelopeSuite = suite;
  p.KC = std::move(KC);
  p.reason = reason;
  p.devices = std::move(devices);
  return p;
}
SyncPayload SyncPayload::recoveryChange(Bytes RK, Bytes RSK) {
  SyncPayload p;
  p.kind = Case::recoveryChange;
  p.RK = std::move(RK);
  p.RSK = std::move(RSK);
  return p;
}
// Relies on Case::reset being the default of kind; another default there would change what this
// returns.
SyncPayload SyncPayload::reset() { return {}; }

// Writes the fields of the current kind in the order parse reads them, and drops whatever else is
// set. The type is not among them: SyncEntryBody::make writes it just before the payload.
Bytes SyncPayload::bytes() const {
  Bytes out;
  switch (kind) {
    case Case::genesis:
      out.push_back(envelopeSuite);
      appendLengthPrefixed(out, RK);
      appendLengthPrefixed(out, RSK);
      // A missing record becomes an empty field, so an empty optional is never dereferenced.
      appendLengthPrefixed(out, record ? ByteView(record->bytes) : ByteView());
      appendBigEndian32(out, epoch);
      appendLengthPrefixed(out, KC);
      break;
    case Case::addDevice:
      appendLengthPrefixed(out, record ? ByteView(record->bytes) : ByteView());
      out.push_back(method);
      appendLengthPrefixed(out, refId);
      break;
    case Case::removeDevice:
      appendLengthPrefixed(out, deviceId);
      out.push_back(reason);
      break;
    case Case::rotate:
      appendBigEndian32(out, epoch);
      out.push_back(envelopeSuite);
      appendLengthPrefixed(out, KC);
      out.push_back(reason);
      // The count goes ahead of the ids because parse needs it to know how often to read; the
      // limit of 20 is applied there.
      appendBigEndian32(out, static_cast<std::uint32_t>(devices.size()));
      for (const auto& d : devices) appendLengthPrefixed(out, d);
      break;
    case Case::recoveryChange:
      appendLengthPrefixed(out, RK);
      appendLengthPrefixed(out, RSK);
      break;
    case Case::reset: break;
  }
  return out;
}

namespace {

// A step that refuses, or reads a value.
template <class T>
using Step = platform::Result<T, SyncProtocolRefusal>;

// Every reader failure inside a payload becomes a tampered refusal. A type this code does not know
// is the one case parse reports as updateRequired instead.
std::unexpected<SyncProtocolRefusal> payloadError(const SyncFormatError& e) {
  return std::unexpected(SyncProtocolRefusal::tampered("payload " + e.description()));
}

// exact demands one length, such as 32 for a key; std::nullopt leaves just the upper bound.
Step<Bytes> field(SyncReader& r, const char* name, std::optional<std::uint32_t> exact,
                  std::uint32_t bound = kSyncFieldBoundBytes) {
  auto got = r.readField(name, exact, bound);
  if (!got) return payloadError(got.error());
  return std::move(*got);
}
Step<std::uint8_t> byte(SyncReader& r, const char* name) {
  auto got = r.readByte(name);
  if (!got) return payloadError(got.error());
  return *got;
}
Step<std::uint32_t> u32(SyncReader& r, const char* name) {
  auto got = r.readU32(name);
  if (!got) return payloadError(got.error());
  return *got;
}
// The record has its own cap of 512 bytes. A refusal from SyncDeviceRecord::parse is passed on
// unchanged, without the "payload" prefix that a failed field read gets.
Step<SyncDeviceRecord> readRecord(SyncReader& r) {
  auto bytes = field(r, "record", std::nullopt, kSyncEntryRecordMaxBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return SyncDeviceRecord::parse(*bytes);
}

// Leaves the enclosing function on failure; otherwise var stays in scope as the Result, so the
// value is read as *var. It expands to two statements, so it cannot be the body of an if without
// braces, and the cases below need their own blocks because they reuse names.
#define HALVO_TRY(var, expr)                          \
  auto var = (expr);                                  \
  if (!var) return std::unexpected(var.error())

}  // namespace

// The range test must come before the cast, since 1 to 6 are the values Case names. Type 7 gives
// updateRequired "entry type 7", which tells a newer format apart from damaged data.
platform::Result<SyncPayload, SyncProtocolRefusal> SyncPayload::parse(std::uint8_t type, ByteView bytes) {
  if (type < 1 || type > 6) return std::unexpected(SyncProtocolRefusal::updateRequired("entry type " + std::to_string(type)));
  SyncReader r(bytes);
  SyncPayload p;
  p.kind = static_cast<Case>(type);
  switch (p.kind) {
    case Case::genesis: {
      // The suite is taken as it comes. checkSuite in SyncLogState judges it later, so an entry
      // with an unknown suite still decodes.
      HALVO_TRY(suite, byte(r, "envelope_suite"));
      HALVO_TRY(rk, field(r, "RK", 32));
      HALVO_TRY(rsk, field(r, "RSK", 32));
      HALVO_TRY(rec, readRecord(r));
      HALVO_TRY(epoch, u32(r, "epoch"));
      HALVO_TRY(kc, field(r, "KC", 32));
      p = genesis(*suite, *rk, *rsk, *rec, *epoch, *kc);
      break;
    }
    case Case::addDevice: {
      HALVO_TRY(rec, readRecord(r));
      HALVO_TRY(method, byte(r, "method"));
      HALVO_TRY(ref, field(r, "ref_id", 16));
      // Must hold before the log state sees the payload: requiredSigners treats any method other
      // than 1 as the recovery form.
      if (*method != 1 && *method != 2)
        return std::unexpected(SyncProtocolRefusal::tampered("add method " + std::to_string(*method)));
      p = addDevice(*rec, *method, *ref);
      break;
    }
    case Case::removeDevice: {
      HALVO_TRY(id, field(r, "device_id", 16));
      HALVO_TRY(reason, byte(r, "reason"));
      // SyncLogState gives two of these a fixed meaning for removals: 2 is a device removing
      // itself, 4 a step of a recovery sequence.
      if (*reason < 1 || *reason > 4)
        return std::unexpected(SyncProtocolRefusal::tampered("removal reason " + std::to_string(*reason)));
      p = removeDevice(*id, *reason);
      break;
    }
    case Case::rotate: {
      HALVO_TRY(epoch, u32(r, "new_epoch"));
      HALVO_TRY(suite, byte(r, "envelope_suite"));
      HALVO_TRY(kc, field(r, "KC", 32));
      HALVO_TRY(reason, byte(r, "reason"));
      if (*reason < 1 || *reason > 4)
        return std::unexpected(SyncProtocolRefusal::tampered("rotation reason " + std::to_string(*reason)));
      HALVO_TRY(count, u32(r, "count"));
      // Tested before the loop, so a count of 4000000000 is refused before a single id is read.
      if (*count > kSyncRotateMaxDevices)
        return std::unexpected(SyncProtocolRefusal::tampered("rotate list of " + std::to_string(*count)));
      std::vector<Bytes> devices;
      for (std::uint32_t i = 0; i < *count; ++i) {
        HALVO_TRY(id, field(r, "device_id", 16));
        devices.push_back(std::move(*id));
      }
      p = rotate(*epoch, *suite, *kc, *reason, std::move(devices));
      break;
    }
    case Case::recoveryChange: {
      HALVO_TRY(rk, field(r, "RK", 32));
      HALVO_TRY(rsk, field(r, "RSK", 32));
      p = recoveryChange(*rk, *rsk);
      break;
    }
    case Case::reset: break;
  }
  // Every kind that parsed ends here, reset included, which reads no field: the reader has the
  // last word on whether the input ended where it should.
  if (auto done = r.finish(); !done) return payloadError(done.error());
  return p;
}

// Sets the fields first, then derives bytes from them and hash from bytes. Changing a field
// afterwards would leave both stale, and the next entry's prevHash has to match this hash.
SyncEntryBody SyncEntryBody::make(Bytes vaultId, std::uint64_t seq, Bytes prevHash, SyncPayload payload,
                                  std::int64_t createdMs) {
  SyncEntryBody b;
  b.vaultId = std::move(vaultId);
  b.seq = seq;
  b.prevHash = std::move(prevHash);
  b.payload = std::move(payload);
  // A clock before 1970 counts as 0. Cast directly, -5 would turn into 18446744073709551611.
  b.createdMs = createdMs < 0 ? 0 : static_cast<std::uint64_t>(createdMs);
  // The label keeps these bytes distinct from data hashed or signed for another purpose, and parse
  // insists on it first.
  b.bytes = lengthPrefixedUTF8("halvo/v1/log-entry");
  appendLengthPrefixed(b.bytes, b.vaultId);
  appendBigEndian64(b.bytes, b.seq);
  appendLengthPrefixed(b.bytes, b.prevHash);
  // Stands outside the payload field because SyncPayload::bytes leaves it out, and parse needs it
  // to choose how to read that field.
  b.bytes.push_back(b.payload.type());
  appendLengthPrefixed(b.bytes, b.payload.bytes());
  appendBigEndian64(b.bytes, b.createdMs);
  b.hash = sha256(b.bytes);
  return b;
}

// The size is tested before anything is read. The outer frame is read to its end before the
// payload is opened, so a broken frame is reported as "entry body" and a broken payload as
// "payload".
platform::Result<SyncEntryBody, SyncProtocolRefusal> SyncEntryBody::parse(ByteView bytes) {
  if (bytes.size() > kSyncEntryBodyMaxBytes)
    return std::unexpected(SyncProtocolRefusal::tampered("entry body of " + std::to_string(bytes.size()) + " bytes"));
  auto bodyError = [](const SyncFormatError& e) {
    return std::unexpected(SyncProtocolRefusal::tampered("entry body " + e.description()));
  };
  SyncReader r(bytes);
  if (auto label = r.readLabel("halvo/v1/log-entry"); !label) return bodyError(label.error());
  auto vaultId = r.readField("vault_id", 16);
  if (!vaultId) return bodyError(vaultId.error());
  auto seq = r.readUInt64("seq");
  if (!seq) return bodyError(seq.error());
  auto prev = r.readField("prev_hash", 32);
  if (!prev) return bodyError(prev.error());
  auto type = r.readByte("type");
  if (!type) return bodyError(type.error());
  // The bound is that of the whole body, which a payload inside it cannot exceed.
  auto payloadBytes = r.readField("payload", std::nullopt, kSyncEntryBodyMaxBytes);
  if (!payloadBytes) return bodyError(payloadBytes.error());
  auto created = r.readUInt64("created_ms");
  if (!created) return bodyError(created.error());
  if (auto done = r.finish(); !done) return bodyError(done.error());
  auto payload = SyncPayload::parse(*type, *payloadBytes);
  if (!payload) return std::unexpected(payload.error());
  SyncEntryBody b;
  b.vaultId = std::move(*vaultId);
  b.seq = *seq;
  b.prevHash = std::move(*prev);
  b.payload = std::move(*payload);
  b.createdMs = *created;
  // The hash covers the input exactly as it arrived, since the signatures and the next entry's
  // prevHash refer to those bytes.
  b.bytes.assign(bytes.begin(), bytes.end());
  b.hash = sha256(b.bytes);
  return b;
}

// The hash is appended without a length of its own; a SHA-256 hash is always 32 bytes, so the
// total is 4 + 16 + 32 = 52.
Bytes syncLogSignedMessage(ByteView bodyHash) {
  Bytes out = lengthPrefixedUTF8("halvo/v1/log-sig");
  out.insert(out.end(), bodyHash.begin(), bodyHash.end());
  return out;
}

// Signatures come out in the order of signers, and SyncLogState::requiredSigners checks them by
// position: for a genesis the device first, then the recovery key. The key pointers must not be
// null.
SyncLogEntry SyncLogEntry::signed_(SyncEntryBody body,
                                   const std::vector<std::pair<SyncParty, const platform::Ed25519PrivateKey*>>& signers) {
  SyncLogEntry e;
  // Taken before body is moved into the entry below.
  Bytes message = syncLogSignedMessage(body.hash);
  for (const auto& [party, key] : signers) e.signatures.push_back({party, key->sign(message)});
  e.body = std::move(body);
  return e;
}

// Stops at the first signature that fails and returns its error, so no partly signed entry gets
// out. Signer order counts here as it does in signed_.
platform::Result<SyncLogEntry, platform::CryptoError> SyncLogEntry::trySigned(
    SyncEntryBody body, const std::vector<std::pair<SyncParty, const platform::Ed25519PrivateKey*>>& signers,
    const SyncSigner& sign) {
  SyncLogEntry e;
  Bytes message = syncLogSignedMessage(body.hash);
  for (const auto& [party, key] : signers) {
    auto sig = syncSign(sign, *key, message);
    if (!sig) return std::unexpected(sig.error());
    e.signatures.push_back({party, std::move(*sig)});
  }
  e.body = std::move(body);
  return e;
}

// The outer seq is a copy for readers of the JSON; the signed one is inside body. It is capped at
// INT64_MAX because the JSON integer is signed.
VaultJSON SyncLogEntry::json() const {
  VaultJSON::Array sigs;
  for (const auto& s : signatures)
    sigs.push_back(VaultJSON::object({{"signer", VaultJSON::text(base64URLEncode(s.signer.bytes()))},
                                      {"sig", VaultJSON::text(base64URLEncode(s.sig))}}));
  return VaultJSON::object(
      {{"seq", VaultJSON::integer(static_cast<std::int64_t>(std::min<std::uint64_t>(body.seq, INT64_MAX)))},
       {"body", VaultJSON::text(base64URLEncode(body.bytes))},
       {"sigs", VaultJSON::array(std::move(sigs))}});
}

// Checks the form of the document and leaves the signatures unverified. Any missing or mistyped
// member ends in a refusal, and the body is parsed after the signature list has passed.
platform::Result<SyncLogEntry, SyncProtocolRefusal> SyncLogEntry::fromJSON(const VaultJSON& document) {
  auto tampered = [](std::string d) { return std::unexpected(SyncProtocolRefusal::tampered(std::move(d))); };
  const VaultJSON* seqMember = document.member("seq");
  auto seq = seqMember ? seqMember->asInt() : std::nullopt;
  if (!seq || *seq < 0) return tampered("entry seq");
  const VaultJSON* bodyMember = document.member("body");
  const std::string* bodyText = bodyMember ? bodyMember->asString() : nullptr;
  auto bodyBytes = bodyText ? base64URLDecode(*bodyText) : std::nullopt;
  if (!bodyBytes) return tampered("entry body encoding");
  const VaultJSON* sigsMember = document.member("sigs");
  const VaultJSON::Array* sigs = sigsMember ? sigsMember->asArray() : nullptr;
  // One to four signatures; the exact number for each kind is checked in requiredSigners.
  if (!sigs || sigs->empty() || sigs->size() > kSyncEntryMaxSignatures) return tampered("entry signatures");
  SyncLogEntry e;
  for (const auto& s : *sigs) {
    // An item that is no object leaves both pointers null and so meets the same refusal as one
    // with a member missing.
    const VaultJSON* signer = s.asObject() ? s.member("signer") : nullptr;
    const VaultJSON* sig = s.asObject() ? s.member("sig") : nullptr;
    auto signerBytes = signer && signer->asString() ? base64URLDecode(*signer->asString()) : std::nullopt;
    auto sigBytes = sig && sig->asString() ? base64URLDecode(*sig->asString()) : std::nullopt;
    auto party = signerBytes ? SyncParty::fromBytes(*signerBytes) : std::unexpected(SyncFormatError{});
    // 64 bytes is the size of an Ed25519 signature.
    if (!party || !sigBytes || sigBytes->size() != 64) return tampered("entry signature");
    e.signatures.push_back({*party, std::move(*sigBytes)});
  }
  auto body = SyncEntryBody::parse(*bodyBytes);
  if (!body) return std::unexpected(body.error());
  // The outer seq is not signed, so it has to agree with the one in the body, or a reader trusting
  // it could file the entry under the wrong number.
  if (static_cast<std::uint64_t>(*seq) != body->seq)
    return tampered("entry seq " + std::to_string(*seq) + " differs from its body's " + std::to_string(body->seq));
  e.body = std::move(*body);
  return e;
}

// Covers the signatures as well, unlike body.hash: two entries with one body but different
// signatures differ here. The count takes a single byte, hence the cap of 255, which a decoded
// entry with its four at most never reaches.
Bytes SyncLogEntry::canonicalBytes() const {
  Bytes out = lengthPrefixedData(body.bytes);
  out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(signatures.size(), 255)));
  for (const auto& s : signatures) {
    appendLengthPrefixed(out, s.signer.bytes());
    appendLengthPrefixed(out, s.sig);
  }
  return out;
}

}  // namespace halvo
