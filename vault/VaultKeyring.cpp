/*
 * Keeps a vault's binding, its vault keys (one per epoch) and its device secrets as separate items
 * of a key store, each addressed by a name built from the binding. The binding is the way in: load
 * picks one and then reads the key of the epoch it records. For that reason save writes the
 * binding after everything it refers to, and removeAll deletes it before the rest. Moving to a new
 * epoch takes two calls, saveKey and then setEpoch. Failures of the saving, changing and removing
 * calls come back as the step that failed plus a write-style store result, whichever kind of store
 * call produced them.
 */
#include "vault/VaultKeyring.hpp"

#include <algorithm>

#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace {

using VaultKeyringKind = KeyStoreName::Kind;
using WCase = KeyStoreWriteResult::Case;

// The read-side outcome in the write-side form the error carries.
template <class R>
KeyStoreWriteResult asWriteResult(const R& result) {
  using C = typename R::Case;
  switch (result.kind) {
    case C::locked: return KeyStoreWriteResult::locked();
    case C::missingEntitlement: return KeyStoreWriteResult::missingEntitlement();
    case C::failed: return KeyStoreWriteResult::failed(result.status);
    // Callers rule out found before converting, so in practice this is notFound, as when setEpoch
    // reads a binding that is gone.
    default: return KeyStoreWriteResult::failed(keychainStatus::itemNotFound);
  }
}

KeyStoreWriteResult casAsWriteResult(const KeyStoreCASResult& r) {
  switch (r.kind) {
    case KeyStoreCASResult::Case::locked: return KeyStoreWriteResult::locked();
    case KeyStoreCASResult::Case::missingEntitlement: return KeyStoreWriteResult::missingEntitlement();
    case KeyStoreCASResult::Case::failed: return KeyStoreWriteResult::failed(r.status);
    case KeyStoreCASResult::Case::done: return KeyStoreWriteResult::done();
    // A conflict has no write-side case of its own, so it becomes the duplicate-item status.
    // setEpoch handles conflicts by retrying and does not pass them here.
    case KeyStoreCASResult::Case::conflict: return KeyStoreWriteResult::failed(keychainStatus::duplicateItem);
  }
  return KeyStoreWriteResult::done();
}

std::unexpected<VaultKeyringError> fail(std::string step, KeyStoreWriteResult result) {
  return std::unexpected(VaultKeyringError{std::move(step), result});
}

// Matches an item to this account, vault and device, and turns away names that carry a slot. The
// epoch is not compared, so callers separate the current key from the others themselves.
bool belongsTo(const KeyStoreName& name, const VaultBinding& binding) {
  return !name.slot && name.account == binding.account && name.vaultId == binding.vaultId &&
         name.deviceId == binding.deviceId;
}

}  // namespace

std::string VaultKeyringError::description() const {
  switch (result.kind) {
    case WCase::failed: return step + ": OSStatus " + std::to_string(result.status);
    case WCase::done: return step + ": done";
    case WCase::locked: return step + ": keychain locked (errSecInteractionNotAllowed -25308)";
    case WCase::missingEntitlement: return step + ": not signed for the keychain (errSecMissingEntitlement -34018)";
  }
  return step;
}

// Vault keys are named with their epoch, so several can be stored side by side; the other kinds
// are named without one, giving a single item per binding.
KeyStoreName VaultKeyring::nameFor(VaultKeyringKind kind, const VaultBinding& binding, std::optional<std::uint32_t> epoch) {
  return KeyStoreName{kind, binding.account, binding.vaultId, binding.deviceId, epoch, std::nullopt};
}

