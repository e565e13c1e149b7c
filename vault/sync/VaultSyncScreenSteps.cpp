// Steps the codes screens start besides the long flows: dropping a half-finished flow,
// clearing the copy a removed Mac kept so that it can be set up again, and the frame of the
// steps on the account's vault as a trusted member (putting a new recovery key in force,
// and removing another Mac through its flow), with the context and the pause record they
// check first.
#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncStepFiles.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncLogCoordinator.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/VaultSyncApprovals.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/sync/VaultSyncRecovery.hpp"
#include "vault/sync/VaultSyncTurnOn.hpp"

namespace halvo {

void VaultSyncEngine::cancelTurnOn() { turnOn_->cancel(); }

void VaultSyncEngine::cancelRecovery() { recovery_->cancel(); }

platform::Task<SyncRemovalOutcome> VaultSyncEngine::clearStoredJoin(SyncRemovalRecord record) {
  auto keep = shared_from_this();
  pendingRemoval_ = record;
  // Only the cleared vault's coordinator goes; another vault's log stays as verified.
  if (coordinator_ && coordinator_->first == record.vaultId) coordinator_.reset();
  SyncRemovalCleanup cleanup = removalCleanup();  // the clearing runs on it
  auto clearing = cleanup.clear(record);
  SyncRemovalOutcome cleared = co_await std::move(clearing);
  if (!approvals_->views().empty() || !trustedDevices_.empty()) {
    approvals_->forget();
    trustedDevices_.clear();
    changes_.emit();
  }
  if (!cleared.failures.empty() || cleared.stop) co_return cleared;
  pendingRemoval_.reset();
  // A pause of the cleared vault means nothing now; a failed delete is tried next time.
  if (env_.logDisk) (void)removeRecordFile(*env_.logDisk, env_.logRoot / SyncPauseRecord::fileName(record.vaultId));
  if (pausedHere_) {
    pausedHere_ = false;
    changes_.emit();
  }
  if (env_.logDisk) {
    for (const auto& [name, fold] : SyncFoldRecord::readAll(*env_.logDisk, env_.logRoot)) {
      if (!fold || fold->accountVaultId != record.vaultId || fold->isMerged()) continue;
      (void)removeRecordFile(*env_.logDisk, env_.logRoot / SyncFoldRecord::fileName(fold->localVaultId));
      write("Halvo Codes: the join of vault " + shortHashHex(record.vaultId) + " was cleared before this Mac's own vault " +
            shortHashHex(fold->localVaultId) + " went in; that vault stays on this Mac as it was");
    }
  }
  // This Mac's own vault, kept beside the joined one, is what the store opens now.
  if (store_->status().is(VaultStoreStatus::Case::notSetUp) && !store_->file().storedVaultIds().empty()) {
    auto loading = [s = store_, account = env_.account](platform::Completion<VaultStore::Result<>> done,
                                                        std::stop_token) {
      s->load(account, [done](VaultStore::Result<> r) { done(std::move(r)); });
    };
    VaultStore::Result<> loaded = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(loading));
    // The store logs a refused load itself, and an open's outcome shows in its status.
    (void)loaded;
  }
  co_return cleared;
}

platform::Task<void> VaultSyncEngine::clearRemovedCopy() {
  auto keep = shared_from_this();
  if (!phase_.is(VaultSyncPhase::Case::removed) || phase_.cleared) co_return;
  // The record of this removal held since it was seen, else one made now from this Mac's
  // context and the failure shown; the clearing saves it first, so that a relaunch in the
  // middle finishes it.
  std::optional<SyncRemovalRecord> record = pendingRemoval_;
  if (!record) {
    auto loading = loadContext();
    const auto context = co_await std::move(loading);
    if (!context) co_return;
    record = SyncRemovalRecord::make(context->binding, phase_.failure, std::nullopt, std::nullopt);
  }
  auto clearing = clearStoredJoin(*record);
  SyncRemovalOutcome cleared = co_await std::move(clearing);
  // The phase as it stands now: the clearing awaited, and a pass may have moved it.
  if (phase_.is(VaultSyncPhase::Case::removed))
    setPhase(VaultSyncPhase::removed(phase_.failure, cleared.failures.empty()));
}

