/*
 * Serialises requests kept inside records, checks them, and runs the device token claim on top of
 * both. The run opens or creates a pending record holding a random token and a challenge request,
 * and turns the fetched challenge into a stored claim request. It then posts that claim, saves the
 * token and clears the record. Each replacement of the record goes through advance(), which also
 * notices when another run changed or cleared it first. The key store is the shared state, and
 * saving the token before clearing the record is the order the recovery paths rely on.
 */
#include "vault/sync/SyncTokenClaim.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/SyncHTTP.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncStoredRequestJSON.hpp"

namespace halvo {

using nlohmann::json;

// syncStoredRequestFromJSON() reads these same five keys and needs all of them, so a key renamed
// or dropped here makes stored records unreadable.
json syncStoredRequestJSON(const SyncStoredRequest& r) {
  return json{{"opId", platform::base64Encode(r.opId)},
              {"method", r.method},
              {"path", r.path},
              {"body", platform::base64Encode(r.body)},
              {"deviceAuth", r.deviceAuth}};
}

// Gives none unless all five members are present with the right type and both base64 texts decode.
// Op id length, method and path are not judged here; syncStoredRequestProblem() does that.
std::optional<SyncStoredRequest> syncStoredRequestFromJSON(const json& j) {
  if (!j.is_object()) return std::nullopt;
  // Points into j instead of copying, so j has to outlive the pointers; null stands for a missing
  // key or a value that is not a string.
  auto text = [&](const char* key) -> const std::string* {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string *op = text("opId"), *method = text("method"), *path = text("path"), *body = text("body");
  auto auth = j.find("deviceAuth");
  if (!op || !method || !path || !body || auth == j.end() || !auth->is_boolean()) return std::nullopt;
  auto opBytes = platform::base64Decode(*op);
  auto bodyBytes = platform::base64Decode(*body);
  if (!opBytes || !bodyBytes) return std::nullopt;
  return SyncStoredRequest{std::move(*opBytes), *method, *path, std::move(*bodyBytes), auth->get<bool>()};
}

namespace {

// Gives none for bytes that are not JSON or not an object. This parser accepts repeated keys, so
// problem() calls it only after syncStoredRequestProblem() has passed the stricter check.
std::optional<json> bodyObject(const SyncStoredRequest& r) {
  auto body = json::parse(r.body.begin(), r.body.end(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// Strict: a body with a repeated key or an integer past 2^53 is not stored.
bool bodyIsObject(const SyncStoredRequest& r) {
  auto body = VaultJSON::parse(platform::ByteView(r.body));
  return body && body->asObject() != nullptr;
}

}  // namespace

// Runs the checks in a fixed order and returns the text of the first one that fails. With no
// expectedPath the path only has to be an allowed endpoint; with one, it must also match exactly.
std::optional<std::string> syncStoredRequestProblem(const SyncStoredRequest& r,
                                                    std::optional<std::string_view> expectedPath) {
  if (r.opId.size() != 16) return "op id length " + std::to_string(r.opId.size());
  if (r.method != "POST") return std::string("method");
  // Failure texts carry this template and not the raw path, while the comparison with expectedPath
  // uses the raw path.
  const std::string endpoint = syncEndpointTemplate(r.path);
  if (expectedPath && r.path != *expectedPath) return "endpoint " + endpoint;
  // "/v1/enroll/<id>/<verb>" splits into exactly five pieces, the first one empty.
  std::vector<std::string_view> pieces;
  // "/v1/enroll/abc/claim" gives "", "v1", "enroll", "abc" and "claim". The pieces are views into
  // r.path, and the last one is pushed before the loop ends because no further slash is found.
  for (std::size_t at = 0;;) {
    std::size_t slash = r.path.find('/', at);
    pieces.push_back(std::string_view(r.path).substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  if (pieces.size() == 5 && pieces[2] == "enroll") {
    // The id piece must be base64url for exactly 16 bytes, which is checked here because the
    // lookup below sees only the template.
    auto id = base64URLDecode(pieces[3]);
    if (!id || id->size() != 16) return std::string("enroll id");
  }
  auto allowed = syncAllowedEndpoint(endpoint);
  if (!allowed) return std::string("endpoint not allowed");
  // The flag must agree in both directions: device auth on an endpoint that takes none is refused
  // just like its absence where it is required.
  if (allowed->deviceAuth != r.deviceAuth) return "device auth for " + endpoint;
  // The limit itself is allowed: 524288 bytes pass, while 524289 give "body 524289 bytes".
  if (r.body.size() > kSyncStoredBodyMaxBytes) return "body " + std::to_string(r.body.size()) + " bytes";
  if (!bodyIsObject(r)) return std::string("body not a JSON object");
  return std::nullopt;
}

// Leaves claimRequest out while no claim has been built, and fromRecordJSON() reads the missing
// key back as none.
std::optional<std::string> SyncTokenClaimRecord::recordJSON() const {
  json j{{"token", platform::base64Encode(token)}, {"challengeRequest", syncStoredRequestJSON(challengeRequest)}};
  if (claimRequest) j["claimRequest"] = syncStoredRequestJSON(*claimRequest);
  try {
    return j.dump();
  } catch (const json::exception&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

std::optional<SyncTokenClaimRecord> SyncTokenClaimRecord::fromRecordJSON(std::string_view text) {
  // Parsing without exceptions turns bad text into a discarded value, which is not an object, so
  // the next check covers broken JSON as well.
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto token = j.find("token");
  auto challenge = j.find("challengeRequest");
  if (token == j.end() || !token->is_string() || challenge == j.end()) return std::nullopt;
  SyncTokenClaimRecord r;
  auto tokenBytes = platform::base64Decode(token->get<std::string>());
  auto challengeRequest = syncStoredRequestFromJSON(*challenge);
  if (!tokenBytes || !challengeRequest) return std::nullopt;
  r.token = std::move(*tokenBytes);
  r.challengeRequest = std::move(*challengeRequest);
  // Missing and null both mean that no claim was built yet. A claim that is present but malformed
  // fails the whole record; dropping it would let the run build a second claim under a new op id.
  if (auto claim = j.find("claimRequest"); claim != j.end() && !claim->is_null()) {
    r.claimRequest = syncStoredRequestFromJSON(*claim);
    if (!r.claimRequest) return std::nullopt;
  }
  return r;
}

// Checks the record as a whole: token length, challenge request, then the optional claim. Nested
// problems get a prefix naming the request they belong to.
std::optional<std::string> SyncTokenClaimRecord::problem() const {
  if (token.size() != 32) return "token length " + std::to_string(token.size());
  if (auto p = syncStoredRequestProblem(challengeRequest, "/v1/challenges")) return "challenge request: " + *p;
  auto challengeBody = bodyObject(challengeRequest);
  // A missing purpose reads as JSON null, which differs from "token", so it is refused in the same
  // way as a wrong one.
  if (!challengeBody || challengeBody->value("purpose", json()) != json("token")) return std::string("challenge purpose");
  if (claimRequest) {
    if (auto p = syncStoredRequestProblem(*claimRequest, "/v1/device/token")) return "claim request: " + *p;
    auto body = bodyObject(*claimRequest);
    if (!body || !body->contains("claim") || !(*body)["claim"].is_object()) return std::string("claim body");
    // An op id identifies one request, so the claim needs its own; claimDeviceToken() draws a new
    // one for each claim it builds.
    if (claimRequest->opId == challengeRequest.opId) return std::string("claim reuses the challenge op id");
  }
  return std::nullopt;
}

// The slot text keeps this record apart from the "vault-create" record, which has the same kind,
// account, vault and device.
KeyStoreName syncTokenClaimName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId) {
  return {KeyStoreName::Kind::pendingRequest, account, Bytes(vaultId.begin(), vaultId.end()),
          Bytes(deviceId.begin(), deviceId.end()), std::nullopt, std::string("token-claim")};
}
KeyStoreName syncDeviceTokenName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId) {
  return {KeyStoreName::Kind::deviceToken, account, Bytes(vaultId.begin(), vaultId.end()),
          Bytes(deviceId.begin(), deviceId.end()), std::nullopt, std::nullopt};
}

namespace {

using Claim = platform::Result<Bytes, SyncFailure>;
using Pending = SyncPending<SyncTokenClaimRecord>;

// Where a store that lost its race leaves the run.
struct Advance {
  std::optional<Pending> pending;  // none: the record vanished
  bool resumed = false;            // another run's record, not this change
};

// Replaces the held record with the next one. If another run got there first, it reads what is
// stored now and hands that back with resumed set, so the caller goes on with the stored record
// and drops its own change.
platform::Task<platform::Result<Advance, SyncFailure>> advance(const SyncPendingContext& context, const Pending& held,
                                               SyncTokenClaimRecord next, const KeyStoreName& name) {
  auto stored = co_await storePending(context, held, std::move(next), name, "store token claim");
  // There are two layers here: an outer error is a key store failure that ends the run, while an
  // inner empty value only means the race was lost.
  if (!stored) co_return std::unexpected(stored.error());
  if (*stored) co_return Advance{std::move(**stored)};
  auto again = co_await readPending<SyncTokenClaimRecord>(context, name, std::string(SyncTokenClaimRecord::kindLabel));
  if (!again) co_return std::unexpected(again.error());
  if (again->kind == SyncStoredRead<SyncTokenClaimRecord>::Case::found)
    co_return Advance{std::move(*again->pending), true};
  // A record that can't be read is logged and reported as a failure; nothing is written over it.
  if (again->kind == SyncStoredRead<SyncTokenClaimRecord>::Case::damaged) {
    SyncFailure failure = pendingUnreadable<SyncTokenClaimRecord>(*again->damage);
    context.write(failure.logLine());
    co_return std::unexpected(std::move(failure));
  }
  // The record is gone, so the caller has to look for a saved token instead.
  co_return Advance{std::nullopt, true};
}

}  // namespace

// Each round builds a claim if the record has none, then posts it. Failures return without
// clearing the record, so a later call can pick up the same token and requests.
platform::Task<Claim> claimDeviceToken(const SyncSession& session, Bytes vaultId, Bytes deviceId,
                                       const SyncDeviceKeys& keys, KeyStoreName recordName, KeyStoreName tokenName) {
  CodesKeyStore& store = *session.keyStore;
  SyncPendingContext context{store, session.log};
  auto opening = [&] {
    return openPending<SyncTokenClaimRecord>(context, recordName, "token claim", [&] {
      SyncTokenClaimRecord fresh;
      // The 32 bytes and the "token" purpose are what problem() demands of a record.
      fresh.token = session.random(32);
      fresh.challengeRequest = session.challengeRequest("token");
      return fresh;
    });
  };
  auto opened = co_await opening();
  if (!opened) co_return std::unexpected(opened.error());
  Pending held = std::move(*opened);

  auto reading = [&] { return store.read(tokenName); };
  auto saved = co_await reading();
  // A saved token next to a record means an earlier run stopped between saving and clearing, so
  // only the clearing is left. A value of any other length does not count as a token, and the
  // claim goes ahead.
  if (saved.kind == KeyStoreResult<Bytes>::Case::found && saved.value.size() == 32) {
    auto clearedWork = [&] { return clearPending(context, held, recordName, "clear token claim"); };
    auto cleared = co_await clearedWork();
    if (!cleared) co_return std::unexpected(cleared.error());
    context.write("Halvo Codes: device token already saved, no claim sent");
    co_return saved.value;
  }
  // A locked or unentitled key store can't tell whether a token exists, so the run stops here
  // before it sends anything.
  if (saved.kind == KeyStoreResult<Bytes>::Case::locked)
    co_return std::unexpected(SyncFailure::keychainLocked("read device token"));
  if (saved.kind == KeyStoreResult<Bytes>::Case::missingEntitlement)
    co_return std::unexpected(SyncFailure::keychainNotEntitled("read device token"));

  int rebuilds = 0;
  // Becomes empty when a store finds the record gone; the top of the loop then settles the run.
  std::optional<Pending> current = std::move(held);
  for (int attempt = 1;; ++attempt) {
    // A run clears the record only after it has saved or found the token, so a vanished record
    // should have left a token to return. If there is none, the run fails and does not invent a
    // new token.
    if (!current) {
      auto readingAgain = [&] { return store.read(tokenName); };
      auto again = co_await readingAgain();
      if (again.kind == KeyStoreResult<Bytes>::Case::found && again.value.size() == 32) co_return again.value;
      if (again.kind == KeyStoreResult<Bytes>::Case::locked)
        co_return std::unexpected(SyncFailure::keychainLocked("read device token"));
      co_return std::unexpected(SyncFailure::keychainRefused("token claim record vanished without a token", -25300));
    }
    // A record resumed with its claim already stored skips this block, and that claim is posted
    // unchanged.
    if (!current->record.claimRequest) {
      auto answer = co_await session.fetchChallenge(current->record.challengeRequest);
      if (auto* failed = std::get_if<SyncFailure>(&answer)) co_return std::unexpected(*failed);
      const auto& challenge = std::get<SyncChallenge>(answer);
      // The signature covers the token held in the record, so the two must stay together in
      // whatever is stored.
      auto claim = tokenClaim(keys, vaultId, deviceId, challenge.challengeId, challenge.challenge,
                              current->record.token, session.sign);
      if (!claim) co_return std::unexpected(SyncFailure::keychainRefused("sign token claim", -50));
      SyncStoredRequest request;
      request.opId = session.random(16);
      request.method = "POST";
      request.path = "/v1/device/token";
      request.body = VaultJSON::object({{"claim", std::move(*claim)}}).encoded();
      // Copying the record keeps the token and the challenge request. The copy is stored before
      // the post below, so the claim's body and op id are fixed by the time it is sent.
      SyncTokenClaimRecord next = current->record;
      next.claimRequest = std::move(request);
      auto movedWork = [&] { return advance(context, *current, std::move(next), recordName); };
      auto moved = co_await movedWork();
      if (!moved) co_return std::unexpected(moved.error());
      const bool lost = moved->resumed;
      current = std::move(moved->pending);
      if (lost) {
        // A vanished record is settled by the token the other run saved, even on the last round.
        if (current && attempt >= kSyncTokenClaimMaxRounds) break;
        continue;
      }
    }
    SyncCallResult result = co_await session.post(*current->record.claimRequest);
    // The token is written first and the record cleared second. In the other order, a stop in
    // between would lose a token the server has already registered.
    if (result.kind == SyncCallResult::Case::ok) {
      auto writing = [&] { return store.write(current->record.token, tokenName); };
      auto written = co_await writing();
      if (written.kind != KeyStoreWriteResult::Case::done)
        co_return std::unexpected(syncKeyStoreFailure(written, "save device token"));
      auto clearedWork = [&] { return clearPending(context, *current, recordName, "clear token claim"); };
      auto cleared = co_await clearedWork();
      if (!cleared) co_return std::unexpected(cleared.error());
      context.write("Halvo Codes: device token claimed (device " + shortHashHex(deviceId) + ", attempt " +
                    std::to_string(attempt) + ")");
      co_return current->record.token;
    }
    const VaultJSON* detail = result.server.fields.body.member("detail");
    // Two refusals mean the signed claim is no use but the token still is: an expired challenge,
    // and "invalid" with the detail "claim". Any other result ends the run and leaves the record
    // in place.
    const bool rebuild = result.isRefused(SyncServerErrorCode::challenge_expired) ||
                         (result.isRefused(SyncServerErrorCode::invalid) && detail && detail->asString() &&
                          *detail->asString() == "claim");
    if (!rebuild) co_return std::unexpected(session.failure(result, "token claim refused", 120));
    // With a limit of 3, the first three such refusals lead to a rebuild and the fourth leaves the
    // loop.
    if (++rebuilds > kSyncTokenClaimMaxRebuilds) break;
    context.write("Halvo Codes: token claim rebuilt (" + result.server.description() + ", attempt " +
                  std::to_string(attempt) + ")");
    // Keeps the token, asks for a new challenge and drops the old claim, which sends the next
    // round through the building block again.
    SyncTokenClaimRecord next{current->record.token, session.challengeRequest("token"), std::nullopt};
    auto movedWork = [&] { return advance(context, *current, std::move(next), recordName); };
    auto moved = co_await movedWork();
    if (!moved) co_return std::unexpected(moved.error());
    // Whether the record is ours or another run's makes no difference here, since the next round
    // acts on what the record holds.
    current = std::move(moved->pending);
    if (current && attempt >= kSyncTokenClaimMaxRounds) break;
  }
  // Both limits end here. The 422 result is made up locally to give the failure a shape, and the
  // record is not cleared.
  co_return std::unexpected(
      session.failure(SyncCallResult::bad(422, "claim kept failing"), "token claim refused", 120));
}

}  // namespace halvo
