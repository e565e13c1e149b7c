/*
 * Regains a vault with its recovery key and leaves this device as the only one in it. recover
 * first sends a join left in the key store; without one it proves the old key to the server, opens
 * the envelopes that come back, builds a signed group of log entries, stores the join and only
 * then posts it. Success is judged on the log as read afterwards. The stored record outlives a
 * commit until clearCommittedRecovery removes it, so an interrupted run repeats the same request.
 * The tasks hold the session by reference, so it must outlive them.
 */
#include "vault/sync/SyncRecovery.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncLogEntry.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncStoredRequestJSON.hpp"
#include "vault/sync/SyncTokenClaim.hpp"

namespace halvo {

using nlohmann::json;

// ---- the record ----

std::optional<std::string> SyncRecoveryRecord::recordJSON() const {
  // The record holds the new device's secrets as well as the request, because a resumed join must
  // end with the same keys and token the request was built from.
  json old = json::array();
  for (const auto& k : oldKeys) old.push_back(json{{"epoch", k.epoch}, {"raw", platform::base64Encode(k.raw)}});
  json j{{"vaultId", platform::base64Encode(vaultId)},
         {"deviceId", platform::base64Encode(deviceId)},
         {"dk", platform::base64Encode(dk)},
         {"ds", platform::base64Encode(ds)},
         {"token", platform::base64Encode(token)},
         {"newKey", platform::base64Encode(newKey)},
         {"newEpoch", newEpoch},
         {"oldKeys", std::move(old)},
         {"recoveryChallengeId", platform::base64Encode(recoveryChallengeId)},
         {"join", syncStoredRequestJSON(join)},
         {"madeAt", madeAt}};
  // dump throws on a string that is not valid UTF-8. That becomes none here, and encodePending
  // then refuses to store the record.
  try {
    return j.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

namespace {

std::optional<Bytes> bytesAt(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return platform::base64Decode(it->get<std::string>());
}

// The range is checked before narrowing: 4294967296 would otherwise wrap to epoch 0. Negative and
// fractional numbers are refused by the unsigned test.
std::optional<std::uint32_t> epochAt(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

}  // namespace

// Checks only that the members are there, have the right type and decode. Lengths and epoch order
// are left to problem(), so decodePending can tell an undecodable record from an invalid one with
// a reason. Nothing is filled in by default: one missing member refuses the whole record.
std::optional<SyncRecoveryRecord> SyncRecoveryRecord::fromRecordJSON(std::string_view text) {
  auto j = json::parse(text, nullptr, false);
  // A text that does not parse gives a discarded value, which is no object either, so this one
  // test covers both cases.
  if (!j.is_object()) return std::nullopt;
  SyncRecoveryRecord r;
  auto vault = bytesAt(j, "vaultId"), device = bytesAt(j, "deviceId"), dkBytes = bytesAt(j, "dk"),
       dsBytes = bytesAt(j, "ds"), tokenBytes = bytesAt(j, "token"), key = bytesAt(j, "newKey"),
       challenge = bytesAt(j, "recoveryChallengeId");
  auto epoch = epochAt(j, "newEpoch");
  auto old = j.find("oldKeys");
  auto joinIt = j.find("join");
  auto made = j.find("madeAt");
  if (!vault || !device || !dkBytes || !dsBytes || !tokenBytes || !key || !challenge || !epoch || old == j.end() ||
      !old->is_array() || joinIt == j.end() || made == j.end() || !made->is_number_integer())
    return std::nullopt;
  for (const auto& k : *old) {
    if (!k.is_object()) return std::nullopt;
    auto e = epochAt(k, "epoch");
    auto raw = bytesAt(k, "raw");
    if (!e || !raw) return std::nullopt;
    r.oldKeys.push_back({*e, std::move(*raw)});
  }
  auto request = syncStoredRequestFromJSON(*joinIt);
  if (!request) return std::nullopt;
  r.vaultId = std::move(*vault);
  r.deviceId = std::move(*device);
  r.dk = std::move(*dkBytes);
  r.ds = std::move(*dsBytes);
  r.token = std::move(*tokenBytes);
  r.newKey = std::move(*key);
  r.newEpoch = *epoch;
  r.recoveryChallengeId = std::move(*challenge);
  r.join = std::move(*request);
  r.madeAt = made->get<std::int64_t>();
  return r;
}

// Runs on both sides of the key store: encodePending calls it before a record is written and
// decodePending after one is read. The first problem found is the one reported.
std::optional<std::string> SyncRecoveryRecord::problem() const {
  if (vaultId.size() != 16 || deviceId.size() != 16 || recoveryChallengeId.size() != 16)
    return std::string("id length");
  if (dk.size() != 32 || ds.size() != 32 || token.size() != 32 || newKey.size() != 32) return std::string("key length");
  // The join moves the vault one epoch on, so from epoch 1 the smallest new epoch is 2. With a new
  // epoch of 5, old keys for 4 and 3 pass, while one for 5 or a second one for 4 is a problem.
  if (newEpoch < 2) return "new epoch " + std::to_string(newEpoch);
  std::set<std::uint32_t> epochs;
  for (const auto& k : oldKeys)
    if (k.raw.size() != 32 || k.epoch >= newEpoch) return std::string("old keys");
  for (const auto& k : oldKeys)
    if (!epochs.insert(k.epoch).second) return std::string("old keys repeat an epoch");
  if (auto p = syncStoredRequestProblem(join, "/v1/recovery/join")) return "join: " + *p;
  return std::nullopt;
}

// The same account and vault give the same name, which is how resumeRecovery and
// clearCommittedRecovery meet on one record. A change to any part of it would leave records
// already stored under the old name unfound.
KeyStoreName recoveryPendingName(const std::string& account, ByteView vaultId) {
  return {KeyStoreName::Kind::pendingJoin, account, Bytes(vaultId.begin(), vaultId.end()), Bytes(16, 0), std::nullopt,
          std::string("recovery")};
}

namespace {

using Failed = std::unexpected<SyncFailure>;

// Writes the failure before moving it into the result. The returned std::unexpected converts to a
// Result of any value type with this error, so the coroutines below can all return it directly.
Failed logged(const SyncSession& session, SyncFailure f) {
  session.write(f);
  return std::unexpected(std::move(f));
}

// A session without a clock reads as time 0, so times worked out from it are then offsets from
// zero.
std::int64_t nowOf(const SyncSession& session) { return session.now ? session.now() : 0; }

// Fills in a retry time only where the failure has none, so one that was already set is kept. The
// constant is in seconds and the field in milliseconds, hence the factor of 1000.
SyncFailure retryLater(const SyncSession& session, SyncFailure f) {
  if (!f.retryAtMs) f.retryAtMs = nowOf(session) + kSyncRecoveryRetrySeconds * 1000;
  return f;
}

std::string stateHead(const SyncLogState& state) { return std::to_string(state.headSeq.value_or(0)); }

}  // namespace

// ---- the proof and the envelopes ----

std::string RecoveryProveAnswerError::sentence() const {
  if (kind == Kind::shape) return "recovery prove shape";
  return "recovery envelope " + std::to_string(index) + " " + envelope.description();
}

// All or nothing: one envelope that does not parse, or is addressed to anyone but the recovery
// party, refuses the whole answer. An empty list passes here; openRecoveryEnvelopes refuses it
// later for want of the current epoch.
platform::Result<std::vector<SyncEnvelope>, RecoveryProveAnswerError> readRecoveryProveAnswer(const VaultJSON& answer) {
  const VaultJSON* list = answer.member("envelopes");
  if (!list || !list->asArray()) return std::unexpected(RecoveryProveAnswerError{RecoveryProveAnswerError::Kind::shape, 0, {}});
  std::vector<SyncEnvelope> out;
  for (const auto& item : *list->asArray()) {
    auto envelope = SyncEnvelope::fromJSON(item);
    std::optional<SyncEnvelopeError> error;
    if (!envelope)
      error = envelope.error();
    else if (envelope->recipient != SyncParty::recovery())
      error = SyncEnvelopeError{SyncEnvelopeError::Case::malformed, 0, "recipient"};
    // Everything before this item was accepted and pushed, so out.size() is its position: if the
    // third envelope is bad, the index is 2.
    if (error)
      return std::unexpected(RecoveryProveAnswerError{RecoveryProveAnswerError::Kind::envelope, out.size(), *error});
    out.push_back(std::move(*envelope));
  }
  return out;
}

// Signs a fresh server challenge with the old recovery signing key and trades the signature for
// the envelopes sealed to that key. The challenge id is returned with them because the join has to
// name the same challenge. Nothing is stored here, so a failure leaves no record behind.
platform::Task<platform::Result<SyncRecoveryProof, SyncFailure>> proveRecovery(const SyncSession& session,
                                                                               Bytes vaultId,
                                                                               platform::Ed25519PrivateKey signing,
                                                                               std::string maskedEmail) {
  auto challengeTask = session.fetchChallenge(session.challengeRequest("recovery"));
  auto answer = co_await std::move(challengeTask);
  if (auto* failed = std::get_if<SyncFailure>(&answer)) co_return logged(session, *failed);
  const auto& challenge = std::get<SyncChallenge>(answer);
  Bytes proof = signing.sign(recoveryProofBytes(vaultId, challenge.challengeId, challenge.challenge));
  // An Ed25519 signature is 64 bytes, so any other length means that signing failed.
  if (proof.size() != 64) co_return std::unexpected(SyncFailure::keychainRefused("sign recovery proof", -50));

  SyncStoredRequest request;
  request.opId = session.random(16);
  request.method = "POST";
  request.path = "/v1/recovery/prove";
  request.body = VaultJSON::object({{"challengeId", VaultJSON::text(base64URLEncode(challenge.challengeId))},
                                    {"proof", VaultJSON::text(base64URLEncode(proof))}})
                     .encoded();
  request.deviceAuth = false;
  auto postTask = session.post(std::move(request));
  SyncCallResult result = co_await std::move(postTask);
  // Shared by every outcome without a case of its own: the failure is logged and always carries a
  // retry time.
  auto refusedWith = [&](SyncCallResult why) {
    return logged(session, retryLater(session, session.failure(why, "recovery proof refused", kSyncRecoveryRetrySeconds)));
  };
  if (result.isRefused(SyncServerErrorCode::rate_limited))
    co_return logged(session, SyncFailure::recoveryRateLimited(
                                  result.server.fields.retryAfter().value_or(kSyncRecoveryDefaultRetryAfterSeconds)));
  if (result.isRefused(SyncServerErrorCode::recovery_failed)) {
    // Turns the attempts left into the number of this failed attempt. If the limit were 5 with 3
    // left, it would be attempt 2. Without a count in the answer, left is the limit less one,
    // which gives 1; max keeps the result at 1 or more when the server reports the full limit as
    // left.
    const std::int64_t left = result.server.fields.attemptsLeftThisHour().value_or(kSyncRecoveryProofsPerHour - 1);
    co_return logged(session, SyncFailure::recoveryProofFailed(
                                  std::max<std::int64_t>(kSyncRecoveryProofsPerHour - left, 1), maskedEmail));
  }
  if (result.kind != SyncCallResult::Case::ok) co_return refusedWith(result);
  auto read = readRecoveryProveAnswer(result.body);
  // A successful status with an unreadable body is turned into a bad result, so it takes the same
  // logged, retryable way out as other failures.
  if (!read) co_return refusedWith(SyncCallResult::bad(200, read.error().sentence()));
  SyncRecoveryProof out{challenge.challengeId, std::move(*read)};
  // This time is used for the log line only, and a missing or non-integer value is shown as 0
  // without failing the proof.
  const VaultJSON* until = result.body.member("recoveringUntil");
  if (session.log)
    session.log("Halvo Codes: recovery proven (vault " + shortHashHex(vaultId) + ", " +
                std::to_string(out.envelopes.size()) + " envelope(s), recovering until " +
                std::to_string(until && until->asInt() ? *until->asInt() : 0) + ")");
  co_return out;
}

// Opens every envelope against the trust taken from the given log state, so a log that is behind
// can refuse a sound envelope. That is why recover calls it twice: first with logging off, then,
// after reading the log again, with logging on.
platform::Result<std::vector<VaultKey>, SyncFailure> openRecoveryEnvelopes(
    const SyncSession& session, const std::vector<SyncEnvelope>& envelopes, ByteView vaultId,
    const platform::X25519PrivateKey& recoveryAgreement, const SyncLogState& state, bool logging) {
  auto refuse = [&](const std::string& detail) {
    SyncFailure f = SyncFailure::logMismatch(state.headSeq, state.headSeq, detail);
    if (logging) session.write(f);
    return std::unexpected(std::move(f));
  };
  const SyncLogTrust trust = state.trust();
  std::vector<VaultKey> opened;
  for (const auto& envelope : envelopes) {
    auto key = envelope.open(vaultId, recoveryAgreement, trust);
    if (!key)
      return refuse("recovery envelope epoch " + std::to_string(envelope.epoch) + " refused (" +
                    key.error().description() + ")");
    opened.push_back(std::move(*key));
  }
  // Older keys alone are not enough: without the key of the log's current epoch the vault's
  // present contents could not be opened.
  if (std::none_of(opened.begin(), opened.end(), [&](const VaultKey& k) { return k.epoch() == state.epoch; }))
    return refuse("no recovery envelope for epoch " + std::to_string(state.epoch));
  // Newest first, so epochs 3, 5, 4 come out as 5, 4, 3. The order is kept in the record's oldKeys
  // and again in the key list of a committed join.
  std::stable_sort(opened.begin(), opened.end(), [](const VaultKey& a, const VaultKey& b) { return a.epoch() > b.epoch(); });
  return opened;
}

// ---- the join ----

platform::Task<platform::Result<SyncRecoveryRecord, SyncFailure>> buildRecoveryJoin(
    const SyncSession& session, Bytes vaultId, SyncLogState state, Bytes challengeId,
    platform::Ed25519PrivateKey recoverySigning, SyncRecoveryMaterial newMaterial, std::vector<VaultKey> oldKeys) {
  if (!state.headSeq)
    co_return std::unexpected(SyncFailure::logMismatch(std::nullopt, std::nullopt, "recovery without a verified log"));
  // Every device the log currently trusts is removed by this join, one entry for each.
  const std::vector<Bytes> removals = state.sortedTrustedIds();
  // No next epoch, or no room for the group's seqs: refused before anything is drawn.
  if (state.epoch == std::numeric_limits<std::uint32_t>::max() ||
      *state.headSeq > std::numeric_limits<std::uint64_t>::max() - (3 + removals.size()))
    co_return std::unexpected(SyncFailure::logMismatch(std::nullopt, state.headSeq, "recovery join has no room in the log"));

  // Device id, both private keys, token and epoch key are drawn anew on each call, so a rebuilt
  // join shares none of them with the one it replaces.
  const Bytes deviceId = session.random(16), agreementRaw = session.random(32), signingRaw = session.random(32),
              token = session.random(32), epochRaw = session.random(32);
  auto keys = makeSyncDeviceKeys(agreementRaw, signingRaw);
  const std::uint32_t newEpoch = state.epoch + 1;
  auto newKey = VaultKey::make(newEpoch, epochRaw);
  if (!keys || !newKey) co_return std::unexpected(SyncFailure::keychainRefused("sign the recovery join", -50));

  auto challengeTask = session.fetchChallenge(session.challengeRequest("token"));
  auto answer = co_await std::move(challengeTask);
  if (auto* failed = std::get_if<SyncFailure>(&answer)) co_return logged(session, *failed);
  const auto& tokenChallenge = std::get<SyncChallenge>(answer);

  // The entries' creation time is kept from going below zero; madeAt further down takes the
  // clock's value as it is.
  const std::int64_t createdMs = std::max<std::int64_t>(nowOf(session), 0);
  auto proved = proofOfPossession(*keys, vaultId, deviceId, 1, session.sign);
  if (!proved) co_return std::unexpected(SyncFailure::keychainRefused("sign the recovery join", -50));
  const SyncDeviceRecord record = std::move(*proved);
  const SyncParty me = SyncParty::device(deviceId);
  // With the head at 10 and two devices to remove, the entries are add 11, removes 12 and 13,
  // recovery change 14 and rotate 15. That is the 3 plus the number of removals which the room
  // check above counted.
  std::uint64_t seq = *state.headSeq + 1;
  Bytes prev = state.headHash;
  VaultJSON::Array entries;
  // Each entry carries the hash of the one before it, so the calls below must stay in log order.
  // Moving, dropping or adding one changes every later hash and seq, and a new fixed entry also
  // has to be counted in the room check.
  auto add = [&](SyncPayload payload, const std::vector<std::pair<SyncParty, const platform::Ed25519PrivateKey*>>& by) {
    SyncLogEntry entry = SyncLogEntry::signed_(SyncEntryBody::make(vaultId, seq, prev, std::move(payload), createdMs), by);
    prev = entry.body.hash;
    ++seq;
    entries.push_back(entry.json());
  };
  // The old recovery key vouches for the new device in the first entry, and from then on the
  // device signs as a member. The recovery change is signed by the new recovery key too, which
  // shows that its private half is held. The rotate comes last, when the new device is the only
  // one left to list.
  add(SyncPayload::addDevice(record, 2, challengeId), {{SyncParty::recovery(), &recoverySigning}, {me, &keys->signing}});
  for (const auto& id : removals) add(SyncPayload::removeDevice(id, 4), {{me, &keys->signing}});
  add(SyncPayload::recoveryChange(newMaterial.RK, newMaterial.RSK),
      {{me, &keys->signing}, {SyncParty::recovery(), &newMaterial.signing}});
  add(SyncPayload::rotate(newEpoch, 1, newKey->keyCheck(vaultId), 4, {deviceId}), {{me, &keys->signing}});

  // The new epoch key is sealed twice: to this device, and to the new recovery key so that a later
  // recovery can open it. Sealing to the old material instead would shut out the key the user has
  // just been given.
  auto own = SyncEnvelope::seal(vaultId, *newKey, me, keys->agreement.publicKey().raw(), *keys, deviceId);
  auto toRecovery = SyncEnvelope::seal(vaultId, *newKey, SyncParty::recovery(), newMaterial.RK, *keys, deviceId);
  if (!own || !toRecovery) co_return std::unexpected(SyncFailure::keychainRefused("sign the recovery join", -50));
  auto claim = tokenClaim(*keys, vaultId, deviceId, tokenChallenge.challengeId, tokenChallenge.challenge, token);
  if (!claim) co_return std::unexpected(SyncFailure::keychainRefused("sign the recovery join", -50));
  // expectedHead names the head the entries were chained onto; a log that has moved on is answered
  // with head_mismatch, which submitRecoveryJoin turns into a rebuild.
  VaultJSON body = VaultJSON::object({{"recoveryChallengeId", VaultJSON::text(base64URLEncode(challengeId))},
                                      {"expectedHead", SyncHead{*state.headSeq, state.headHash}.json()},
                                      {"entries", VaultJSON::array(std::move(entries))},
                                      {"envelopes", VaultJSON::array({own->json(), toRecovery->json()})},
                                      {"claim", std::move(*claim)}});
  SyncRecoveryRecord out;
  // The operation id and the encoded body are fixed here, once. Sending the stored record again
  // therefore repeats the identical request and does not start a second join.
  out.join.opId = session.random(16);
  out.join.method = "POST";
  out.join.path = "/v1/recovery/join";
  out.join.body = body.encoded();
  out.join.deviceAuth = false;
  out.madeAt = nowOf(session);
  out.vaultId = vaultId;
  out.deviceId = deviceId;
  out.dk = Bytes(keys->agreement.raw().begin(), keys->agreement.raw().end());
  out.ds = Bytes(keys->signing.seed().begin(), keys->signing.seed().end());
  out.token = token;
  out.newKey = epochRaw;
  out.newEpoch = newEpoch;
  // The keys opened from the recovery envelopes are kept in the record, since after a relaunch the
  // recovery key that opened them is no longer at hand.
  for (const auto& k : oldKeys) out.oldKeys.push_back({k.epoch(), k.key()});
  out.recoveryChallengeId = std::move(challengeId);
  co_return out;
}

// Decides from the log itself whether the join took effect, using the keys in the record and not
// those of the caller, because the record may come from an earlier run or another flight. The log
// must be at the record's epoch with this device as its only member.
platform::Result<SyncJoinAnswer, SyncFailure> recoveryCommitCheck(const SyncSession& session,
                                                                  const SyncRecoveryRecord& record,
                                                                  const SyncWholeLog& whole, const VaultJSON& answer) {
  const SyncLogState& state = whole.state;
  auto keys = makeSyncDeviceKeys(record.dk, record.ds);
  auto newKey = VaultKey::make(record.newEpoch, record.newKey);
  bool sound = keys && newKey && state.epoch == record.newEpoch &&
               state.sortedTrustedIds() == std::vector<Bytes>{record.deviceId};
  if (sound) {
    // Matching epoch numbers do not prove that it is the same key. The check value published in
    // the log must equal the one computed from the record's key.
    auto check = state.keyChecks.find(record.newEpoch);
    sound = check != state.keyChecks.end() && constantTimeEquals(check->second, newKey->keyCheck(record.vaultId));
  }
  // A head in the answer that reads must match the log exactly; without one, the checks above
  // decide alone.
  if (sound)
    if (const VaultJSON* headMember = answer.member("head"))
      if (auto head = SyncHead::fromJSON(*headMember))
        sound = state.headSeq && head->seq == *state.headSeq && head->hash == state.headHash;
  if (!sound)
    return logged(session, SyncFailure::logMismatch(std::nullopt, state.headSeq,
                                                    "recovery join: the log does not end with this Mac's rotate"));
  // The new key goes first, followed by the old ones in the record's order, newest to oldest.
  // problem() lets epoch 0 through, so it is filtered out here before a key is made from it.
  std::vector<VaultKey> vaultKeys{*newKey};
  for (const auto& k : record.oldKeys)
    if (k.raw.size() == 32 && k.epoch != 0)
      if (auto key = VaultKey::make(k.epoch, k.raw)) vaultKeys.push_back(std::move(*key));
  if (session.log)
    session.log("Halvo Codes: recovery joined (vault " + shortHashHex(record.vaultId) + ", device " +
                shortHashHex(record.deviceId) + ", epoch " + std::to_string(record.newEpoch) + ", " +
                std::to_string(vaultKeys.size() - 1) + " old key(s), head seq " + stateHead(state) + ")");
  SyncJoinAnswer out;
  out.kind = SyncJoinAnswer::Case::committed;
  out.material = SyncJoinMaterial{record.vaultId, record.deviceId, *keys,         std::move(vaultKeys),
                                  state,          whole.entries,   record.token};
  return out;
}

// ---- the stored join ----

platform::Task<platform::Result<std::optional<SyncRecoveryPending>, SyncFailure>> storedRecovery(const SyncSession& session,
                                                                                 const KeyStoreName& name) {
  // Absence is an empty optional, but a damaged record is a failure. Callers therefore stop at
  // damage and do not go on to build a new join over a record that may belong to a committed one.
  SyncPendingContext context{*session.keyStore, session.log};
  auto read = co_await readPending<SyncRecoveryRecord>(context, name, std::string(SyncRecoveryRecord::kindLabel));
  if (!read) co_return std::unexpected(read.error());
  using Read = SyncStoredRead<SyncRecoveryRecord>;
  if (read->kind == Read::Case::notFound) co_return std::optional<SyncRecoveryPending>{};
  if (read->kind == Read::Case::found) co_return std::optional(std::move(*read->pending));
  co_return logged(session, pendingUnreadable<SyncRecoveryRecord>(*read->damage));
}

platform::Task<platform::Result<SyncJoinAnswer, SyncFailure>> submitRecoveryJoin(const SyncSession& session,
                                                                                 SyncRecoveryPending pending,
                                                                                 KeyStoreName name,
                                                                                 std::string account) {
  // This refers into pending, so pending must not be moved from while record is in use; the
  // clearPending calls below take a copy.
  const SyncRecoveryRecord& record = pending.record;
  SyncPendingContext context{*session.keyStore, session.log};
  auto postTask = session.post(record.join);
  SyncCallResult result = co_await std::move(postTask);
  // Writes the device token before reading the log, so a failed read or check does not lose it.
  // The record is left in place on every path of this branch, and a retry starts again from the
  // same join.
  if (result.kind == SyncCallResult::Case::ok) {
    auto writing = [&] {
      return session.keyStore->write(record.token, syncDeviceTokenName(account, record.vaultId, record.deviceId));
    };
    auto written = co_await writing();
    if (written.kind != KeyStoreWriteResult::Case::done)
      co_return std::unexpected(syncKeyStoreFailure(written, "save device token"));
    auto readTask = readWholeLog(session, record.vaultId, "recovery join");
    auto whole = co_await std::move(readTask);
    if (!whole) co_return std::unexpected(whole.error());
    co_return recoveryCommitCheck(session, record, *whole, result.body);
  }
  // These two refusals mean that this join cannot commit as built, though a new one may. The
  // record has to be cleared first, or openPending would find it and send the stale join again.
  // The server's description travels in the answer's text, where recover looks for the code.
  const bool refused = result.kind == SyncCallResult::Case::refused;
  if (refused && (result.server.code() == SyncServerErrorCode::head_mismatch ||
                  result.server.code() == SyncServerErrorCode::challenge_expired)) {
    auto clearedWork = [&] { return clearPending(context, pending, name, "clear a recovery join that did not commit"); };
    auto cleared = co_await clearedWork();
    if (!cleared) co_return std::unexpected(cleared.error());
    co_return SyncJoinAnswer{SyncJoinAnswer::Case::rebuild, std::nullopt, result.server.description()};
  }
  // Only a refusal that names itself is final; an answer that did not read may still hide a commit.
  if (refused && result.server.status <= 499) {
    auto clearedWork = [&] { return clearPending(context, pending, name, "clear a refused recovery join"); };
    auto cleared = co_await clearedWork();
    if (!cleared) co_return std::unexpected(cleared.error());
    co_return logged(session, SyncFailure::recoveryJoinNotCommitted(result.server.description()));
  }
  // Unknown outcome: the record stays, so the same join goes again.
  co_return logged(session, retryLater(session, session.failure(result, "recovery join failed", kSyncRecoveryRetrySeconds)));
}

// Finishes a join from the record alone, without the recovery key. No record gives an empty result
// and is no error; a committed one gives the material.
platform::Task<platform::Result<std::optional<SyncJoinMaterial>, SyncFailure>> resumeStoredRecovery(
    const SyncSession& session, KeyStoreName name, std::string account) {
  auto storedWork = [&] { return storedRecovery(session, name); };
  auto stored = co_await storedWork();
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return std::optional<SyncJoinMaterial>{};
  auto submitTask = submitRecoveryJoin(session, std::move(**stored), name, account);
  auto answer = co_await std::move(submitTask);
  if (!answer) co_return std::unexpected(answer.error());
  if (answer->kind == SyncJoinAnswer::Case::committed) co_return std::move(answer->material);
  // The typed key is gone: no new join can be built.
  co_return logged(session, SyncFailure::recoveryJoinNotCommitted(answer->text + " after a relaunch"));
}

// Runs the resume as a flight under the record's own name, the same name that
// clearCommittedRecovery uses for its flight.
platform::Task<platform::Result<std::optional<SyncJoinMaterial>, SyncFailure>> resumeRecovery(
    const SyncSession& session, std::string account, Bytes vaultId) {
  KeyStoreName name = recoveryPendingName(account, vaultId);
  auto body = resumeStoredRecovery(session, name, account);
  auto result = co_await runAsFlight<std::optional<SyncJoinMaterial>>(session.gate, name, "resume recovery",
                                                                      std::move(body));
  co_return result;
}

// ---- the run ----

platform::Task<platform::Result<SyncJoinMaterial, SyncFailure>> recover(const SyncSession& session,
                                                                        SyncRecoveryInputs inputs) {
  // All three are derived before anything is read or sent, so a key that cannot be used fails
  // without touching the server or the stored record.
  auto agreement = inputs.oldKey.agreementKey(recoveryAgreementLabel);
  auto oldMaterial = SyncRecoveryMaterial::fromRecoveryKey(inputs.oldKey);
  auto newMaterial = SyncRecoveryMaterial::fromRecoveryKey(inputs.newKey);
  if (!agreement || !oldMaterial || !newMaterial)
    co_return std::unexpected(SyncFailure::keychainRefused("derive recovery keys", -50));
  SyncPendingContext context{*session.keyStore, session.log};

  auto storedWork = [&] { return storedRecovery(session, inputs.name); };
  auto stored = co_await storedWork();
  if (!stored) co_return std::unexpected(stored.error());
  // A join from an earlier run may already have committed, so it is sent before a new proof is
  // spent. If the answer is rebuild, its record has been cleared and the loop below starts afresh.
  if (*stored) {
    auto submitTask = submitRecoveryJoin(session, std::move(**stored), inputs.name, inputs.account);
    auto answer = co_await std::move(submitTask);
    if (!answer) co_return std::unexpected(answer.error());
    if (answer->kind == SyncJoinAnswer::Case::committed) co_return std::move(*answer->material);
  }

  SyncWholeLog log = std::move(inputs.startingLog);
  std::optional<SyncRecoveryProof> proof;
  // Each round proves if needed, opens the envelopes, builds, stores and submits. Only a rebuild
  // answer leads to another round; any failure ends the run, as does the round numbered
  // kSyncRecoveryMaxJoins.
  for (int attempt = 1;; ++attempt) {
    const bool lastAttempt = attempt == kSyncRecoveryMaxJoins;
    if (!proof) {
      auto proveTask = proveRecovery(session, inputs.vaultId, oldMaterial->signing, inputs.maskedEmail);
      auto proven = co_await std::move(proveTask);
      if (!proven) co_return std::unexpected(proven.error());
      proof = std::move(*proven);
    }
    // Not logged the first time, because the starting log may simply be out of date; only a
    // refusal against a freshly read log is final.
    auto oldKeys = openRecoveryEnvelopes(session, proof->envelopes, inputs.vaultId, *agreement, log.state, false);
    if (!oldKeys) {
      auto readTask = readWholeLog(session, inputs.vaultId, "recovery envelopes");
      auto again = co_await std::move(readTask);
      if (!again) co_return std::unexpected(again.error());
      log = std::move(*again);
      oldKeys = openRecoveryEnvelopes(session, proof->envelopes, inputs.vaultId, *agreement, log.state, true);
      if (!oldKeys) co_return std::unexpected(oldKeys.error());
    }
    // The first entry is signed with the old recovery key, so the log must still name that key.
    // This is checked in every round, since the log is read again after each rebuild and another
    // device may have changed the key in between.
    if (!log.state.RSK || *log.state.RSK != oldMaterial->RSK)
      co_return logged(session, SyncFailure::recoveryKeyReplacedDuringRecovery(log.state.headSeq.value_or(0)));
    auto buildTask = buildRecoveryJoin(session, inputs.vaultId, log.state, proof->challengeId, oldMaterial->signing,
                                       *newMaterial, *oldKeys);
    auto built = co_await std::move(buildTask);
    if (!built) co_return std::unexpected(built.error());
    // Another flight's record, stored first, is the one sent.
    auto openedWork = [&] { return openPending<SyncRecoveryRecord>(context, inputs.name, std::string(SyncRecoveryRecord::kindLabel), [&] { return *built; }); };
    // When a record is already stored, openPending returns that one and the join just built is
    // dropped. What is submitted must therefore be opened, not built.
    auto opened = co_await openedWork();
    if (!opened) co_return std::unexpected(opened.error());
    auto submitTask = submitRecoveryJoin(session, std::move(*opened), inputs.name, inputs.account);
    auto answer = co_await std::move(submitTask);
    if (!answer) co_return std::unexpected(answer.error());
    if (answer->kind == SyncJoinAnswer::Case::committed) co_return std::move(*answer->material);

    session.write(SyncFailure::recoveryJoinRebuilt(answer->text, attempt));
    // An expired challenge needs a new proof. After head_mismatch the proof is kept, and only the
    // log and the entries built on it are renewed, which saves one of the hourly attempts.
    if (answer->text.find("challenge_expired") != std::string::npos) proof.reset();
    auto rereadTask = readWholeLog(session, inputs.vaultId, "recovery rebuild");
    auto reread = co_await std::move(rereadTask);
    if (!reread) co_return std::unexpected(reread.error());
    log = std::move(*reread);
    if (lastAttempt)
      co_return logged(session, SyncFailure::recoveryJoinNotCommitted("the account kept changing (" +
                                                                      std::to_string(kSyncRecoveryMaxJoins) +
                                                                      " attempts)"));
  }
}

platform::Task<platform::Result<SyncJoinMaterial, SyncFailure>> runRecovery(const SyncSession& session,
                                                                            SyncRecoveryInputs inputs) {
  // The name is copied out first because inputs is moved into recover on the next line.
  KeyStoreName name = inputs.name;
  auto body = recover(session, std::move(inputs));
  auto result = co_await runAsFlight<SyncJoinMaterial>(session.gate, std::move(name), "recover", std::move(body));
  co_return result;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> clearStoredRecovery(const SyncSession& session,
                                                                                  KeyStoreName name) {
  // The record is read first because clearPending deletes only on an exact match with the stored
  // bytes. If it changes in between, the newer one stays and this still counts as success.
  auto storedWork = [&] { return storedRecovery(session, name); };
  auto stored = co_await storedWork();
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return std::monostate{};
  SyncPendingContext context{*session.keyStore, session.log};
  auto clearedWork = [&] { return clearPending(context, **stored, name, "clear a committed recovery"); };
  auto cleared = co_await clearedWork();
  // clearPending returns its failure without logging it, so it is written here; the caller drops
  // the result.
  if (!cleared) {
    session.write(cleared.error());
    co_return std::unexpected(cleared.error());
  }
  co_return std::monostate{};
}

// To be called once the recovered material has been kept, since the record is what could produce
// it again. It reports no failure: a record left behind is found by the next resumeRecovery and
// submitted again with the same operation id.
platform::Task<std::monostate> clearCommittedRecovery(const SyncSession& session, std::string account, Bytes vaultId) {
  KeyStoreName name = recoveryPendingName(account, vaultId);
  auto body = clearStoredRecovery(session, name);
  auto result = co_await runAsFlight<std::monostate>(session.gate, name, "clear recovery", std::move(body));
  (void)result;  // the steps logged their own failures
  co_return std::monostate{};
}

}  // namespace halvo
