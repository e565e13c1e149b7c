// This Mac's own vault at a join: nothing in the way, an empty vault removed first, or
// codes of its own kept beside the joined vault with a fold record, brought in after
// the first full pull.
#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncStepFiles.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

namespace {

// Items, unsent changes, items set aside, and a push on its way.
std::int64_t heldByStore(const VaultStore& store) {
  // joinReadiness tests this sum against zero; it is no count of codes. Two items with one unsent
  // change and a pending push give 4, which is why the refusals there report the item count alone.
  std::int64_t held = static_cast<std::int64_t>(store.items().size()) + store.unsentChangeCount();
  if (const auto& cache = store.cache()) {
    if (cache->setAside) held += static_cast<std::int64_t>(cache->setAside->size());
    if (cache->pendingPush) held += 1;
  }
  return held;
}

// Turns a store call that answers through a callback into one that can be awaited. The closure
// owns a share of the store, and the stop token is ignored, so a step once started is waited for
// until it calls its Done.
platform::Task<VaultStore::Result<>> storeStep(std::shared_ptr<VaultStore> store,
                                               std::function<void(VaultStore&, VaultStore::Done)> step) {
  // A named start: g++ 12 mishandles a lambda built inside the co_await expression.
  auto start = [store, step](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
    step(*store, [done](VaultStore::Result<> r) { done(std::move(r)); });
  };
  auto result = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(start));
  co_return result;
}

}  // namespace

// Decides what a join has to do about the vault here and removes nothing itself. Every store state
// but ready is answered in the switch, before the first co_await; a ready store is then judged by
// its keys, its token and what it holds.
platform::Task<platform::Result<JoinWay, SyncFailure>> VaultSyncEngine::joinReadiness(std::string step,
                                                                                      std::optional<Bytes> joining) {
  using C = VaultStoreStatus::Case;
  const VaultStoreStatus& status = store_->status();
  switch (status.kind) {
    case C::keychainFailed: co_return std::unexpected(SyncFailure::keychainRefused(step, status.status));
    // The count is given as 0 because the items are counted only for a ready store, further down.
    case C::otherAccount:
    case C::storeUnreadable: co_return std::unexpected(SyncFailure::joinRefusedOwnVault(0, status.description()));
    case C::loading: co_return std::unexpected(SyncFailure::flightBusy("vault"));
    case C::notSetUp:
    case C::keysMissing: co_return JoinWay{};
    case C::keychainLocked: co_return std::unexpected(SyncFailure::keychainLocked(step));
    case C::notSignedForKeychain: co_return std::unexpected(SyncFailure::keychainNotEntitled(step));
    case C::ready: break;
  }
  // A copy, so the key names and the answer below speak of one binding even if the store changes
  // during the key store reads.
  const auto binding = store_->binding();
  bool context = false, syncOn = false;
  if (binding) {
    const auto deviceKeys = co_await syncDeviceKeysOf(*env_.keyStore, *binding);
    const bool keys = deviceKeys.has_value();
    // A token of any other length is no token: this vault is not syncing.
    const KeyStoreName tokenName = syncDeviceTokenName(binding->account, binding->vaultId, binding->deviceId);
    const auto token = co_await env_.keyStore->read(tokenName);
    context = keys;
    syncOn = keys && token.kind == KeyStoreResult<Bytes>::Case::found && token.value.size() == kSyncDeviceTokenBytes;
  }
  // Counted after the awaited reads, so a code added while they ran still keeps the vault from
  // being taken for empty.
  const std::int64_t held = heldByStore(*store_);
  const auto items = static_cast<std::int64_t>(store_->items().size());
  // Tested before the emptiness, so a vault that syncs is refused even with nothing in it, not
  // removed.
  if (syncOn) co_return std::unexpected(SyncFailure::joinRefusedOwnVault(items, "ready, sync on"));
  if (joining && binding && *joining == binding->vaultId) {
    // The vault being joined is this Mac's own unfinished creation: the pass finishes it.
    // Asked before the emptiness, so the account's only copy of its keys is never removed.
    poke();
    co_return std::unexpected(SyncFailure::flightBusy("vault creation"));
  }
  // No items is not enough to be empty: 0 items with 1 unsent change gives held 1, and the vault
  // goes on to the keep check.
  if (held == 0) co_return JoinWay{JoinWay::Case::removeEmpty, std::nullopt};
  // context is set only where a binding exists, so past this line the binding can be dereferenced.
  if (!context) co_return std::unexpected(SyncFailure::joinRefusedOwnVault(items, "ready, keys unreadable"));
  co_return JoinWay{JoinWay::Case::keepAndMerge, *binding};
}

