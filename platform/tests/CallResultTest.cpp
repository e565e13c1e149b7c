// The one table from a transport failure to the URL-loading code the services' clients
// report, which of those codes mean offline, a refusal's words, and the one shape of a
// call's end with each service's words.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/CallResult.hpp"
#include "platform/Http.hpp"

namespace halvo::platform {
namespace {

// The detail text plays no part in the code: "refused" and "TLS: certificate" share the cause
// other and both give -1004.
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
    // Offline is judged from the code alone, after the failure has been mapped. A lost connection
    // (-1005) counts as offline, a timeout (-1001) does not.
    EXPECT_EQ(isOfflineCallCode(callFailureCode(c.failure)), c.offline);
  }
}

TEST(CallResult, OfflineCodesAreTheFourOfNoNetwork) {
  for (std::int64_t code : {-1009, -1005, -1020, -1018}) EXPECT_TRUE(isOfflineCallCode(code)) << code;
  // -1019 lies between two offline codes, -1020 and -1018, so a range check in place of the four
  // exact values would fail here.
  for (std::int64_t code : {0, -1, -999, -1001, -1004, -1011, -1019, -1021}) EXPECT_FALSE(isOfflineCallCode(code)) << code;
}

enum class CallResultTestCode { busy, gone };
// Handed to CallRefusal as a template argument, which is how a refusal turns its word into this
// service's code. The match is exact, so "Busy" gives no code.
std::optional<CallResultTestCode> callResultTestCodeFromRaw(std::string_view raw) {
  if (raw == "busy") return CallResultTestCode::busy;
  if (raw == "gone") return CallResultTestCode::gone;
  return std::nullopt;
}
struct CallResultTestFields {
  // Absent and empty differ: without a detail the description has no brackets, with an empty one
  // it ends in "()".
  std::optional<std::string> detail;
  bool operator==(const CallResultTestFields&) const = default;
};
using CallResultTestRefusal = CallRefusal<CallResultTestCode, CallResultTestFields, callResultTestCodeFromRaw>;

// The description is the status, the word and then any detail in brackets. An empty word still
// leaves its space, so 401 reads "HTTP 401 " with a trailing blank.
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

// A service that keeps the body as it came and reads the detail from it when asked.
struct CallResultTestBody {
  std::string body;
  // Here the detail is a method, where CallResultTestFields has a data member; CallRefusal has to
  // accept both. "detail=since Tuesday" is found at 0 and cut after the key's 7 characters. For
  // "detail=" the cut starts at the very end, which substr allows, and gives an empty string
  // rather than none.
  std::optional<std::string> detail() const {
    constexpr std::string_view key = "detail=";
    if (auto at = body.find(key); at != std::string::npos) return body.substr(at + key.size());
    return std::nullopt;
  }
  bool operator==(const CallResultTestBody&) const = default;
};
using CallResultTestBodyRefusal = CallRefusal<CallResultTestCode, CallResultTestBody, callResultTestCodeFromRaw>;

