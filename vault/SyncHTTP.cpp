/*
 * Sends one sync request and reduces every outcome to a SyncCallResult. A call checks the URL's
 * origin, awaits the session token, builds the headers, awaits the device pair if the request
 * needs one, sets the response limit from the route, and only then sends. Any failed check ends
 * the call before the transport is used. The credential sources are asked again on each call, so
 * nothing read from them is kept here between calls.
 */
#include "vault/SyncHTTP.hpp"

#include <algorithm>

#include "vault/VaultBytes.hpp"

namespace halvo {

// Copies the path and replaces the segment after each prefix: "/v1/enroll/abc/approve" becomes
// "/v1/enroll/:id/approve".
std::string syncEndpointTemplate(std::string_view path) {
  static constexpr std::string_view prefix = "/v1/enroll/";
  std::string out;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t found = path.find(prefix, at);
    if (found == std::string_view::npos || found + prefix.size() >= path.size() || path[found + prefix.size()] == '/') {
      if (found == std::string_view::npos) {
        out.append(path.substr(at));
        break;
      }
      // An empty segment holds no id, so the prefix is copied as it stands. Moving past it keeps
      // the loop from finding the same place again.
      out.append(path.substr(at, found + prefix.size() - at));
      at = found + prefix.size();
      continue;
    }
    out.append(path.substr(at, found - at));
    out.append("/v1/enroll/:id");
    std::size_t end = path.find('/', found + prefix.size());
    at = end == std::string_view::npos ? path.size() : end;
  }
  return out;
}

std::int64_t syncResponseLimit(std::string_view method, std::string_view route) {
  if (method == "GET" && route == "/v1/log") return 7'522'020;
  if (method == "GET" && route == "/v1/items") return 3'582'530;
  if (method == "GET" && route == "/v1/items/old") return 717'530;
  if (method == "POST" && route == "/v1/items") return 738'280;
  return 262'144;
}

namespace {

// The path part of an absolute URL (no query or fragment).
std::string pathOf(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t start = scheme == std::string_view::npos ? 0 : url.find('/', scheme + 3);
  if (start == std::string_view::npos) return "/";
  std::size_t end = url.find_first_of("?#", start);
  return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

SyncCallResult offOrigin() { return SyncCallResult::rejected(SyncTransportRejection{}); }

// The answer is a by-value parameter, so it lives in the coroutine's own frame. A lambda that was
// itself a coroutine would reach its captures through the lambda object, which may be gone when
// the task runs.
platform::Task<std::optional<std::string>> syncSessionHeld(std::optional<std::string> session) { co_return session; }

}  // namespace

SyncSessionSource syncSessionAtHand(std::function<std::optional<std::string>()> now) {
  return [now = std::move(now)] { return syncSessionHeld(now ? now() : std::nullopt); };
}

namespace {
platform::Task<std::optional<SyncDevicePair>> syncDeviceHeld(std::optional<SyncDevicePair> pair) {
  co_return pair;
}
}  // namespace

SyncDeviceSource syncDeviceAtHand(std::function<std::optional<SyncDevicePair>()> now) {
  return [now = std::move(now)] { return syncDeviceHeld(now ? now() : std::nullopt); };
}

// The task uses this object and its transport across the awaits, so both must outlive it.
platform::Task<SyncCallResult> SyncHTTP::call(SyncRequest request) const {
  if (!config_.origin.contains(request.url)) co_return offOrigin();
  std::optional<std::string> session;
  if (credentials_.session) {
    auto reading = credentials_.session();
    session = co_await std::move(reading);
  }
  // An empty token counts as signed out; otherwise a bare "Bearer " would be sent.
  if (!session || session->empty())
    co_return SyncCallResult::refused(SyncServerError::local(401, SyncServerErrorCode::unauthorized));
  SyncTransportRequest out;
  out.method = request.method;
  out.url = request.url;
  out.timeout = config_.timeout;
  out.headers["Authorization"] = "Bearer " + *session;
  out.headers["Halvo-Client"] = config_.clientHeader;
  out.headers["Accept"] = "application/json";
  if (request.body && !request.body->empty()) {
    out.headers["Content-Type"] = "application/json";
    out.body = std::string(request.body->begin(), request.body->end());
  }
  if (request.opId) out.headers["Halvo-Op"] = base64URLEncode(*request.opId);
  if (request.deviceAuth) {
    // A pair given with the request wins, and the source is asked only when there is none.
    std::optional<SyncDevicePair> pair = request.device;
    if (!pair && credentials_.device) {
      auto asking = credentials_.device();
      pair = co_await std::move(asking);
    }
    if (!pair) co_return SyncCallResult::refused(SyncServerError::local(401, SyncServerErrorCode::device_unknown));
    out.headers["Halvo-Device"] = base64URLEncode(pair->id) + "." + base64URLEncode(pair->token);
  }
  // The query is cut off before the route is looked up, so "/v1/log?x=1" still gets the limit of
  // "/v1/log". The transport's ceiling can only lower the limit, and a negative ceiling counts as
  // 0.
  std::int64_t limit = std::max<std::int64_t>(
      0, std::min(syncResponseLimit(request.method, syncEndpointTemplate(pathOf(request.url))), transport_->ceilingBytes()));
  // A transport may be bound to an origin of its own. The URL must then lie inside that one as
  // well as the configured one, or the credentials set above are not sent.
  if (const SyncOrigin* bound = transport_->origin(); bound && !bound->contains(request.url)) co_return offOrigin();
  const bool flat = request.flatBody;
  SyncTransportResult got = co_await transport_->send(std::move(out), limit);
  co_return interpretSyncTransportResult(std::move(got), limit, flat);
}

}  // namespace halvo
