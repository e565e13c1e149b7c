#pragma once
// On a trusted Mac: another Mac removed from the account's vault by a signed log entry,
// with the key rotation after it. A Mac the log no longer trusts needs nothing; this Mac
// leaves by turning sync off.
#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

class VaultSyncDeviceRemoval {
 public:
  explicit VaultSyncDeviceRemoval(VaultSyncContext context) : context_(std::move(context)) {}

  platform::Task<platform::Result<std::monostate, SyncFailure>> remove(platform::Bytes deviceId);

 private:
  platform::Task<std::optional<SyncFailure>> removeOther(platform::Bytes deviceId, VaultSyncSteps::Context context,
                                                         SyncLogState state);

  VaultSyncContext context_;
};

}  // namespace halvo
