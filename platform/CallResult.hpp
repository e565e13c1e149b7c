#pragma once
// What the clients of the vendor's services (sync, Drop, Cloud, the account's confirm)
// share about a call's end: the URL-loading code a transport failure stands for (one
// table for all of them), which codes mean the machine is offline, and the words of a
// refusal. Each service keeps its own codes: Drop's and Cloud's refusals are `CallRefusal`
// over theirs; sync's, which keeps its body as a JSON tree, says its words through
// `callRefusalDescription`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::platform {

struct HttpFailure;

// URL-loading error codes of a request that got no usable answer.
inline constexpr std::int64_t kCallCodeUnknown = -1;
inline constexpr std::int64_t kCallCodeCancelled = -999;
inline constexpr std::int64_t kCallCodeTimedOut = -1001;
inline constexpr std::int64_t kCallCodeCannotConnect = -1004;
inline constexpr std::int64_t kCallCodeConnectionLost = -1005;
inline constexpr std::int64_t kCallCodeNotConnected = -1009;
inline constexpr std::int64_t kCallCodeBadServerResponse = -1011;
inline constexpr std::int64_t kCallCodeRoamingOff = -1018;      // international roaming off
inline constexpr std::int64_t kCallCodeDataNotAllowed = -1020;  // no data on this network

// The code a transport failure stands for: timed out, cancelled, not connected, connection
// lost, not HTTP; any other transport failure (refused, TLS) cannot connect; a request the
// client could not send is unknown.
std::int64_t callFailureCode(const HttpFailure& failure);
// Not connected, connection lost, data not allowed, roaming off.
bool isOfflineCallCode(std::int64_t code);

// "HTTP <status> <raw code>", then " (<detail>)" when the refusal carries one.
std::string callRefusalDescription(std::int64_t status, std::string_view rawCode, const std::optional<std::string>& detail);

// A service's refusal: the status, the code word as sent and the body's fields as the
// service reads them (with a `detail`); `code()` is the service's own code, none for a word
// it does not know.
template <class Code, class Fields, std::optional<Code> (*codeFromRaw)(std::string_view)>
struct CallRefusal {
  std::int64_t status = 0;
  std::string rawCode;
  Fields fields;

  std::string description() const { return callRefusalDescription(status, rawCode, fields.detail); }
  std::optional<Code> code() const { return codeFromRaw(rawCode); }
  bool operator==(const CallRefusal&) const = default;
};

}  // namespace halvo::platform
