// Recovery with the recovery key: the key checked against the account vault's whole log,
// then, once the person saved the new key, the join that replaces every other Mac, the
// joined vault stored here, the codes downloaded and moved to the new epoch. Whether this
// Mac may join is asked before anything is sent: a Mac whose sync is on would otherwise
// have the server remove every Mac, itself included, and then refuse to store the join.
#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncJoinStorage.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"
#include "vault/sync/VaultSyncRecovery.hpp"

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

platform::Task<platform::Result<std::int64_t, SyncFailure>> VaultSyncRecovery::checkKey(RecoveryKey key) {
  auto keep = steps_.hold();
  if (!context_.env.account) co_return std::unexpected(SyncFailure::keychainRefused("recovery: not signed in", -25300));
  // Nothing is read before this Mac is known to be able to take the join.
  auto readiness = steps_.joinReadiness("recovery", std::nullopt);
  if (auto way = co_await std::move(readiness); !way) co_return std::unexpected(way.error());
  // Every stored recovery join counts, a damaged one too: the pass resumes or reports it.
  auto listing = steps_.pendingJoinVaults("recovery");
  const std::vector<Bytes> listed = co_await std::move(listing);
  const std::optional<Bytes> pending = listed.empty() ? std::nullopt : std::optional<Bytes>(listed.front());
  if (pending) {
    if (held_ && held_->vaultId == *pending) {
      steps_.setFlow(VaultSyncFlow(recoveryAt(RecoveryStage::savingNewKey, held_->devices)));
      co_return held_->devices;
    }
    steps_.poke();  // the pass finishes the stored recovery
    co_return std::unexpected(SyncFailure::flightBusy("recovery"));
  }
  steps_.setFlow(VaultSyncFlow(recoveryAt(RecoveryStage::checkingKey, 0)));
  const SyncSession s = steps_.accountSession();
  auto statusTask = vaultStatus(s);
  auto status = co_await std::move(statusTask);
  if (!status) {
    steps_.setFlow(std::nullopt);
    co_return std::unexpected(status.error());
  }
  if (status->kind != SyncVaultStatus::Case::active || !status->active) {
    steps_.setAccountVault(std::nullopt);
    SyncFailure f = SyncFailure::recoveryNoVault(context_.env.account->maskedEmail);
    context_.write(f.logLine());
    steps_.setFlow(std::nullopt);
    co_return std::unexpected(std::move(f));
  }
  steps_.setAccountVault(status->active);
  const Bytes vaultId = status->active->vaultId;
  const SyncSession checking = steps_.accountSession();
  auto checkTask = halvo::checkRecoveryKey(checking, vaultId, key, context_.env.account->maskedEmail);
  auto whole = co_await std::move(checkTask);
  if (!whole) {
    steps_.setFlow(std::nullopt);
    co_return std::unexpected(whole.error());
  }
  const auto devices = static_cast<std::int64_t>(whole->state.trusted.size());
  steps_.setFlow(VaultSyncFlow(recoveryAt(RecoveryStage::verifyingDevices, devices)));
  context_.write(SyncFailure::recoveryStarting(vaultId, devices).logLine());
  held_ = Held{vaultId, std::move(*whole), std::move(key), devices};
  steps_.setFlow(VaultSyncFlow(recoveryAt(RecoveryStage::savingNewKey, devices)));
  co_return devices;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncRecovery::recover(RecoveryKey newKey) {
  auto keep = steps_.hold();
  auto body = recoverStep(std::move(newKey));
  auto done = co_await std::move(body);
  co_return done;
}

void VaultSyncRecovery::cancel() {
  held_.reset();
  if (const auto& flow = steps_.flow(); flow && std::holds_alternative<CodesRecoveryProgress>(*flow))
    steps_.setFlow(std::nullopt);
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncRecovery::recoverStep(RecoveryKey newKey) {
  auto keep = steps_.hold();
  if (!held_ || !context_.env.account)
    co_return std::unexpected(SyncFailure::recoveryJoinNotCommitted("the recovery key was not checked first"));
  // Only the join and the clearing of its record hold the recovery's lane: the account sync
  // and the rotation after them are the same as any pass's.
  const KeyStoreName lane = syncJoinLaneName(context_.env.account, "recovery", held_->vaultId);
  const CodesRecoveryProgress progress = recoveryAt(RecoveryStage::replacingDevices, held_->devices);
  steps_.setFlow(VaultSyncFlow(progress));
  auto joining = joinStep(*held_, std::move(newKey));
  auto joined = co_await context_.lanes.run<std::optional<VaultSyncStoredJoin>>(lane, std::move(joining));
  if (!joined) {
    if (joined.error().row == 41) held_.reset();
    steps_.setFlow(std::nullopt);
    co_return std::unexpected(joined.error());
  }
  if (!*joined) {
    // This Mac is a device of the vault already: nothing was sent.
    held_.reset();
    steps_.setFlow(std::nullopt);
    co_return std::monostate{};
  }
  auto finishing = finish(std::move(**joined), progress, lane);
  auto finished = co_await std::move(finishing);
  if (!finished) co_return std::unexpected(finished.error());
  co_return std::monostate{};
}

platform::Task<platform::Result<std::optional<VaultSyncStoredJoin>, SyncFailure>> VaultSyncRecovery::joinStep(
    Held held, RecoveryKey newKey) {
  // The held check comes as a copy: a cancel while this waits in the lane drops the flow's.
  auto holding = hasDeviceToken(held.vaultId);
  if (co_await std::move(holding)) co_return std::optional<VaultSyncStoredJoin>{};
  auto preparing = steps_.prepareOwnVault("recovery", held.vaultId, true);
  auto own = co_await std::move(preparing);
  if (!own) co_return std::unexpected(own.error());
  const SyncSession s = steps_.accountSession();
  const auto& account = *context_.env.account;
  SyncRecoveryInputs inputs{recoveryPendingName(account.id, held.vaultId), account.id, held.vaultId,
                            held.key, std::move(newKey), held.log, account.maskedEmail};
  auto runTask = runRecovery(s, std::move(inputs));
  auto joined = co_await std::move(runTask);
  if (!joined) co_return std::unexpected(joined.error());
  co_return std::optional<VaultSyncStoredJoin>(VaultSyncStoredJoin{std::move(*joined), std::move(*own)});
}

platform::Task<bool> VaultSyncRecovery::hasDeviceToken(Bytes vaultId) {
  if (!context_.store->status().is(VaultStoreStatus::Case::ready)) co_return false;
  auto loading = steps_.loadContext();
  const auto context = co_await std::move(loading);
  co_return context && context->binding.vaultId == vaultId && context->hasToken;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncRecovery::finish(
    VaultSyncStoredJoin joined, CodesRecoveryProgress progress, std::optional<KeyStoreName> clearLane) {
  auto keep = steps_.hold();
  const Bytes vaultId = joined.join.vaultId;
  auto storeTask = steps_.storeJoinMaterial(std::move(joined.join), std::move(joined.own));
  auto stored = co_await std::move(storeTask);
  if (!stored) {
    // The recovery's record stays; a pass finishes it.
    steps_.setFlow(std::nullopt);
    co_return std::unexpected(stored.error());
  }
  held_.reset();
  {
    const SyncSession s = steps_.accountSession();
    auto clearing = clearCommittedRecovery(s, context_.env.account ? context_.env.account->id : std::string(), vaultId);
    // A leftover record is cleared by a later pass.
    if (clearLane)
      (void)co_await context_.lanes.run<std::monostate>(*clearLane, recoveryClearAsResult(std::move(clearing)));
    else
      co_await std::move(clearing);
  }
  steps_.setAccountVault(std::nullopt);
  auto shown = std::make_shared<CodesRecoveryProgress>(progress);
  shown->stage = RecoveryStage::downloading;
  steps_.setFlow(VaultSyncFlow(*shown));
  auto loading = steps_.loadContext();
  const auto context = co_await std::move(loading);
  std::optional<SyncFailure> problem;
  if (context && context->hasToken) {
    VaultSyncCycle synced;
    auto syncing = steps_.syncWithAccount(*context, synced, false);
    co_await std::move(syncing);
    problem = firstProblemOf(synced.stopped, synced.problems);
    if (!problem) {
      // Every row moves to the recovery's epoch now, with the screens following.
      shown->stage = RecoveryStage::moving;
      steps_.setFlow(VaultSyncFlow(*shown));
      SyncRotationRun rotation(steps_.session(context->binding), context_.store);
      rotation.maxPages = kSyncRotationPagesDefault;
      // The flow lives in its engine: while the engine does, so does this.
      std::weak_ptr<const void> weak = steps_.hold();
      rotation.progress = [this, weak, shown](const SyncRotationProgress& moved) {
        auto alive = weak.lock();
        if (!alive) return;
        shown->moved = moved.moved;
        shown->total = moved.total;
        steps_.setFlow(VaultSyncFlow(*shown));
      };
      auto rotating = rotation.run();
      SyncRotationResult rotated = co_await std::move(rotating);
      problem = firstProblemOf(rotated.stopped, rotated.problems);
    }
  }
  shown->stage = RecoveryStage::done;
  steps_.setFlow(VaultSyncFlow(*shown));
  steps_.setFlow(std::nullopt);
  const VaultSyncPhase& phase = steps_.phase();
  if (phase.is(VaultSyncPhase::Case::notStarted) || phase.is(VaultSyncPhase::Case::off) || phase.is(VaultSyncPhase::Case::on))
    steps_.setPhase(VaultSyncPhase::on());
  steps_.setProblem(problem);
  // The line names the arrival's count: codes only, the logins that came along left out.
  const std::int64_t codes = steps_.setArrival(VaultSyncArrival::Case::recovered);
  context_.write("Halvo Codes: recovery finished on this Mac (vault " + shortHashHex(vaultId) + ", " + std::to_string(codes) +
                 " code(s))");
  co_return std::monostate{};
}

platform::Task<platform::Result<std::optional<VaultSyncStoredJoin>, SyncFailure>> VaultSyncRecovery::resumeStep(
    Bytes vaultId) {
  auto keep = steps_.hold();
  auto preparing = steps_.prepareOwnVault("resume a recovery", vaultId, true);
  auto own = co_await std::move(preparing);
  if (!own) co_return std::unexpected(own.error());
  const SyncSession s = steps_.accountSession();
  auto resumeTask = resumeRecovery(s, context_.env.account->id, vaultId);
  auto resumed = co_await std::move(resumeTask);
  if (!resumed) co_return std::unexpected(resumed.error());
  if (!*resumed) co_return std::optional<VaultSyncStoredJoin>{};
  co_return std::optional<VaultSyncStoredJoin>(VaultSyncStoredJoin{std::move(**resumed), std::move(*own)});
}

platform::Task<void> VaultSyncRecovery::continueInPass(Bytes vaultId, VaultSyncCycle& out) {
  // A join that never committed, a damaged record or a Mac that cannot take the join is
  // shown; anything else stops the pass.
  const auto sort = [this, &out](const SyncFailure& f) {
    if (f.row == 41) held_.reset();
    if (f.row == 41 || f.row == 65 || f.row == 72)
      out.problems.push_back(f);
    else
      out.stopped = f;
  };
  // Only the resume and the clearing of the record hold the recovery's lane; the sync and
  // rotation between them run as any pass's. The lane is released before the finish, which
  // takes it again for the clearing.
  const KeyStoreName lane = syncJoinLaneName(context_.env.account, "recovery", vaultId);
  auto resuming = resumeStep(vaultId);
  auto queued = context_.lanes.run<std::optional<VaultSyncStoredJoin>>(lane, std::move(resuming));
  auto resumed = co_await std::move(queued);
  if (!resumed) {
    sort(resumed.error());
    co_return;
  }
  if (!*resumed) co_return;
  const std::int64_t devices = held_ ? held_->devices : 0;
  const CodesRecoveryProgress progress{CodesRecoveryProgress::Stage::replacingDevices, devices, 0, 0, std::nullopt};
  auto finishing = finish(std::move(**resumed), progress, lane);
  auto finished = co_await std::move(finishing);
  if (!finished) {
    sort(finished.error());
    co_return;
  }
  // The recovery's own sync and rotation ran; what they met is this pass's problem.
  if (const auto& problem = steps_.problem()) out.problems.push_back(*problem);
}

}  // namespace halvo