// Carries out what joinReadiness decided. The answer names the own vault when its codes are to be
// folded in later, and is none when nothing is left to fold. Codes are saved first and the fold
// record is written second, and a failure at either refuses the join.
platform::Task<platform::Result<std::optional<VaultBinding>, SyncFailure>> VaultSyncEngine::prepareOwnVault(
    std::string step, std::optional<Bytes> joining, bool keepOwn) {
  auto readiness = joinReadiness(step, joining);
  auto way = co_await std::move(readiness);
  if (!way) co_return std::unexpected(way.error());
  // Writes the failure to the log and wraps it for returning. A refusal from joinReadiness is
  // passed on above without this line.
  auto held = [this](const std::string& why, const std::string& tail) {
    SyncFailure f = SyncFailure::localSaveFailed("join held", why, tail);
    write(f.logLine());
    return std::unexpected(std::move(f));
  };
  switch (way->kind) {
    case JoinWay::Case::clear: co_return std::nullopt;
    case JoinWay::Case::removeEmpty: {
      auto removing = storeStep(store_, [](VaultStore& s, VaultStore::Done done) { s.removeFromThisMac(done); });
      auto removed = co_await std::move(removing);
      if (!removed) co_return held("remove the empty vault here: " + removed.error().description(), "");
      // Dropped only after the removal succeeded, so a failed removal leaves the coordinator as it
      // was.
      coordinator_.reset();
      write("Halvo Codes: the empty vault on this Mac was removed before joining the account's (nothing was in it)");
      co_return std::nullopt;
    }
    case JoinWay::Case::keepAndMerge: break;
  }
  // A caller that does not keep its own codes gets none here, before anything is saved or
  // recorded.
  if (!keepOwn || !way->own) co_return std::nullopt;
  const VaultBinding own = *way->own;
  auto saving = storeStep(store_, [](VaultStore& s, VaultStore::Done done) {
    s.requireSaved("keep this Mac's own codes for the join", done);
  });
  // The fold later reads this vault back through readOwnVault, so its codes must be saved before a
  // record promises them.
  auto saved = co_await std::move(saving);
  if (!saved) co_return held("this Mac's own codes: " + saved.error().description(), ", nothing sent");
  if (!env_.logDisk) co_return held("fold record: no disk", ", nothing sent");
  const auto file = env_.logRoot / SyncFoldRecord::fileName(own.vaultId);
  auto existing = SyncFoldRecord::read(*env_.logDisk, file);
  // Asking twice for the same vault keeps the first record and its madeAt. A merged record, or one
  // naming another account vault or device, does not match, and a new one is made.
  if (existing.kind == SyncFileRead<SyncFoldRecord>::Case::found && existing.record && joining &&
      existing.record->accountVaultId == *joining && existing.record->localDeviceId == own.deviceId &&
      !existing.record->isMerged())
    co_return own;
  SyncFoldRecord fold;
  fold.account = own.account;
  fold.localVaultId = own.vaultId;
  fold.localDeviceId = own.deviceId;
  fold.localEpoch = own.epoch;
  // foldOwnVault takes a record up only when this id equals that of the joined vault.
  fold.accountVaultId = joining.value_or(Bytes());
  fold.madeAt = env_.now ? env_.now() : 0;
  if (auto written = fold.write(*env_.logDisk, env_.logRoot); !written)
    co_return held("fold record: " + written.error().description(), ", nothing sent");
  // Counts items with a one-time code for the log line alone; the record carries no count.
  std::int64_t codes = 0;
  for (const auto& item : store_->liveItems())
    if (item.otp()) ++codes;
  write("Halvo Codes: this Mac's own vault " + shortHashHex(own.vaultId) + " (" + std::to_string(codes) +
        " code(s)) stays beside vault " + shortHashHex(fold.accountVaultId) +
        " for the join; its codes go in after the first pull");
  co_return own;
}

}  // namespace halvo
