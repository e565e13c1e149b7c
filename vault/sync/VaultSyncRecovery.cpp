// Recovery with the recovery key: the key checked against the account vault's whole log,
// then, once the person saved the new key, the join that replaces every other Mac, the
// joined vault stored here, the codes downloaded and moved to the new epoch. Whether this
// Mac may join is asked before anything is sent: a Mac whose sync is on would otherwise
// have the server remove every Mac, itself included, and then refuse to store the join.
#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncJoinStorage.hpp"
#include "vault/sync/SyncKeyQueue.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

namespace {

using RecoveryStage = CodesRecoveryProgress::Stage;

CodesRecoveryProgress recoveryAt(RecoveryStage stage, std::int64_t devices) {
  return CodesRecoveryProgress{stage, devices, 0, 0, std::nullopt};
}

std::optional<SyncFailure> firstProblemOf(const std::optional<SyncFailure>& stopped,
                                          const std::vector<SyncFailure>& problems) {
  if (stopped) return stopped;
  if (!problems.empty()) return problems.front();
  return std::nullopt;
}

// A lane runs results; the clearing of a committed recovery answers none.
platform::Task<platform::Result<std::monostate, SyncFailure>> recoveryClearAsResult(platform::Task<std::monostate> clearing) {
  co_await std::move(clearing);
  co_return std::monostate{};
}

}  // namespace

