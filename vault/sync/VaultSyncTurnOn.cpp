// Turning sync on: the recovery key shown first (the same one until Done ends), then this
// Mac's own vault made the account's vault, its codes sent and the log checked. A creation a
// relaunch stopped goes on in the pass, without the key shown.
#include "vault/sync/VaultSyncTurnOn.hpp"

#include "vault/VaultBytes.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncItems.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"

namespace halvo {

namespace {

// This one name serves as the key of the stored creation record, as the lane that confirm and
// resumeInPass queue in, and as the gate's key in create, so all of them meet on the same
// creation.
KeyStoreName turnOnCreationName(const VaultBinding& binding) {
  return syncVaultCreationName(binding.account, binding.vaultId, binding.deviceId);
}

}  // namespace

// With no progress it ends the flow only when a turn on is the one showing, so a join or recovery
// flow that has taken its place is left alone.
void VaultSyncTurnOn::setTurningOn(std::optional<CodesTurnOnProgress> progress) {
  if (progress) {
    steps_.setFlow(VaultSyncFlow(std::move(*progress)));
  } else if (const auto& flow = steps_.flow(); flow && std::holds_alternative<CodesTurnOnProgress>(*flow)) {
    steps_.setFlow(std::nullopt);
  }
}

namespace {

SyncFailure turnOnNoVaultKeys() { return SyncFailure::keychainRefused("turn on: no vault keys on this Mac", -25300); }

std::int64_t turnOnLiveCount(const VaultStore& store) { return static_cast<std::int64_t>(store.liveItems().size()); }

}  // namespace

// The checks run from the cheapest to the one that asks the server: this Mac's context, a token
// already held, a creation already stored, then the account's vault. A key is made only after all
// of them, so an early return leaves none behind that was not there before.
platform::Task<platform::Result<VaultSyncTurnOn::TurnOnStart, SyncFailure>> VaultSyncTurnOn::begin() {
  auto keep = steps_.hold();
  // This Mac's context first; only without one does the keychain say why.
  std::optional<VaultSyncEngine::Context> context;
  if (context_.store->status().is(VaultStoreStatus::Case::ready)) {
    auto loading = steps_.loadContext();
    context = co_await std::move(loading);
  }
  // The keychain's own refusal is returned when it gives one; otherwise the answer is that this
  // Mac has no vault keys.
  if (!context) {
    auto refusing = steps_.keychainRefusal("turn on");
    auto refused = co_await std::move(refusing);
    if (refused) {
      context_.write(refused->logLine());
      co_return std::unexpected(std::move(*refused));
    }
    co_return std::unexpected(turnOnNoVaultKeys());
  }
  const VaultBinding bound = context->binding;
  // A token means that the creation has already been done, so no key is shown; the pause record
  // only decides between pausedHere and alreadyOn.
  if (context->hasToken)
    co_return TurnOnStart{
        steps_.checkPauseRecord(bound) ? TurnOnStart::Case::pausedHere : TurnOnStart::Case::alreadyOn,
        std::nullopt};
  // The lookup is awaited only when no key is held. With a key held, a stored request can come
  // from a Done that failed, and the same key is shown again for another try.
  auto creating = steps_.holdsKey(turnOnCreationName(bound));
  const bool stored = !key_ && co_await std::move(creating);
  if (stored) {
    // An earlier turn on stored its request: the pass finishes it.
    steps_.poke();
    co_return std::unexpected(SyncFailure::flightBusy("vault creation"));
  }
  const SyncSession s = steps_.session(bound);  // the read holds it by reference
  auto statusTask = vaultStatus(s);
  auto status = co_await std::move(statusTask);
  // A failed read does not stop the turn on, since nothing is sent at this point.
  if (!status) {
    context_.write("Halvo Codes: turn on: the account's vault could not be read first (row " +
                   std::to_string(status.error().row) + "); the key shows, and Done checks again");
  } else if (status->kind == SyncVaultStatus::Case::active && status->active && status->active->vaultId != bound.vaultId) {
    // The account's active vault has another id, so this Mac's vault will not become the
    // account's: the key is dropped and the flow ended before the found vault is published. An
    // active vault with this Mac's own id does not enter this branch and goes on to show the key.
    key_.reset();
    setTurningOn(std::nullopt);
    steps_.setAccountVault(status->active);
    steps_.setPendingReset(status->active->pendingReset);
    context_.write("Halvo Codes: turn on: the account already has a vault (" + shortHashHex(status->active->vaultId) +
                   "): this Mac's " + std::to_string(turnOnLiveCount(*context_.store)) +
                   " code(s) go in through a join, nothing sent");
    co_return TurnOnStart{TurnOnStart::Case::accountHasVault, std::nullopt};
  }
  // A key still held from an earlier begin is kept, so opening the screen twice shows the same
  // words to write down. A new one is made from 16 random bytes, drawn from the environment's
  // source when it has one.
  if (!key_) key_ = RecoveryKey::fromSecret(context_.env.random ? context_.env.random(16) : randomData(16));
  if (!key_) co_return std::unexpected(SyncFailure::keychainRefused("derive recovery keys", -50));
  setTurningOn(CodesTurnOnProgress{CodesTurnOnProgress::Stage::creatingKeys, turnOnLiveCount(*context_.store), 0, 0});
  co_return TurnOnStart{TurnOnStart::Case::key, key_};
}

// Needs a key from begin. The result decides what happens to that key: success and rows 69 and 30
// drop it, other failures keep it for the next try.
platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncTurnOn::confirm() {
  auto keep = steps_.hold();
  if (!key_) {
    SyncFailure f = SyncFailure::turnOnNotSent("no recovery key was made first");
    context_.write(f.logLine());
    co_return std::unexpected(std::move(f));
  }
  // In the lane of the creation record, so the pass's resume of the same creation waits.
  const auto& binding = context_.store->binding();
  if (!binding || !context_.store->status().is(VaultStoreStatus::Case::ready)) {
    setTurningOn(std::nullopt);
    SyncFailure f = turnOnNoVaultKeys();
    context_.write(f.logLine());
    co_return std::unexpected(std::move(f));
  }
  // create takes its own copy of the key, so a cancel or dropKey while it waits in the lane or
  // runs does not change the key it works with.
  auto creating = create(key_);
  auto queued = context_.lanes.run<std::monostate>(turnOnCreationName(*binding), std::move(creating));
  auto created = co_await std::move(queued);
  // Ended before the result is looked at, so the progress goes away on failure as well as on
  // success.
  setTurningOn(std::nullopt);
  if (!created) {
    // After these two rows the next begin makes a new key; after another failure it shows the one
    // the person has already seen.
    if (created.error().row == 69 || created.error().row == 30) key_.reset();
    co_return std::unexpected(created.error());
  }
  key_.reset();
  steps_.poke();
  co_return std::monostate{};
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncTurnOn::create(std::optional<RecoveryKey> key) {
  auto keep = steps_.hold();
  // Failures found in this method are logged through this; those handed back by the gate, the log
  // launch and the push are returned without a line written here.
  auto fail = [this](SyncFailure f) {
    context_.write(f.logLine());
    return std::unexpected(std::move(f));
  };
  const auto& store = *context_.store;
  // Checked again although confirm has looked, because the body may have waited in the lane while
  // the store changed.
  if (!store.binding() || !store.status().is(VaultStoreStatus::Case::ready) || !store.key())
    co_return fail(turnOnNoVaultKeys());
  auto loading = steps_.loadContext();
  const std::optional<VaultSyncEngine::Context> context = co_await std::move(loading);
  if (!context) co_return fail(turnOnNoVaultKeys());
  const VaultBinding bound = context->binding;
  // The vault is made with the key the keychain holds for it now, not the one the store
  // read at open: keys gone or locked since then stop the creation here.
  const VaultKeyring keyring(*context_.env.keyStore, [this](std::string line) { context_.write(line); });
  auto readingKeyring = keyring.load(context_.env.account, bound.vaultId);
  const VaultKeyringLoad held = co_await std::move(readingKeyring);
  if (held.kind != VaultKeyringLoad::Case::found || !held.key) co_return fail(turnOnNoVaultKeys());
  // Counted once, so every stage reports against the same total even if codes are added or removed
  // during the run.
  const std::int64_t total = turnOnLiveCount(*context_.store);
  using Stage = CodesTurnOnProgress::Stage;
  setTurningOn(CodesTurnOnProgress{Stage::encrypting, total, 0, 0});
  // Stays empty on a resume without a key; the creation then has no recovery material to work
  // from, and the check of the log near the end is skipped.
  std::optional<SyncRecoveryMaterial> material;
  if (key) {
    auto derived = SyncRecoveryMaterial::fromRecoveryKey(*key);
    if (!derived) co_return fail(SyncFailure::keychainRefused("derive recovery keys", -50));
    material = std::move(*derived);
  }
  SyncSession s = steps_.session(bound);
  // A stored token of another length is no credential: the creation runs and stores a good one.
  if (!context->hasToken) {
    // A try that stored its token and then stopped at the log or the push skips this block next
    // time and goes on from the log.
    const KeyStoreName tokenName = syncDeviceTokenName(bound.account, bound.vaultId, bound.deviceId);
    auto body = createVault(s, bound.vaultId, bound.deviceId, context->keys, *held.key, material,
                            turnOnCreationName(bound), tokenName);
    auto created = co_await context_.gate.run<SyncVaultCreated>(turnOnCreationName(bound), "create", std::move(body));
    if (!created) co_return std::unexpected(created.error());
  }
  // The log has to launch before any code is pushed; a failure here ends the turn on with nothing
  // uploaded by this run.
  auto launch = steps_.launchLog(bound, s, true);
  auto launched = co_await std::move(launch);
  if (!launched) co_return std::unexpected(launched.error());
  // The push encrypts and sends each code together: both counts rise with what it sent.
  setTurningOn(CodesTurnOnProgress{Stage::uploading, total, 0, 0});
  auto items = std::make_shared<SyncItems>(s, context_.store);
  steps_.askLoginSwitch(*items, s);
  auto run = items->push();
  SyncItemsResult result = co_await std::move(run);
  // The pushes' counts are added up: two that did 50 and 20 give 70, shown as both encrypted and
  // sent.
  std::int64_t sent = 0;
  for (const auto& push : result.pushes) sent += push.done;
  // Set before the stop is checked, so a push that ended halfway still reports what it got
  // through.
  setTurningOn(CodesTurnOnProgress{Stage::uploading, total, sent, sent});
  if (result.stopped) co_return std::unexpected(*result.stopped);
  setTurningOn(CodesTurnOnProgress{Stage::savingKey, total, sent, sent});
  // Launched a second time after the push, and the state from this launch is the one the recovery
  // key and the trusted Macs are read from.
  auto again = steps_.launchLog(bound, s, true);
  launched = co_await std::move(again);
  if (!launched) co_return std::unexpected(launched.error());
  const SyncLogState& state = *launched;
  // Sync is not reported as on unless the log carries the very key derived from the one shown;
  // otherwise the person would keep a recovery key that does not belong to this vault.
  if (material) {
    if (!state.RSK || *state.RSK != material->RSK)
      co_return fail(SyncFailure::logMismatch(state.headSeq, state.headSeq, "the log does not carry this recovery key"));
  } else {
    context_.write(
        "Halvo Codes: turn on resumed after a relaunch (the recovery key it showed is not held here; the genesis "
        "was verified from seq 0)");
  }
  setTurningOn(CodesTurnOnProgress{Stage::done, total, sent, sent});
  // syncedWith expects this Mac first, so its id leads and is skipped in the sorted list: for A,
  // B, C on Mac B the result is B, A, C.
  std::vector<Bytes> trusted{bound.deviceId};
  for (const auto& id : state.sortedTrustedIds())
    if (id != bound.deviceId) trusted.push_back(id);
  context_.write("Halvo Codes: sync turned on (vault " + shortHashHex(bound.vaultId) + ", " + std::to_string(sent) +
                 " of " + std::to_string(total) + " code(s) up)");
  steps_.syncedWith(std::move(trusted));
  steps_.setPhase(VaultSyncPhase::on());
  co_return std::monostate{};
}


// After a relaunch no key is held, so create goes on from the stored request alone. If a key is
// held, it is copied before the wait in the lane, and a success leaves it held.
platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncTurnOn::resumeInPass(VaultBinding bound) {
  auto keep = steps_.hold();
  auto resume = create(key_);
  auto queued = context_.lanes.run<std::monostate>(turnOnCreationName(bound), std::move(resume));
  auto resumed = co_await std::move(queued);
  setTurningOn(std::nullopt);  // the pass's own progress ends with it
  // A creation that cannot go on with the key shown drops it.
  if (!resumed && (resumed.error().row == 69 || resumed.error().row == 30)) key_.reset();
  co_return resumed;
}

// Does not stop a creation that is already queued or running, since that one has its own copy of
// the key.
void VaultSyncTurnOn::cancel() {
  key_.reset();
  if (const auto& flow = steps_.flow(); flow && std::holds_alternative<CodesTurnOnProgress>(*flow))
    steps_.setFlow(std::nullopt);
}

}  // namespace halvo
