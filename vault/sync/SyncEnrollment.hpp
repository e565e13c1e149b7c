#pragma once
// The new Mac's side of joining a vault: one durable record holds its fresh device keys,
// the request's ids, its secret nonce and the commitment to it, the requests it sends and
// the trusted Mac's values once that Mac accepts. The record is stored before each
// request; checks pin the trusted Mac's nonce and log head, reveal this Mac's nonce and
// give both Macs the same four words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncLogState.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncStoredRequest.hpp"

namespace halvo {

struct SyncSession;

inline constexpr std::int64_t kSyncEnrollmentLifetimeMs = 900'000;
inline constexpr std::size_t kSyncModelMaxCharacters = 64;

struct SyncEnrollmentView {
  enum class Step { requested, revealed, confirmed, approved };
  platform::Bytes requestId;
  Step step = Step::requested;
  std::vector<std::string> words;  // revealed, confirmed
  std::int64_t expiresAt = 0;      // createdAt + 15 minutes
  bool operator==(const SyncEnrollmentView&) const;  // words by canonical equivalence
};

struct SyncEnrollmentRecord {
  static constexpr std::string_view kindLabel = "enrollment";
  enum class Step { requested, revealed, confirmed };
  Step step = Step::requested;
  platform::Bytes vaultId, requestId, deviceId;  // 16 each
  platform::Bytes dk, ds;                         // raw private keys, 32 each
  platform::Bytes nonceN;                         // 32
  platform::Bytes record;                         // this Mac's device record
  platform::Bytes commit;                         // 32
  std::int64_t createdAt = 0;
  SyncStoredRequest enrollRequest;
  std::optional<std::int64_t> expiresAt;
  std::optional<platform::Bytes> nonceA;  // A's values: all or none
  std::optional<std::uint64_t> headSeq;
  std::optional<platform::Bytes> headHash;
  std::optional<SyncStoredRequest> revealRequest;

  std::optional<std::string> recordJSON() const;
  static std::optional<SyncEnrollmentRecord> fromRecordJSON(std::string_view text);
  std::optional<std::string> problem() const;
  // None while nonceA or headHash is absent.
  std::optional<std::vector<std::string>> words() const;
  SyncEnrollmentView view(bool approved) const;
  bool operator==(const SyncEnrollmentRecord&) const = default;
};

// SHA-256(LP("halvo/v1/sas-commit") ‖ LP(vault) ‖ LP(request) ‖ LP(record) ‖ LP(nonceN)).
platform::Bytes syncEnrollmentCommit(platform::ByteView vaultId, platform::ByteView requestId,
                                     platform::ByteView record, platform::ByteView nonceN);
// SHA-256(LP("halvo/v1/sas") ‖ LP(vault) ‖ LP(request) ‖ LP(headHash) ‖ LP(record) ‖ LP(nonceN) ‖ LP(nonceA)).
platform::Bytes syncComparisonDigest(platform::ByteView vaultId, platform::ByteView requestId,
                                     platform::ByteView headHash, platform::ByteView record,
                                     platform::ByteView nonceN, platform::ByteView nonceA);

// Kind pendingJoin, a device id of 16 zero bytes, slot "enroll".
KeyStoreName syncEnrollmentName(const std::string& account, platform::ByteView vaultId);

// Draws request id, device id, nonceN, the agreement and signing keys, then (after the
// clock) the op id. No I/O. Fails only when the device record's proof cannot be signed.
platform::Result<SyncEnrollmentRecord, SyncFailure> newEnrollmentRecord(const SyncSession& session,
                                                                        platform::ByteView vaultId,
                                                                        const std::string& model);

using SyncEnrollmentPending = SyncPending<SyncEnrollmentRecord>;
platform::Task<platform::Result<std::optional<SyncEnrollmentPending>, SyncFailure>> readEnrollment(const SyncSession& session,
                                                                                   const KeyStoreName& name);
platform::Task<platform::Result<SyncEnrollmentView, SyncFailure>> sendEnrollment(const SyncSession& session,
                                                                                 SyncEnrollmentPending pending,
                                                                                 KeyStoreName name);
platform::Task<platform::Result<SyncEnrollmentView, SyncFailure>> enroll(const SyncSession& session,
                                                                         std::string account,
                                                                         platform::Bytes vaultId, std::string model);
platform::Task<platform::Result<SyncEnrollmentView, SyncFailure>> restartEnrollment(const SyncSession& session,
                                                                                    std::string account,
                                                                                    platform::Bytes vaultId,
                                                                                    std::string model);
// GET /v1/enroll/<id>: the state text ("" when missing or not text) and A's values,
// present only when all three read (32-byte nonce and hash, a head seq of 0 or more).
struct SyncEnrollStatusAnswer {
  std::string state;
  struct Values {
    platform::Bytes nonceA;
    std::uint64_t headSeq = 0;
    platform::Bytes headHash;
    bool operator==(const Values&) const = default;
  };
  std::optional<Values> values;
  static SyncEnrollStatusAnswer fromJSON(const VaultJSON& json);
  bool operator==(const SyncEnrollStatusAnswer&) const = default;
};

// None when nothing is stored or a write lost its race.
platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> checkEnrollment(
    const SyncSession& session, std::string account, platform::Bytes vaultId);

// The person saw the same words on both Macs: revealed → confirmed. Sends nothing.
platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> confirmEnrollmentWords(
    const SyncSession& session, std::string account, platform::Bytes vaultId);
// The words differ or the person gives up: the record, its keys and nonce are gone.
platform::Task<platform::Result<std::monostate, SyncFailure>> abandonEnrollment(const SyncSession& session,
                                                                                std::string account,
                                                                                platform::Bytes vaultId);

// What a Mac holds once it has joined; in memory only.
struct SyncJoinMaterial {
  platform::Bytes vaultId, deviceId;
  SyncDeviceKeys keys;
  std::vector<VaultKey> vaultKeys;  // the current epoch's first, the others by epoch descending
  SyncLogState state;
  std::vector<SyncLogEntry> entries;
  platform::Bytes token;
};

// After the trusted Mac approved: claims the device token, verifies the whole log and
// this request's add_device after the head the words were made from, opens this Mac's
// envelopes. Leaves the record for clearJoinedEnrollment.
platform::Task<platform::Result<SyncJoinMaterial, SyncFailure>> joinVault(const SyncSession& session,
                                                                          std::string account,
                                                                          platform::Bytes vaultId);
platform::Task<platform::Result<std::monostate, SyncFailure>> clearJoinedEnrollment(const SyncSession& session,
                                                                                    std::string account,
                                                                                    platform::Bytes vaultId);

}  // namespace halvo