// Finds the newest binding of the account, optionally within one vault, and reads the key for its
// epoch. The outcome tells apart no binding at all, bindings of other accounts only, a binding
// whose key is missing, and a store that is locked or failing.
platform::Task<VaultKeyringLoad> VaultKeyring::load(std::optional<VaultAccount> account,
                                                    std::optional<Bytes> vaultId) const {
  using C = VaultKeyringLoad::Case;
  VaultKeyringLoad out;
  auto listed = co_await store_.list(VaultKeyringKind::binding);
  using L = KeyStoreResult<KeyStoreItems>::Case;
  // notFound is not turned away here: with no items to go through, it ends as none below.
  if (listed.kind == L::failed) co_return VaultKeyringLoad::failed(listed.status, "list bindings");
  if (listed.kind == L::locked) co_return VaultKeyringLoad::of(C::locked);
  if (listed.kind == L::missingEntitlement) co_return VaultKeyringLoad::of(C::missingEntitlement);

  std::vector<VaultBinding> bindings;  // in item-text order: the map is sorted
  for (const auto& [text, bytes] : listed.value) {
    auto binding = VaultBinding::fromData(bytes);
    if (!binding) {
      if (log_) log_("Halvo Codes: a keychain binding could not be read and was left in place");
      continue;
    }
    // Filtered before the account is looked at, so when no binding has the wanted vault id the
    // answer is none, not otherAccount.
    if (vaultId && binding->vaultId != *vaultId) continue;
    bindings.push_back(std::move(*binding));
  }
  if (bindings.empty()) co_return VaultKeyringLoad::of(C::none);
  const VaultBinding* chosen = nullptr;
  for (const auto& b : bindings) {
    if (!account || b.account != account->id) continue;
    // The latest createdAt wins, and a tie goes to the greater vault id in hex, so the choice
    // between two vaults does not hang on list order. With equal times, ids 0a and 0b give 0b.
    if (chosen == nullptr || b.createdAt > chosen->createdAt ||
        (b.createdAt == chosen->createdAt && hexString(b.vaultId) > hexString(chosen->vaultId)))
      chosen = &b;
  }
  // Also the result when no account was given, since the loop then skips every binding. The
  // binding returned is the first in item-text order, not the newest.
  if (chosen == nullptr) co_return VaultKeyringLoad::of(C::otherAccount, bindings.front());

  const KeyStoreName keyName = nameFor(VaultKeyringKind::vaultKey, *chosen, chosen->epoch);
  auto read = co_await store_.read(keyName);
  using R = KeyStoreResult<Bytes>::Case;
  switch (read.kind) {
    case R::found: {
      auto key = VaultKey::make(chosen->epoch, read.value);
      if (!key) co_return VaultKeyringLoad::failed(keychainStatus::decode, "vault key length");
      co_return VaultKeyringLoad::of(C::found, *chosen, std::move(*key));
    }
    // The binding goes back with this outcome, so the caller still knows which vault and epoch
    // lack a key.
    case R::notFound: co_return VaultKeyringLoad::of(C::keyMissing, *chosen);
    case R::failed: co_return VaultKeyringLoad::failed(read.status, "read vault key");
    case R::locked: co_return VaultKeyringLoad::of(C::locked);
    case R::missingEntitlement: co_return VaultKeyringLoad::of(C::missingEntitlement);
  }
  co_return out;
}

// Returns this device's stored keys for the vault except the bound epoch's, highest epoch first.
// With epoch 3 bound and 1, 2, 3 and 4 stored, the result is 4, 2, 1; a higher one can exist
// between saveKey and setEpoch. A failed or locked listing gives an empty list, the same as having
// no such keys.
platform::Task<std::vector<VaultKey>> VaultKeyring::olderKeys(VaultBinding binding) const {
  auto listed = co_await store_.list(VaultKeyringKind::vaultKey);
  std::vector<VaultKey> keys;
  if (listed.kind != KeyStoreResult<KeyStoreItems>::Case::found) co_return keys;
  for (const auto& [text, bytes] : listed.value) {
    auto name = KeyStoreName::parse(text, VaultKeyringKind::vaultKey);
    if (!name || !belongsTo(*name, binding) || name->epoch == binding.epoch) continue;
    if (auto key = VaultKey::make(*name->epoch, bytes)) keys.push_back(std::move(*key));
  }
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.epoch() > b.epoch(); });
  co_return keys;
}

