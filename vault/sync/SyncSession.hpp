#pragma once
// The context every sync step runs with (the service client, the key store, random
// bytes, the clock, the log, time words and the masked e-mail), and the server-call
// helpers the steps share: posting a stored request, mapping a failed call to the one
// failure the person reads, and the single-use server challenge.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Bytes.hpp"
#include "platform/Task.hpp"
#include "vault/SyncHTTP.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncStoredRequest.hpp"

namespace halvo {

class CodesKeyStore;
class SyncFlightGate;

struct SyncChallenge {
  platform::Bytes challengeId;  // 16
  platform::Bytes challenge;    // 32
  bool operator==(const SyncChallenge&) const = default;
};

struct SyncAllowedEndpoint {
  std::string_view path;  // template
  bool deviceAuth = false;
};
// The stored POST endpoints, by exact template.
std::optional<SyncAllowedEndpoint> syncAllowedEndpoint(std::string_view endpointTemplate);

struct SyncSession {
  std::shared_ptr<const SyncHTTP> http;
  CodesKeyStore* keyStore = nullptr;
  std::function<platform::Bytes(std::size_t)> random;
  std::function<std::int64_t()> now;
  std::function<void(const std::string&)> log;
  SyncWords words;
  std::string maskedEmail;
  SyncFlightGate* gate = nullptr;  // the engine's one gate, shared by its sessions
  SyncSigner sign;                 // empty: each key signs itself

  // GET of a path (with its query) below the session's origin, with this Mac's device
  // authentication when asked (the pair given, else the credentials'); "bad url" unsent
  // when the origin is not set. Await it as a named task: g++ 12 frees a temporary of
  // this call twice when it is built inside the co_await expression.
  platform::Task<SyncCallResult> get(std::string pathAndQuery, bool deviceAuth = false,
                                     std::optional<SyncDevicePair> device = std::nullopt) const;
  // POST of the stored request below the session's origin; logs an op_reused refusal.
  platform::Task<SyncCallResult> post(SyncStoredRequest request) const;
  SyncFailure baseFailure(const SyncCallResult& result, const std::string& what, std::int64_t retryInSeconds) const;
  SyncFailure failure(const SyncCallResult& result, const std::string& what, std::int64_t retryInSeconds) const;
  SyncStoredRequest challengeRequest(const std::string& purpose) const;
  platform::Task<std::variant<SyncChallenge, SyncFailure>> fetchChallenge(SyncStoredRequest request) const;
  void write(const SyncFailure& failure) const {
    if (log) log(failure.logLine());
  }
};

}  // namespace halvo
