/*
 * Sends one HTTP request at a time to a fixed origin and sorts the outcome into a response, a
 * failed call or a rejection. The origin is checked before anything is sent, and redirects and
 * oversized bodies are turned down once the fetch returns. The version helpers are separate from
 * this and build the client tag from loosely written version and build texts.
 */
#include "vault/sync/SyncTransport.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/Http.hpp"

#ifndef HALVO_VERSION
#define HALVO_VERSION "0.0.0"
#endif

namespace halvo {

std::string SyncTransportRejection::description() const {
  switch (kind) {
    case Case::offOrigin: return "request outside the sync origin";
    case Case::responseTooLarge:
      // Gives the declared length if there is one, otherwise the count of bytes received.
      return "response_too_large: limit " + std::to_string(limit) + " bytes, " +
             (declared ? "declared " + std::to_string(*declared) : "received over " + std::to_string(received));
    case Case::redirect: return "redirect " + std::to_string(status) + " refused";
  }
  return {};
}

namespace {

SyncTransportResult rejected(SyncTransportRejection rejection) {
  SyncTransportResult result;
  result.kind = SyncTransportResult::Case::rejected;
  result.rejection = rejection;
  return result;
}

SyncTransportResult failed(std::int64_t code) {
  SyncTransportResult result;
  result.kind = SyncTransportResult::Case::failed;
  result.code = code;
  result.offline = isSyncOfflineCode(code);
  return result;
}

}  // namespace

platform::Task<SyncTransportResult> HttpSyncTransport::send(SyncTransportRequest request, std::int64_t limitBytes) {
  if (!origin_.contains(request.url)) {
    SyncTransportRejection offOrigin;
    co_return rejected(offOrigin);
  }
  // The smaller of the two limits wins, and a negative one becomes 0: a call allowing 1000 bytes
  // under a ceiling of 500 gets 500.
  std::int64_t limit = std::max<std::int64_t>(0, std::min(limitBytes, ceilingBytes_));
  platform::HttpRequest out;
  out.method = request.method;
  out.url = request.url;
  for (const auto& [name, value] : request.headers) out.headers.push_back({name, value});
  if (request.body) out.body = std::move(*request.body);
  out.timeLimit = request.timeout;
  out.bodyCapBytes = static_cast<std::size_t>(limit);
  // A redirect is refused the moment its status arrives, and that refusal stands whatever
  // ends the exchange after it.
  out.endAtRedirect = true;
  platform::HttpResult got = co_await platform::fetch(http_, std::move(out));
  // Runs before the outcome is examined, so failed calls report their peak too; an off-origin
  // request has already returned and reports nothing.
  if (onPeak) onPeak(static_cast<std::int64_t>(got ? got->bodyPeak : got.error().bodyPeak));
  if (!got) co_return failed(platform::callFailureCode(got.error()));
  // Tested before the body cap, so a redirect with a large body is still reported as a redirect.
  if (got->status >= 300 && got->status <= 399) {
    SyncTransportRejection redirect;
    redirect.kind = SyncTransportRejection::Case::redirect;
    redirect.status = got->status;
    co_return rejected(redirect);
  }
  if (got->bodyOverCap) {
    SyncTransportRejection tooLarge;
    tooLarge.kind = SyncTransportRejection::Case::responseTooLarge;
    tooLarge.limit = limit;
    if (const std::string* length = got->header("content-length")) {
      std::int64_t declared = 0;
      auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), declared);
      // The header counts only if all of it is a number above the limit; "12abc" or a smaller
      // value falls back to the received count.
      if (error == std::errc() && end == length->data() + length->size() && declared > limit) tooLarge.declared = declared;
    }
    // The count is unsigned, so it is capped at INT64_MAX before the cast to keep it from turning
    // negative.
    if (!tooLarge.declared)
      tooLarge.received = got->bodyReceived > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX
                                                                                 : static_cast<std::int64_t>(got->bodyReceived);
    co_return rejected(tooLarge);
  }
  SyncTransportResult result;
  result.status = got->status;
  // When a header name repeats, the last value wins.
  for (const auto& header : got->headers) result.headers[header.name] = header.value;
  result.body = std::move(got->body);
  co_return result;
}

// Empty pieces are skipped and short versions padded: "1.2" and "1..2" both give "1.2.0". More
// than three pieces, a piece over four characters or a non-digit gives none.
std::optional<std::string> normalizedClientVersion(std::string_view version) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes size() so that the text after the last dot is handled; an empty version
  // yields no pieces and ends as "0.0.0".
  while (start <= version.size()) {
    std::size_t dot = version.find('.', start);
    if (dot == std::string_view::npos) dot = version.size();
    if (dot > start) parts.emplace_back(version.substr(start, dot - start));
    start = dot + 1;
  }
  while (parts.size() < 3) parts.emplace_back("0");
  if (parts.size() != 3) return std::nullopt;
  for (const auto& part : parts)
    if (part.size() > 4 || !std::ranges::all_of(part, [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  return parts[0] + "." + parts[1] + "." + parts[2];
}

std::string clientVersionString(std::string_view shortVersion, std::string_view build) {
  std::string version = normalizedClientVersion(shortVersion).value_or("0.0.0");
  std::string buildText = "0";
  std::string_view digits = build;
  // from_chars takes no leading plus, so one is removed here: "+42" becomes 42.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  std::int64_t number = 0;
  // Without this test "+-5" would lose its plus and be read as -5; it gives "0" instead.
  if (!digits.empty() && !(digits[0] == '-' && build[0] == '+')) {
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end == digits.data() + digits.size()) buildText = std::to_string(number);
  }
  return "macos/" + version + " (" + buildText + ")";
}

std::string clientVersionString() { return clientVersionString(HALVO_VERSION, "0"); }

}  // namespace halvo
