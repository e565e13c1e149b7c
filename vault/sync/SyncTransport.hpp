#pragma once
// The single-request HTTP transport that sync, Drop and Cloud share: bound to one
// origin, no redirects followed, every answer body under a ceiling; and the client tag
// every client of the vendor's services sends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CallResult.hpp"
#include "platform/Task.hpp"
#include "vault/sync/SyncOrigin.hpp"

namespace halvo {

namespace platform {
class Http;
}

struct SyncTransportRejection {
  enum class Case { redirect, responseTooLarge, offOrigin };
  Case kind = Case::offOrigin;
  std::int64_t status = 0;               // redirect
  std::int64_t limit = 0;                // responseTooLarge
  std::optional<std::int64_t> declared;  // responseTooLarge
  std::int64_t received = 0;             // responseTooLarge
  std::string description() const;
  bool operator==(const SyncTransportRejection&) const = default;
};

// Whether a URL error code (platform/CallResult.hpp's) says the network is off.
inline bool isSyncOfflineCode(std::int64_t code) { return platform::isOfflineCallCode(code); }

struct SyncTransportResult {
  enum class Case { response, failed, rejected };
  Case kind = Case::response;
  std::int64_t status = 0;                    // response
  std::map<std::string, std::string> headers;  // response; names lower-cased
  std::string body;                           // response
  std::int64_t code = 0;                      // failed
  bool offline = false;                       // failed
  SyncTransportRejection rejection;           // rejected
};

struct SyncTransportRequest {
  std::string method = "GET";
  std::string url;  // absolute
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30'000};
};

class SyncTransport {
 public:
  virtual ~SyncTransport() = default;
  // One request; an answer body over `limitBytes` is refused. The calling task's
  // cancellation cancels the request.
  virtual platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limitBytes) = 0;
  // The largest answer body any request may receive.
  virtual std::int64_t ceilingBytes() const { return INT64_MAX; }
  // The origin the transport is bound to; none for one bound to nothing (a test's).
  virtual const SyncOrigin* origin() const { return nullptr; }
};

// The live transport over the program's HTTP client.
class HttpSyncTransport final : public SyncTransport {
 public:
  HttpSyncTransport(platform::Http& http, SyncOrigin origin, std::int64_t ceilingBytes)
      : http_(http), origin_(std::move(origin)), ceilingBytes_(ceilingBytes) {}
  const SyncOrigin* origin() const override { return &origin_; }
  std::int64_t ceilingBytes() const override { return ceilingBytes_; }
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limitBytes) override;
  // Called after every request sent, answered or failed, with the most body bytes it held at once.
  std::function<void(std::int64_t)> onPeak;

 private:
  platform::Http& http_;
  SyncOrigin origin_;
  std::int64_t ceilingBytes_;
};

// "macos/" + version + " (" + build + ")"; a version that does not normalise gives
// "0.0.0", a build that is not a decimal integer gives "0".
std::string clientVersionString(std::string_view shortVersion, std::string_view build);
std::string clientVersionString();  // this build's own
std::optional<std::string> normalizedClientVersion(std::string_view version);

}  // namespace halvo
