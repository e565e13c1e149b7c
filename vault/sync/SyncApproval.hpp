#pragma once
// The trusted Mac's side of letting a new Mac in: the server's list of join requests, the
// rows the screens show, accepting a request (this Mac's nonce and verified head),
// checking what the new Mac reveals against its commitment, the vault and the log, and
// approving (the add_device entry and the vault keys sealed to the new Mac) or denying.
// Every call is stored in the approval book before it is sent.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncApprovalBook.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogState.hpp"
#include "vault/sync/SyncPending.hpp"

namespace halvo {

struct SyncSession;

inline constexpr std::int64_t kSyncApprovalLifetimeMs = 900'000;

struct SyncListedRequest {
  platform::Bytes requestId;  // 16
  platform::Bytes commit;     // 32
  std::uint8_t platform = 1;  // 1..4
  std::string model;          // at most 64 characters
  std::int64_t createdAt = 0;
  std::string state;
  std::optional<platform::Bytes> record;
  std::optional<platform::Bytes> nonceN;  // 32
  // None: the element is skipped.
  static std::optional<SyncListedRequest> fromJSON(const VaultJSON& json);
  bool operator==(const SyncListedRequest&) const;  // texts by canonical equivalence
};

struct SyncApprovalView {
  enum class Step { compared, alreadyUsed, listed, reviewing, changed };
  platform::Bytes requestId;
  std::string model;
  std::uint8_t platform = 1;
  std::int64_t createdAt = 0;
  Step step = Step::listed;
  std::vector<std::string> words;  // compared
  std::int64_t at = 0;             // alreadyUsed
  bool operator==(const SyncApprovalView&) const;  // texts by canonical equivalence
};

struct SyncApproveOutcome {
  enum class Case { approved, logMoved };
  Case kind = Case::logMoved;
  std::optional<SyncHead> head;
  bool operator==(const SyncApproveOutcome&) const = default;
};

using SyncApprovalPending = SyncPending<SyncApprovalBook>;

platform::Task<platform::Result<std::optional<SyncApprovalPending>, SyncFailure>> loadApprovals(const SyncSession& session,
                                                                                const KeyStoreName& name);
platform::Task<platform::Result<SyncApprovalPending, SyncFailure>> storeApprovals(const SyncSession& session,
                                                                  std::vector<SyncApprovalEntry> entries,
                                                                  const std::optional<SyncApprovalPending>& over,
                                                                  const KeyStoreName& name);
platform::Task<platform::Result<std::vector<SyncListedRequest>, SyncFailure>> listApprovalRequests(
    const SyncSession& session);
platform::Task<platform::Result<std::vector<SyncApprovalView>, SyncFailure>> approvalViews(const SyncSession& session,
                                                                                          KeyStoreName name,
                                                                                          platform::Bytes vaultId);
// Empty until the entry holds both nonces, the head hash and the record.
std::vector<std::string> approvalWords(const SyncApprovalEntry& entry, platform::ByteView vaultId);

// Runs as the flight of name, step "accept <request tag>".
platform::Task<platform::Result<std::monostate, SyncFailure>> acceptApproval(const SyncSession& session,
                                                                             platform::Bytes requestId,
                                                                             std::uint64_t headSeq,
                                                                             platform::Bytes headHash,
                                                                             KeyStoreName name);
// None while the new Mac has not revealed.
platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> compareApproval(
    const SyncSession& session, platform::Bytes requestId, platform::Bytes vaultId, SyncLogState state,
    KeyStoreName name);
// Runs as the flight of name, step "approve <request tag>".
platform::Task<platform::Result<SyncApproveOutcome, SyncFailure>> approveApproval(
    const SyncSession& session, platform::Bytes requestId, SyncLogState state, std::vector<std::uint32_t> epochs,
    std::map<std::uint32_t, VaultKey> vaultKeys, platform::Bytes vaultId, platform::Bytes deviceId,
    const SyncDeviceKeys& keys, KeyStoreName name);
// Runs as the flight of name, step "deny <request tag>".
platform::Task<platform::Result<std::monostate, SyncFailure>> denyApproval(const SyncSession& session,
                                                                           platform::Bytes requestId,
                                                                           KeyStoreName name);
// A damaged book is replaced by one that gives up every request the server lists.
platform::Task<platform::Result<std::monostate, SyncFailure>> restartApprovals(const SyncSession& session,
                                                                               KeyStoreName name);

}  // namespace halvo
