// Leaving the account's vault while keeping the codes: the departure recorded with two
// fresh ids for a vault of this Mac alone, the codes moved into it, then the synced copy
// cleared. Each move is durable, so a relaunch picks the step up where it stopped.
#include <algorithm>

#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncRemoval.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/VaultSyncLeave.hpp"

namespace halvo {

namespace {

// None when no cache is loaded, which never equals a set id in the comparisons below.
std::optional<Bytes> loadedVaultId(const VaultStore& store) {
  if (!store.cache()) return std::nullopt;
  return store.cache()->vaultId;
}

platform::Task<VaultStore::Result<VaultLocalMove>> keepCodesAsLocalVault(std::shared_ptr<VaultStore> store,
                                                                         Bytes vaultId, Bytes deviceId) {
  // A named start: g++ 12 mishandles a lambda built inside the co_await expression.
  auto moving = [store, vaultId, deviceId](platform::Completion<VaultStore::Result<VaultLocalMove>> done,
                                            std::stop_token) {
    store->moveToLocalVault(vaultId, deviceId, "keep codes on this Mac",
                            [done](VaultStore::Result<VaultLocalMove> r) { done(std::move(r)); });
  };
  auto moved = co_await platform::awaitCompletion<VaultStore::Result<VaultLocalMove>>(std::move(moving));
  co_return moved;
}

}  // namespace

const SyncFailure& SyncFailure::syncOffHere() {
  static const SyncFailure failure = [] {
    SyncFailure f;
    f.row = 6;
    f.sentence = "Sync is off on this Mac. Its codes stay here.";
    f.what = "this Mac turned sync off";
    f.why = "remove_device reason 2";
    return f;
  }();
  return failure;
}

// A removal signed by another Mac gives false, as does no removal at all, so neither leads to
// keeping the codes in a local vault.
bool isSelfRemoval(const SyncLogState& state, const VaultBinding& binding) {
  auto it = state.removals.find(binding.deviceId);
  return it != state.removals.end() && it->second.by == binding.deviceId;
}

// Reads how far the leaving got from the vault the store has loaded, not from a stored flag. The
// local vault means the codes have moved and only clearing is left; the synced one means the move
// is still to come.
platform::Task<std::optional<SyncFailure>> VaultSyncLeave::whenCodesOpen(SyncRemovalRecord record) {
  // Needed before the comparison below: with nothing loaded and no local vault in the record, two
  // empty optionals would be equal and the clearing would start.
  if (!record.localVaultId) co_return std::nullopt;
  const std::optional<Bytes> loaded = loadedVaultId(*context_.store);
  if (loaded == record.localVaultId) {
    auto finishing = finishLeave(std::move(record));
    auto finished = co_await std::move(finishing);
    co_return finished;
  }
  if (loaded == std::optional<Bytes>(record.vaultId)) {
    const auto binding = context_.store->binding();
    std::optional<SyncDeviceKeys> keys;
    // Keys are read only for a binding of the recorded vault. They stay none otherwise, so the
    // dereference of the binding below is covered by the test of keys.
    if (binding && binding->vaultId == record.vaultId) {
      auto readingKeys = steps_.deviceKeys(*binding);
      keys = co_await std::move(readingKeys);
    }
    if (keys) {
      // Through keepCodes, so that a run already under way is shared and not started twice.
      auto keeping = keepCodes(*binding);
      auto kept = co_await std::move(keeping);
      co_return kept;
    }
  }
  // The insert succeeds once per vault, so repeated passes do not repeat the line. Waiting is no
  // failure: the answer is none.
  if (leavingWaits_.insert(record.vaultId).second)
    context_.write("Halvo Codes: turning sync off waits for this Mac's codes to open (" + context_.store->status().description() +
          "); nothing cleared");
  co_return std::nullopt;
}

// Lets one leaving run at a time. A caller that comes during it has its own binding ignored and
// gets the result of the first.
platform::Task<std::optional<SyncFailure>> VaultSyncLeave::keepCodes(VaultBinding binding) {
  auto keep = steps_.hold();
  if (auto running = leaving_) {
    // A step runs already: its result is this caller's too.
    auto waiting = [running](platform::Completion<std::optional<SyncFailure>> done, std::stop_token) {
      // The outer optional says whether the run ended, the inner one whether it failed. An ended
      // run is answered at once, since a waiter added after the wake loop would never be called.
      if (running->result) return done(*running->result);
      running->waiters.push_back(done);
    };
    auto shared = co_await platform::awaitCompletion<std::optional<SyncFailure>>(std::move(waiting));
    co_return shared;
  }
  auto mine = std::make_shared<LeavingStep>();
  // Set before the first co_await, so a caller that comes while the step is suspended finds it.
  leaving_ = mine;
  auto step = leaveKeepingCodes(std::move(binding));
  std::optional<SyncFailure> result = co_await std::move(step);
  // Cleared and the result stored before anyone is woken: a woken caller that asks again starts a
  // new run. The waiters are moved out, so the loop walks a list nothing else adds to.
  leaving_.reset();
  mine->result = result;
  auto waiters = std::move(mine->waiters);
  for (auto& wake : waiters) wake(result);
  co_return result;
}

platform::Task<std::optional<SyncFailure>> VaultSyncLeave::leaveKeepingCodes(VaultBinding binding) {
  // A record from an earlier try is taken up with its two ids. Fresh ids would not match a vault
  // the codes had already moved into.
  std::optional<SyncRemovalRecord> record;
  if (context_.env.logDisk)
    for (auto& [name, read] : SyncRemovalRecord::readAll(*context_.env.logDisk, context_.env.logRoot))
      if (read && read->vaultId == binding.vaultId && read->localVaultId) {
        record = std::move(read);
        break;
      }
  const std::optional<Bytes> loaded = loadedVaultId(*context_.store);
  if (record && loaded == record->localVaultId) {
    auto finishing = finishLeave(std::move(*record));
    auto finished = co_await std::move(finishing);
    co_return finished;
  }
  // Neither the local nor the synced vault is loaded, so there is nothing to move; a record found
  // above stays on disk.
  if (loaded != std::optional<Bytes>(binding.vaultId)) co_return std::nullopt;
  if (!record) {
    const Bytes localVault = context_.env.random ? context_.env.random(16) : randomData(16);
    const Bytes localDevice = context_.env.random ? context_.env.random(16) : randomData(16);
    record = SyncRemovalRecord::make(binding, SyncFailure::syncOffHere(), localVault, localDevice);
  }
  if (!context_.env.logDisk) co_return SyncFailure::localSaveFailed("sync not turned off", "removal record: no disk",
                                                            ", nothing moved or deleted");
  // An earlier file of this vault stays as it is; the record held here goes on.
  const SyncRemovalCleanup cleanup{*context_.env.keyStore, context_.store, context_.env.logRoot,
                                   *context_.env.logDisk, context_.log};
  // Saved before the move: if the app stops right after moving, the next run finds the loaded
  // vault named in the record and goes on to clearing.
  if (auto unsaved = cleanup.saveRecord(*record, "sync not turned off", ", nothing moved or deleted")) co_return unsaved;
  if (!record->localVaultId || !record->localDeviceId) co_return std::nullopt;
  auto moving = keepCodesAsLocalVault(context_.store, *record->localVaultId, *record->localDeviceId);
  auto moved = co_await std::move(moving);
  // The record stays, so another try moves the codes under the same ids.
  if (!moved) co_return steps_.syncHeld(moved.error(), "keep codes on this Mac");
  auto finishing = finishLeave(std::move(*record));
  auto finished = co_await std::move(finishing);
  co_return finished;
}

// Called only once the codes are in the local vault, since it clears the synced copy.
platform::Task<std::optional<SyncFailure>> VaultSyncLeave::finishLeave(SyncRemovalRecord record) {
  const Bytes vaultId = record.vaultId;
  auto clearTask = steps_.clearStoredJoin(std::move(record));
  SyncRemovalOutcome cleared = co_await std::move(clearTask);
  // Runs even when the clearing stopped; the stop still goes back to the caller.
  steps_.leftVault();
  co_return cleared.stop;
}

}  // namespace halvo
