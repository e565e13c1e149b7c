#pragma once
// The first Mac creates the account's vault with one request: the genesis entry of the
// signed log (this Mac trusted, the recovery key's public keys, the epoch's key check),
// the vault key sealed to this Mac and to the recovery key, and the device token claim.
// Each step is stored before it is sent; after a relaunch the same request goes again,
// or, when it was never built, the attempt is abandoned so the person starts again with
// a new recovery key (the one shown exists only in memory).
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/RecoveryKey.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogEntry.hpp"
#include "vault/sync/SyncStoredRequest.hpp"

namespace halvo {

struct SyncSession;

// The recovery key's public keys and signing key, derived each time, never stored.
struct SyncRecoveryMaterial {
  platform::Bytes RK;   // X25519 public: envelopes are sealed to it
  platform::Bytes RSK;  // Ed25519 public: the log trusts it for recovery entries
  platform::Ed25519PrivateKey signing;

  static platform::CryptoResult<SyncRecoveryMaterial> fromRecoveryKey(const RecoveryKey& key);
};

struct SyncVaultCreateRecord {
  static constexpr std::string_view kindLabel = "vault creation";
  platform::Bytes token;  // 32, the same through every rebuild
  SyncStoredRequest challengeRequest;
  std::optional<SyncStoredRequest> createRequest;
  std::optional<platform::Bytes> genesis;  // the signed genesis entry's wire bytes, with createRequest

  std::optional<std::string> recordJSON() const;
  static std::optional<SyncVaultCreateRecord> fromRecordJSON(std::string_view text);
  std::optional<std::string> problem() const;
  bool operator==(const SyncVaultCreateRecord&) const = default;
};

// Kind pendingRequest, slot "vault-create".
KeyStoreName syncVaultCreationName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId);

struct SyncVaultCreated {
  std::optional<SyncHead> head;  // none when learned from the log or another flight
  platform::Bytes token;
};

struct SyncVaultCreateBody {
  VaultJSON body;
  SyncLogEntry genesis;
};

inline constexpr int kSyncVaultCreateMaxAttempts = 12;
inline constexpr int kSyncVaultCreateMaxRebuilds = 3;

// The POST /v1/vault body and its signed genesis entry.
platform::Result<SyncVaultCreateBody, platform::CryptoError> syncVaultCreateBody(
    platform::ByteView vaultId, platform::ByteView deviceId, const SyncDeviceKeys& keys, const VaultKey& vaultKey,
    const SyncRecoveryMaterial& recovery, platform::ByteView challengeId, platform::ByteView challenge,
    platform::ByteView token, std::int64_t nowMs);

struct SyncWholeLog;
// The first step of a recovery: the whole log read, and the typed key's signing key
// compared with the one in force (a key that was replaced names its replacement date).
platform::Task<platform::Result<SyncWholeLog, SyncFailure>> checkRecoveryKey(const SyncSession& session,
                                                                             platform::Bytes vaultId,
                                                                             RecoveryKey key,
                                                                             std::string maskedEmail);

// recovery: only while the recovery key just shown is held; none when resuming.
platform::Task<platform::Result<SyncVaultCreated, SyncFailure>> createVault(
    const SyncSession& session, platform::Bytes vaultId, platform::Bytes deviceId, const SyncDeviceKeys& keys,
    VaultKey vaultKey, std::optional<SyncRecoveryMaterial> recovery, KeyStoreName recordName, KeyStoreName tokenName);

}  // namespace halvo
