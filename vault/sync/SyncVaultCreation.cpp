/*
 * Creates a vault on the server and checks a typed recovery key against a vault's log. Creation
 * runs as a loop over a pending record in the key store: fetch a challenge, build and store the
 * signed create request with its genesis entry, post it, then confirm that the vault on the server
 * begins with that entry. The device token made for the record is saved before the record is
 * cleared. Because the genesis bytes are stored beside the request, a later run can recognise a
 * vault that an earlier attempt already created.
 */
#include "vault/sync/SyncVaultCreation.hpp"

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncStoredRequestJSON.hpp"
#include "vault/sync/SyncTokenClaim.hpp"

namespace halvo {

using nlohmann::json;

// Derives an agreement key and a signing key from the one recovery key under separate labels. Only
// the public half of the agreement key is kept, while the signing key itself is handed over
// because it has to sign the genesis entry.
platform::CryptoResult<SyncRecoveryMaterial> SyncRecoveryMaterial::fromRecoveryKey(const RecoveryKey& key) {
  auto agreement = key.agreementKey(recoveryAgreementLabel);
  if (!agreement) return std::unexpected(agreement.error());
  auto signing = key.signingKey(recoverySigningLabel);
  if (!signing) return std::unexpected(signing.error());
  ByteView rk = agreement->publicKey().raw(), rsk = signing->publicKey().raw();
  // Braced members are evaluated in order, so the RSK bytes are copied before the signing key they
  // are viewed through is moved.
  return SyncRecoveryMaterial{Bytes(rk.begin(), rk.end()), Bytes(rsk.begin(), rsk.end()), std::move(*signing)};
}

namespace {

// Parses without exceptions; text that is not JSON and JSON that is not an object both give none.
std::optional<json> syncVaultCreationBodyObject(const SyncStoredRequest& r) {
  auto body = json::parse(r.body.begin(), r.body.end(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

}  // namespace

// createRequest and genesis are written only when set, and fromRecordJSON() reads a missing key
// back as none.
std::optional<std::string> SyncVaultCreateRecord::recordJSON() const {
  json j{{"token", platform::base64Encode(token)}, {"challengeRequest", syncStoredRequestJSON(challengeRequest)}};
  if (createRequest) j["createRequest"] = syncStoredRequestJSON(*createRequest);
  if (genesis) j["genesis"] = platform::base64Encode(*genesis);
  // dump() throws on text that is not valid UTF-8; the caller gets none instead of an exception.
  try {
    return j.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Restores the record by shape only. It accepts a createRequest without a genesis, or the reverse;
// problem() is what refuses such a pair.
std::optional<SyncVaultCreateRecord> SyncVaultCreateRecord::fromRecordJSON(std::string_view text) {
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto token = j.find("token");
  auto challenge = j.find("challengeRequest");
  if (token == j.end() || !token->is_string() || challenge == j.end()) return std::nullopt;
  SyncVaultCreateRecord r;
  auto tokenBytes = platform::base64Decode(token->get<std::string>());
  auto challengeRequest = syncStoredRequestFromJSON(*challenge);
  if (!tokenBytes || !challengeRequest) return std::nullopt;
  r.token = std::move(*tokenBytes);
  r.challengeRequest = std::move(*challengeRequest);
  // An absent or null member means the request was not built yet, but a malformed one fails the
  // whole record, so damage is never mistaken for an earlier stage.
  if (auto create = j.find("createRequest"); create != j.end() && !create->is_null()) {
    r.createRequest = syncStoredRequestFromJSON(*create);
    if (!r.createRequest) return std::nullopt;
  }
  if (auto genesis = j.find("genesis"); genesis != j.end() && !genesis->is_null()) {
    if (!genesis->is_string()) return std::nullopt;
    r.genesis = platform::base64Decode(genesis->get<std::string>());
    if (!r.genesis) return std::nullopt;
  }
  return r;
}

// A record has two valid stages: challenge request alone, or challenge request with both the
// create request and its genesis. Anything between the two is refused, because createVault() reads
// the genesis whenever it finds a create request.
std::optional<std::string> SyncVaultCreateRecord::problem() const {
  if (token.size() != 32) return "token length " + std::to_string(token.size());
  if (auto p = syncStoredRequestProblem(challengeRequest, "/v1/challenges")) return "challenge request: " + *p;
  auto challengeBody = syncVaultCreationBodyObject(challengeRequest);
  if (!challengeBody || challengeBody->value("purpose", json()) != json("token")) return std::string("challenge purpose");
  if (!createRequest) {
    if (genesis) return std::string("create request and genesis must come together");
    return std::nullopt;
  }
  if (!genesis) return std::string("create request and genesis must come together");
  if (auto p = syncStoredRequestProblem(*createRequest, "/v1/vault")) return "create request: " + *p;
  auto body = syncVaultCreationBodyObject(*createRequest);
  // Dereferences body, so the test below has to check !body first and rely on the short circuit.
  auto is = [&](const char* key, auto test) { return body->contains(key) && test((*body)[key]); };
  if (!body || !is("vaultId", [](const json& v) { return v.is_string(); }) ||
      !is("entry", [](const json& v) { return v.is_object(); }) ||
      !is("envelopes", [](const json& v) { return v.is_array() && v.size() == 2; }) ||
      !is("claim", [](const json& v) { return v.is_object(); }))
    return std::string("create body");
  if (createRequest->opId == challengeRequest.opId) return std::string("create reuses the challenge op id");
  if (genesis->empty()) return std::string("genesis empty");
  return std::nullopt;
}

// Shares its kind with the token claim record; the "vault-create" slot is what keeps the two apart
// for the same account, vault and device.
KeyStoreName syncVaultCreationName(const std::string& account, ByteView vaultId, ByteView deviceId) {
  return {KeyStoreName::Kind::pendingRequest, account, Bytes(vaultId.begin(), vaultId.end()),
          Bytes(deviceId.begin(), deviceId.end()), std::nullopt, std::string("vault-create")};
}

// Builds the whole body of the create request and returns the genesis entry with it, so the caller
// can store the exact entry it signed. Any step that fails returns its crypto error, and nothing
// has been sent or stored by then.
platform::Result<SyncVaultCreateBody, platform::CryptoError> syncVaultCreateBody(
    ByteView vaultId, ByteView deviceId, const SyncDeviceKeys& keys, const VaultKey& vaultKey,
    const SyncRecoveryMaterial& recovery, ByteView challengeId, ByteView challenge, ByteView token,
    std::int64_t nowMs) {
  const Bytes V(vaultId.begin(), vaultId.end()), D(deviceId.begin(), deviceId.end());
  auto record = proofOfPossession(keys, V, D, 1);
  if (!record) return std::unexpected(record.error());
  // The genesis payload carries both recovery public keys. checkRecoveryKey() later compares a
  // typed key with the RSK that the log gives.
  SyncPayload payload =
      SyncPayload::genesis(1, recovery.RK, recovery.RSK, std::move(*record), vaultKey.epoch(), vaultKey.keyCheck(V));
  // A time below zero is raised to 0 before it goes into the signed entry.
  SyncEntryBody body = SyncEntryBody::make(V, 0, Bytes(32, 0), std::move(payload), std::max<std::int64_t>(nowMs, 0));
  // The first entry is signed twice, by this device and by the recovery key, which is why a new
  // request can't be built without the recovery material.
  SyncLogEntry entry = SyncLogEntry::signed_(
      std::move(body), {{SyncParty::device(D), &keys.signing}, {SyncParty::recovery(), &recovery.signing}});
  ByteView ownKey = keys.agreement.publicKey().raw();
  // The vault key is sealed once for this device and once for the recovery key, so either party
  // can open it later.
  auto own = SyncEnvelope::seal(V, vaultKey, SyncParty::device(D), ownKey, keys, D);
  if (!own) return std::unexpected(own.error());
  auto toRecovery = SyncEnvelope::seal(V, vaultKey, SyncParty::recovery(), recovery.RK, keys, D);
  if (!toRecovery) return std::unexpected(toRecovery.error());
  // Ties the request to the fetched challenge and to the token. A new challenge therefore needs a
  // new body, not just a new claim in the old one.
  auto claim = tokenClaim(keys, V, D, challengeId, challenge, token);
  if (!claim) return std::unexpected(claim.error());
  // These four keys are the ones SyncVaultCreateRecord::problem() looks for, so a change here
  // needs the same change there.
  VaultJSON out = VaultJSON::object({{"vaultId", VaultJSON::text(base64URLEncode(V))},
                                     {"entry", entry.json()},
                                     {"envelopes", VaultJSON::array({own->json(), toRecovery->json()})},
                                     {"claim", std::move(*claim)}});
  return SyncVaultCreateBody{std::move(out), std::move(entry)};
}

namespace {

using Created = platform::Result<SyncVaultCreated, SyncFailure>;
using SyncVaultCreationPending = SyncPending<SyncVaultCreateRecord>;
using Read = SyncStoredRead<SyncVaultCreateRecord>;

// Where a store leaves the run: the new record, another flight's, or none (it vanished).
struct SyncVaultCreationAdvance {
  std::optional<SyncVaultCreationPending> pending;
  bool resumed = false;
};

// Stores the next record over the held one. If another flight changed it first, the stored record
// is read and returned with resumed set; a vanished record comes back as none, and a damaged one
// is logged and returned as a failure.
platform::Task<platform::Result<SyncVaultCreationAdvance, SyncFailure>> syncVaultCreationAdvance(const SyncPendingContext& context, const SyncVaultCreationPending& held,
                                               SyncVaultCreateRecord next, const KeyStoreName& name) {
  auto stored = co_await storePending(context, held, std::move(next), name, "store vault creation");
  if (!stored) co_return std::unexpected(stored.error());
  if (*stored) co_return SyncVaultCreationAdvance{std::move(**stored)};
  auto again = co_await readPending<SyncVaultCreateRecord>(context, name, "vault creation");
  if (!again) co_return std::unexpected(again.error());
  if (again->kind == Read::Case::found) co_return SyncVaultCreationAdvance{std::move(*again->pending), true};
  if (again->kind == Read::Case::damaged) {
    SyncFailure failure = pendingUnreadable<SyncVaultCreateRecord>(*again->damage);
    context.write(failure.logLine());
    co_return std::unexpected(std::move(failure));
  }
  co_return SyncVaultCreationAdvance{std::nullopt, true};
}

// Another flight finished the creation and cleared the record: its saved token is ours.
platform::Task<Created> tokenOfVanishedCreation(CodesKeyStore& store, KeyStoreName tokenName) {
  auto read = co_await store.read(tokenName);
  // The head stays empty because this run never saw the server's answer to the creation.
  if (read.kind == KeyStoreResult<Bytes>::Case::found && read.value.size() == 32)
    co_return SyncVaultCreated{std::nullopt, read.value};
  if (read.kind == KeyStoreResult<Bytes>::Case::locked)
    co_return std::unexpected(SyncFailure::keychainLocked("read device token"));
  co_return std::unexpected(SyncFailure::keychainRefused("vault creation record vanished without a token", -25300));
}

// Clears the record, then gives the case's own failure (a failed clear in its place).
platform::Task<Created> clearVaultCreationWith(const SyncSession& session, SyncPendingContext context,
                                               SyncVaultCreationPending held, KeyStoreName recordName, SyncFailure f) {
  // If clearing fails, that error is returned and f is not logged, since the record is still there
  // and the case is not settled.
  auto cleared = co_await clearPending(context, held, recordName, "clear vault creation");
  if (!cleared) co_return std::unexpected(cleared.error());
  session.write(f);
  co_return std::unexpected(std::move(f));
}

}  // namespace

// The loop moves by what the record holds: none means another flight finished, no createRequest
// means one has to be built, and otherwise the stored request is posted. The recovery material is
// optional: without it a stored request can still be sent, but a new one can't be made.
platform::Task<Created> createVault(const SyncSession& session, Bytes vaultId, Bytes deviceId,
                                    const SyncDeviceKeys& keys, VaultKey vaultKey,
                                    std::optional<SyncRecoveryMaterial> recovery, KeyStoreName recordName,
                                    KeyStoreName tokenName) {
  CodesKeyStore& store = *session.keyStore;
  SyncPendingContext context{store, session.log};
  const std::string vaultTag = shortHashHex(vaultId), deviceTag = shortHashHex(deviceId);
  auto logged = [&](SyncFailure f) {
    session.write(f);
    return std::unexpected(std::move(f));
  };
  auto keptFailing = [&] {
    return logged(session.failure(SyncCallResult::bad(422, "vault creation kept failing"),
                                  "vault creation refused", 120));
  };
  // Clears the record, then gives the case's own failure (a failed clear in its place).
  auto clearedWith = [&](const SyncVaultCreationPending& held, SyncFailure f) {
    return clearVaultCreationWith(session, context, held, recordName, std::move(f));
  };
  auto vanished = [&] { return tokenOfVanishedCreation(store, tokenName); };

  auto opening = [&] {
    return openPending<SyncVaultCreateRecord>(context, recordName, "vault creation", [&] {
      SyncVaultCreateRecord fresh;
      fresh.token = session.random(32);
      fresh.challengeRequest = session.challengeRequest("token");
      return fresh;
    });
  };
  auto opened = co_await opening();
  if (!opened) co_return std::unexpected(opened.error());
  std::optional<SyncVaultCreationPending> current = std::move(*opened);

  // attempt rises with each build and each time another flight's record is taken over. rebuilds
  // counts only requests the server turned down as stale.
  int attempt = 1, rebuilds = 0;
  std::optional<SyncHead> head;
  bool fromLog = false;
  for (;;) {
    if (!current) {
      auto returning = vanished();
      co_return co_await std::move(returning);
    }
    if (!current->record.createRequest) {
      if (attempt >= kSyncVaultCreateMaxAttempts) co_return keptFailing();
      ++attempt;
      // The record was left before its request was stored, and the genesis can't be signed without
      // the recovery key. It is cleared so that it does not block a new start.
      if (!recovery) {
        auto returning = clearedWith(*current, SyncFailure::turnOnNotSent("relaunch before the request was stored"));
        co_return co_await std::move(returning);
      }
      auto answer = co_await session.fetchChallenge(current->record.challengeRequest);
      if (auto* failed = std::get_if<SyncFailure>(&answer)) co_return std::unexpected(*failed);
      const auto& challenge = std::get<SyncChallenge>(answer);
      // A session without a clock stamps the entry with 0.
      const std::int64_t nowMs = session.now ? session.now() : 0;
      auto built = syncVaultCreateBody(vaultId, deviceId, keys, vaultKey, *recovery, challenge.challengeId,
                                       challenge.challenge, current->record.token, nowMs);
      if (!built) co_return std::unexpected(SyncFailure::keychainRefused("sign the genesis entry", -50));
      // The request gets an op id of its own, because problem() refuses one shared with the
      // challenge request.
      SyncStoredRequest request;
      request.opId = session.random(16);
      request.method = "POST";
      request.path = "/v1/vault";
      request.body = built->body.encoded();
      request.deviceAuth = false;
      SyncVaultCreateRecord next = current->record;
      next.createRequest = std::move(request);
      // Stored together with the request in one write, so the record never holds one without the
      // other.
      next.genesis = built->genesis.canonicalBytes();
      auto movedWork = [&] { return syncVaultCreationAdvance(context, *current, std::move(next), recordName); };
      auto moved = co_await movedWork();
      if (!moved) co_return std::unexpected(moved.error());
      current = std::move(moved->pending);
      // Our own stored record goes straight on to be posted. Another flight's record uses up an
      // attempt, which keeps two flights from displacing each other without end.
      if (moved->resumed && current) {
        if (attempt >= kSyncVaultCreateMaxAttempts) co_return keptFailing();
        ++attempt;
      }
      continue;
    }

    // Posts the stored request as it is, so a resend carries the same op id and body as the first
    // send.
    SyncCallResult result = co_await session.post(*current->record.createRequest);
    if (result.kind == SyncCallResult::Case::ok) {
      const VaultJSON* headMember = result.body.member("head");
      auto answered = headMember ? SyncHead::fromJSON(*headMember) : std::nullopt;
      // The entry is read back from the stored body, not from memory, because after a relaunch
      // this run did not build it itself.
      auto sent = VaultJSON::parse(current->record.createRequest->body);
      const VaultJSON* entryMember = sent ? sent->member("entry") : nullptr;
      std::optional<SyncLogEntry> entry;
      if (entryMember)
        if (auto parsed = SyncLogEntry::fromJSON(*entryMember)) entry = std::move(*parsed);
      // Success needs all of these: head seq 0, a sent entry equal to the stored genesis, and a
      // head hash equal to that entry's hash. Otherwise the run fails without saving the token or
      // clearing the record.
      if (answered && answered->seq == 0 && entry && entry->canonicalBytes() == *current->record.genesis &&
          answered->hash == entry->body.hash) {
        head = std::move(*answered);
        break;
      }
      co_return logged(SyncFailure::logMismatch(std::nullopt, answered ? std::optional(answered->seq) : std::nullopt,
                                                "vault created with a head that is not this Mac's genesis"));
    }
    const VaultJSON* detail = result.kind == SyncCallResult::Case::refused ? result.server.fields.body.member("detail") : nullptr;
    // Both cases mean that the challenge behind the claim no longer holds, while the token can
    // still be used.
    const bool stale = result.isRefused(SyncServerErrorCode::challenge_expired) ||
                       (result.isRefused(SyncServerErrorCode::invalid) && detail && detail->asString() &&
                        *detail->asString() == "claim");
    if (stale) {
      // Renewing the request needs the recovery key again, so without it the record is cleared and
      // the failure says that turning on did not go through.
      if (!recovery) {
        auto returning =
            clearedWith(*current, SyncFailure::turnOnNotSent("the stored request's challenge expired (" +
                                                             result.server.description() + ") after a relaunch"));
        co_return co_await std::move(returning);
      }
      if (rebuilds >= kSyncVaultCreateMaxRebuilds) co_return keptFailing();
      ++rebuilds;
      context.write("Halvo Codes: vault creation rebuilt (" + result.server.description() + ", attempt " +
                    std::to_string(attempt) + ")");
      // Only the token survives. The genesis goes together with the request, because the next
      // build signs a new entry.
      SyncVaultCreateRecord next{current->record.token, session.challengeRequest("token"), std::nullopt, std::nullopt};
      auto movedWork = [&] { return syncVaultCreationAdvance(context, *current, std::move(next), recordName); };
      auto moved = co_await movedWork();
      if (!moved) co_return std::unexpected(moved.error());
      current = std::move(moved->pending);
      if (moved->resumed && current) {
        if (attempt >= kSyncVaultCreateMaxAttempts) co_return keptFailing();
        ++attempt;
      }
      continue;
    }
    // The existing vault may be our own: an earlier post can have succeeded with its answer lost.
    // The log's first entry decides, and if it can't be fetched the run stops with the record
    // kept.
    if (result.isRefused(SyncServerErrorCode::vault_exists)) {
      SyncFirstEntry first = co_await firstLogEntry(session, vaultId);
      if (first.kind == SyncFirstEntry::Case::failed) co_return std::unexpected(*first.failure);
      // Comparing canonical bytes tells our genesis from any other device's, even though the vault
      // id is the same.
      if (first.kind == SyncFirstEntry::Case::entry && first.entry->canonicalBytes() == *current->record.genesis) {
        context.write(
            "Halvo Codes: vault exists and seq 0 is this Mac's genesis (an earlier attempt committed); continuing as "
            "its creator");
        // No head was received on this path, so the result carries none and the caller has to get
        // it from the log.
        fromLog = true;
        break;
      }
      {
        // Another device's genesis came first, so this record can never succeed and is cleared
        // before the failure is returned.
        auto returning = clearedWith(*current, SyncFailure::vaultExistsLostRace());
        co_return co_await std::move(returning);
      }
    }
    // Other refusals and failed calls keep the record, so the same request can be sent again
    // later.
    co_return logged(session.failure(result, "vault creation refused", 120));
  }

  // Both ways out of the loop meet here. The token is saved before the record is cleared, because
  // a flight that finds the record gone looks for exactly this token.
  auto writing = [&] { return store.write(current->record.token, tokenName); };
  auto written = co_await writing();
  if (written.kind != KeyStoreWriteResult::Case::done)
    co_return std::unexpected(syncKeyStoreFailure(written, "save device token"));
  auto clearedWork = [&] { return clearPending(context, *current, recordName, "clear vault creation"); };
  auto cleared = co_await clearedWork();
  if (!cleared) co_return std::unexpected(cleared.error());
  context.write("Halvo Codes: vault created (vault " + vaultTag + ", device " + deviceTag +
                (fromLog ? ", head from the log)" : ", head seq 0)"));
  co_return SyncVaultCreated{std::move(head), current->record.token};
}

// Succeeds only if the typed key yields the recovery signing key now current in the log, and then
// returns the whole log it read, so the caller need not read it again. A wrong key is told apart
// from one that was valid once.
platform::Task<platform::Result<SyncWholeLog, SyncFailure>> checkRecoveryKey(const SyncSession& session,
                                                                             Bytes vaultId, RecoveryKey key,
                                                                             std::string maskedEmail) {
  auto material = SyncRecoveryMaterial::fromRecoveryKey(key);
  if (!material) co_return std::unexpected(SyncFailure::keychainRefused("derive recovery keys", -50));
  auto whole = co_await readWholeLog(session, vaultId, "recovery check");
  if (!whole) co_return std::unexpected(whole.error());
  const SyncLogState& state = whole->state;
  // A log state without an RSK matches no key and falls through to the failures below.
  if (state.RSK && *state.RSK == material->RSK) co_return std::move(*whole);
  SyncFailure f;
  // Searches from the end, so if the same key was replaced more than once the last replacement in
  // the list is reported.
  auto replaced = std::find_if(state.replacedRecoveryKeys.rbegin(), state.replacedRecoveryKeys.rend(),
                               [&](const SyncReplacedRecoveryKey& r) { return r.RSK == material->RSK; });
  if (replaced != state.replacedRecoveryKeys.rend()) {
    // The time is unsigned, so it is capped at INT64_MAX before the cast to keep it from turning
    // negative.
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(replaced->replacedAtMs, INT64_MAX));
    f = SyncFailure::recoveryKeySuperseded(at, replaced->replacedAtSeq, session.words);
  } else {
    // The key was never a recovery key in this log. The masked address goes into the failure with
    // the head's position, or 0 if the state has no head.
    f = SyncFailure::recoveryKeyMismatch(maskedEmail, state.headSeq.value_or(0));
  }
  session.write(f);
  co_return std::unexpected(std::move(f));
}

}  // namespace halvo
