#pragma once
// On a trusted Mac: another Mac removed from the account's vault by a signed log entry,
// with the key rotation after it. A Mac the log no longer trusts needs nothing; this Mac
// leaves by turning sync off.
#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

// What removing another Mac calls of the engine.
class VaultSyncDeviceRemovalSteps : public VaultSyncHold {
 public:
  virtual platform::Task<platform::Result<std::monostate, SyncFailure>> onVerifiedLog(
      VaultSyncEngine::VerifiedLogStep step) = 0;
  virtual platform::Task<std::optional<SyncFailure>> appendToVaultLog(VaultBinding binding, SyncDeviceKeys keys,
                                                                      SyncLogState state,
                                                                      std::optional<SyncAppendPrefix> prefix,
                                                                      std::uint8_t mode) = 0;
};

class VaultSyncDeviceRemoval {
 public:
  VaultSyncDeviceRemoval(VaultSyncContext context, VaultSyncDeviceRemovalSteps& steps)
      : context_(std::move(context)), steps_(steps) {}

  platform::Task<platform::Result<std::monostate, SyncFailure>> remove(platform::Bytes deviceId);

 private:
  platform::Task<std::optional<SyncFailure>> removeOther(platform::Bytes deviceId, VaultSyncEngine::Context context,
                                                         SyncLogState state);

  VaultSyncContext context_;
  VaultSyncDeviceRemovalSteps& steps_;
};

}  // namespace halvo
