#include "platform/CallResult.hpp"

#include "platform/Http.hpp"

namespace halvo::platform {

std::int64_t callFailureCode(const HttpFailure& failure) {
  switch (failure.kind) {
    case HttpFailureKind::timedOut: return kCallCodeTimedOut;
    case HttpFailureKind::cancelled: return kCallCodeCancelled;
    case HttpFailureKind::invalidRequest: return kCallCodeUnknown;
    case HttpFailureKind::transport: break;
  }
  switch (failure.cause) {
    case HttpTransportCause::notConnected: return kCallCodeNotConnected;
    case HttpTransportCause::connectionLost: return kCallCodeConnectionLost;
    case HttpTransportCause::badResponse: return kCallCodeBadServerResponse;
    case HttpTransportCause::other: break;
  }
  return kCallCodeCannotConnect;
}

bool isOfflineCallCode(std::int64_t code) {
  return code == kCallCodeNotConnected || code == kCallCodeConnectionLost || code == kCallCodeDataNotAllowed ||
         code == kCallCodeRoamingOff;
}

std::string callRefusalDescription(std::int64_t status, std::string_view rawCode, const std::optional<std::string>& detail) {
  std::string out = "HTTP " + std::to_string(status) + " " + std::string(rawCode);
  if (detail) out += " (" + *detail + ")";
  return out;
}

std::string CallWords::noAnswer(std::int64_t code, bool offline) {
  return "no answer (" + std::to_string(code) + (offline ? ", offline)" : ")");
}

std::string CallWords::bad(std::int64_t status, const std::string& why) {
  return "bad answer " + std::to_string(status) + ": " + why;
}

}  // namespace halvo::platform
