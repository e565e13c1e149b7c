#pragma once
// Appends to the vault's signed log: a Mac removed, a new recovery key, and the key
// rotation after each (or a plain rotation), the new key sealed to every Mac that stays
// and to the recovery key; or this Mac removing itself. The whole request, new key
// included, is stored before it is sent; an append whose answer was lost is settled
// later against the verified log: its key check in the log means committed, a head
// that moved means it is dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogState.hpp"
#include "vault/sync/SyncStoredRequest.hpp"
#include "vault/sync/SyncVaultCreation.hpp"

namespace halvo {

struct SyncSession;

struct SyncLogAppendRecord {
  static constexpr std::string_view kindLabel = "log append";
  SyncStoredRequest request;
  std::optional<platform::Bytes> newKey;  // 32, with newEpoch, when the append rotates
  std::optional<std::uint32_t> newEpoch;  // ≥ 2

  std::optional<std::string> recordJSON() const;
  static std::optional<SyncLogAppendRecord> fromRecordJSON(std::string_view text);
  std::optional<std::string> problem() const;
  bool operator==(const SyncLogAppendRecord&) const = default;
};

// Kind pendingRequest, slot "log-append".
KeyStoreName syncLogAppendName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId);

struct SyncAppendPrefix {
  enum class Case { removeOther, recoveryChange, removeSelf };
  Case kind = Case::removeSelf;
  platform::Bytes deviceId;                     // removeOther
  std::optional<SyncRecoveryMaterial> recovery;  // recoveryChange

  static SyncAppendPrefix removeOther(platform::Bytes id) { return {Case::removeOther, std::move(id), std::nullopt}; }
  static SyncAppendPrefix recoveryChange(SyncRecoveryMaterial m) { return {Case::recoveryChange, {}, std::move(m)}; }
  static SyncAppendPrefix removeSelf() { return {}; }
};

struct SyncAppendOutcome {
  enum class Case { committed, logMoved };
  Case kind = Case::logMoved;
  std::optional<SyncHead> head;     // committed
  std::optional<VaultKey> newKey;   // committed, when it rotated
};

// "rotate, reason <n>", "remove device <8 hex> and rotate", "new recovery key and
// rotate", "remove this Mac".
std::string logAppendDescription(const std::optional<SyncAppendPrefix>& prefix, std::uint8_t reason);

// The record of one append built on the state's head; it never stores or sends. A
// failed build gives a record that fails its check, so nothing is stored or sent.
SyncLogAppendRecord makeLogAppendRecord(const SyncSession& session, platform::ByteView vaultId,
                                        platform::ByteView deviceId, const SyncDeviceKeys& keys,
                                        const SyncLogState& state, const std::optional<SyncAppendPrefix>& prefix,
                                        std::uint8_t reason);

platform::Task<platform::Result<SyncAppendOutcome, SyncFailure>> appendToLog(
    const SyncSession& session, KeyStoreName name, platform::Bytes vaultId, platform::Bytes deviceId,
    const SyncDeviceKeys& keys, const SyncLogState& state, std::optional<SyncAppendPrefix> prefix,
    std::uint8_t reason);

// After a relaunch: none when nothing is stored or the state has no head.
platform::Task<platform::Result<std::optional<SyncAppendOutcome>, SyncFailure>> resumeLogAppend(
    const SyncSession& session, const SyncLogState& state, KeyStoreName name, platform::Bytes vaultId);

}  // namespace halvo
