#pragma once
// The sync service's HTTP client as its callers see it: one call in, one typed result
// out, never an exception. The transport underneath is a seam: the live one goes over
// platform::Http, tests script it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Task.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncOrigin.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo {

namespace platform {
class Http;
}

struct SyncServerError {
  std::int64_t status = 0;
  std::optional<std::string> code;  // a code this build knows
  std::string rawCode;
  VaultJSON body;
  // "HTTP <status> <raw code>" and " (<detail>)" when the body has one.
  std::string description() const;
};

struct SyncCallResult {
  enum class Case { ok, refused, transport, badResponse, rejected };
  Case kind = Case::ok;
  VaultJSON body;                                             // ok
  bool replayed = false;                                      // ok
  std::optional<std::chrono::system_clock::time_point> serverDate;  // ok
  SyncServerError server;                                     // refused
  std::int64_t code = 0;                                      // transport
  bool offline = false;                                       // transport
  std::int64_t status = 0;                                    // badResponse
  std::string why;                                            // badResponse
  SyncTransportRejection rejection;                           // rejected

  static SyncCallResult ok(VaultJSON body);
  static SyncCallResult transport(std::int64_t code, bool offline);
  static SyncCallResult badResponse(std::int64_t status, std::string why);
};

struct SyncRequest {
  std::string method = "GET";
  std::string url;
  std::optional<std::string> body;
  std::optional<std::string> operation;  // Halvo-Op
  std::optional<std::string> device;     // Halvo-Device
};

struct SyncConfig {
  SyncOrigin origin;
  std::string clientHeader;  // Halvo-Client
  std::chrono::milliseconds timeout{30'000};
};

class SyncHTTP {
 public:
  using Transport = std::function<platform::Task<SyncCallResult>(SyncRequest, const SyncConfig&,
                                                                 const std::string& session)>;
  SyncHTTP(SyncConfig config, Transport transport, std::function<std::string()> credentials)
      : config_(std::move(config)), transport_(std::move(transport)), credentials_(std::move(credentials)) {}

  const SyncConfig& config() const { return config_; }
  platform::Task<SyncCallResult> call(SyncRequest request);

  // The transport over an HTTP client: the service's headers, the origin kept, no
  // redirects, the answer read as strict JSON.
  static Transport overHttp(platform::Http& http);

 private:
  SyncConfig config_;
  Transport transport_;
  std::function<std::string()> credentials_;
};

}  // namespace halvo
