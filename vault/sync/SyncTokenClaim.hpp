#pragma once
// The device token claim: 32 bytes this Mac makes itself and registers with the server
// by a claim signed over a single-use challenge. The token and both requests are stored
// before anything is sent, so a relaunch resends the same claim under the same op id;
// the token is saved before the record is cleared.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncStoredRequest.hpp"

namespace halvo {

struct SyncSession;

// Why a stored request may not be sent, or none: "op id length <n>", "method",
// "endpoint <template>", "enroll id", "endpoint not allowed", "device auth for
// <template>", "body <n> bytes", "body not a JSON object".
std::optional<std::string> syncStoredRequestProblem(const SyncStoredRequest& request,
                                                    std::optional<std::string_view> expectedPath);
inline constexpr std::size_t kSyncStoredBodyMaxBytes = 524'288;

struct SyncTokenClaimRecord {
  static constexpr std::string_view kindLabel = "token claim";
  platform::Bytes token;  // 32
  SyncStoredRequest challengeRequest;
  std::optional<SyncStoredRequest> claimRequest;

  std::optional<std::string> recordJSON() const;
  static std::optional<SyncTokenClaimRecord> fromRecordJSON(std::string_view text);
  std::optional<std::string> problem() const;
  bool operator==(const SyncTokenClaimRecord&) const = default;
};

// The record's name: kind pendingRequest, slot "token-claim"; the token's: deviceToken.
KeyStoreName syncTokenClaimName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId);
KeyStoreName syncDeviceTokenName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId);

inline constexpr int kSyncTokenClaimMaxRounds = 12;
inline constexpr int kSyncTokenClaimMaxRebuilds = 3;

// The 32-byte device token, claimed or already saved.
platform::Task<platform::Result<platform::Bytes, SyncFailure>> claimDeviceToken(
    const SyncSession& session, platform::Bytes vaultId, platform::Bytes deviceId, const SyncDeviceKeys& keys,
    KeyStoreName recordName, KeyStoreName tokenName);

}  // namespace halvo
