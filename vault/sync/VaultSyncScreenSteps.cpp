// Steps the codes screens start besides the long flows: dropping a half-finished flow,
// clearing the copy a removed Mac kept so that it can be set up again, and putting a new
// recovery key in place of the one in force.
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncLogCoordinator.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

void VaultSyncEngine::cancelTurnOn() {
  turnOnKey_.reset();
  if (flow_ && std::holds_alternative<CodesTurnOnProgress>(*flow_)) setFlow(std::nullopt);
}

void VaultSyncEngine::cancelRecovery() {
  recovery_.reset();
  if (flow_ && std::holds_alternative<CodesRecoveryProgress>(*flow_)) setFlow(std::nullopt);
}

platform::Task<void> VaultSyncEngine::clearRemovedCopy() {
  auto keep = shared_from_this();
  if (phase_ != VaultSyncPhase::removed || removedCleared_ || !env_.logDisk) co_return;
  const auto binding = store_->binding();
  if (!binding) co_return;
  const VaultBinding bound = *binding;
  // The record of this removal when one was written, else one made now; it is saved before
  // the clearing so that a relaunch in the middle finishes it.
  auto record = SyncRemovalRecord::read(*env_.logDisk, env_.logRoot, SyncRemovalRecord::fileName(bound.vaultId));
  if (!record) {
    auto made = SyncRemovalRecord::make(bound, problem_.value_or(SyncFailure{}), std::nullopt, std::nullopt);
    if (!made) co_return;
    if (auto saved = made->save(*env_.logDisk, env_.logRoot); !saved) {
      write("Halvo Codes: removed copy not cleared (" + saved.error().description() + ")");
      co_return;
    }
    record = *made;
  }
  SyncRemovalCleanup cleanup = removalCleanup();
  auto clearing = cleanup.clear(*record);
  SyncRemovalOutcome cleared = co_await std::move(clearing);
  coordinators_.erase(bound.vaultId);
  removedCleared_ = cleared.failures.empty() && !cleared.stop;
  changes_.emit();
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::replaceRecoveryKey(RecoveryKey key) {
  auto keep = shared_from_this();
  const auto binding = store_->binding();
  const auto notOn = [] { return SyncFailure::keychainRefused("sync is not on for this Mac", -25300); };
  if (!binding || pausedHere_) co_return std::unexpected(notOn());
  auto keys = syncDeviceKeysOf(*env_.keyStore, *binding);
  if (!keys) co_return std::unexpected(notOn());
  auto material = SyncRecoveryMaterial::fromRecoveryKey(key);
  if (!material) co_return std::unexpected(SyncFailure::keychainRefused("derive recovery keys", -50));
  const VaultBinding bound = *binding;
  // The log read afresh: the change goes on the head the service holds now.
  const SyncSession s = session(bound);
  auto catchUp = launchLog(bound, s);
  SyncLogHealth health = co_await std::move(catchUp);
  if (health.kind != SyncLogHealth::Case::healthy || !health.state) {
    if (health.failure && health.kind != SyncLogHealth::Case::unknown) co_return std::unexpected(*health.failure);
    co_return std::unexpected(SyncFailure::keychainRefused("launch the log", -25300));
  }
  verified_ = *health.state;
  if (!verified_->trusted.contains(bound.deviceId)) co_return std::unexpected(notOn());
  const SyncLogState state = *verified_;
  auto appending = appendToVaultLog(bound, *keys, state, SyncAppendPrefix::recoveryChange(std::move(*material)), 2);
  auto failed = co_await std::move(appending);
  if (failed) co_return std::unexpected(std::move(*failed));
  poke();
  co_return std::monostate{};
}

}  // namespace halvo
