#pragma once
// Recovery with the recovery key on a Mac outside the account's vault: the typed key
// checked against the vault's whole log (held until the recovery ends or is dropped), then
// the join that replaces every other Mac, and the pass's resume of a join a relaunch stopped.
#include <cstdint>
#include <optional>

#include "vault/sync/VaultSyncContext.hpp"
#include "vault/sync/VaultSyncJoin.hpp"

namespace halvo {

// What recovery calls of the engine: a join's steps, and the problem it shows.
class VaultSyncRecoverySteps : public VaultSyncJoinSteps {
 public:
  virtual SyncSession session(const VaultBinding& binding) = 0;
  virtual const std::optional<SyncFailure>& problem() const = 0;
  virtual void setProblem(std::optional<SyncFailure> problem) = 0;
};

class VaultSyncRecovery {
 public:
  VaultSyncRecovery(VaultSyncContext context, VaultSyncRecoverySteps& steps)
      : context_(std::move(context)), steps_(steps) {}

  // The number of Macs the recovery replaces. Sends nothing but the reads.
  platform::Task<platform::Result<std::int64_t, SyncFailure>> checkKey(RecoveryKey key);
  // With the new key the person saved: the join, the vault stored here, a pass.
  platform::Task<platform::Result<std::monostate, SyncFailure>> recover(RecoveryKey newKey);
  // The pass's resume of a stored recovery join, and its finish.
  platform::Task<void> continueInPass(platform::Bytes vaultId, VaultSyncCycle& out);
  // The checked recovery (and the recovering flow) dropped; nothing was sent.
  void cancel();
  // The checked recovery dropped alone, as its record was set aside.
  void drop() { held_.reset(); }
  bool held() const { return held_.has_value(); }

 private:
  struct Held {
    platform::Bytes vaultId;
    SyncWholeLog log;
    RecoveryKey key;
    std::int64_t devices = 0;
  };
  platform::Task<platform::Result<std::monostate, SyncFailure>> recoverStep(RecoveryKey newKey);
  // In the recovery's lane: none when this Mac already holds a token for the vault, else
  // the own vault prepared and then the join sent. Nothing is sent when preparing fails.
  platform::Task<platform::Result<std::optional<VaultSyncStoredJoin>, SyncFailure>> joinStep(Held held,
                                                                                           RecoveryKey newKey);
  platform::Task<bool> hasDeviceToken(platform::Bytes vaultId);
  // The joined vault stored, the record cleared, the codes synced and moved to the new
  // epoch; progress is what the screens follow. The record is cleared in clearLane, or
  // where the caller stands when it holds the recovery's lane already (none).
  platform::Task<platform::Result<std::monostate, SyncFailure>> finish(VaultSyncStoredJoin joined,
                                                                      CodesRecoveryProgress progress,
                                                                      std::optional<KeyStoreName> clearLane);
  // The pass's resume of a stored recovery join, run in its lane: the join to finish, or
  // none when nothing was stored.
  platform::Task<platform::Result<std::optional<VaultSyncStoredJoin>, SyncFailure>> resumeStep(platform::Bytes vaultId);

  VaultSyncContext context_;
  VaultSyncRecoverySteps& steps_;
  std::optional<Held> held_;
};

}  // namespace halvo
