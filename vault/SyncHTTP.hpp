#pragma once
// The one way sync code talks to the sync service: the account's bearer, the client tag,
// the operation and device headers, a response limit per route, and the answer reduced
// to one `SyncCallResult`. Never throws, never logs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Task.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncCallResult.hpp"
#include "vault/sync/SyncOrigin.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo {

struct SyncConfig {
  SyncOrigin origin;
  std::string clientHeader;  // Halvo-Client
  std::chrono::milliseconds timeout{30'000};
};

struct SyncDevicePair {
  platform::Bytes id;
  platform::Bytes token;
  bool operator==(const SyncDevicePair&) const = default;
};

// The account's session token, read afresh for each call, so a sign-out holds from the next
// one; none when signed out. It is awaited: the keychain behind it may be slow, and the loop
// never waits on it.
using SyncSessionSource = std::function<platform::Task<std::optional<std::string>>()>;
// A source whose answer is at hand (a token held in memory); `now` is asked at each read.
SyncSessionSource syncSessionAtHand(std::function<std::optional<std::string>()> now);

// This Mac's device pair, read afresh for each device-signed call; awaited, since it comes
// from the key store.
using SyncDeviceSource = std::function<platform::Task<std::optional<SyncDevicePair>>()>;
// A source whose answer is at hand; `now` is asked at each read.
SyncDeviceSource syncDeviceAtHand(std::function<std::optional<SyncDevicePair>()> now);

// Asked once per call; any thread. The token and the device pair are secrets: never logged.
struct SyncCredentials {
  SyncSessionSource session;
  SyncDeviceSource device;
};

struct SyncRequest {
  std::string method = "GET";
  std::string url;  // absolute
  std::optional<platform::Bytes> body;
  std::optional<platform::Bytes> opId;
  bool deviceAuth = false;
  std::optional<SyncDevicePair> device;  // used only with deviceAuth
  bool flatBody = false;                 // a good answer kept as text for the flat view (a page of rows)
};

// The largest answer of a route, in bytes ("/v1/enroll/<id>" written "/v1/enroll/:id").
std::int64_t syncResponseLimit(std::string_view method, std::string_view routeKey);
// A path with every "/v1/enroll/<segment>" written "/v1/enroll/:id".
std::string syncEndpointTemplate(std::string_view path);
// The vault sync engine's transport ceiling.
inline constexpr std::int64_t kSyncTransportCeilingBytes = 8'388'608;

class SyncHTTP {
 public:
  SyncHTTP(SyncConfig config, SyncTransport& transport, SyncCredentials credentials)
      : config_(std::move(config)), transport_(&transport), credentials_(std::move(credentials)) {}

  const SyncConfig& config() const { return config_; }
  SyncTransport& transport() const { return *transport_; }
  platform::Task<SyncCallResult> call(SyncRequest request) const;

 private:
  SyncConfig config_;
  SyncTransport* transport_;
  SyncCredentials credentials_;
};

}  // namespace halvo
