#include "vault/SyncHTTP.hpp"

#include "platform/Http.hpp"

namespace halvo {

std::string SyncServerError::description() const {
  std::string out = "HTTP " + std::to_string(status) + " " + rawCode;
  if (const VaultJSON* detail = body.member("detail")) {
    if (const std::string* text = detail->asString()) out += " (" + *text + ")";
  }
  return out;
}

SyncCallResult SyncCallResult::ok(VaultJSON body) {
  SyncCallResult r;
  r.body = std::move(body);
  return r;
}
SyncCallResult SyncCallResult::transport(std::int64_t code, bool offline) {
  SyncCallResult r;
  r.kind = Case::transport;
  r.code = code;
  r.offline = offline;
  return r;
}
SyncCallResult SyncCallResult::badResponse(std::int64_t status, std::string why) {
  SyncCallResult r;
  r.kind = Case::badResponse;
  r.status = status;
  r.why = std::move(why);
  return r;
}

platform::Task<SyncCallResult> SyncHTTP::call(SyncRequest request) {
  if (!request.url.starts_with(config_.origin.url() + "/") && request.url != config_.origin.url()) {
    SyncCallResult r;
    r.kind = SyncCallResult::Case::rejected;
    r.rejection.kind = SyncTransportRejection::Case::offOrigin;
    co_return r;
  }
  auto session = credentials_ ? credentials_() : std::string();
  SyncCallResult r = co_await transport_(std::move(request), config_, session);
  co_return r;
}

namespace {

platform::Task<SyncCallResult> sendOverHttp(platform::Http* http, SyncRequest request, SyncConfig config,
                                            std::string session) {
  platform::HttpRequest out;
  out.method = request.method;
  out.url = request.url;
  out.timeLimit = config.timeout;
  if (!session.empty()) out.headers.push_back({"Authorization", "Bearer " + session});
  out.headers.push_back({"Halvo-Client", config.clientHeader});
  if (request.operation) out.headers.push_back({"Halvo-Op", *request.operation});
  if (request.device) out.headers.push_back({"Halvo-Device", *request.device});
  if (request.body) {
    out.body = *request.body;
    out.headers.push_back({"Content-Type", "application/json"});
  }
  auto cap = out.bodyCapBytes;
  platform::HttpResult got = co_await platform::fetch(*http, std::move(out));
  if (!got) {
    bool offline = got.error().kind == platform::HttpFailureKind::transport;
    co_return SyncCallResult::transport(got.error().kind == platform::HttpFailureKind::timedOut ? -1001 : -1, offline);
  }
  if (got->status >= 300 && got->status < 400) {
    SyncCallResult r;
    r.kind = SyncCallResult::Case::rejected;
    r.rejection.kind = SyncTransportRejection::Case::redirect;
    r.rejection.status = got->status;
    co_return r;
  }
  if (got->bodyOverCap) {
    SyncCallResult r;
    r.kind = SyncCallResult::Case::rejected;
    r.rejection.kind = SyncTransportRejection::Case::responseTooLarge;
    r.rejection.limit = static_cast<std::int64_t>(cap);
    r.rejection.received = static_cast<std::int64_t>(cap);
    co_return r;
  }
  auto json = VaultJSON::parse(std::string_view(got->body));
  if (got->status >= 200 && got->status < 300) {
    if (!json || !json->asObject()) co_return SyncCallResult::badResponse(got->status, "not a JSON object");
    co_return SyncCallResult::ok(std::move(*json));
  }
  SyncCallResult r;
  r.kind = SyncCallResult::Case::refused;
  r.server.status = got->status;
  if (json && json->asObject()) {
    r.server.body = *json;
    if (const VaultJSON* code = json->member("error"); code && code->asString()) r.server.rawCode = *code->asString();
  }
  co_return r;
}

}  // namespace

SyncHTTP::Transport SyncHTTP::overHttp(platform::Http& http) {
  return [&http](SyncRequest request, const SyncConfig& config, const std::string& session) {
    return sendOverHttp(&http, std::move(request), config, session);
  };
}

}  // namespace halvo