platform::Task<std::optional<VaultSyncEngine::Context>> VaultSyncEngine::loadContext() {
  // An open store's binding is the one to use: after a save of the binding's epoch was cut
  // short the keyring still names the old epoch, whose key a finished rotation removed.
  // Any other store is asked nothing: the keyring afresh, since a store that found the
  // keychain locked or its keys missing at open does not know they are there now.
  std::optional<VaultBinding> binding;
  if (store_->binding() && store_->status().is(VaultStoreStatus::Case::ready)) {
    binding = *store_->binding();
  } else {
    const VaultKeyring keyring(*env_.keyStore, [this](std::string line) { write(line); });
    auto loaded = co_await keyring.load(env_.account, std::nullopt);
    if (loaded.kind != VaultKeyringLoad::Case::found || !loaded.binding) co_return std::nullopt;
    binding = std::move(loaded.binding);
  }
  const VaultBinding bound = *binding;
  auto readingKeys = deviceKeys(bound);
  auto keys = co_await std::move(readingKeys);
  if (!keys) co_return std::nullopt;
  auto readingToken = readKey(syncDeviceTokenName(bound.account, bound.vaultId, bound.deviceId));
  const auto token = co_await std::move(readingToken);
  const bool hasToken = token.kind == KeyStoreResult<Bytes>::Case::found && token.value.size() == kSyncDeviceTokenBytes;
  co_return Context{bound, std::move(*keys), hasToken};
}

bool VaultSyncEngine::checkPauseRecord(const VaultBinding& binding) {
  bool off = false;
  if (env_.logDisk) {
    const std::string once = "pause " + hexString(binding.vaultId);
    const std::string vault = shortHashHex(binding.vaultId);
    auto read = SyncPauseRecord::read(*env_.logDisk, env_.logRoot, binding.vaultId);
    using R = SyncFileRead<SyncPauseRecord>::Case;
    if (read.kind == R::unreadable) {
      // Left in place: only turning sync on here again removes it.
      if (saidOnce_.insert(once).second)
        write("Halvo Codes: the pause record of vault " + vault + " is unreadable; sync stays off here until Turn on sync");
      off = true;
    } else if (read.kind == R::found) {
      const SyncPauseRecord& record = *read.record;
      if (record.account == binding.account && record.vaultId == binding.vaultId && record.deviceId == binding.deviceId) {
        off = true;
      } else {
        const auto file = env_.logRoot / SyncPauseRecord::fileName(binding.vaultId);
        if (removeRecordFile(*env_.logDisk, file).kind == SyncRecordRemoval::Case::stayed) {
          if (saidOnce_.insert(once).second)
            write("Halvo Codes: a pause record from before this Mac joined vault " + vault +
                  " again could not be removed; it no longer applies, sync goes on");
        } else {
          write("Halvo Codes: a pause record from before this Mac joined vault " + vault +
                " again was removed; sync goes on");
        }
      }
    }
  }
  if (off != pausedHere_) {
    pausedHere_ = off;
    changes_.emit();
  }
  return off;
}

platform::Task<platform::Result<VaultSyncEngine::VerifiedLog, SyncFailure>> VaultSyncEngine::verifiedLog() {
  auto loading = loadContext();
  auto context = co_await std::move(loading);
  if (!context || !context->hasToken || checkPauseRecord(context->binding))
    co_return std::unexpected(SyncFailure::keychainRefused("sync is not on for this Mac", -25300));
  const SyncSession s = session(context->binding);
  auto launching = launchLog(context->binding, s, true);
  auto launched = co_await std::move(launching);
  if (!launched) co_return std::unexpected(launched.error());
  verified_ = *launched;
  co_return VerifiedLog{std::move(*context), s, std::move(*launched)};
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::onVerifiedLog(VerifiedLogStep step) {
  auto keep = shared_from_this();
  auto framing = verifiedLog();
  auto frame = co_await std::move(framing);
  if (!frame) co_return std::unexpected(frame.error());
  auto running = step(frame->context, frame->session, frame->state);
  std::optional<SyncFailure> failed = co_await std::move(running);
  if (failed) co_return std::unexpected(std::move(*failed));
  poke();
  co_return std::monostate{};
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::newRecoveryKeyUnlogged(RecoveryKey key) {
  auto keep = shared_from_this();
  auto material = SyncRecoveryMaterial::fromRecoveryKey(key);
  if (!material) co_return std::unexpected(SyncFailure::keychainRefused("derive recovery keys", -50));
  // The change goes on the head the service holds now.
  VerifiedLogStep step = [this, derived = std::move(*material)](Context context, SyncSession, SyncLogState state) {
    return appendRecoveryChange(derived, std::move(context), std::move(state));
  };
  auto running = onVerifiedLog(std::move(step));
  auto done = co_await std::move(running);
  co_return done;
}

platform::Task<std::optional<SyncFailure>> VaultSyncEngine::appendRecoveryChange(SyncRecoveryMaterial material,
                                                                                 Context context, SyncLogState state) {
  auto appending =
      appendToVaultLog(context.binding, context.keys, std::move(state), SyncAppendPrefix::recoveryChange(std::move(material)), 2);
  std::optional<SyncFailure> failed = co_await std::move(appending);
  co_return failed;
}

}  // namespace halvo