// Matches account and vault but not device, so names belonging to other devices of the same vault
// are included.
platform::Task<VaultKeyring::Result<std::vector<KeyStoreName>>> VaultKeyring::names(VaultKeyringKind kind,
                                                                                   std::string account,
                                                                                   Bytes vaultId) const {
  auto listed = co_await store_.list(kind);
  using L = KeyStoreResult<KeyStoreItems>::Case;
  // notFound counts as success with nothing to return; only a real store failure becomes an error.
  if (listed.kind != L::found && listed.kind != L::notFound)
    co_return fail("list " + std::string(toString(kind)), asWriteResult(listed));
  std::vector<KeyStoreName> out;
  int unreadable = 0;
  for (const auto& [text, bytes] : listed.value) {
    auto name = KeyStoreName::parse(text, kind);
    if (!name) {
      ++unreadable;
      continue;
    }
    if (name->account == account && name->vaultId == vaultId) out.push_back(std::move(*name));
  }
  if (unreadable > 0 && log_)
    log_("Halvo Codes: " + std::to_string(unreadable) + " " + std::string(toString(kind)) +
         " keychain item name(s) not readable, left in place");
  co_return out;
}

// Writes the items one at a time and, at the first failure, deletes those already written, newest
// first, before reporting the step that failed.
platform::Task<VaultKeyring::Result<>> VaultKeyring::save(VaultBinding binding, std::vector<VaultKey> keys,
                                                          Bytes deviceAgreement, Bytes deviceSigning) const {
  struct Entry {
    std::string step;
    KeyStoreName name;
    Bytes bytes;
  };
  std::vector<Entry> entries;
  entries.push_back({"save device-dk", nameFor(VaultKeyringKind::deviceAgreement, binding),
                     deviceAgreement});
  entries.push_back({"save device-ds", nameFor(VaultKeyringKind::deviceSigning, binding),
                     deviceSigning});
  // The entries hold their own copies by now, so the parameters are wiped here instead of
  // lingering in the coroutine's frame through the writes below.
  platform::wipe(deviceAgreement);
  platform::wipe(deviceSigning);
  for (const auto& key : keys) {
    std::string step = key.epoch() == binding.epoch ? "save vault key"
                                                    : "save vault key (epoch " + std::to_string(key.epoch()) + ")";
    entries.push_back({std::move(step), nameFor(VaultKeyringKind::vaultKey, binding, key.epoch()), key.key()});
  }
  // Last on purpose: if a first save is cut short, no binding is left pointing at a key or device
  // secret that was not written.
  entries.push_back({"save binding", nameFor(VaultKeyringKind::binding, binding), binding.data()});

  // These point into entries, which must therefore not grow or be reordered from here on.
  std::vector<const KeyStoreName*> written;
  for (const auto& entry : entries) {
    auto result = co_await store_.write(entry.bytes, entry.name);
    if (result.kind != WCase::done) {
      // Best effort: what stays behind is written over by the next save.
      for (auto it = written.rbegin(); it != written.rend(); ++it) (void)co_await store_.deleteItem(**it);
      // Wipes every entry, those not yet written included. Only the bytes go; the step is still
      // needed for the error.
      for (auto& e : entries) platform::wipe(e.bytes);
      co_return fail(entry.step, result);
    }
    written.push_back(&entry.name);
  }
  for (auto& e : entries) platform::wipe(e.bytes);
  co_return Result<>{};
}

// Stores the key under its own epoch and leaves the binding alone. With epoch 4 bound, saving key
// 5 changes nothing for load until setEpoch(5); in the opposite order, load would report
// keyMissing in between.
platform::Task<VaultKeyring::Result<>> VaultKeyring::saveKey(VaultKey key, VaultBinding binding) const {
  const KeyStoreName name = nameFor(VaultKeyringKind::vaultKey, binding, key.epoch());
  auto result = co_await store_.write(key.key(), name);
  if (result.kind != WCase::done) co_return fail("save vault key (epoch " + std::to_string(key.epoch()) + ")", result);
  co_return Result<>{};
}

