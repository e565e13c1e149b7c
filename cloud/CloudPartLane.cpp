/*
 * Sends one part as a PUT whose body is read from its stream while it goes out. putStreamedPart()
 * checks the address, gets a session token and sends; transportResult() then puts the HTTP
 * client's result into the sync transport's form, which DropHTTP::sortAnswer() and
 * readCloudAnswer() turn into the caller's result. The two refusals made here without a request
 * take that same last step, so callers handle one kind of result.
 */
#include "cloud/CloudPartLane.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include "platform/CallResult.hpp"
#include "platform/Http.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo {

namespace {

// The first case that fits wins: no answer, then a redirect, which is rejected, then a body over
// the cap. Every other status, 404 and 500 included, goes on with its headers and body to be
// sorted by the caller.
SyncTransportResult transportResult(platform::HttpResult got, std::int64_t limit) {
  SyncTransportResult result;
  if (!got) {
    result.kind = SyncTransportResult::Case::failed;
    result.code = platform::callFailureCode(got.error());
    result.offline = isSyncOfflineCode(result.code);
    return result;
  }
  if (got->status >= 300 && got->status <= 399) {
    result.kind = SyncTransportResult::Case::rejected;
    result.rejection.kind = SyncTransportRejection::Case::redirect;
    result.rejection.status = got->status;
    return result;
  }
  if (got->bodyOverCap) {
    result.kind = SyncTransportResult::Case::rejected;
    result.rejection.kind = SyncTransportRejection::Case::responseTooLarge;
    result.rejection.limit = limit;
    // The client stops at a stated length over the cap before any body: that length is
    // what the answer was, as the transport words it.
    if (const std::string* length = got->header("content-length")) {
      // The header counts only if all of it is a number above the limit. With a limit of 1000,
      // "5000" is reported as declared, while "5000x" or "800" falls back to the bytes received.
      std::int64_t declared = 0;
      auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), declared);
      if (error == std::errc() && end == length->data() + length->size() && declared > limit) result.rejection.declared = declared;
    }
    if (!result.rejection.declared)
      result.rejection.received = static_cast<std::int64_t>(std::min<std::size_t>(got->bodyReceived, INT64_MAX));
    return result;
  }
  result.status = got->status;
  for (const auto& header : got->headers) result.headers[header.name] = header.value;
  result.body = std::move(got->body);
  return result;
}

}  // namespace

platform::Task<CloudCallResult<CloudWire::PartStored>> CloudPartLane::putStreamedPart(std::string fileId, std::int64_t index,
                                                                                      std::shared_ptr<CloudPartStream> body,
                                                                                      std::string sha256Hex) const {
  const std::string url = resolveAgainst(config_.origin, "/v1/cloud/files/" + CloudAPI::pathId(fileId) + "/parts/" + std::to_string(index));
  // Checked before the session is asked, so no token is fetched for an address outside the
  // configured origin.
  if (!config_.origin.contains(url)) {
    const DropReply outside = DropReply::bad(0, "request outside the Drop origin");
    co_return readCloudAnswer<CloudWire::PartStored>(outside);
  }
  std::optional<std::string> token;
  if (session_) token = co_await session_();
  // Without a token the 401 is made here and nothing is sent.
  if (!token || token->empty()) {
    DropServerError unauthorized;
    unauthorized.status = 401;
    unauthorized.rawCode = "unauthorized";
    const DropReply refused = DropReply::refused(std::move(unauthorized));
    co_return readCloudAnswer<CloudWire::PartStored>(refused);
  }
  // In the transport's order (by name), as the Drop road sends them.
  const std::map<std::string, std::string> headers = {{"Accept", "application/json"},
                                                      {"Authorization", "Bearer " + *token},
                                                      {"Content-Length", std::to_string(body->size())},
                                                      {"Content-Type", "application/octet-stream"},
                                                      {"Halvo-Client", config_.clientHeader},
                                                      {"X-Sha256", std::move(sha256Hex)}};
  // The lower cap binds, and the same number serves as the client's cap and as the limit reported
  // when an answer exceeds it.
  const std::int64_t limit = std::min(kCloudJsonAnswerMaxBytes, kCloudTransportCeilingBytes);
  platform::HttpRequest request;
  request.method = "PUT";
  request.url = url;
  for (const auto& [name, value] : headers) request.headers.push_back({name, value});
  // The body is given away only now, after Content-Length was taken from its size().
  request.bodySource = std::move(body);
  request.timeLimit = config_.chunkTimeout;
  request.bodyCapBytes = static_cast<std::size_t>(limit);
  platform::Task<platform::HttpResult> sending = platform::fetch(http_, std::move(request));
  platform::HttpResult got = co_await std::move(sending);
  const DropReply reply = DropHTTP::sortAnswer(transportResult(std::move(got), limit), false);
  co_return readCloudAnswer<CloudWire::PartStored>(reply);
}

}  // namespace halvo
