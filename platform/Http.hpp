#pragma once
// HTTP requests. `CurlHttp` is the real client (libcurl on a thread of its own);
// `ScriptedHttp` (platform/ScriptedHttp.hpp) answers from a script for tests.
//
//   HttpRequest request{.method = "POST", .url = origin + "/auth/login"};
//   request.headers.push_back({"Content-Type", "application/json"});
//   request.body = json;
//   auto request2 = request;                       // name it before co_await (g++ 12)
//   HttpResult result = co_await fetch(http, std::move(request2));
//   if (!result) ...                               // no answer: result.error().kind
//   else if (result->status == 200) ...            // an answer, whatever its status
//
// What every request gets:
//   - it never blocks the calling thread; the answer comes back on the executor asked for
//     (fetch: the awaiting task's), exactly once;
//   - a time limit for the whole exchange (`timeLimit`, 20 s unless set), then `timedOut`;
//   - TLS peers are checked against the system's certificate authorities and host name;
//   - only http and https; no cookies, no cache, no proxy auth; a redirect is not
//     followed: its 3xx answer comes back as it is, or, with `endAtRedirect`, as its
//     status alone the moment that status arrives;
//   - the answer's body is capped (`bodyCapBytes`): a longer body is not read on, and the
//     answer comes back with `bodyOverCap` set and an empty body;
//   - a transport failure (refused, reset, TLS, time limit, cancel) gives no answer.
// Neither client logs a body, a header value or a URL's query.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

inline constexpr std::chrono::milliseconds kHttpDefaultTimeLimit = std::chrono::seconds(20);
inline constexpr std::size_t kHttpDefaultBodyCapBytes = 1024 * 1024;

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// A request body made as it is sent, for one too large to hold whole. `read` runs on the
// client's thread while the request goes out.
class HttpBodySource {
 public:
  virtual ~HttpBodySource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `room` next bytes into `into`, how many (0 only once all `size` are out); none
  // when the body cannot be made: the request then ends as a transport failure and the
  // server never gets a whole body.
  virtual std::optional<std::size_t> read(char* into, std::size_t room) = 0;
  // From the first byte again (the client sends it once more); false when it cannot.
  virtual bool rewind() = 0;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;  // sent as is (set Content-Type yourself); none for an empty GET
  std::shared_ptr<HttpBodySource> bodySource;  // sent instead of `body` when set
  std::chrono::milliseconds timeLimit = kHttpDefaultTimeLimit;
  std::size_t bodyCapBytes = kHttpDefaultBodyCapBytes;
  // A 3xx status ends the exchange as it arrives: the answer is that status with no headers
  // or body, whatever would have come after it (a lost connection, a time limit, a stop).
  bool endAtRedirect = false;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // names lower-cased, in the order received
  std::string body;                 // empty when bodyOverCap
  bool bodyOverCap = false;
  std::size_t bodyReceived = 0;     // bodyOverCap: the bytes held plus the chunk that passed the cap
  std::size_t bodyPeak = 0;         // the most body bytes held at once

  // The first header of that name (any case), or none.
  const std::string* header(std::string_view name) const;
};

enum class HttpFailureKind {
  invalidRequest,  // not an http(s) URL, or a request the client cannot send
  transport,       // no connection, reset, TLS refused, dropped before an answer
  timedOut,        // the time limit passed before the answer was in
  cancelled,       // the caller's stop token, or the client going away
};

// What a transport failure was, as far as the client can tell.
enum class HttpTransportCause {
  other,           // refused, TLS, anything else
  notConnected,    // no route or name: the machine looks offline
  connectionLost,  // the connection broke while the exchange ran
  badResponse,     // the server answered with something that is not HTTP
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::transport;
  std::string detail;  // the transport's words (never a body); for log lines
  HttpTransportCause cause = HttpTransportCause::other;  // transport only
  std::size_t bodyPeak = 0;  // the most body bytes held before it failed
  // "the request timed out", "the connection failed (…)", …
  std::string sentence() const;
  bool operator==(const HttpFailure&) const = default;
};

using HttpResult = platform::Result<HttpResponse, HttpFailure>;
using HttpDone = std::function<void(HttpResult)>;

class Http {
 public:
  virtual ~Http() = default;
  // Starts `request`; done(result) runs once, posted to `back`. A stop requested on
  // `stop` ends it with `cancelled` (when it is not over yet). Any thread.
  virtual void send(HttpRequest request, Executor& back, HttpDone done,
                    std::stop_token stop = {}) = 0;
};

// co_await fetch(http, request): sends it and resumes on the task's executor; the task's
// cancellation cancels the request.
Task<HttpResult> fetch(Http& http, HttpRequest request);

// True for an origin this program may talk to: "https://host[:port]" of any host, or
// "http://" for a loopback host only (127.0.0.0/8, [::1], localhost). No path, query,
// user part or fragment.
bool isAllowedHttpOrigin(std::string_view origin);

// True for a URL of plain http to a loopback host (the services on this machine), whose
// connection the client keeps for the next request there. No user part.
bool isLoopbackHttpUrl(std::string_view url);

// `origin` and `path` joined with exactly one "/" between them, whether or not the path
// opens with one or the origin ends with one.
std::string joinUrl(std::string_view origin, std::string_view path);

// A wait of the real client's thread, as told to a probe: `limit` none means "until a
// request or a stop arrives" (nothing in flight: no timer at all); else curl's own next
// timer, with `inFlight` requests running.
struct CurlHttpWait {
  std::optional<std::chrono::milliseconds> limit;
  std::size_t inFlight = 0;
};
// Called on the client's thread just before each wait (tests use it to see the thread
// never wakes on a timer while nothing is in flight).
using CurlHttpWaitProbe = std::function<void(const CurlHttpWait&)>;

// The real client: libcurl multi on one thread. Destroying it cancels what is running
// (their done callbacks still run, with `cancelled`) and joins the thread. With nothing in
// flight the thread sleeps until a request comes; while requests run it wakes on their
// sockets and curl's own timers only.
class CurlHttp final : public Http {
 public:
  explicit CurlHttp(CurlHttpWaitProbe probe = {});
  ~CurlHttp() override;
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  void send(HttpRequest request, Executor& back, HttpDone done, std::stop_token stop = {}) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace halvo::platform
