#pragma once
// The sync service: item rows by revision with conflicts and a sequence cursor, challenges,
// one vault per account with its signed log and head, device tokens checked on
// "Halvo-Device", envelopes, enrollment, recovery and reset, and operation-id replays. It
// checks no signatures: the devices do. Every row belongs to the account of the session.
#include <cstdint>
#include <optional>

#include "platform/Result.hpp"
#include "services/ServiceHttp.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

namespace halvo::services {

inline constexpr std::size_t kMaxSyncPageRows = 500;          // rows served in one pull page
inline constexpr std::size_t kMaxSyncRows = 100'000;          // live item rows of one account
inline constexpr std::size_t kMaxSyncLogPageEntries = 100;    // log entries served in one page
inline constexpr std::int64_t kSyncChallengeMs = 5 * 60'000;  // a challenge is good this long
inline constexpr std::int64_t kSyncEnrollMs = 15 * 60'000;    // an enrollment request is open this long
inline constexpr std::int64_t kSyncResetDelayMs = 7 * 86'400'000;
inline constexpr std::size_t kMaxSyncOpIdBytes = 128;
inline constexpr int kSyncRecoveryAttempts = 5;                        // wrong recovery proofs an account may send in
inline constexpr std::int64_t kSyncRecoveryAttemptsMs = 3'600'000;     // this span
inline constexpr std::int64_t kSyncRecoveringMs = 86'400'000;          // a proven vault stays in recovery this long

class AccountRoutes;

class SyncRoutes {
 public:
  SyncRoutes(ServiceStore& store, ServiceEnvironment& env, AccountRoutes& account)
      : store_(store), env_(env), account_(account) {}
  static platform::Result<void, StoreError> createTables(ServiceStore& store);
  std::optional<platform::Result<ServiceReply, StoreError>> route(const ServiceRequest& request, std::int64_t account);
  static bool isSyncPath(std::string_view path) { return path.starts_with("/v1/"); }

 private:
  using Answer = platform::Result<ServiceReply, StoreError>;
  Answer dispatch(const ServiceRequest& r, std::int64_t account);
  Answer pull(const ServiceRequest& r, std::int64_t account);
  Answer push(const ServiceRequest& r, std::int64_t account);
  Answer challenge(const ServiceRequest& r, std::int64_t account);
  Answer createVault(const ServiceRequest& r, std::int64_t account);
  Answer claimToken(const ServiceRequest& r, std::int64_t account);
  Answer status(std::int64_t account);
  Answer logPage(const ServiceRequest& r, std::int64_t account);
  Answer append(const ServiceRequest& r, std::int64_t account);
  Answer envelopes(const ServiceRequest& r, std::int64_t account);
  Answer enrollList(std::int64_t account);
  Answer enrollRequest(const ServiceRequest& r, std::int64_t account);
  Answer enrollRoute(const ServiceRequest& r, std::int64_t account);
  Answer proveRecovery(const ServiceRequest& r, std::int64_t account);
  Answer recoveryJoin(const ServiceRequest& r, std::int64_t account);
  Answer resetEmail(std::int64_t account);
  Answer resetCancel(std::int64_t account);
  Answer oldItems(const ServiceRequest& r, std::int64_t account);

  // The recovery signing key the account's log names last (its genesis or latest change).
  platform::Result<std::optional<platform::Bytes>, StoreError> recoverySigningKey(std::int64_t account);
  // The device a "Halvo-Device: id.token" header names, when its token is the one claimed.
  platform::Result<bool, StoreError> deviceKnown(const ServiceRequest& r, std::int64_t account);
  platform::Result<bool, StoreError> takeChallenge(std::int64_t account, const std::string& id, const std::string& purpose);
  std::int64_t now() const { return env_.nowMs(); }

  ServiceStore& store_;
  ServiceEnvironment& env_;
  AccountRoutes& account_;
};

}  // namespace halvo::services
