#pragma once
// Recovery with the recovery key when no trusted Mac is left: prove the key to the
// server, open the older epoch keys sealed to it, and join with one group of entries
// that adds this Mac, removes every other, installs a new recovery key and rotates to
// this Mac alone. The join is stored before it is sent, so a relaunch sends the same
// request again without the typed key; the log read after it must end with this Mac's
// rotation before anything is adopted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/RecoveryKey.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogState.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncStoredRequest.hpp"
#include "vault/sync/SyncVaultCreation.hpp"

namespace halvo {

struct SyncSession;

// A join holds at most 3 joins of one run: the third rebuild answer ends it.
inline constexpr int kSyncRecoveryMaxJoins = 3;
// Rate-limited proofs without a retryAfter wait an hour; unknown attempts left count as 4.
inline constexpr std::int64_t kSyncRecoveryDefaultRetryAfterSeconds = 3'600;
inline constexpr std::int64_t kSyncRecoveryProofsPerHour = 5;
inline constexpr std::int64_t kSyncRecoveryRetrySeconds = 120;

struct SyncRecoveryOldKey {
  std::uint32_t epoch = 0;
  platform::Bytes raw;  // 32
  bool operator==(const SyncRecoveryOldKey&) const = default;
};

struct SyncRecoveryRecord {
  static constexpr std::string_view kindLabel = "recovery";
  platform::Bytes vaultId, deviceId;        // 16 each
  platform::Bytes dk, ds, token, newKey;    // 32 each
  std::uint32_t newEpoch = 0;               // the log's epoch + 1
  std::vector<SyncRecoveryOldKey> oldKeys;  // as opened, newest first
  platform::Bytes recoveryChallengeId;      // 16
  SyncStoredRequest join;                   // POST /v1/recovery/join
  std::int64_t madeAt = 0;

  std::optional<std::string> recordJSON() const;
  static std::optional<SyncRecoveryRecord> fromRecordJSON(std::string_view text);
  std::optional<std::string> problem() const;
  bool operator==(const SyncRecoveryRecord&) const = default;
};
using SyncRecoveryPending = SyncPending<SyncRecoveryRecord>;

// Kind pendingJoin, the vault, a device id of 16 zero bytes, slot "recovery": the record
// and its flight.
KeyStoreName recoveryPendingName(const std::string& account, platform::ByteView vaultId);

struct SyncRecoveryProof {
  platform::Bytes challengeId;
  std::vector<SyncEnvelope> envelopes;  // the answer's order, each to the recovery key
};

// Why a prove answer was refused: no envelope list, or which envelope and why.
struct RecoveryProveAnswerError {
  enum class Kind { shape, envelope } kind;
  std::size_t index = 0;      // envelope
  SyncEnvelopeError envelope;  // envelope
  std::string sentence() const;
  bool operator==(const RecoveryProveAnswerError&) const = default;
};

// The prove answer's envelopes, each to the recovery key.
platform::Result<std::vector<SyncEnvelope>, RecoveryProveAnswerError> readRecoveryProveAnswer(const VaultJSON& answer);
// A "recovery" challenge signed with the typed key's signing key; the answer's envelopes.
platform::Task<platform::Result<SyncRecoveryProof, SyncFailure>> proveRecovery(const SyncSession& session,
                                                                               platform::Bytes vaultId,
                                                                               platform::Ed25519PrivateKey signing,
                                                                               std::string maskedEmail);
// Every envelope opened against the verified state, highest epoch first; the state's
// own epoch must be among them. Lines only when logging.
platform::Result<std::vector<VaultKey>, SyncFailure> openRecoveryEnvelopes(
    const SyncSession& session, const std::vector<SyncEnvelope>& envelopes, platform::ByteView vaultId,
    const platform::X25519PrivateKey& recoveryAgreement, const SyncLogState& state, bool logging);

// The whole join built on the state's head: fresh identity, token and epoch key, the
// signed group and both envelopes. Only the token challenge is sent.
platform::Task<platform::Result<SyncRecoveryRecord, SyncFailure>> buildRecoveryJoin(
    const SyncSession& session, platform::Bytes vaultId, SyncLogState state, platform::Bytes challengeId,
    platform::Ed25519PrivateKey recoverySigning, SyncRecoveryMaterial newMaterial, std::vector<VaultKey> oldKeys);

struct SyncJoinAnswer {
  enum class Case { committed, rebuild };
  Case kind = Case::rebuild;
  std::optional<SyncJoinMaterial> material;  // committed
  std::string text;                          // rebuild: the refusal's description
};

// The log read after an accepted join must end with this Mac alone at the new epoch.
platform::Result<SyncJoinAnswer, SyncFailure> recoveryCommitCheck(const SyncSession& session,
                                                                  const SyncRecoveryRecord& record,
                                                                  const SyncWholeLog& whole, const VaultJSON& answer);

platform::Task<platform::Result<std::optional<SyncRecoveryPending>, SyncFailure>> storedRecovery(const SyncSession& session,
                                                                                 const KeyStoreName& name);
// Sends the stored join unchanged; the stored bytes are what a clear compares against.
platform::Task<platform::Result<SyncJoinAnswer, SyncFailure>> submitRecoveryJoin(const SyncSession& session,
                                                                                 SyncRecoveryPending pending,
                                                                                 KeyStoreName name,
                                                                                 std::string account);
// After a relaunch, without the typed key: none when nothing was pending.
platform::Task<platform::Result<std::optional<SyncJoinMaterial>, SyncFailure>> resumeStoredRecovery(
    const SyncSession& session, KeyStoreName name, std::string account);
platform::Task<platform::Result<std::optional<SyncJoinMaterial>, SyncFailure>> resumeRecovery(
    const SyncSession& session, std::string account, platform::Bytes vaultId);

struct SyncRecoveryInputs {
  KeyStoreName name;
  std::string account;
  platform::Bytes vaultId;
  RecoveryKey oldKey, newKey;
  SyncWholeLog startingLog;  // as the key check returned it
  std::string maskedEmail;
};
// The recovery run; runRecovery is the same under the flight of the record's name.
platform::Task<platform::Result<SyncJoinMaterial, SyncFailure>> recover(const SyncSession& session,
                                                                        SyncRecoveryInputs inputs);
platform::Task<platform::Result<SyncJoinMaterial, SyncFailure>> runRecovery(const SyncSession& session,
                                                                            SyncRecoveryInputs inputs);

// Once the joined vault is stored: the record goes, under its flight; failures only logged.
platform::Task<platform::Result<std::monostate, SyncFailure>> clearStoredRecovery(const SyncSession& session,
                                                                                  KeyStoreName name);
platform::Task<std::monostate> clearCommittedRecovery(const SyncSession& session, std::string account,
                                                      platform::Bytes vaultId);

}  // namespace halvo
