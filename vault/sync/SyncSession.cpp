/*
 * Sends the sync steps' server calls and turns failed results into failures a person can read. get
 * and post build a request below the configured origin and await it through http. A caller hands a
 * failed result to failure, which takes the wording from baseFailure and adds the server's code
 * and retry time. fetchChallenge runs that whole path itself: it posts, checks the shape of the
 * answer, and returns either a challenge or a failure.
 */
#include "vault/sync/SyncSession.hpp"

#include <array>

#include "vault/VaultBytes.hpp"

namespace halvo {

namespace {

// The flag in each row is deviceAuth. The size is written out, so an extra row fails to compile,
// while a row removed without lowering the size leaves an empty path that an empty template would
// match.
constexpr std::array<SyncAllowedEndpoint, 13> kAllowed = {{
    {"/v1/challenges", false},
    {"/v1/vault", false},
    {"/v1/log", true},
    {"/v1/enroll", false},
    {"/v1/enroll/:id/accept", true},
    {"/v1/enroll/:id/reveal", false},
    {"/v1/enroll/:id/deny", true},
    {"/v1/device/token", false},
    {"/v1/recovery/prove", false},
    {"/v1/recovery/join", false},
    {"/v1/items", true},
    {"/v1/reset/email", false},
    {"/v1/reset/cancel", true},
}};

std::string num(std::int64_t n) { return std::to_string(n); }

}  // namespace

std::optional<SyncAllowedEndpoint> syncAllowedEndpoint(std::string_view endpointTemplate) {
  // Compares whole strings, with ":id" taken literally: "/v1/enroll/:id/deny" matches, but a path
  // holding a real id must be turned into its template first.
  for (const auto& row : kAllowed)
    if (row.path == endpointTemplate) return row;
  return std::nullopt;
}

platform::Task<SyncCallResult> SyncSession::get(std::string pathAndQuery, bool deviceAuth,
                                               std::optional<SyncDevicePair> device) const {
  const SyncOrigin& origin = http->config().origin;
  // Nothing is sent in this case. Status 0 makes baseFailure treat the result as unanswered,
  // worded as "a timeout".
  if (origin.host.empty() || origin.scheme.empty()) co_return SyncCallResult::bad(0, "bad url");
  SyncRequest request;
  request.method = "GET";
  request.url = origin.url() + pathAndQuery;
  request.deviceAuth = deviceAuth;
  request.device = std::move(device);
  SyncCallResult result = co_await http->call(std::move(request));
  co_return result;
}

platform::Task<SyncCallResult> SyncSession::post(SyncStoredRequest stored) const {
  SyncRequest request;
  request.method = "POST";
  request.url = http->config().origin.url() + stored.path;
  // The fields are copied, not moved, because opId and path are read again after the await for the
  // log line.
  request.body = stored.body;
  request.opId = stored.opId;
  request.deviceAuth = stored.deviceAuth;
  SyncCallResult result = co_await http->call(std::move(request));
  // Only logs; the refusal still goes back to the caller like any other result.
  if (result.isRefused(SyncServerErrorCode::op_reused)) write(SyncFailure::opReused(stored.opId, syncEndpointTemplate(stored.path)));
  co_return result;
}

SyncFailure SyncSession::baseFailure(const SyncCallResult& result, const std::string& what,
                                     std::int64_t retryIn) const {
  std::int64_t nowMs = now ? now() : 0;
  // retryIn is in seconds and the clock in milliseconds: at 14:00, a retryIn of 120 shows 14:02.
  std::string clock = words.text(nowMs + retryIn * 1000, "HH:mm");
  const std::string host = http ? http->config().origin.host : std::string();
  // Status 0 stands for no answer at all and reads "a timeout"; 503 reads "error 503".
  auto unanswered = [&](std::int64_t status) {
    SyncFailure f;
    f.row = 2;
    f.sentence = "Halvo's sync server isn't answering (" +
                 (status == 0 ? std::string("a timeout") : "error " + num(status)) + "). Your codes work. Trying again at " +
                 clock + ".";
    f.action = SyncAction::tryNow;
    f.what = what;
    f.why = "HTTP " + num(status) + " from " + host + ", retry in " + num(retryIn) + " s";
    return f;
  };
  auto unacceptable = [&](std::string why) {
    SyncFailure f;
    f.row = 66;
    f.sentence = "Halvo's sync server sent an answer Halvo won't accept. Your codes work. Trying again at " + clock + ".";
    f.action = SyncAction::tryNow;
    f.what = what;
    f.why = std::move(why);
    return f;
  };
  switch (result.kind) {
    case SyncCallResult::Case::ok: return unanswered(200);
    case SyncCallResult::Case::noAnswer:
      return result.offline ? SyncFailure::offline(result.code) : unanswered(0);
    case SyncCallResult::Case::bad:
      // A 2xx status means the server did answer but its content was not usable, so the person is
      // told of a bad answer and not of a silent server.
      if (result.status >= 200 && result.status <= 299)
        return unacceptable("HTTP " + num(result.status) + " " + result.why);
      return unanswered(result.status);
    case SyncCallResult::Case::rejected:
      if (result.rejection.kind == SyncTransportRejection::Case::offOrigin)
        return SyncFailure::originRefused(what, "request URL");
      return unacceptable(result.rejection.description());
    case SyncCallResult::Case::refused: break;
  }
  const SyncServerError& error = result.server;
  const std::optional<SyncServerErrorCode> code = error.code();
  // A code this build doesn't know is judged by status alone: 503 counts as the server not
  // answering, 409 as a refused change.
  if (!code) return error.status >= 500 ? unanswered(error.status) : SyncFailure::changeRefused(error, what);
  switch (*code) {
    case SyncServerErrorCode::unauthorized: return SyncFailure::signedOut(what, "HTTP 401 unauthorized");
    case SyncServerErrorCode::email_unverified: return SyncFailure::emailUnverified(maskedEmail, what);
    case SyncServerErrorCode::limit_items: return SyncFailure::codesLimit();
    case SyncServerErrorCode::limit_rows: return SyncFailure::rowLimit(error.fields.rowsFreeAt(), words);
    case SyncServerErrorCode::recovery_in_progress:
      // Without an end time from the server, the current time stands in.
      return SyncFailure::recoveryInProgress(error.fields.until().value_or(nowMs), words, what);
    case SyncServerErrorCode::update_required: {
      std::string why = "426 update_required";
      if (auto d = error.fields.detail()) why += " (" + *d + ")";
      return SyncFailure::updateRequired(why);
    }
    // The default of 300 seconds is repeated in failure for retryAtMs; change both together, or
    // the sentence and the retry time will disagree.
    case SyncServerErrorCode::rate_limited: return SyncFailure::throttled(error.fields.retryAfter().value_or(300));
    case SyncServerErrorCode::server_error:
    case SyncServerErrorCode::auth_unavailable:
    case SyncServerErrorCode::state_rebuilding: return unanswered(error.status);
    // Known codes without wording of their own leave the switch and get the same split by status
    // as unknown ones.
    default: break;
  }
  return error.status >= 500 ? unanswered(error.status) : SyncFailure::changeRefused(error, what);
}

SyncFailure SyncSession::failure(const SyncCallResult& result, const std::string& what, std::int64_t retryIn) const {
  SyncFailure f = baseFailure(result, what, retryIn);
  // Only a refusal carries a server error, so for other kinds the code and retry time stay as
  // baseFailure left them.
  if (result.kind != SyncCallResult::Case::refused) return f;
  f.serverCode = result.server.code();
  std::int64_t nowMs = now ? now() : 0;
  if (f.serverCode == SyncServerErrorCode::rate_limited)
    f.retryAtMs = nowMs + result.server.fields.retryAfter().value_or(300) * 1000;
  // until is already a point in milliseconds, unlike retryAfter above, which is a length in
  // seconds. If the server sent none, retryAtMs holds none.
  if (f.serverCode == SyncServerErrorCode::recovery_in_progress) f.retryAtMs = result.server.fields.until();
  return f;
}

SyncStoredRequest SyncSession::challengeRequest(const std::string& purpose) const {
  SyncStoredRequest r;
  // The id is made here, once per built request. Posting the same stored request again repeats it.
  r.opId = random(16);
  r.method = "POST";
  r.path = "/v1/challenges";
  r.body = VaultJSON::object({{"purpose", VaultJSON::text(purpose)}}).encoded();
  // Agrees with the row for this path in kAllowed.
  r.deviceAuth = false;
  return r;
}

platform::Task<std::variant<SyncChallenge, SyncFailure>> SyncSession::fetchChallenge(SyncStoredRequest request) const {
  SyncCallResult result = co_await post(std::move(request));
  if (result.kind != SyncCallResult::Case::ok) co_return failure(result, "challenge refused", 120);
  // A member that is absent, not a string, not base64url or of the wrong length gives none, so one
  // test below covers them all.
  auto bytes = [&](const char* key, std::size_t size) -> std::optional<platform::Bytes> {
    const VaultJSON* m = result.body.member(key);
    const std::string* text = m ? m->asString() : nullptr;
    auto decoded = text ? base64URLDecode(*text) : std::nullopt;
    if (!decoded || decoded->size() != size) return std::nullopt;
    return decoded;
  };
  auto id = bytes("challengeId", 16);
  auto challenge = bytes("challenge", 32);
  // Status 200 is passed on purpose: it leads baseFailure to the wording for an unacceptable
  // answer, with "HTTP 200 challenge shape" as the reason.
  if (!id || !challenge) co_return failure(SyncCallResult::bad(200, "challenge shape"), "challenge refused", 120);
  co_return SyncChallenge{std::move(*id), std::move(*challenge)};
}

}  // namespace halvo