TEST(CallResult, ARefusalSaysTheDetailItsBodyReads) {
  const struct {
    CallResultTestBodyRefusal refusal;
    const char* description;
  } cases[] = {
      {{410, "gone", {"detail=since Tuesday"}}, "HTTP 410 gone (since Tuesday)"},
      {{410, "gone", {"detail="}}, "HTTP 410 gone ()"},
      {{429, "busy", {"nothing said"}}, "HTTP 429 busy"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refusal.description(), c.description);
  // The code comes from the word alone, so an empty body does not stop the refusal from being
  // recognised.
  EXPECT_TRUE(CallFailure<CallResultTestBodyRefusal>::refused({410, "gone", {}}).isRefused(CallResultTestCode::gone));
}


// A service that words its failures its own way, and whose transport says why it rejected.
struct CallResultTestWords {
  // The wording is passed in as a type with static functions. This one drops the code when
  // offline, so a test can tell it from the common words, which keep both.
  static std::string noAnswer(std::int64_t code, bool offline) { return offline ? "offline" : "silent " + std::to_string(code); }
  static std::string bad(std::int64_t status, const std::string& why) { return "odd " + std::to_string(status) + " (" + why + ")"; }
};
// The payload of the rejected case; the failure's description is this one's text, unchanged.
struct CallResultTestRejection {
  std::string why;
  std::string description() const { return "not sent: " + why; }
  bool operator==(const CallResultTestRejection&) const = default;
};
using CallResultTestFailure = CallFailure<CallResultTestRefusal>;
using CallResultTestOwnFailure = CallFailure<CallResultTestRefusal, CallResultTestWords, CallResultTestRejection>;

// Each row builds the same failure in the common and the service's own wording. The refused row
// reads the same in both, because the refusal words itself and the wording type is not asked.
// Leaving out the offline argument means false.
TEST(CallResult, EachFailureCaseSaysItsServicesWords) {
  const CallResultTestRefusal busy{429, "busy", {"try later"}};
  const struct {
    CallResultTestFailure common;
    CallResultTestOwnFailure own;
    CallCase kind;
    const char* commonWords;
    const char* ownWords;
    bool offline;
  } cases[] = {
      {CallResultTestFailure::refused(busy), CallResultTestOwnFailure::refused(busy), CallCase::refused,
       "HTTP 429 busy (try later)", "HTTP 429 busy (try later)", false},
      {CallResultTestFailure::noAnswer(-1001, false), CallResultTestOwnFailure::noAnswer(-1001), CallCase::noAnswer,
       "no answer (-1001)", "silent -1001", false},
      {CallResultTestFailure::noAnswer(-1009, true), CallResultTestOwnFailure::noAnswer(-1009, true), CallCase::noAnswer,
       "no answer (-1009, offline)", "offline", true},
      {CallResultTestFailure::bad(502, "not a JSON object"), CallResultTestOwnFailure::bad(502, "not a JSON object"),
       CallCase::bad, "bad answer 502: not a JSON object", "odd 502 (not a JSON object)", false},
      {CallResultTestFailure::bad(0, ""), CallResultTestOwnFailure::bad(0, ""), CallCase::bad, "bad answer 0: ", "odd 0 ()",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commonWords);
    EXPECT_EQ(c.common.kind, c.kind);
    EXPECT_EQ(c.own.kind, c.kind);
    EXPECT_EQ(c.common.description(), c.commonWords);
    EXPECT_EQ(c.own.description(), c.ownWords);
    EXPECT_EQ(c.common.isOffline(), c.offline);
    EXPECT_EQ(c.own.isOffline(), c.offline);
  }
  const auto rejected = CallResultTestOwnFailure::rejected({"too large"});
  EXPECT_EQ(rejected.kind, CallCase::rejected);
  EXPECT_EQ(rejected.description(), "not sent: too large");
  // Both are of the rejected kind and differ only in their reason, so equality has to reach into
  // the payload.
  EXPECT_NE(rejected, CallResultTestOwnFailure::rejected({"outside the origin"}));
}

TEST(CallResult, OnlyARefusalHasAServerCode) {
  const auto gone = CallResultTestFailure::refused({410, "gone", {}});
  EXPECT_EQ(gone.serverCode(), CallResultTestCode::gone);
  EXPECT_TRUE(gone.isRefused(CallResultTestCode::gone));
  EXPECT_FALSE(gone.isRefused(CallResultTestCode::busy));
  // A refusal whose word the service does not know has no server code, though its kind is still
  // refused.
  EXPECT_EQ(CallResultTestFailure::refused({400, "strange", {}}).serverCode(), std::nullopt);
  // Another case keeps no refusal even when its fields were left behind.
  CallResultTestFailure noAnswer = gone;
  // Only the kind changes and the refusal's fields stay as copied, so serverCode() and isRefused()
  // must look at the kind first.
  noAnswer.kind = CallCase::noAnswer;
  EXPECT_EQ(noAnswer.serverCode(), std::nullopt);
  EXPECT_FALSE(noAnswer.isRefused(CallResultTestCode::gone));

  // A refusal that keeps its code instead of reading it from its word.
  struct Kept {
    // Shows what is enough for a refusal type: code(), description() and equality, with no status
    // or word.
    std::optional<CallResultTestCode> kept;
    std::optional<CallResultTestCode> code() const { return kept; }
    std::string description() const { return "kept"; }
    bool operator==(const Kept&) const = default;
  };
  EXPECT_TRUE(CallFailure<Kept>::refused({CallResultTestCode::busy}).isRefused(CallResultTestCode::busy));
}

struct CallResultTestAnswer {
  // The fields are read straight from the reply, as ok.body shows, and the arguments of ok() fill
  // them in this order. Leaving out the second keeps replayed false.
  std::string body;
  bool replayed = false;
};
using CallResultTestReply = CallReply<CallResultTestFailure, CallResultTestAnswer>;

TEST(CallResult, AReplyIsAGoodAnswerOrItsFailure) {
  // A reply built with no arguments counts as a good answer, so code that means a failure has to
  // set one.
  const CallResultTestReply fresh;
  EXPECT_TRUE(fresh.isOk());
  EXPECT_EQ(fresh.failure(), std::nullopt);

  const auto ok = CallResultTestReply::ok("{}", true);
  EXPECT_TRUE(ok.isOk());
  EXPECT_EQ(ok.body, "{}");
  EXPECT_EQ(ok.description(), "ok (replayed)");
  EXPECT_EQ(CallResultTestReply::ok("{}").description(), "ok");

  // The reply takes the same arguments as the failure it holds, and gives that failure's words as
  // its own.
  const auto lost = CallResultTestReply::noAnswer(-1005, true);
  EXPECT_FALSE(lost.isOk());
  EXPECT_EQ(lost.description(), "no answer (-1005, offline)");
  EXPECT_EQ(lost.failure(), CallResultTestFailure::noAnswer(-1005, true));
  EXPECT_EQ(CallResultTestReply::bad(200, "no error code").failure(), CallResultTestFailure::bad(200, "no error code"));
  // failure() is empty for a good answer; it can be dereferenced here because the reply was made
  // as refused.
  EXPECT_EQ(CallResultTestReply::refused({429, "busy", {}}).failure()->serverCode(), CallResultTestCode::busy);
}

}  // namespace
}  // namespace halvo::platform
