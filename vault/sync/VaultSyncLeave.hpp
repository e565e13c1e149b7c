#pragma once
// Leaving the account's vault while keeping the codes: this Mac left by its own signed
// entry, its codes go into a vault of this Mac alone, then the synced copy is cleared and
// sync reads off. One run at a time; a caller that comes while it runs gets that run's result.
#include <memory>
#include <optional>
#include <vector>

#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

class VaultSyncLeave {
 public:
  explicit VaultSyncLeave(VaultSyncContext context) : context_(std::move(context)) {}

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
  std::shared_ptr<LeavingStep> leaving_;
  platform::BytesSet leavingWaits_;
};

}  // namespace halvo
