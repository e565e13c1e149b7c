#pragma once
// What the clients of the vendor's services (sync, Drop, Cloud, the account's confirm)
// share about a call's end: the URL-loading code a transport failure stands for (one
// table for all of them), which codes mean the machine is offline, the words of a
// refusal, and the one shape of a call's end (`CallFailure`, `CallReply`). Each service
// keeps its own codes: its refusal is `CallRefusal` over them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
// service reads them (with a `detail`, kept or read from the body by `detail()`); `code()`
// is the service's own code, none for a word it does not know.
template <class Code, class Fields, std::optional<Code> (*codeFromRaw)(std::string_view)>
struct CallRefusal {
  std::int64_t status = 0;
  std::string rawCode;
  Fields fields;

  std::string description() const {
    if constexpr (requires { fields.detail(); })
      return callRefusalDescription(status, rawCode, fields.detail());
    else
      return callRefusalDescription(status, rawCode, fields.detail);
  }
  std::optional<Code> code() const { return codeFromRaw(rawCode); }
  bool operator==(const CallRefusal&) const = default;
};

// How a call ended. `rejected` is a call the transport would not carry (only where the
// service's transport says why); an offline machine is `noAnswer` with `offline` set.
enum class CallCase { ok, refused, noAnswer, bad, rejected };

// The rejection of a service whose transport's refusals come back as bad answers.
struct CallNoRejection {
  std::string description() const { return {}; }
  bool operator==(const CallNoRejection&) const = default;
};

// The words most services say of a call that failed: "no answer (<code>)", with ", offline"
// inside when the machine is offline, and "bad answer <status>: <why>".
struct CallWords {
  static std::string noAnswer(std::int64_t code, bool offline);
  static std::string bad(std::int64_t status, const std::string& why);
};

// A failed call: refused by the service (its refusal in `server`), no answer (the transport
// code, and whether the machine is offline), a bad answer (its status and why), or
// rejected by the transport. `Words` says the service's sentences of the last three.
template <class Refusal, class Words = CallWords, class Rejection = CallNoRejection>
struct CallFailure {
  using Case = CallCase;
  Case kind = Case::bad;
  Refusal server;            // refused
  std::int64_t code = 0;     // noAnswer
  bool offline = false;      // noAnswer
  std::int64_t status = 0;   // bad
  std::string why;           // bad
  Rejection rejection;       // rejected

  static CallFailure refused(Refusal refusal) {
    CallFailure f;
    f.kind = Case::refused;
    f.server = std::move(refusal);
    return f;
  }
  static CallFailure noAnswer(std::int64_t code, bool offline = false) {
    CallFailure f;
    f.kind = Case::noAnswer;
    f.code = code;
    f.offline = offline;
    return f;
  }
  static CallFailure bad(std::int64_t status, std::string why) {
    CallFailure f;
    f.kind = Case::bad;
    f.status = status;
    f.why = std::move(why);
    return f;
  }
  static CallFailure rejected(Rejection rejection) {
    CallFailure f;
    f.kind = Case::rejected;
    f.rejection = std::move(rejection);
    return f;
  }

  bool isOffline() const { return kind == Case::noAnswer && offline; }
  // The refusal's code when this is a refusal the client knows.
  auto serverCode() const { return kind == Case::refused ? server.code() : decltype(server.code()){}; }
  template <class Code>
  bool isRefused(Code wanted) const {
    return serverCode() == wanted;
  }
  std::string description() const {
    switch (kind) {
      case Case::refused: return server.description();
      case Case::noAnswer: return Words::noAnswer(code, offline);
      case Case::bad: return Words::bad(status, why);
      case Case::rejected: return rejection.description();
      case Case::ok: break;
    }
    return "ok";
  }
  bool operator==(const CallFailure&) const = default;
};

// A call's end with its answer: `Answer` holds what a good answer keeps (its `body` and
// whether the service `replayed` it, and whatever else the service reads off it).
template <class Failure, class Answer>
struct CallReply : Failure, Answer {
  CallReply() { this->kind = CallCase::ok; }
  CallReply(Failure failure) : Failure(std::move(failure)) {}

  static CallReply ok(decltype(Answer::body) body, bool replayed = false) {
    CallReply r;
    r.body = std::move(body);
    r.replayed = replayed;
    return r;
  }
  static CallReply refused(decltype(Failure::server) refusal) { return Failure::refused(std::move(refusal)); }
  static CallReply noAnswer(std::int64_t code, bool offline) { return Failure::noAnswer(code, offline); }
  static CallReply bad(std::int64_t status, std::string why) { return Failure::bad(status, std::move(why)); }
  static CallReply rejected(decltype(Failure::rejection) rejection) { return Failure::rejected(std::move(rejection)); }

  bool isOk() const { return this->kind == CallCase::ok; }
  // The failure alone; none for a good answer.
  std::optional<Failure> failure() const {
    if (isOk()) return std::nullopt;
    return static_cast<const Failure&>(*this);
  }
  std::string description() const {
    if (isOk()) return this->replayed ? "ok (replayed)" : "ok";
    return Failure::description();
  }
};

}  // namespace halvo::platform
