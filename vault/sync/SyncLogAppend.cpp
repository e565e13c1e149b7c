/*
 * Builds, sends and settles one signed append to the vault's log, kept as a stored record until
 * its fate is known. appendToLog first judges a record left from before against the verified log
 * state, then opens one, with makeLogAppendRecord as the builder, and posts it. resumeLogAppend
 * only judges and resends what is stored. The record keeps the new vault key beside the request
 * that announces it, so an append whose answer was lost can later be recognised in the log by its
 * key check.
 */
#include "vault/sync/SyncLogAppend.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/Random.hpp"
#include "platform/crypto/Base64.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncLogEntry.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncStoredRequestJSON.hpp"
#include "vault/sync/SyncTokenClaim.hpp"

namespace halvo {

using nlohmann::json;

// The text holds the new vault key itself in base64, so it belongs in the key store and not in a
// log line. The two optional members are left out when unset. dump throws on strings that are not
// valid UTF-8, which becomes none here.
std::optional<std::string> SyncLogAppendRecord::recordJSON() const {
  json j{{"request", syncStoredRequestJSON(request)}};
  if (newKey) j["newKey"] = platform::base64Encode(*newKey);
  if (newEpoch) j["newEpoch"] = *newEpoch;
  try {
    return j.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<SyncLogAppendRecord> SyncLogAppendRecord::fromRecordJSON(std::string_view text) {
  // With exceptions turned off, bad text gives a discarded value, which is no object and so ends
  // as none.
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto request = j.find("request");
  if (request == j.end()) return std::nullopt;
  SyncLogAppendRecord r;
  auto stored = syncStoredRequestFromJSON(*request);
  if (!stored) return std::nullopt;
  r.request = std::move(*stored);
  // Absent and null both mean no new key. A wrong type or bad base64 fails the whole record, so a
  // damaged key is not mistaken for an append without one.
  if (auto key = j.find("newKey"); key != j.end() && !key->is_null()) {
    if (!key->is_string()) return std::nullopt;
    r.newKey = platform::base64Decode(key->get<std::string>());
    if (!r.newKey) return std::nullopt;
  }
  if (auto epoch = j.find("newEpoch"); epoch != j.end() && !epoch->is_null()) {
    // The range is tested on the 64-bit value, because 4294967296 would narrow to epoch 0.
    // Negative and fractional numbers are not unsigned and fail as well.
    if (!epoch->is_number_unsigned() || epoch->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return std::nullopt;
    r.newEpoch = static_cast<std::uint32_t>(epoch->get<std::uint64_t>());
  }
  return r;
}

// None means the record is usable. A new epoch is the state's epoch plus one, so a rotation from
// epoch 1 gives 2, the smallest value accepted here.
std::optional<std::string> SyncLogAppendRecord::problem() const {
  if (auto p = syncStoredRequestProblem(request, "/v1/log")) return "request: " + *p;
  if (newKey.has_value() != newEpoch.has_value()) return std::string("new key and epoch must come together");
  if (newKey && (newKey->size() != 32 || *newEpoch <= 1)) return std::string("new key");
  return std::nullopt;
}

// The same account, vault and device give the same name, which is how a later run finds the append
// an earlier one left.
KeyStoreName syncLogAppendName(const std::string& account, ByteView vaultId, ByteView deviceId) {
  return {KeyStoreName::Kind::pendingRequest, account, Bytes(vaultId.begin(), vaultId.end()),
          Bytes(deviceId.begin(), deviceId.end()), std::nullopt, std::string("log-append")};
}

// The reason number shows only for a plain rotation; a prefix is described by its own words.
// Removing this Mac involves no rotation, so its text names none.
std::string logAppendDescription(const std::optional<SyncAppendPrefix>& prefix, std::uint8_t reason) {
  if (!prefix) return "rotate, reason " + std::to_string(reason);
  switch (prefix->kind) {
    case SyncAppendPrefix::Case::removeOther: return "remove device " + shortHashHex(prefix->deviceId) + " and rotate";
    case SyncAppendPrefix::Case::recoveryChange: return "new recovery key and rotate";
    case SyncAppendPrefix::Case::removeSelf: break;
  }
  return "remove this Mac";
}

// Nothing is sent or stored here. The body names the head it builds on and carries the signed
// entries, and with a rotation also the new key sealed in envelopes.
SyncLogAppendRecord makeLogAppendRecord(const SyncSession& session, ByteView vaultId, ByteView deviceId,
                                        const SyncDeviceKeys& keys, const SyncLogState& state,
                                        const std::optional<SyncAppendPrefix>& prefix, std::uint8_t reason) {
  // Returned at each early exit. It has no opId, path or body, so it is a sign of failure and not
  // a request to send.
  SyncLogAppendRecord failed;
  failed.request.method = "POST";
  failed.request.deviceAuth = true;
  if (!state.headSeq) return failed;
  const Bytes V(vaultId.begin(), vaultId.end()), D(deviceId.begin(), deviceId.end());
  // A missing or negative clock gives a creation time of 0.
  const std::int64_t clock = session.now ? session.now() : 0;
  const std::int64_t createdMs = std::max<std::int64_t>(clock, 0);
  const bool self = prefix && prefix->kind == SyncAppendPrefix::Case::removeSelf;
  // The number of entries this append adds: 1 for removing this Mac, 2 for another prefix with its
  // rotation, 1 for a plain rotation.
  const std::size_t count = (prefix ? 1 : 0) + (self ? 0 : 1);
  // A log or an epoch at its largest value cannot take another entry or key.
  if (*state.headSeq > std::numeric_limits<std::uint64_t>::max() - count) return failed;
  if (!self && state.epoch == std::numeric_limits<std::uint32_t>::max()) return failed;

  std::uint64_t seq = *state.headSeq + 1;
  Bytes prev = state.headHash;
  std::vector<Bytes> recipients = state.sortedTrustedIds();
  VaultJSON::Array entries;
  bool unsigned_ = false;  // a signature failed: the append is the failed record
  // Chains the entries: each takes the hash of the one before and the next seq, so calls must come
  // in log order. With the head at seq 7, a removal becomes 8 and its rotation 9. A failed
  // signature adds nothing and only sets the flag, which has to be tested before the entries are
  // used.
  auto add = [&](SyncPayload payload, const std::vector<std::pair<SyncParty, const platform::Ed25519PrivateKey*>>& by) {
    SyncEntryBody body = SyncEntryBody::make(V, seq, prev, std::move(payload), createdMs);
    auto entry = SyncLogEntry::trySigned(std::move(body), by, session.sign);
    if (!entry) {
      unsigned_ = true;
      return;
    }
    prev = entry->body.hash;
    ++seq;
    entries.push_back(entry->json());
  };
  const SyncParty me = SyncParty::device(D);
  if (prefix) {
    switch (prefix->kind) {
      // The leaving Mac signs its own removal and stops there, so it makes no key for the vault it
      // leaves.
      case SyncAppendPrefix::Case::removeSelf: add(SyncPayload::removeDevice(D, 2), {{me, &keys.signing}}); break;
      case SyncAppendPrefix::Case::removeOther:
        add(SyncPayload::removeDevice(prefix->deviceId, 1), {{me, &keys.signing}});
        // Must happen before the rotation and the envelopes are built, or the removed device would
        // be listed as a recipient and be given the new key.
        std::erase(recipients, prefix->deviceId);
        break;
      case SyncAppendPrefix::Case::recoveryChange:
        if (!prefix->recovery) return failed;
        add(SyncPayload::recoveryChange(prefix->recovery->RK, prefix->recovery->RSK),
            {{me, &keys.signing}, {SyncParty::recovery(), &prefix->recovery->signing}});
        break;
    }
  }
  if (unsigned_) return failed;
  // Ties the entries to the head they were chained from. If the log has moved on, the service
  // answers head_mismatch and sendLogAppend drops the record.
  VaultJSON::Object body{{"expectedHead", SyncHead{*state.headSeq, state.headHash}.json()}};
  SyncLogAppendRecord out;
  if (!self) {
    const std::uint32_t newEpoch = state.epoch + 1;
    // If VaultKey::make does not take the session's random bytes, the platform's own are tried
    // once before the append fails.
    auto key = VaultKey::make(newEpoch, session.random(32));
    if (!key) key = VaultKey::make(newEpoch, platform::randomBytes(32));
    if (!key) return failed;
    add(SyncPayload::rotate(newEpoch, 1, key->keyCheck(V), reason, recipients), {{me, &keys.signing}});
    if (unsigned_) return failed;
    VaultJSON::Array envelopes;
    for (const auto& id : recipients) {
      auto trusted = state.trusted.find(id);
      if (trusted == state.trusted.end()) continue;
      auto sealed = SyncEnvelope::seal(V, *key, SyncParty::device(id), trusted->second.record.DK, keys, D, session.sign);
      // One failed seal fails the whole append; otherwise the rotation would list a device that
      // has no envelope to get the key from.
      if (!sealed) return failed;
      envelopes.push_back(sealed->json());
    }
    if (state.RK) {
      auto sealed = SyncEnvelope::seal(V, *key, SyncParty::recovery(), *state.RK, keys, D, session.sign);
      if (!sealed) return failed;
      envelopes.push_back(sealed->json());
    }
    // g++ 12 at -O3 sizes a moved VaultJSON's room as zero (a false -Wstringop-overflow).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    body.emplace_back("entries", VaultJSON::array(std::move(entries)));
    body.emplace_back("envelopes", VaultJSON::array(std::move(envelopes)));
#pragma GCC diagnostic pop
    // The request carries the key only sealed, so the plain key is kept in the record for this Mac
    // to use once the append is committed.
    out.newKey = key->key();
    out.newEpoch = newEpoch;
  } else {
    // g++ 12 at -O3 sizes a moved VaultJSON's room as zero (a false -Wstringop-overflow).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    body.emplace_back("entries", VaultJSON::array(std::move(entries)));
#pragma GCC diagnostic pop
  }
  // Drawn once and stored with the request, so a resend carries the same opId and the same body as
  // the first attempt.
  out.request.opId = session.random(16);
  out.request.method = "POST";
  out.request.path = "/v1/log";
  out.request.body = VaultJSON::object(std::move(body)).encoded();
  out.request.deviceAuth = true;
  return out;
}

namespace {

using Outcome = platform::Result<SyncAppendOutcome, SyncFailure>;
using Pending = SyncPending<SyncLogAppendRecord>;
using Read = SyncStoredRead<SyncLogAppendRecord>;

// None for an append that stores no key, such as the removal of this Mac; only the head comparison
// can then judge it.
std::optional<VaultKey> storedKey(const SyncLogAppendRecord& r) {
  if (!r.newKey || !r.newEpoch) return std::nullopt;
  return VaultKey::make(*r.newEpoch, *r.newKey);
}

// Committed, moved, or none when the stored append still fits the state's head.
platform::Task<platform::Result<std::optional<SyncAppendOutcome>, SyncFailure>> checkStoredAppend(const SyncPendingContext& context,
                                                                                  const Pending& stored,
                                                                                  const SyncLogState& state,
                                                                                  const Bytes& vaultId,
                                                                                  const KeyStoreName& name) {
  // Stays empty when the body does not parse or names no readable head. Such a record cannot match
  // the state's head and is dropped, unless its key shows that it was committed.
  std::optional<SyncHead> expected;
  if (auto body = VaultJSON::parse(stored.record.request.body))
    if (const VaultJSON* member = body->member("expectedHead")) expected = SyncHead::fromJSON(*member);
  // The key is tried before the head, because a committed append has itself moved the head and
  // would look stale below. Say the record holds a key for epoch 4 and the log now has a check for
  // epoch 4: if the two are equal, this append is in the log; if they differ, another rotation
  // took that epoch.
  if (auto key = storedKey(stored.record)) {
    auto check = state.keyChecks.find(key->epoch());
    if (check != state.keyChecks.end() && constantTimeEquals(key->keyCheck(vaultId), check->second)) {
      auto cleared = co_await clearPending(context, stored, name, "clear log append");
      if (!cleared) co_return std::unexpected(cleared.error());
      context.write("Halvo Codes: stored append found committed in the log (epoch " + std::to_string(key->epoch()) +
                    ")");
      co_return std::optional(SyncAppendOutcome{SyncAppendOutcome::Case::committed, state.head(), *key});
    }
  }
  // Seq and hash must both match, as the entries are chained from that exact hash. headSeq is read
  // without a test because both callers return early when the state has no head.
  if (expected && expected->seq == *state.headSeq && expected->hash == state.headHash)
    co_return std::optional<SyncAppendOutcome>{};
  auto cleared = co_await clearPending(context, stored, name, "drop a stale log append");
  if (!cleared) co_return std::unexpected(cleared.error());
  context.write("Halvo Codes: stored append built on seq " + std::to_string(expected ? expected->seq : 0) +
                " dropped (log at seq " + std::to_string(*state.headSeq) + ")");
  co_return std::optional(SyncAppendOutcome{SyncAppendOutcome::Case::logMoved, std::nullopt, std::nullopt});
}

// Posts the stored request and decides whether its record may go. Success, a head mismatch and
// other refusals with a status up to 499 clear it. Any other result leaves it for a later run to
// settle, since the service may have committed the append without its answer arriving.
platform::Task<Outcome> sendLogAppend(const SyncSession& session, Pending stored, std::uint64_t h,
                                      std::string commitText, KeyStoreName name) {
  SyncPendingContext context{*session.keyStore, session.log};
  std::optional<VaultKey> key = storedKey(stored.record);
  SyncCallResult result = co_await session.post(stored.record.request);
  auto clearing = [&]() { return clearPending(context, stored, name, "clear log append"); };
  auto clear = [&]() { return clearing(); };
  // The append was built on seq h, so this is its first entry: with h at 7 and two entries, the
  // log line says seq 8.
  const std::string next = std::to_string(h + 1);
  if (result.kind == SyncCallResult::Case::ok) {
    // If clearing fails, the caller gets that error although the service accepted the append.
    auto cleared = co_await clear();
    if (!cleared) co_return std::unexpected(cleared.error());
    context.write("Halvo Codes: " + commitText + " (seq " + next +
                  (key ? ", epoch " + std::to_string(key->epoch()) : std::string()) + ")");
    const VaultJSON* head = result.body.member("head");
    co_return SyncAppendOutcome{SyncAppendOutcome::Case::committed, head ? SyncHead::fromJSON(*head) : std::nullopt,
                                key};
  }
  // An outcome and not a failure. The entries are chained from a head the log no longer has, so
  // resending them could not help, and a new append has to be built on the newer log.
  if (result.isRefused(SyncServerErrorCode::head_mismatch)) {
    auto cleared = co_await clear();
    if (!cleared) co_return std::unexpected(cleared.error());
    context.write("Halvo Codes: log append waits for the log (409 head_mismatch at seq " + std::to_string(h) + ")");
    co_return SyncAppendOutcome{};
  }
  // Has to follow the head_mismatch test, since that 409 is a refusal too and would end here as a
  // failure.
  if (result.kind == SyncCallResult::Case::refused && result.server.status <= 499) {
    auto cleared = co_await clear();
    if (!cleared) co_return std::unexpected(cleared.error());
    SyncFailure f = session.failure(result, "log append refused", 120);
    session.write(f);
    co_return std::unexpected(std::move(f));
  }
  SyncFailure f = session.failure(result, "log append failed", 120);
  session.write(f);
  co_return std::unexpected(std::move(f));
}

// The stored record under name, read with its damage logged.
platform::Task<platform::Result<std::optional<Pending>, SyncFailure>> readStored(const SyncPendingContext& context,
                                                                  const KeyStoreName& name) {
  auto read = co_await readPending<SyncLogAppendRecord>(context, name, "log append");
  if (!read) co_return std::unexpected(read.error());
  // Damage is an error and not the same as nothing stored, so a new append does not quietly take
  // the place of an unreadable one.
  if (read->kind == Read::Case::damaged) {
    SyncFailure failure = pendingUnreadable<SyncLogAppendRecord>(*read->damage);
    context.write(failure.logLine());
    co_return std::unexpected(std::move(failure));
  }
  if (read->kind == Read::Case::notFound) co_return std::optional<Pending>{};
  co_return std::optional(std::move(*read->pending));
}

}  // namespace

// The session, keys and state are held by reference across suspensions, so the caller must keep
// them alive until the task ends; the name, ids and prefix are the task's own copies.
platform::Task<Outcome> appendToLog(const SyncSession& session, KeyStoreName name, Bytes vaultId, Bytes deviceId,
                                    const SyncDeviceKeys& keys, const SyncLogState& state,
                                    std::optional<SyncAppendPrefix> prefix, std::uint8_t reason) {
  if (!state.headSeq)
    co_return std::unexpected(SyncFailure::logMismatch(std::nullopt, std::nullopt, "append without a verified log"));
  SyncPendingContext context{*session.keyStore, session.log};
  auto reading = [&] { return readStored(context, name); };
  auto stored = co_await reading();
  if (!stored) co_return std::unexpected(stored.error());
  if (*stored) {
    auto checking = [&] { return checkStoredAppend(context, **stored, state, vaultId, name); };
    auto checked = co_await checking();
    if (!checked) co_return std::unexpected(checked.error());
    // An earlier append found committed is this call's outcome, and nothing new is sent. One that
    // was dropped or still fits falls through to openPending.
    if (*checked && (*checked)->kind == SyncAppendOutcome::Case::committed) co_return std::move(**checked);
  }
  auto opening = [&] {
    return openPending<SyncLogAppendRecord>(context, name, "log append", [&] {
      return makeLogAppendRecord(session, vaultId, deviceId, keys, state, prefix, reason);
    });
  };
  auto opened = co_await opening();
  if (!opened) co_return std::unexpected(opened.error());
  auto sent = co_await sendLogAppend(session, std::move(*opened), *state.headSeq,
                                     "log append committed (" + logAppendDescription(prefix, reason) + ")", name);
  co_return sent;
}

// Does not build an append. A state without a head or an empty name gives none, where appendToLog
// treats the missing head as a failure.
platform::Task<platform::Result<std::optional<SyncAppendOutcome>, SyncFailure>> resumeLogAppend(
    const SyncSession& session, const SyncLogState& state, KeyStoreName name, Bytes vaultId) {
  if (!state.headSeq) co_return std::optional<SyncAppendOutcome>{};
  SyncPendingContext context{*session.keyStore, session.log};
  auto reading = [&] { return readStored(context, name); };
  auto stored = co_await reading();
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return std::optional<SyncAppendOutcome>{};
  auto checking = [&] { return checkStoredAppend(context, **stored, state, vaultId, name); };
  auto checked = co_await checking();
  if (!checked) co_return std::unexpected(checked.error());
  if (*checked) co_return std::move(*checked);
  // Reached only when the stored request's expected head equals the state's, so this headSeq is
  // also the seq its entries were built on.
  auto sent = co_await sendLogAppend(session, std::move(**stored), *state.headSeq, "stored append resent", name);
  if (!sent) co_return std::unexpected(sent.error());
  co_return std::optional(std::move(*sent));
}

}  // namespace halvo