// Changes the epoch by compare-and-swap. The binding passed in only names the item: the stored one
// is read afresh on each attempt, so changes made to its other fields in the meantime are kept and
// returned.
platform::Task<VaultKeyring::Result<VaultBinding>> VaultKeyring::setEpoch(std::uint32_t epoch,
                                                                          VaultBinding binding) const {
  const KeyStoreName name = nameFor(VaultKeyringKind::binding, binding);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto read = co_await store_.read(name);
    using R = KeyStoreResult<Bytes>::Case;
    if (read.kind != R::found) co_return fail("read binding", asWriteResult(read));
    auto stored = VaultBinding::fromData(read.value);
    if (!stored) co_return fail("read binding", KeyStoreWriteResult::failed(keychainStatus::decode));
    stored->epoch = epoch;
    const Bytes changed = stored->data();
    // Compares against the bytes exactly as read, not a re-encoding, so the swap goes through only
    // if the item is still what this attempt started from.
    auto result = co_await store_.replace(changed, name, read.value);
    if (result.kind == KeyStoreCASResult::Case::done) co_return std::move(*stored);
    // Only a conflict goes round again, up to three attempts; any other failure ends the call at
    // once.
    if (result.kind != KeyStoreCASResult::Case::conflict) co_return fail("save binding epoch", casAsWriteResult(result));
  }
  co_return fail("save binding epoch (kept changing)", KeyStoreWriteResult::failed(keychainStatus::duplicateItem));
}

// Does not check whether the epoch is the bound one; removing that key makes load report
// keyMissing.
platform::Task<VaultKeyring::Result<>> VaultKeyring::removeKey(std::uint32_t epoch, VaultBinding binding) const {
  const KeyStoreName name = nameFor(VaultKeyringKind::vaultKey, binding, epoch);
  auto result = co_await store_.deleteItem(name);
  if (result.kind != WCase::done) co_return fail("remove vault key (epoch " + std::to_string(epoch) + ")", result);
  co_return Result<>{};
}

platform::Task<VaultKeyring::Result<>> VaultKeyring::removeAll(VaultBinding binding) const {
  auto listed = co_await store_.list(VaultKeyringKind::vaultKey);
  using L = KeyStoreResult<KeyStoreItems>::Case;
  if (listed.kind != L::found && listed.kind != L::notFound) co_return fail("list vault keys", asWriteResult(listed));
  std::vector<std::uint32_t> epochs;
  for (const auto& [text, bytes] : listed.value) {
    auto name = KeyStoreName::parse(text, VaultKeyringKind::vaultKey);
    // The bound epoch has a step of its own below, whether or not it was listed, so it is left out
    // here to avoid deleting it twice.
    if (name && belongsTo(*name, binding) && name->epoch != binding.epoch) epochs.push_back(*name->epoch);
  }
  std::sort(epochs.begin(), epochs.end());
  // The binding goes first, so a removal that stops halfway leaves items load no longer reaches,
  // not a binding without its key. With epochs 1, 2 and 3 stored and 3 bound, key 3 and the device
  // items follow, then keys 1 and 2. The device token is removed too, although save does not write
  // it.
  std::vector<std::pair<std::string, KeyStoreName>> steps = {
      {"remove binding", nameFor(VaultKeyringKind::binding, binding)},
      {"remove vault key", nameFor(VaultKeyringKind::vaultKey, binding, binding.epoch)},
      {"remove device-dk", nameFor(VaultKeyringKind::deviceAgreement, binding)},
      {"remove device-ds", nameFor(VaultKeyringKind::deviceSigning, binding)},
      {"remove device token", nameFor(VaultKeyringKind::deviceToken, binding)},
  };
  for (auto e : epochs)
    steps.push_back({"remove vault key (epoch " + std::to_string(e) + ")", nameFor(VaultKeyringKind::vaultKey, binding, e)});
  for (const auto& [step, name] : steps) {
    auto result = co_await store_.deleteItem(name);
    // The first failure ends the removal and leaves the later items in place. The caller needs to
    // keep the binding to try again, since load may no longer find it.
    if (result.kind != WCase::done) co_return fail(step, result);
  }
  co_return Result<>{};
}

}  // namespace halvo
