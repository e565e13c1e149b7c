/*
 * Carries a new device from asking to join a vault, through a comparison of words on two screens,
 * to holding the vault's keys. Progress lives in one stored record per account and vault, whose
 * step goes from requested to revealed to confirmed; changes are written back to the key store, so
 * a later call continues from there. The expected order is enroll, checkEnrollment until words
 * appear, confirmEnrollmentWords, joinVault and then clearJoinedEnrollment. Commitment, nonces and
 * log head are pinned along the way, and joinVault measures the server's log against them before
 * it accepts any key. The public calls that change the record run through the session's gate under
 * the record's name.
 */
#include "vault/sync/SyncEnrollment.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/SyncHTTP.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncStoredRequestJSON.hpp"
#include "vault/sync/SyncTokenClaim.hpp"

namespace halvo {

// Words compare by Unicode canonical equivalence, so a letter with a combining accent equals its
// composed form. Lists of different length are unequal.
bool SyncEnrollmentView::operator==(const SyncEnrollmentView& o) const {
  return requestId == o.requestId && step == o.step &&
         std::ranges::equal(words, o.words, [](const std::string& x, const std::string& y) { return platform::canonicallyEqual(x, y); }) &&
         expiresAt == o.expiresAt;
}

using nlohmann::json;

namespace {

// Indexed by the integer value of Step, so the order must follow the enum. These strings are also
// what is stored: renaming one makes records saved under the old name unreadable.
constexpr std::string_view kStepNames[] = {"requested", "revealed", "confirmed"};

// The label goes first in the output although it is the last parameter. The length before each
// field keeps "ab" + "c" from hashing like "a" + "bc".
Bytes lpConcat(std::initializer_list<ByteView> fields, std::string_view label) {
  Bytes out = lengthPrefixedUTF8(label);
  for (ByteView f : fields) appendLengthPrefixed(out, f);
  return out;
}

}  // namespace

// Fixes the record and nonceN while keeping nonceN hidden. The hash goes out with the enroll
// request, before this device has seen nonceA, so it cannot choose its nonce to suit the other
// one.
Bytes syncEnrollmentCommit(ByteView vaultId, ByteView requestId, ByteView record, ByteView nonceN) {
  return platform::sha256(lpConcat({vaultId, requestId, record, nonceN}, "halvo/v1/sas-commit"));
}

// The input to the comparison words. With the log head, the record and both nonces in it, a
// difference in any of them between the two devices changes the digest.
Bytes syncComparisonDigest(ByteView vaultId, ByteView requestId, ByteView headHash, ByteView record, ByteView nonceN,
                           ByteView nonceA) {
  return platform::sha256(lpConcat({vaultId, requestId, headHash, record, nonceN, nonceA}, "halvo/v1/sas"));
}

// The name depends on account and vault but not on the request, so there is one slot per pair and
// a second enrollment cannot sit beside the first.
KeyStoreName syncEnrollmentName(const std::string& account, ByteView vaultId) {
  return {KeyStoreName::Kind::pendingJoin, account, Bytes(vaultId.begin(), vaultId.end()), Bytes(16, 0), std::nullopt,
          std::string("enroll")};
}

std::optional<std::string> SyncEnrollmentRecord::recordJSON() const {
  auto b64 = [](const Bytes& b) { return platform::base64Encode(b); };
  // The dk and ds here are the private agreement key and signing seed, unlike DK and DS in the
  // device record, so this text is as secret as the keys. Stored values use plain base64, while
  // request bodies use base64url.
  json j{{"step", std::string(kStepNames[static_cast<int>(step)])},
         {"vaultId", b64(vaultId)},
         {"requestId", b64(requestId)},
         {"deviceId", b64(deviceId)},
         {"dk", b64(dk)},
         {"ds", b64(ds)},
         {"nonceN", b64(nonceN)},
         {"record", b64(record)},
         {"commit", b64(commit)},
         {"createdAt", createdAt},
         {"enrollRequest", syncStoredRequestJSON(enrollRequest)}};
  if (expiresAt) j["expiresAt"] = *expiresAt;
  if (nonceA) j["nonceA"] = b64(*nonceA);
  if (headSeq) j["headSeq"] = *headSeq;
  if (headHash) j["headHash"] = b64(*headHash);
  if (revealRequest) j["revealRequest"] = syncStoredRequestJSON(*revealRequest);
  // dump throws on a string that is not valid UTF-8; the caller then gets nullopt instead of an
  // exception.
  try {
    return j.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Undoes recordJSON and checks types only; lengths and consistency are left to problem(). Parsing
// runs with exceptions off, so broken text yields a value that is not an object and ends on the
// next line.
std::optional<SyncEnrollmentRecord> SyncEnrollmentRecord::fromRecordJSON(std::string_view text) {
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto bytes = [&](const char* key) -> std::optional<Bytes> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return platform::base64Decode(it->get<std::string>());
  };
  // True means the field may stand: absent or null leaves it empty. False means it was present but
  // not decodable, which rejects the record instead of quietly losing a pinned value.
  auto optionalBytes = [&](const char* key, std::optional<Bytes>& into) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    into = bytes(key);
    return into.has_value();
  };
  SyncEnrollmentRecord r;
  auto step = j.find("step");
  if (step == j.end() || !step->is_string()) return std::nullopt;
  bool known = false;
  for (int i = 0; i < 3; ++i)
    if (step->get<std::string>() == kStepNames[i]) r.step = static_cast<Step>(i), known = true;
  if (!known) return std::nullopt;
  for (auto [key, into] : {std::pair{"vaultId", &r.vaultId}, {"requestId", &r.requestId}, {"deviceId", &r.deviceId},
                           {"dk", &r.dk}, {"ds", &r.ds}, {"nonceN", &r.nonceN}, {"record", &r.record},
                           {"commit", &r.commit}}) {
    auto value = bytes(key);
    if (!value) return std::nullopt;
    *into = std::move(*value);
  }
  // Int64 only: an unsigned figure beyond its range is refused, not wrapped.
  auto int64Of = [](const json& v) -> std::optional<std::int64_t> {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return v.get<std::int64_t>();
  };
  auto created = j.find("createdAt");
  if (created == j.end()) return std::nullopt;
  auto createdAt = int64Of(*created);
  if (!createdAt) return std::nullopt;
  r.createdAt = *createdAt;
  auto enrollRequest = j.find("enrollRequest");
  if (enrollRequest == j.end()) return std::nullopt;
  auto request = syncStoredRequestFromJSON(*enrollRequest);
  if (!request) return std::nullopt;
  r.enrollRequest = std::move(*request);
  if (auto e = j.find("expiresAt"); e != j.end() && !e->is_null()) {
    r.expiresAt = int64Of(*e);
    if (!r.expiresAt) return std::nullopt;
  }
  if (!optionalBytes("nonceA", r.nonceA) || !optionalBytes("headHash", r.headHash)) return std::nullopt;
  if (auto s = j.find("headSeq"); s != j.end() && !s->is_null()) {
    // The JSON library keeps a parsed non-negative integer as unsigned, so this refuses -1 and 3.0
    // alike while accepting the full 64-bit range.
    if (!s->is_number_unsigned()) return std::nullopt;
    r.headSeq = s->get<std::uint64_t>();
  }
  if (auto reveal = j.find("revealRequest"); reveal != j.end() && !reveal->is_null()) {
    r.revealRequest = syncStoredRequestFromJSON(*reveal);
    if (!r.revealRequest) return std::nullopt;
  }
  return r;
}

// Names the first thing in a record that does not hold together, or nullopt when it does. The
// fields are tested against each other as well as for length, since they are only useful as a set.
std::optional<std::string> SyncEnrollmentRecord::problem() const {
  if (vaultId.size() != 16 || requestId.size() != 16 || deviceId.size() != 16) return std::string("id length");
  if (dk.size() != 32 || ds.size() != 32 || nonceN.size() != 32 || commit.size() != 32)
    return std::string("key or nonce length");
  auto parsed = SyncDeviceRecord::parse(record);
  if (!parsed || parsed->deviceId != deviceId) return std::string("record");
  // Recomputed from the stored parts: if the record or nonceN differed from what was committed,
  // the later reveal would not match the commitment already sent.
  if (!constantTimeEquals(commit, syncEnrollmentCommit(vaultId, requestId, record, nonceN)))
    return std::string("commitment");
  if (auto p = syncStoredRequestProblem(enrollRequest, "/v1/enroll")) return "enroll request: " + *p;
  if (revealRequest) {
    if (auto p = syncStoredRequestProblem(*revealRequest, "/v1/enroll/" + base64URLEncode(requestId) + "/reveal"))
      return "reveal request: " + *p;
    // The two requests are made with separate random op ids; one id for both would give two
    // different calls the same identity.
    if (revealRequest->opId == enrollRequest.opId) return std::string("reveal reuses the enroll op id");
  }
  // A's three values are pinned together, so finding just nonceA, for example, is an error.
  const bool any = nonceA || headSeq || headHash, all = nonceA && headSeq && headHash;
  if (any && (!all || nonceA->size() != 32 || headHash->size() != 32)) return std::string("A's values");
  // Revealed and confirmed need both the pinned values and the reveal request. A record still at
  // requested may hold them too: that is the state between storing the reveal and marking it done.
  if (step != Step::requested && (!all || !revealRequest))
    return std::string(kStepNames[static_cast<int>(step)]) + " without A's values and a reveal";
  return std::nullopt;
}

// The words are derived each time and never stored. headSeq is not part of the digest; joinVault
// uses it to find the entry whose hash is.
std::optional<std::vector<std::string>> SyncEnrollmentRecord::words() const {
  if (!nonceA || !headHash) return std::nullopt;
  return fourWordsFromDigest(syncComparisonDigest(vaultId, requestId, *headHash, record, nonceN, *nonceA));
}

// The expiry shown is counted from createdAt, the same sum enrollBody and checkBody test, not the
// server's expiresAt.
SyncEnrollmentView SyncEnrollmentRecord::view(bool approved) const {
  SyncEnrollmentView v;
  v.requestId = requestId;
  v.expiresAt = createdAt + kSyncEnrollmentLifetimeMs;
  auto w = words().value_or(std::vector<std::string>{});
  switch (step) {
    case Step::requested: v.step = SyncEnrollmentView::Step::requested; break;
    case Step::revealed: v.step = SyncEnrollmentView::Step::revealed, v.words = std::move(w); break;
    case Step::confirmed:
      // Approval counts only once the person has confirmed the words. At revealed the flag is
      // ignored and the words stay on view, so a server that says approved early cannot skip the
      // comparison.
      if (approved) {
        v.step = SyncEnrollmentView::Step::approved;
      } else {
        v.step = SyncEnrollmentView::Step::confirmed, v.words = std::move(w);
      }
      break;
  }
  return v;
}

// Makes the ids, nonce and keys, has the device record signed, and prepares the enroll request.
// Nothing is stored or sent here, so a failure leaves no trace in the key store.
platform::Result<SyncEnrollmentRecord, SyncFailure> newEnrollmentRecord(const SyncSession& session, ByteView vaultId,
                                                                        const std::string& model) {
  SyncEnrollmentRecord r;
  r.vaultId.assign(vaultId.begin(), vaultId.end());
  r.requestId = session.random(16);
  r.deviceId = session.random(16);
  r.nonceN = session.random(32);
  Bytes agreementRaw = session.random(32), signingRaw = session.random(32);
  auto keys = makeSyncDeviceKeys(agreementRaw, signingRaw);
  // If the random bytes are not accepted as keys, the crypto layer generates a pair itself. That
  // is why the stored keys are read back from the key objects further down and not copied from the
  // buffers.
  if (!keys) keys = SyncDeviceKeys{platform::X25519PrivateKey::generate(), platform::Ed25519PrivateKey::generate()};
  auto proved = proofOfPossession(*keys, r.vaultId, r.deviceId, 1, session.sign);
  if (!proved) {
    // The raw buffers are wiped on this early exit as well as on the normal path; a new return
    // added between them has to do the same.
    platform::wipe(agreementRaw);
    platform::wipe(signingRaw);
    return std::unexpected(SyncFailure::keychainRefused("sign the device record", -50));
  }
  r.record = std::move(proved->bytes);
  r.commit = syncEnrollmentCommit(r.vaultId, r.requestId, r.record, r.nonceN);
  const std::string cut(platform::firstCharacters(model, kSyncModelMaxCharacters));
  // Carries the commitment but neither the record nor nonceN; those wait for the reveal, when A's
  // values are already pinned.
  VaultJSON body = VaultJSON::object({{"requestId", VaultJSON::text(base64URLEncode(r.requestId))},
                                      {"commit", VaultJSON::text(base64URLEncode(r.commit))},
                                      {"platform", VaultJSON::integer(1)},
                                      {"model", VaultJSON::text(cut)}});
  ByteView dkRaw = keys->agreement.raw(), dsRaw = keys->signing.seed();
  r.dk.assign(dkRaw.begin(), dkRaw.end());
  r.ds.assign(dsRaw.begin(), dsRaw.end());
  platform::wipe(agreementRaw);
  platform::wipe(signingRaw);
  r.createdAt = session.now ? session.now() : 0;
  // The whole request is kept in the record, op id and encoded body included, so a retry sends
  // exactly the same call.
  r.enrollRequest = SyncStoredRequest{session.random(16), "POST", "/v1/enroll", body.encoded(), false};
  return r;
}

// Separates three outcomes: nothing stored is success with an empty optional, a damaged record is
// a logged failure, and a good one is returned with what is needed to replace it later. The
// damaged record is left in place; restartEnrollment is the way past it.
platform::Task<platform::Result<std::optional<SyncEnrollmentPending>, SyncFailure>> readEnrollment(const SyncSession& session,
                                                                                   const KeyStoreName& name) {
  SyncPendingContext context{*session.keyStore, session.log};
  auto read = co_await readPending<SyncEnrollmentRecord>(context, name, "enrollment");
  if (!read) co_return std::unexpected(read.error());
  using C = SyncStoredRead<SyncEnrollmentRecord>::Case;
  if (read->kind == C::notFound) co_return std::optional<SyncEnrollmentPending>{};
  if (read->kind == C::damaged) {
    SyncFailure failure = pendingUnreadable<SyncEnrollmentRecord>(*read->damage);
    context.write(failure.logLine());
    co_return std::unexpected(std::move(failure));
  }
  co_return std::optional(std::move(*read->pending));
}

namespace {

using View = platform::Result<SyncEnrollmentView, SyncFailure>;
using MaybeView = platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>;

// Continues a live enrollment or starts one. Name, vault id and model come by value so the
// coroutine frame owns them; session is a reference and has to outlive the task.
platform::Task<View> enrollBody(const SyncSession& session, KeyStoreName name, Bytes vaultId, std::string model) {
  SyncPendingContext context{*session.keyStore, session.log};
  auto storedWork = [&] { return readEnrollment(session, name); };
  auto stored = co_await storedWork();
  if (!stored) co_return std::unexpected(stored.error());
  auto make = [&] { return newEnrollmentRecord(session, vaultId, model); };
  std::optional<SyncEnrollmentPending> pending = std::move(*stored);
  const std::int64_t now = session.now ? session.now() : 0;
  // The bound is inclusive: at exactly createdAt plus the lifetime the enrollment is over. The old
  // record must be cleared before a new one is opened, because both use the same name.
  if (pending && now >= pending->record.createdAt + kSyncEnrollmentLifetimeMs) {
    auto clearedWork = [&] { return clearPending(context, *pending, name, "clear an expired enrollment"); };
    auto cleared = co_await clearedWork();
    if (!cleared) co_return std::unexpected(cleared.error());
    context.write("Halvo Codes: enrollment expired (request " + shortHashHex(pending->record.requestId) +
                  "), starting a new one");
    pending.reset();
  }
  if (!pending) {
    auto openedWork = [&] { return openPending<SyncEnrollmentRecord>(context, name, "enrollment", make); };
    auto opened = co_await openedWork();
    if (!opened) co_return std::unexpected(opened.error());
    pending = std::move(*opened);
  }
  auto view = co_await sendEnrollment(session, std::move(*pending), name);
  co_return view;
}

}  // namespace

// Sends the enroll request unless the server has already answered it. expiresAt marks that answer,
// so a record that has it returns its view without a call.
platform::Task<View> sendEnrollment(const SyncSession& session, SyncEnrollmentPending pending, KeyStoreName name) {
  if (pending.record.expiresAt) co_return pending.record.view(false);
  SyncCallResult result = co_await session.post(pending.record.enrollRequest);
  if (result.kind != SyncCallResult::Case::ok) {
    SyncFailure f = session.failure(result, "enrollment refused", 120);
    session.write(f);
    co_return std::unexpected(std::move(f));
  }
  SyncEnrollmentRecord next = pending.record;
  const VaultJSON* expires = result.body.member("expiresAt");
  auto answered = expires ? expires->asInt() : std::nullopt;
  // Set even when the answer has no usable time, since an empty expiresAt would make the next call
  // post the request again.
  next.expiresAt = answered ? *answered : next.createdAt + kSyncEnrollmentLifetimeMs;
  SyncPendingContext context{*session.keyStore, session.log};
  auto storedWork = [&] { return storePending(context, pending, next, name, "store enrollment"); };
  auto stored = co_await storedWork();
  if (!stored) co_return std::unexpected(stored.error());
  context.write("Halvo Codes: enrollment waiting (request " + shortHashHex(next.requestId) + ", 15 min left)");
  co_return next.view(false);
}

platform::Task<View> enroll(const SyncSession& session, std::string account, Bytes vaultId, std::string model) {
  KeyStoreName name = syncEnrollmentName(account, vaultId);
  auto view = co_await runAsFlight<SyncEnrollmentView>(session.gate, name, "enroll",
                                                    enrollBody(session, name, std::move(vaultId), std::move(model)));
  co_return view;
}

// Replaces whatever is stored, readable or not, with a new request and then enrolls from it.
platform::Task<View> restartEnrollment(const SyncSession& session, std::string account, Bytes vaultId,
                                       std::string model) {
  KeyStoreName name = syncEnrollmentName(account, vaultId);
  SyncPendingContext context{*session.keyStore, session.log};
  // Made before the stored record is touched: if signing fails, the old enrollment is still there.
  auto made = newEnrollmentRecord(session, vaultId, model);
  if (!made) co_return std::unexpected(made.error());
  std::optional<SyncEnrollmentRecord> fresh = std::move(*made);
  platform::Result<std::monostate, SyncFailure> restarted = std::monostate{};
  if (session.gate) {
    restarted = co_await restartPending<SyncEnrollmentRecord>(*session.gate, context, name, "restart enrollment", fresh);
  } else {
    auto replacing = [&] { return replaceDamagedPending<SyncEnrollmentRecord>(context, name, "restart enrollment", fresh); };
    restarted = co_await replacing();
  }
  if (!restarted) co_return std::unexpected(restarted.error());
  // enroll reads the fresh record back from the store, finds no expiresAt and posts it. The
  // arguments are moved only here because the steps above still needed them.
  auto view = co_await enroll(session, std::move(account), std::move(vaultId), std::move(model));
  co_return view;
}

namespace {

// The enrollment cleared, then the check ends with f.
platform::Task<MaybeView> clearEnrollmentAnd(const SyncSession& session, SyncPendingContext context,
                                             SyncEnrollmentPending pending, KeyStoreName name, std::string what,
                                             SyncFailure f, bool logIt) {
  // If clearing fails, that failure is returned in place of f. A caller that sees f, such as
  // denied or expired, can therefore rely on the record being gone.
  auto cleared = co_await clearPending(context, pending, name, what);
  if (!cleared) co_return std::unexpected(cleared.error());
  if (logIt) session.write(f);
  co_return std::unexpected(std::move(f));
}

// One round of polling. It drops an expired enrollment, sends the request if it was never
// answered, asks the server for the state and, once A has accepted, pins A's values, reveals the
// record and nonce, and marks the step. An empty view means there is no enrollment to show any
// more.
platform::Task<MaybeView> checkBody(const SyncSession& session, KeyStoreName name) {
  SyncPendingContext context{*session.keyStore, session.log};
  auto readWork = [&] { return readEnrollment(session, name); };
  auto read = co_await readWork();
  if (!read) co_return std::unexpected(read.error());
  if (!*read) co_return std::optional<SyncEnrollmentView>{};
  SyncEnrollmentPending pending = std::move(**read);
  const std::string id = shortHashHex(pending.record.requestId);
  auto clearAnd = [&](const char* what, SyncFailure f, bool logIt) {
    return clearEnrollmentAnd(session, context, pending, name, what, std::move(f), logIt);
  };
  const std::int64_t now = session.now ? session.now() : 0;
  if (now >= pending.record.createdAt + kSyncEnrollmentLifetimeMs) {
    auto clearing = clearAnd("clear an expired enrollment", SyncFailure::enrollmentExpired(pending.record.requestId), true);
    co_return co_await std::move(clearing);
  }
  if (!pending.record.expiresAt) {
    auto sent = co_await sendEnrollment(session, pending, name);
    if (!sent) co_return std::unexpected(sent.error());
    // sendEnrollment has stored a newer version, so the copy held here is stale and is read again
    // before anything is written over it.
    auto againWork = [&] { return readEnrollment(session, name); };
    auto again = co_await againWork();
    if (!again) co_return std::unexpected(again.error());
    if (!*again) co_return std::optional<SyncEnrollmentView>{};
    pending = std::move(**again);
  }
  auto checkFailed = [&](const SyncCallResult& r) -> MaybeView {
    SyncFailure f = session.failure(r, "enrollment check failed", 120);
    session.write(f);
    return std::unexpected(std::move(f));
  };
  const std::string rid = base64URLEncode(pending.record.requestId);
  auto callTask = session.get("/v1/enroll/" + rid);
  SyncCallResult result = co_await std::move(callTask);
  // A request the server does not know can never be approved, so it ends like an expired one and
  // the next enroll starts over.
  if (result.isRefused(SyncServerErrorCode::not_found)) {
    auto clearing = clearAnd("clear an unknown enrollment", SyncFailure::enrollmentExpired(pending.record.requestId), true);
    co_return co_await std::move(clearing);
  }
  if (result.kind != SyncCallResult::Case::ok) co_return checkFailed(result);
  const SyncEnrollStatusAnswer answer = SyncEnrollStatusAnswer::fromJSON(result.body);
  const std::string& state = answer.state;
  using Step = SyncEnrollmentRecord::Step;
  if (state == "denied") {
    auto clearing = clearAnd("clear a denied enrollment", SyncFailure::enrollmentDenied(pending.record.requestId), true);
    co_return co_await std::move(clearing);
  }
  if (state == "expired") {
    auto clearing = clearAnd("clear an expired enrollment", SyncFailure::enrollmentExpired(pending.record.requestId), true);
    co_return co_await std::move(clearing);
  }
  // No values from A to act on yet, so the stored record stays as it is for the next check.
  if (state == "open") co_return std::optional(pending.record.view(false));
  // A missing state arrives as an empty string and is reported as missing; any other text is
  // unknown. Both are failures of this check and leave the record in place.
  if (state != "accepted" && state != "revealed" && state != "approved")
    co_return checkFailed(
        SyncCallResult::bad(200, "enrollment state " + std::string(state.empty() ? "missing" : "unknown")));
  // Past requested, A's values are pinned and the reveal is done, so the only news taken from the
  // answer is whether it says approved.
  if (pending.record.step != Step::requested) co_return std::optional(pending.record.view(state == "approved"));

  if (!answer.values)
    co_return checkFailed(SyncCallResult::bad(200, "enrollment state without A's values"));
  const Bytes& nonceA = answer.values->nonceA;
  const Bytes& headHash = answer.values->headHash;
  const std::uint64_t headSeq = answer.values->headSeq;

  SyncEnrollmentRecord next = pending.record;
  // The first values seen are pinned. They are already set here if an earlier check stored them
  // but did not finish the reveal; then the answer must repeat all three.
  if (!next.nonceA) {
    next.nonceA = nonceA;
    next.headSeq = headSeq;
    next.headHash = headHash;
  } else if (*next.nonceA != nonceA || !next.headHash || *next.headHash != headHash || !next.headSeq ||
             *next.headSeq != headSeq) {
    // Values that change after pinning end the enrollment. By then nonceN may have been revealed,
    // and accepting a new nonceA would let the words be steered.
    auto clearedWork = [&] { return clearPending(context, pending, name, "clear a changed enrollment"); };
    auto cleared = co_await clearedWork();
    if (!cleared) co_return std::unexpected(cleared.error());
    context.write("Halvo Codes: enrollment refused (A's values changed for request " + id + ")");
    co_return std::unexpected(SyncFailure::enrollmentExpired(pending.record.requestId));
  }
  // Built once; a retry posts the stored request with its original op id.
  if (!next.revealRequest) {
    VaultJSON body = VaultJSON::object({{"record", VaultJSON::text(base64URLEncode(next.record))},
                                        {"nonceN", VaultJSON::text(base64URLEncode(next.nonceN))}});
    next.revealRequest = SyncStoredRequest{session.random(16), "POST", "/v1/enroll/" + rid + "/reveal", body.encoded(), false};
  }
  // Storing comes before posting. If the reveal went out first and the app stopped, the next check
  // would find nothing pinned and would take a different nonceA although nonceN was already known.
  auto pinnedWork = [&] { return storePending(context, pending, next, name, "store reveal"); };
  auto pinned = co_await pinnedWork();
  if (!pinned) co_return std::unexpected(pinned.error());
  if (!*pinned) co_return std::optional<SyncEnrollmentView>{};
  // In the later states the server has the reveal already, for example when an earlier post
  // arrived but its answer was lost, so just the local step remains to be marked.
  if (state == "accepted") {
    SyncCallResult revealed = co_await session.post(*next.revealRequest);
    if (revealed.kind != SyncCallResult::Case::ok) {
      SyncFailure f = session.failure(revealed, "reveal refused", 120);
      session.write(f);
      co_return std::unexpected(std::move(f));
    }
  }
  // Starts from the version just stored, not from pending, which the store above has replaced.
  SyncEnrollmentRecord marked = (*pinned)->record;
  marked.step = Step::revealed;
  auto doneWork = [&] { return storePending(context, **pinned, marked, name, "store revealed"); };
  auto done = co_await doneWork();
  if (!done) co_return std::unexpected(done.error());
  if (!*done) co_return std::optional<SyncEnrollmentView>{};
  context.write("Halvo Codes: enrollment revealed (request " + id + "); words on screen");
  co_return std::optional((*done)->record.view(state == "approved"));
}

}  // namespace

// Never fails: an unusable answer gives an empty state and no values, and checkBody decides what
// that means. A's values are set only when all three are present and well formed.
SyncEnrollStatusAnswer SyncEnrollStatusAnswer::fromJSON(const VaultJSON& answer) {
  SyncEnrollStatusAnswer out;
  const VaultJSON* state = answer.asObject() ? answer.member("state") : nullptr;
  if (state && state->asString()) out.state = *state->asString();
  auto bytes32 = [&](const char* key) -> std::optional<Bytes> {
    const VaultJSON* m = answer.member(key);
    auto decoded = m && m->asString() ? base64URLDecode(*m->asString()) : std::nullopt;
    if (!decoded || decoded->size() != 32) return std::nullopt;
    return decoded;
  };
  if (!answer.asObject()) return out;
  auto nonceA = bytes32("nonceA"), headHash = bytes32("headHash");
  const VaultJSON* seqMember = answer.member("headSeq");
  // -1 stands for a headSeq that is missing or not an integer. The test below drops it together
  // with real negatives, so the cast to unsigned cannot wrap.
  const std::int64_t headSeq = seqMember ? seqMember->asInt().value_or(-1) : -1;
  if (nonceA && headHash && headSeq >= 0)
    out.values = Values{std::move(*nonceA), static_cast<std::uint64_t>(headSeq), std::move(*headHash)};
  return out;
}

// A check and a word confirmation both answer with the enrollment's view, so either one
// arriving while the other runs gets that view; an abandonment and the joined clear both
// end the record, so either one waits for the other's outcome.
constexpr const char* kViewStep = "enrollment view";
constexpr const char* kEndStep = "enrollment end";

platform::Task<MaybeView> checkEnrollment(const SyncSession& session, std::string account, Bytes vaultId) {
  KeyStoreName name = syncEnrollmentName(account, vaultId);
  auto view = co_await runAsFlight<std::optional<SyncEnrollmentView>>(session.gate, name, kViewStep, checkBody(session, name));
  co_return view;
}

namespace {

using Done = platform::Result<std::monostate, SyncFailure>;

// Moves revealed to confirmed and does nothing else. At requested no words have been shown, and at
// confirmed the work is done, so both return the current view. The server is not told; the stored
// step is what joinVault requires.
platform::Task<MaybeView> confirmBody(const SyncSession& session, KeyStoreName name) {
  SyncPendingContext context{*session.keyStore, session.log};
  auto readWork = [&] { return readEnrollment(session, name); };
  auto read = co_await readWork();
  if (!read) co_return std::unexpected(read.error());
  if (!*read) co_return std::optional<SyncEnrollmentView>{};
  const SyncEnrollmentPending& pending = **read;
  if (pending.record.step != SyncEnrollmentRecord::Step::revealed) co_return std::optional(pending.record.view(false));
  SyncEnrollmentRecord next = pending.record;
  next.step = SyncEnrollmentRecord::Step::confirmed;
  auto storedWork = [&] { return storePending(context, pending, next, name, "store confirmation"); };
  auto stored = co_await storedWork();
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return std::optional<SyncEnrollmentView>{};
  context.write("Halvo Codes: enrollment words confirmed by the person (request " + shortHashHex(next.requestId) + ")");
  co_return std::optional((*stored)->record.view(false));
}

// Local only: the record is removed and no call is made. Finding nothing stored counts as success,
// so a repeated abandonment does not fail.
platform::Task<Done> abandonBody(const SyncSession& session, KeyStoreName name) {
  SyncPendingContext context{*session.keyStore, session.log};
  auto readWork = [&] { return readEnrollment(session, name); };
  auto read = co_await readWork();
  if (!read) co_return std::unexpected(read.error());
  if (!*read) co_return std::monostate{};
  auto clearedWork = [&] { return clearPending(context, **read, name, "clear an abandoned enrollment"); };
  auto cleared = co_await clearedWork();
  if (!cleared) co_return std::unexpected(cleared.error());
  context.write("Halvo Codes: enrollment abandoned by person (request " + shortHashHex((*read)->record.requestId) + ")");
  co_return std::monostate{};
}

// joinVault leaves the record in place, so this is for after the caller has kept the join
// material. Until then joinVault can be run again from the same record.
platform::Task<Done> clearJoinedBody(const SyncSession& session, KeyStoreName name) {
  SyncPendingContext context{*session.keyStore, session.log};
  auto readWork = [&] { return readEnrollment(session, name); };
  auto read = co_await readWork();
  if (!read) co_return std::unexpected(read.error());
  if (!*read) co_return std::monostate{};
  auto clearedWork = [&] { return clearPending(context, **read, name, "clear a joined enrollment"); };
  auto cleared = co_await clearedWork();
  if (!cleared) co_return std::unexpected(cleared.error());
  co_return std::monostate{};
}

using Token = platform::Result<Bytes, SyncFailure>;
// Takes the keys by value, so they live in this frame for as long as the claim that uses them is
// running.
platform::Task<Token> claimBody(const SyncSession& session, Bytes vaultId, Bytes deviceId, SyncDeviceKeys keys,
                                KeyStoreName recordName, KeyStoreName tokenName) {
  auto token = co_await claimDeviceToken(session, std::move(vaultId), std::move(deviceId), keys, std::move(recordName),
                                         std::move(tokenName));
  co_return token;
}

}  // namespace

// Because the flight is shared with checkEnrollment, a confirmation that arrives during a check
// gets that check's view. The caller should read the step in the view and not assume confirmed.
platform::Task<MaybeView> confirmEnrollmentWords(const SyncSession& session, std::string account, Bytes vaultId) {
  KeyStoreName name = syncEnrollmentName(account, vaultId);
  auto view = co_await runAsFlight<std::optional<SyncEnrollmentView>>(session.gate, name, kViewStep, confirmBody(session, name));
  co_return view;
}

platform::Task<Done> abandonEnrollment(const SyncSession& session, std::string account, Bytes vaultId) {
  KeyStoreName name = syncEnrollmentName(account, vaultId);
  auto done = co_await runAsFlight<std::monostate>(session.gate, name, kEndStep, abandonBody(session, name));
  co_return done;
}

platform::Task<Done> clearJoinedEnrollment(const SyncSession& session, std::string account, Bytes vaultId) {
  KeyStoreName name = syncEnrollmentName(account, vaultId);
  auto done = co_await runAsFlight<std::monostate>(session.gate, name, kEndStep, clearJoinedBody(session, name));
  co_return done;
}

// Turns a confirmed enrollment into vault keys. It claims a device token, reads the whole log,
// checks that the log contains the head behind the words and an approval of this exact record
// after it, and then opens the envelopes. Any mismatch refuses the whole join, and the stored
// enrollment is not changed in either case.
platform::Task<platform::Result<SyncJoinMaterial, SyncFailure>> joinVault(const SyncSession& session,
                                                                          std::string account, Bytes vaultId) {
  const KeyStoreName name = syncEnrollmentName(account, vaultId);
  auto readWork = [&] { return readEnrollment(session, name); };
  auto read = co_await readWork();
  if (!read) co_return std::unexpected(read.error());
  if (!*read) co_return std::unexpected(SyncFailure::enrollmentExpired(Bytes(16, 0)));
  const SyncEnrollmentRecord r = (*read)->record;
  // The confirmed step is the person's word that both screens matched. Without it, or without the
  // pinned head, there is nothing to hold the server's log against.
  if (r.step != SyncEnrollmentRecord::Step::confirmed || !r.headSeq || !r.headHash)
    co_return std::unexpected(SyncFailure::enrollmentWaiting(r.requestId));
  auto keys = makeSyncDeviceKeys(r.dk, r.ds);
  if (!keys) co_return std::unexpected(SyncFailure::enrollmentWaiting(r.requestId));

  KeyStoreName claimName = syncTokenClaimName(account, vaultId, r.deviceId);
  KeyStoreName tokenName = syncDeviceTokenName(account, vaultId, r.deviceId);
  auto token = co_await runAsFlight<Bytes>(session.gate, claimName, "token claim",
                                        claimBody(session, vaultId, r.deviceId, *keys, claimName, tokenName));
  if (!token) co_return std::unexpected(token.error());

  auto whole = co_await readWholeLog(session, vaultId, "join");
  if (!whole) co_return std::unexpected(whole.error());
  const SyncLogState& state = whole->state;
  // Logs the mismatch with the pinned and the current head, then returns it; used for each finding
  // that contradicts the log or the enrollment.
  auto refuse = [&](const std::string& detail) {
    SyncFailure f = SyncFailure::logMismatch(r.headSeq, state.headSeq, "join: " + detail);
    session.write(f);
    return std::unexpected(std::move(f));
  };
  const SyncLogEntry* headEntry = nullptr;
  // Finds the entry at the pinned sequence number. Its hash went into the comparison words, so a
  // match ties the log served now to the one the words were made from.
  for (const auto& e : whole->entries)
    if (e.body.seq == *r.headSeq) {
      headEntry = &e;
      break;
    }
  if (!headEntry || headEntry->body.hash != *r.headHash) co_return refuse("the entry at head_seq is not head_A");
  bool approved = false;
  for (const auto& e : whole->entries) {
    // An approval has to come after the pinned head: with headSeq 7, entry 7 is skipped and 8 is
    // the first considered.
    if (e.body.seq <= *r.headSeq) continue;
    const SyncPayload& p = e.body.payload;
    // The request id alone is not enough; the record bytes must equal this device's own, or the
    // log could have admitted other keys under the same request.
    if (p.kind == SyncPayload::Case::addDevice && p.method == 1 && p.refId == r.requestId && p.record &&
        p.record->bytes == r.record) {
      approved = true;
      break;
    }
  }
  // The entry shows the device was added, while the trusted set shows it still is: a device added
  // and later removed passes the first test and fails the second.
  if (!approved || !state.trusted.contains(r.deviceId)) co_return refuse("no add_device for this request's record");

  // This Mac's envelopes, under its new device token.
  auto callTask = session.get("/v1/envelopes", true, SyncDevicePair{r.deviceId, *token});
  SyncCallResult result = co_await std::move(callTask);
  const VaultJSON* list = result.kind == SyncCallResult::Case::ok ? result.body.member("envelopes") : nullptr;
  if (!list || !list->asArray()) {
    SyncFailure f = session.failure(result, "envelopes refused", 120);
    session.write(f);
    co_return std::unexpected(std::move(f));
  }
  std::vector<VaultKey> opened;
  const SyncLogTrust trust = state.trust();
  // One bad envelope refuses the join instead of being skipped, so missing epochs do not go
  // unnoticed behind a partial success.
  for (const auto& item : *list->asArray()) {
    auto envelope = SyncEnvelope::fromJSON(item);
    if (!envelope) co_return refuse("envelope refused (" + envelope.error().description() + ")");
    // open rebuilds its messages from the envelope's own recipient, so it cannot tell that the
    // envelope names another party. That has to be checked here.
    if (envelope->recipient != SyncParty::device(r.deviceId))
      co_return refuse("envelope refused (" +
                       SyncEnvelopeError{SyncEnvelopeError::Case::malformed, 0, "recipient"}.description() + ")");
    auto key = envelope->open(vaultId, keys->agreement, trust);
    if (!key) co_return refuse("envelope refused (" + key.error().description() + ")");
    opened.push_back(std::move(*key));
  }
  // Keys for past epochs are not enough: without the current epoch's key the device could not work
  // with the vault as it stands.
  auto current = std::find_if(opened.begin(), opened.end(), [&](const VaultKey& k) { return k.epoch() == state.epoch; });
  if (current == opened.end()) co_return refuse("no envelope for epoch " + std::to_string(state.epoch));
  if (session.log)
    session.log("Halvo Codes: enrollment approved and verified (request " + shortHashHex(r.requestId) + ", " +
                std::to_string(opened.size()) + " epoch key(s), head seq " + std::to_string(state.headSeq.value_or(0)) +
                ")");
  // The current key goes first and the others follow from newest to oldest: opened epochs 2, 4, 1,
  // 3 with state.epoch 4 become 4, 3, 2, 1. A second envelope for the current epoch is dropped,
  // since only the first match is taken.
  std::vector<VaultKey> vaultKeys{*current};
  std::vector<VaultKey> others;
  for (const auto& k : opened)
    if (k.epoch() != state.epoch) others.push_back(k);
  std::stable_sort(others.begin(), others.end(), [](const VaultKey& a, const VaultKey& b) { return a.epoch() > b.epoch(); });
  vaultKeys.insert(vaultKeys.end(), others.begin(), others.end());
  co_return SyncJoinMaterial{vaultId, r.deviceId, *keys, std::move(vaultKeys), whole->state, std::move(whole->entries),
                             *token};
}

}  // namespace halvo
