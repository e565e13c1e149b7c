#pragma once
// Leaving the account's vault while keeping the codes: this Mac left by its own signed
// entry, its codes go into a vault of this Mac alone, then the synced copy is cleared and
// sync reads off. One run at a time; a caller that comes while it runs gets that run's result.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

// What leaving calls of the engine.
class VaultSyncLeaveSteps : public VaultSyncHold {
 public:
  virtual platform::Task<std::optional<SyncDeviceKeys>> deviceKeys(VaultBinding binding) = 0;
  virtual SyncFailure syncHeld(const VaultStoreError& error, const std::string& step) = 0;
  virtual platform::Task<SyncRemovalOutcome> clearStoredJoin(SyncRemovalRecord record) = 0;
  // This Mac is in no vault any more: what the last pass verified forgotten, sync off.
  virtual void leftVault() = 0;
};

class VaultSyncLeave {
 public:
  VaultSyncLeave(VaultSyncContext context, VaultSyncLeaveSteps& steps) : context_(std::move(context)), steps_(steps) {}

  platform::Task<std::optional<SyncFailure>> keepCodes(VaultBinding binding);
  // A removal record that names a local vault: cleared once the codes are there, the
  // keep-codes step once the synced vault is open, else waiting (said once per vault).
  platform::Task<std::optional<SyncFailure>> whenCodesOpen(SyncRemovalRecord record);

 private:
  platform::Task<std::optional<SyncFailure>> leaveKeepingCodes(VaultBinding binding);
  platform::Task<std::optional<SyncFailure>> finishLeave(SyncRemovalRecord record);

  struct LeavingStep {
    std::optional<std::optional<SyncFailure>> result;
    std::vector<platform::Completion<std::optional<SyncFailure>>> waiters;
  };
  VaultSyncContext context_;
  VaultSyncLeaveSteps& steps_;
  std::shared_ptr<LeavingStep> leaving_;
  platform::BytesSet leavingWaits_;
};

}  // namespace halvo
