/*
 * Turns the service's JSON answer about the account's vault into a typed status, and sends the
 * reset requests so that they survive a relaunch. A status read is a plain GET: its body is either
 * accepted by the parser or reported as a failure. The reset requests share one path: a named
 * pending record is opened, its request is posted, and the record is cleared when the answer
 * settles it. That path runs through the session's gate when there is one, and directly otherwise.
 */
#include "vault/sync/SyncVaultStatus.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "vault/SyncHTTP.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncStoredRequestJSON.hpp"
#include "vault/sync/SyncTokenClaim.hpp"

namespace halvo {

namespace {

// Takes a null pointer so that a missing member and a wrong type end the same way. The range is
// checked before the narrowing cast: 4294967296 would otherwise become epoch 0.
std::optional<std::uint32_t> epochOf(const VaultJSON* v) {
  auto n = v ? v->asInt() : std::nullopt;
  if (!n || *n < 1 || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::optional<Bytes> id16(const VaultJSON* v) {
  auto decoded = v && v->asString() ? base64URLDecode(*v->asString()) : std::nullopt;
  if (!decoded || decoded->size() != 16) return std::nullopt;
  return decoded;
}

}  // namespace

// An unknown state string gives no status at all, so it can't be mistaken for "none", which means
// the account has no vault.
std::optional<SyncVaultStatus> SyncVaultStatus::fromJSON(const VaultJSON& body) {
  const VaultJSON* state = body.asObject() ? body.member("state") : nullptr;
  if (!state || !state->asString()) return std::nullopt;
  SyncVaultStatus s;
  if (*state->asString() == "none") return s;
  if (*state->asString() == "reset") {
    auto id = id16(body.member("vaultId"));
    const VaultJSON* signedMember = body.member("resetSigned");
    const VaultJSON* at = body.member("resetAt");
    // This asks only whether resetSigned is a boolean; false is accepted here and its value is
    // read below.
    if (!id || !signedMember || !signedMember->asBool() || !at || !at->asInt()) return std::nullopt;
    s.kind = Case::reset;
    s.resetVaultId = std::move(*id);
    s.resetSigned = *signedMember->asBool();
    s.resetAt = *at->asInt();
    return s;
  }
  if (*state->asString() != "active") return std::nullopt;
  Active a;
  auto id = id16(body.member("vaultId"));
  const VaultJSON* headMember = body.member("head");
  auto head = headMember ? SyncHead::fromJSON(*headMember) : std::nullopt;
  auto epoch = epochOf(body.member("epoch"));
  const VaultJSON* live = body.member("liveEpochs");
  // These members are required, and one missing or malformed refuses the whole status. An empty
  // liveEpochs array passes, but a single bad element in it doesn't.
  if (!id || !head || !epoch || !live || !live->asArray()) return std::nullopt;
  a.vaultId = std::move(*id);
  a.head = std::move(*head);
  a.epoch = *epoch;
  for (const auto& e : *live->asArray()) {
    auto n = epochOf(&e);
    if (!n) return std::nullopt;
    a.liveEpochs.push_back(*n);
  }
  // The counts are optional and only their sum is kept; the keys are not read. Counts of 3, 0 and
  // 4 give 7 rows, and an entry that is no integer or not positive is skipped.
  if (const VaultJSON* counts = body.member("epochCounts"); counts && counts->asObject())
    for (const auto& [key, value] : *counts->asObject()) {
      auto n = value.asInt();
      if (!n || *n <= 0) continue;
      // Tested by subtraction before adding, because signed overflow is undefined. Since the count
      // is positive here, the subtraction itself can't overflow.
      if (a.rows > std::numeric_limits<std::int64_t>::max() - *n) return std::nullopt;
      a.rows += *n;
    }
  const VaultJSON* awaiting = body.member("awaitingRotation");
  a.awaitingRotation = awaiting && awaiting->asBool() && *awaiting->asBool();
  // A pending reset counts only with an integer requestedAt; without one it is left out and the
  // rest of the status still stands. executeAt may be absent.
  if (const VaultJSON* reset = body.member("pendingReset"); reset && reset->asObject()) {
    const VaultJSON* requested = reset->member("requestedAt");
    if (requested && requested->asInt()) {
      const VaultJSON* execute = reset->member("executeAt");
      a.pendingReset = SyncPendingReset{*requested->asInt(), execute ? execute->asInt() : std::nullopt};
    }
  }
  if (const VaultJSON* recovering = body.member("recovering"); recovering && recovering->asObject())
    if (const VaultJSON* until = recovering->member("until"); until && until->asInt()) a.recoveringUntil = *until->asInt();
  s.kind = Case::active;
  s.active = std::move(a);
  return s;
}

platform::Task<platform::Result<SyncVaultStatus, SyncFailure>> vaultStatus(const SyncSession& session) {
  auto callTask = session.get("/v1/vault");
  SyncCallResult result = co_await std::move(callTask);
  if (result.kind == SyncCallResult::Case::ok) {
    if (auto status = SyncVaultStatus::fromJSON(result.body)) co_return *status;
    // An ok answer with an unreadable body is turned into a bad result, so it takes the same path
    // to a logged failure as a failed call.
    result = SyncCallResult::bad(200, "vault state shape");
  }
  SyncFailure f = session.failure(result, "vault read failed", 120);
  session.write(f);
  co_return std::unexpected(std::move(f));
}

std::optional<std::string> SyncOneShotRecord::recordJSON() const {
  nlohmann::json j{{"request", syncStoredRequestJSON(request)}};
  // dump throws on text that isn't valid UTF-8; the caller then gets no record text instead of an
  // exception.
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<SyncOneShotRecord> SyncOneShotRecord::fromRecordJSON(std::string_view text) {
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // fails the next test.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("request")) return std::nullopt;
  auto request = syncStoredRequestFromJSON(j["request"]);
  if (!request) return std::nullopt;
  return SyncOneShotRecord{std::move(*request)};
}

std::optional<std::string> SyncOneShotRecord::problem() const {
  if (auto p = syncStoredRequestProblem(request, std::nullopt)) return "request: " + *p;
  return std::nullopt;
}

namespace {
// The slot is what keeps the two reset requests of one account, vault and device in separate
// records.
KeyStoreName oneShotName(const std::string& account, ByteView vaultId, ByteView deviceId, const char* slot) {
  return {KeyStoreName::Kind::pendingRequest, account, Bytes(vaultId.begin(), vaultId.end()),
          Bytes(deviceId.begin(), deviceId.end()), std::nullopt, std::string(slot)};
}

// The flight's own outcome: the call's result, or a failure of the record.
using Sent = platform::Result<SyncCallResult, SyncFailure>;

platform::Task<Sent> sendOnceBody(const SyncSession& session, KeyStoreName name, std::string what,
                                  std::function<SyncStoredRequest()> make) {
  // The key store pointer is dereferenced here, so the session must have one before anything is
  // sent.
  SyncPendingContext context{*session.keyStore, session.log};
  auto openedWork = [&] { return openPending<SyncOneShotRecord>(context, name, what, [&] { return SyncOneShotRecord{make()}; }); };
  auto opened = co_await openedWork();
  if (!opened) co_return std::unexpected(opened.error());
  SyncCallResult result = co_await session.post(opened->record.request);
  // Decides whether the record may go. A refusal with status 409 settles the request and clears
  // it; a 503, or a result that is neither ok nor refused, keeps the record so the same request
  // can be sent again.
  const bool dealtWith = result.kind == SyncCallResult::Case::ok ||
                         (result.kind == SyncCallResult::Case::refused && result.server.status <= 499);
  if (dealtWith) {
    auto clearedWork = [&] { return clearPending(context, *opened, name, "clear " + what); };
    auto cleared = co_await clearedWork();
    // A failed clear is returned in place of the service's answer, even when that answer was ok.
    if (!cleared) co_return std::unexpected(cleared.error());
  }
  co_return result;
}
}  // namespace

KeyStoreName syncResetEmailName(const std::string& account, ByteView vaultId, ByteView deviceId) {
  return oneShotName(account, vaultId, deviceId, "reset-email");
}
KeyStoreName syncResetCancelName(const std::string& account, ByteView vaultId, ByteView deviceId) {
  return oneShotName(account, vaultId, deviceId, "reset-cancel");
}

// Failures come in two layers. One from the record is passed on as it is; a call that didn't end
// ok is first made into a failure and written to the session here. The session is held by
// reference and must outlive the task.
platform::Task<platform::Result<VaultJSON, SyncFailure>> sendOnce(const SyncSession& session, KeyStoreName name,
                                                                  std::string what,
                                                                  std::function<SyncStoredRequest()> make) {
  // Only a starting value, replaced in both branches.
  Sent sent = std::unexpected(SyncFailure{});
  if (session.gate) {
    sent = co_await session.gate->run<SyncCallResult>(name, "send " + what, sendOnceBody(session, name, what, make));
  } else {
    sent = co_await sendOnceBody(session, name, what, make);
  }
  if (!sent) co_return std::unexpected(sent.error());
  if (sent->kind == SyncCallResult::Case::ok) co_return sent->body;
  SyncFailure f = session.failure(*sent, what + " refused", 120);
  session.write(f);
  co_return std::unexpected(std::move(f));
}

platform::Task<platform::Result<SyncResetEmailAnswer, SyncFailure>> requestResetEmail(const SyncSession& session,
                                                                                      KeyStoreName name) {
  auto make = [&session] {
    return SyncStoredRequest{session.random(16), "POST", "/v1/reset/email", Bytes{'{', '}'}, false};
  };
  auto body = co_await sendOnce(session, name, "reset email", make);
  if (!body) co_return std::unexpected(body.error());
  SyncResetEmailAnswer answer;
  // The member's presence alone marks a reset as already pending; its content is not read.
  answer.alreadyPending = body->member("pendingReset") != nullptr;
  if (const VaultJSON* to = body->member("sentTo"); to && to->asString()) answer.sentTo = *to->asString();
  if (session.log)
    session.log(answer.alreadyPending ? "Halvo Codes: reset email not sent (a reset is already pending)"
                : answer.sentTo       ? "Halvo Codes: reset email sent"
                                      : "Halvo Codes: reset email queued");
  co_return answer;
}

// False is still a success: the service answered, but cancelled was missing, not a boolean, or
// false. The device id is used only for the log line.
platform::Task<platform::Result<bool, SyncFailure>> cancelReset(const SyncSession& session, KeyStoreName name,
                                                                Bytes deviceId) {
  auto make = [&session] {
    return SyncStoredRequest{session.random(16), "POST", "/v1/reset/cancel", Bytes{'{', '}'}, true};
  };
  auto body = co_await sendOnce(session, name, "reset cancel", make);
  if (!body) co_return std::unexpected(body.error());
  const VaultJSON* cancelled = body->member("cancelled");
  const bool yes = cancelled && cancelled->asBool() && *cancelled->asBool();
  if (session.log)
    session.log(yes ? "Halvo Codes: reset cancelled (by device " + shortHashHex(deviceId) + ")"
                    : std::string("Halvo Codes: reset cancel sent, no reset was pending"));
  co_return yes;
}

}  // namespace halvo
