/*
 * Removes another Mac from the vault through two engine steps: the first calls back with this
 * Mac's context and the log's state, the second appends the entry that drops the device. The
 * device id travels by copy in the callback, and the held pointer keeps the engine in place until
 * both have ended.
 */
#include "vault/sync/VaultSyncDeviceRemoval.hpp"

namespace halvo {

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncDeviceRemoval::remove(Bytes deviceId) {
  auto keep = steps_.hold();
  VaultSyncEngine::VerifiedLogStep step = [this, deviceId](VaultSyncEngine::Context context, SyncSession,
                                                          SyncLogState state) {
    return removeOther(deviceId, std::move(context), std::move(state));
  };
  auto running = steps_.onVerifiedLog(std::move(step));
  auto done = co_await std::move(running);
  co_return done;
}

platform::Task<std::optional<SyncFailure>> VaultSyncDeviceRemoval::removeOther(Bytes deviceId,
                                                                               VaultSyncEngine::Context context,
                                                                               SyncLogState state) {
  // Checked before the trusted list, because this Mac may well be on it and would otherwise append
  // its own removal.
  if (deviceId == context.binding.deviceId)
    co_return SyncFailure::logMismatch(std::nullopt, std::nullopt, "remove this Mac goes through turnOff");
  if (!state.trusted.contains(deviceId)) co_return std::nullopt;  // nothing to remove
  auto appending = steps_.appendToVaultLog(context.binding, context.keys, std::move(state),
                                                   SyncAppendPrefix::removeOther(std::move(deviceId)), 1);
  std::optional<SyncFailure> failed = co_await std::move(appending);
  co_return failed;
}

}  // namespace halvo
