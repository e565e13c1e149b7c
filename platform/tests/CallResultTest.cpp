// The one table from a transport failure to the URL-loading code the services' clients
// report, which of those codes mean offline, and a refusal's words.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/CallResult.hpp"
#include "platform/Http.hpp"

namespace halvo::platform {
namespace {

TEST(CallResult, EachTransportFailureStandsForItsURLLoadingCode) {
  const struct {
    HttpFailure failure;
    std::int64_t code;
    bool offline;
  } cases[] = {
      {{HttpFailureKind::timedOut, "slow", {}}, -1001, false},
      {{HttpFailureKind::cancelled, "cancelled", {}}, -999, false},
      {{HttpFailureKind::invalidRequest, "not an http(s) URL", {}}, -1, false},
      {{HttpFailureKind::transport, "no route", HttpTransportCause::notConnected}, -1009, true},
      {{HttpFailureKind::transport, "reset", HttpTransportCause::connectionLost}, -1005, true},
      {{HttpFailureKind::transport, "garbage", HttpTransportCause::badResponse}, -1011, false},
      {{HttpFailureKind::transport, "refused", HttpTransportCause::other}, -1004, false},
      {{HttpFailureKind::transport, "TLS: certificate", HttpTransportCause::other}, -1004, false},
      // The cause means something only for a transport failure.
      {{HttpFailureKind::timedOut, "slow", HttpTransportCause::notConnected}, -1001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.detail);
    EXPECT_EQ(callFailureCode(c.failure), c.code);
    EXPECT_EQ(isOfflineCallCode(callFailureCode(c.failure)), c.offline);
  }
}

TEST(CallResult, OfflineCodesAreTheFourOfNoNetwork) {
  for (std::int64_t code : {-1009, -1005, -1020, -1018}) EXPECT_TRUE(isOfflineCallCode(code)) << code;
  for (std::int64_t code : {0, -1, -999, -1001, -1004, -1011, -1019, -1021}) EXPECT_FALSE(isOfflineCallCode(code)) << code;
}

enum class CallResultTestCode { busy, gone };
std::optional<CallResultTestCode> callResultTestCodeFromRaw(std::string_view raw) {
  if (raw == "busy") return CallResultTestCode::busy;
  if (raw == "gone") return CallResultTestCode::gone;
  return std::nullopt;
}
struct CallResultTestFields {
  std::optional<std::string> detail;
  bool operator==(const CallResultTestFields&) const = default;
};
using CallResultTestRefusal = CallRefusal<CallResultTestCode, CallResultTestFields, callResultTestCodeFromRaw>;

TEST(CallResult, ARefusalSaysItsStatusAndWordAndReadsItsServicesCode) {
  const struct {
    CallResultTestRefusal refusal;
    const char* description;
    std::optional<CallResultTestCode> code;
  } cases[] = {
      {{429, "busy", {}}, "HTTP 429 busy", CallResultTestCode::busy},
      {{410, "gone", {"since Tuesday"}}, "HTTP 410 gone (since Tuesday)", CallResultTestCode::gone},
      {{409, "Busy", {""}}, "HTTP 409 Busy ()", std::nullopt},  // the word is exact; an empty detail still shows
      {{401, "", {}}, "HTTP 401 ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.refusal.description(), c.description);
    EXPECT_EQ(c.refusal.code(), c.code) << c.description;
  }
}

}  // namespace
}  // namespace halvo::platform
