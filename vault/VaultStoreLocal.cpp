// Keeping the codes on this Mac when sync ends: a local vault with fresh keys that holds
// every code and login of the synced one.
#include <algorithm>

#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"
#include "vault/VaultStoreSupport.hpp"
#include "platform/Result.hpp"

namespace halvo {

using namespace vaultstore;
using E = VaultStoreError;
using Case = VaultStoreStatus::Case;

// Seals the open vault's codes and logins again under a newly drawn key and moves the store over
// to that new vault. buildLocalVault makes the new contents and items in memory, with each carried
// item waiting in the outbox as a create and no rows at all. moveToLocalVault draws the material,
// calls it, writes the cache file, saves the keys and only then replaces the store's binding,
// keys, cache and items. A failure before that last step ends with an error while those fields
// still describe the synced vault.
Result<VaultStore::LocalVault> VaultOpening::buildLocalVault(const VaultCacheContents& synced,
                                                          const VaultSetupMaterial& material, const std::string& op) {
  const auto& key = material.vaultKey;
  const auto& vaultId = material.binding.vaultId;
  LocalVault local{VaultCacheContents::fresh(vaultId, key.epoch(), key.keyCheck(vaultId)), {}, {}};
  auto& contents = local.contents;
  auto& move = local.move;
  // The local vault's clock goes on from the synced one's.
  contents.hlc = synced.hlc;
  contents.dismissedDuplicates = synced.dismissedDuplicates;
  auto now = store_.nowMs();
  // Records one item twice, and the two must agree: as an outbox create with base revision 0 and
  // as a table item at revision 1. The blob is sealed for revision 1 because placeOutbox, finding
  // no row for the id at the next open, expects base 0 and opens the blob at the revision after
  // it.
  auto carry = [&](const Bytes& id, const VaultLocalItem::Content& content) -> Result<> {
    auto sealed = store_.deps_.seal(*store_.plaintextOf(content), key, vaultId, id, 1);
    if (!sealed) {
      auto error = std::holds_alternative<VaultItemError>(sealed.error())
                       ? E::invalid(std::get<VaultItemError>(sealed.error()))
                       : E::sealFailed(std::get<VaultBlobError>(sealed.error()).description());
      // The first item that cannot be sealed ends the whole build. What was gathered so far lives
      // only in `local`, so it is dropped with the return.
      return std::unexpected(store_.refuse(op, error, "item " + shortHashHex(id) + "; nothing moved"));
    }
    VaultOutboxOp create;
    create.opId = store_.deps_.random(16);
    create.itemId = id;
    create.baseRevision = 0;
    create.epoch = key.epoch();
    create.blob = sealed->blob;
    create.state = sealed->state;
    create.madeAt = now;
    contents.outbox.push_back(std::move(create));
    local.items[id] = std::make_shared<const VaultLocalItem>(VaultLocalItem{id, 1, key.epoch(), sealed->state, content});
    if (std::holds_alternative<VaultOTPItem>(content)) {
      ++move.codes;
    } else {
      ++move.logins;
    }
    return {};
  };
  // The table is ordered by id bytes, which is the order of their hex text.
  for (const auto& [id, item] : store_.items_) {
    // Three outcomes: codes and logins are carried, contents that could not be read here are
    // counted as not carried, and what remains, such as a tombstone, is passed over without a
    // count.
    const auto& c = item->content;
    if (std::holds_alternative<VaultOTPItem>(c) || std::holds_alternative<PasswordsLoginItem>(c)) {
      if (auto r = carry(id, c); !r) return std::unexpected(r.error());
    } else if (std::holds_alternative<VaultUnsupportedItem>(c) || std::holds_alternative<VaultNewerBlobVersion>(c) ||
               std::holds_alternative<VaultDamagedItem>(c)) {
      ++move.notCarried;
    }
  }
  if (synced.setAside) {
    for (const auto& entry : *synced.setAside) {
      auto opened = store_.setAsideItem(entry.itemId);
      if (!opened || (!opened->otp() && !opened->login())) {
        ++move.notCarried;
        continue;
      }
      // An entry set aside may share its id with an item in the table. Carried under that id it
      // would overwrite the first in `local.items` and leave two unsent creates for one id, which
      // placeOutbox refuses as damaged. So a new id is drawn until neither the new items nor the
      // synced table has it.
      auto id = entry.itemId;
      while (local.items.contains(id) || store_.items_.contains(id)) id = store_.deps_.random(16);
      if (auto r = carry(id, opened->content); !r) return std::unexpected(r.error());
      // carry has already counted this item under codes or logins, so fromSetAside is a share of
      // those numbers and not an addition to them.
      ++move.fromSetAside;
    }
  }
  move.heldDropped = static_cast<std::int64_t>(synced.heldChanges.size());
  return local;
}

void VaultOpening::moveToLocalVault(Bytes vaultId, Bytes deviceId, std::string op,
                                  std::function<void(Result<VaultLocalMove>)> done) {
  auto weak = store_.weak_from_this();
  // The lifecycle step can report only success or an error, so the counts travel to the final
  // callback through this shared object.
  auto outcome = std::make_shared<VaultLocalMove>();
  store_.lifecycle(
      op, false,
      [weak, vaultId, deviceId, op, outcome](Done stepDone) {
        auto self = weak.lock();
        if (!self) return;
        auto fail = [&](VaultStoreError e) { stepDone(std::unexpected(self->refuse(op, std::move(e)))); };
        // A repeated call with the ids of a move that has already happened succeeds without doing
        // anything; only `already` is set.
        if (self->status_.is(Case::ready) && self->binding_ && self->binding_->vaultId == vaultId &&
            self->binding_->deviceId == deviceId) {
          outcome->already = true;
          return stepDone({});
        }
        if (!self->status_.is(Case::ready) || !self->binding_ || !self->cache_) return fail(E::notReady(self->status_));
        if (!self->account_) return fail(E::make(E::Case::accountRequired));
        // The new ids must both differ from the current ones. With the synced vault's id, the
        // removal after a failed key save below would delete the synced cache file.
        if (vaultId.size() != 16 || deviceId.size() != 16 || vaultId == self->binding_->vaultId ||
            deviceId == self->binding_->deviceId) {
          return fail(E::sealFailed("the local vault's ids"));
        }
        auto build = [weak, vaultId, deviceId, op, outcome, stepDone] {
          auto self = weak.lock();
          if (!self) return;
          // The material, drawn in its order: key, agreement, signing, recovery.
          VaultBinding binding;
          binding.account = self->account_->id;
          binding.maskedEmail = self->account_->maskedEmail;
          binding.vaultId = vaultId;
          binding.deviceId = deviceId;
          binding.epoch = 1;
          // Strictly later than the synced binding even if the clock went back: with the old one
          // at 5000 and the clock at 4000 this gives 5001.
          binding.createdAt = std::max(self->nowMs(), self->binding_->createdAt + 1);
          auto key = VaultKey::make(1, self->deps_.random(32));
          if (!key) key = VaultKey::make(1, randomData(32));
          auto agreement = self->deps_.random(32);
          auto signing = self->deps_.random(32);
          auto recoveryDraw = self->deps_.random(16);
          auto recovery = sixteenByteDataOrNil(recoveryDraw);
          if (!recovery) recovery = randomData(16);
          VaultSetupMaterial material{binding, *key, agreement, signing, *recovery};

          auto built = self->buildLocalVault(*self->cache_, material, op);
          if (!built) return stepDone(std::unexpected(built.error()));
          auto contents = std::move(built->contents);
          auto items = std::move(built->items);
          auto move = built->move;
          auto version = ++self->saveVersion_;
          self->writer_->write(contents, version, [weak, material, contents, items, move, op, outcome,
                                                   stepDone](std::optional<VaultCacheWriteError> error) {
            auto self = weak.lock();
            if (!self) return;
            self->onMain([weak, material, contents, items, move, op, outcome, stepDone, error] {
              auto self = weak.lock();
              if (!self) return;
              const std::string keptAsItWas = "nothing moved, the synced copy is as it was";
              if (error) {
                return stepDone(std::unexpected(self->refuse(op, E::cacheWrite(error->description()), keptAsItWas)));
              }
              auto keyring = self->keyring_;
              std::function<platform::Task<platform::Result<void, VaultKeyringError>>()> save = [keyring, material] {
                return keyring.save(material.binding, {material.vaultKey}, material.deviceAgreement,
                                    material.deviceSigning);
              };
              self->awaitKeys(std::move(save), std::function<void(platform::Result<void, VaultKeyringError>)>(
                                                 [weak, material, contents, items, move, op, outcome, stepDone,
                                                  keptAsItWas](auto saved) {
                auto self = weak.lock();
                if (!self) return;
                // The file is written before the keys, so a failed key save has one thing to undo:
                // the new file, which would otherwise stay with no keys to open it.
                if (!saved) {
                  (void)self->file_.remove(material.binding.vaultId);
                  return stepDone(std::unexpected(self->refuse(op, E::keychain(saved.error()), keptAsItWas)));
                }
                // Taken before binding_ is replaced on the next line, since the log line below
                // names the vault that was left.
                auto synced = shortHashHex(self->binding_->vaultId);
                self->binding_ = material.binding;
                self->key_ = material.vaultKey;
                self->olderKeys_.clear();
                self->signingKey_.reset();
                if (auto k = platform::Ed25519PrivateKey::fromSeed(material.deviceSigning)) {
                  self->signingKey_.emplace(std::move(*k));
                }
                self->trustedDeviceKeys_.clear();
                self->setCache(contents);
                self->setItems(items);
                self->saveFailure_.reset();
                self->status_ = VaultStoreStatus::of(Case::ready);
                self->log("Halvo Codes: " + std::to_string(move.codes) + " code(s)" +
                          (move.logins ? " and " + std::to_string(move.logins) + " login(s)" : std::string()) +
                          " kept on this Mac in local vault " + shortHashHex(material.binding.vaultId) + " (was synced vault " +
                          synced + "; " + std::to_string(move.fromSetAside) + " back from Not in your account, " +
                          std::to_string(move.notCarried) + " never opened here and not carried, " +
                          std::to_string(move.heldDropped) + " held change(s) ended with sync)");
                *outcome = move;
                stepDone({});
              }));
            });
          });
        };
        // While a save is running the build waits for it, and reads cache_ only when it runs, so
        // it carries the contents as they are then.
        if (self->lastSaveRunning_) {
          self->lastSaveWaiters_.push_back(build);
        } else {
          build();
        }
      },
      [outcome, done](Result<> moved) {
        if (!moved) return done(std::unexpected(moved.error()));
        done(*outcome);
      });
}

}  // namespace halvo