platform::Task<platform::Result<std::int64_t, SyncFailure>> VaultSyncEngine::checkRecoveryKeyUnlogged(RecoveryKey key) {
  auto keep = shared_from_this();
  if (!env_.account) co_return std::unexpected(SyncFailure::keychainRefused("recovery: not signed in", -25300));
  // Nothing is read before this Mac is known to be able to take the join.
  auto readiness = joinReadiness("recovery", std::nullopt);
  if (auto way = co_await std::move(readiness); !way) co_return std::unexpected(way.error());
  // Every stored recovery join counts, a damaged one too: the pass resumes or reports it.
  auto listing = pendingJoinVaults("recovery");
  const std::vector<Bytes> listed = co_await std::move(listing);
  const std::optional<Bytes> pending = listed.empty() ? std::nullopt : std::optional<Bytes>(listed.front());
  if (pending) {
    if (recovery_ && recovery_->vaultId == *pending) {
      setFlow(VaultSyncFlow(recoveryAt(RecoveryStage::savingNewKey, recovery_->devices)));
      co_return recovery_->devices;
    }
    poke();  // the pass finishes the stored recovery
    co_return std::unexpected(SyncFailure::flightBusy("recovery"));
  }
  setFlow(VaultSyncFlow(recoveryAt(RecoveryStage::checkingKey, 0)));
  const SyncSession s = accountSession();
  auto statusTask = vaultStatus(s);
  auto status = co_await std::move(statusTask);
  if (!status) {
    setFlow(std::nullopt);
    co_return std::unexpected(status.error());
  }
  if (status->kind != SyncVaultStatus::Case::active || !status->active) {
    setAccountVault(std::nullopt);
    SyncFailure f = SyncFailure::recoveryNoVault(env_.account->maskedEmail);
    write(f.logLine());
    setFlow(std::nullopt);
    co_return std::unexpected(std::move(f));
  }
  setAccountVault(status->active);
  const Bytes vaultId = status->active->vaultId;
  const SyncSession checking = accountSession();
  auto checkTask = halvo::checkRecoveryKey(checking, vaultId, key, env_.account->maskedEmail);
  auto whole = co_await std::move(checkTask);
  if (!whole) {
    setFlow(std::nullopt);
    co_return std::unexpected(whole.error());
  }
  const auto devices = static_cast<std::int64_t>(whole->state.trusted.size());
  setFlow(VaultSyncFlow(recoveryAt(RecoveryStage::verifyingDevices, devices)));
  write(SyncFailure::recoveryStarting(vaultId, devices).logLine());
  recovery_ = HeldRecovery{vaultId, std::move(*whole), std::move(key), devices};
  setFlow(VaultSyncFlow(recoveryAt(RecoveryStage::savingNewKey, devices)));
  co_return devices;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::recoverStep(RecoveryKey newKey) {
  auto keep = shared_from_this();
  if (!recovery_ || !env_.account)
    co_return std::unexpected(SyncFailure::recoveryJoinNotCommitted("the recovery key was not checked first"));
  // Only the join and the clearing of its record hold the recovery's lane: the account sync
  // and the rotation after them are the same as any pass's.
  const KeyStoreName lane = joinLaneName("recovery", recovery_->vaultId);
  const CodesRecoveryProgress progress = recoveryAt(RecoveryStage::replacingDevices, recovery_->devices);
  setFlow(VaultSyncFlow(progress));
  auto joining = recoveryJoinStep(*recovery_, std::move(newKey));
  auto joined = co_await lanes_.run<std::optional<StoredJoin>>(lane, std::move(joining));
  if (!joined) {
    if (joined.error().row == 41) recovery_.reset();
    setFlow(std::nullopt);
    co_return std::unexpected(joined.error());
  }
  if (!*joined) {
    // This Mac is a device of the vault already: nothing was sent.
    recovery_.reset();
    setFlow(std::nullopt);
    co_return std::monostate{};
  }
  auto finishing = finishRecovery(std::move(**joined), progress, lane);
  auto finished = co_await std::move(finishing);
  if (!finished) co_return std::unexpected(finished.error());
  co_return std::monostate{};
}

platform::Task<platform::Result<std::optional<VaultSyncEngine::StoredJoin>, SyncFailure>>
VaultSyncEngine::recoveryJoinStep(HeldRecovery held, RecoveryKey newKey) {
  // The held check comes as a copy: a cancel while this waits in the lane drops the engine's.
  auto holding = hasDeviceToken(held.vaultId);
  if (co_await std::move(holding)) co_return std::optional<StoredJoin>{};
  auto preparing = prepareOwnVault("recovery", held.vaultId, true);
  auto own = co_await std::move(preparing);
  if (!own) co_return std::unexpected(own.error());
  const SyncSession s = accountSession();
  SyncRecoveryInputs inputs{recoveryPendingName(env_.account->id, held.vaultId), env_.account->id, held.vaultId,
                            held.key, std::move(newKey), held.log, env_.account->maskedEmail};
  auto runTask = runRecovery(s, std::move(inputs));
  auto joined = co_await std::move(runTask);
  if (!joined) co_return std::unexpected(joined.error());
  co_return std::optional<StoredJoin>(StoredJoin{std::move(*joined), std::move(*own)});
}

platform::Task<bool> VaultSyncEngine::hasDeviceToken(Bytes vaultId) {
  if (!store_->status().is(VaultStoreStatus::Case::ready)) co_return false;
  auto loading = loadContext();
  const auto context = co_await std::move(loading);
  co_return context && context->binding.vaultId == vaultId && context->hasToken;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::finishRecovery(
    StoredJoin joined, CodesRecoveryProgress progress, std::optional<KeyStoreName> clearLane) {
  auto keep = shared_from_this();
  const Bytes vaultId = joined.join.vaultId;
  auto storeTask = storeSyncJoin(store_, std::move(joined.join), env_.logRoot, env_.logDisk, log_, joined.own);
  auto stored = co_await std::move(storeTask);
  if (!stored) {
    // The recovery's record stays; a pass finishes it.
    setFlow(std::nullopt);
    co_return std::unexpected(stored.error());
  }
  coordinator_.reset();
  recovery_.reset();
  {
    const SyncSession s = accountSession();
    auto clearing = clearCommittedRecovery(s, env_.account ? env_.account->id : std::string(), vaultId);
    // A leftover record is cleared by a later pass.
    if (clearLane)
      (void)co_await lanes_.run<std::monostate>(*clearLane, recoveryClearAsResult(std::move(clearing)));
    else
      co_await std::move(clearing);
  }
  setAccountVault(std::nullopt);
  auto shown = std::make_shared<CodesRecoveryProgress>(progress);
  shown->stage = RecoveryStage::downloading;
  setFlow(VaultSyncFlow(*shown));
  auto loading = loadContext();
  const auto context = co_await std::move(loading);
  std::optional<SyncFailure> problem;
  if (context && context->hasToken) {
    VaultSyncCycle synced;
    auto syncing = syncWithAccount(*context, synced, false);
    co_await std::move(syncing);
    problem = firstProblemOf(synced.stopped, synced.problems);
    if (!problem) {
      // Every row moves to the recovery's epoch now, with the screens following.
      shown->stage = RecoveryStage::moving;
      setFlow(VaultSyncFlow(*shown));
      SyncRotationRun rotation(session(context->binding), store_);
      rotation.maxPages = kSyncRotationPagesDefault;
      std::weak_ptr<VaultSyncEngine> weak = weak_from_this();
      rotation.progress = [weak, shown](const SyncRotationProgress& moved) {
        auto self = weak.lock();
        if (!self) return;
        shown->moved = moved.moved;
        shown->total = moved.total;
        self->setFlow(VaultSyncFlow(*shown));
      };
      auto rotating = rotation.run();
      SyncRotationResult rotated = co_await std::move(rotating);
      problem = firstProblemOf(rotated.stopped, rotated.problems);
    }
  }
  shown->stage = RecoveryStage::done;
  setFlow(VaultSyncFlow(*shown));
  setFlow(std::nullopt);
  if (phase_.is(VaultSyncPhase::Case::notStarted) || phase_.is(VaultSyncPhase::Case::off) || phase_.is(VaultSyncPhase::Case::on))
    setPhase(VaultSyncPhase::on());
  setProblem(problem);
  const auto codes = static_cast<std::int64_t>(store_->liveItems().size());
  setArrival(VaultSyncArrival::Case::recovered);
  write("Halvo Codes: recovery finished on this Mac (vault " + shortHashHex(vaultId) + ", " + std::to_string(codes) +
        " code(s))");
  co_return std::monostate{};
}

platform::Task<platform::Result<std::optional<VaultSyncEngine::StoredJoin>, SyncFailure>>
VaultSyncEngine::recoveryInPass(Bytes vaultId) {
  auto keep = shared_from_this();
  auto preparing = prepareOwnVault("resume a recovery", vaultId, true);
  auto own = co_await std::move(preparing);
  if (!own) co_return std::unexpected(own.error());
  const SyncSession s = accountSession();
  auto resumeTask = resumeRecovery(s, env_.account->id, vaultId);
  auto resumed = co_await std::move(resumeTask);
  if (!resumed) co_return std::unexpected(resumed.error());
  if (!*resumed) co_return std::optional<StoredJoin>{};
  co_return std::optional<StoredJoin>(StoredJoin{std::move(**resumed), std::move(*own)});
}

}  // namespace halvo
