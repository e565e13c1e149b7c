// A new epoch key: adopting it, sealing waiting writes again, re-encrypting old rows page
// by page, and retiring the old keys once no row needs them.
#include <algorithm>

#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"
#include "vault/VaultStoreSupport.hpp"
#include "platform/Result.hpp"

namespace halvo {

using namespace vaultstore;
using E = VaultStoreError;

namespace {

// The new key first, then the binding moved to its epoch.
platform::Task<platform::Result<VaultBinding, VaultKeyringError>> saveKeyAtNewEpoch(VaultKeyring keyring, VaultKey key,
                                                                                  VaultBinding binding) {
  // The key is stored before the binding names its epoch, so a failed save leaves the binding on
  // the old epoch, whose key is still there. The other order could leave a binding pointing at a
  // key that was never saved. The parameters are taken by value because the coroutine still needs
  // them after it has been suspended.
  auto saved = co_await keyring.saveKey(key, binding);
  if (!saved) co_return std::unexpected(saved.error());
  auto moved = co_await keyring.setEpoch(key.epoch(), binding);
  co_return moved;
}

}  // namespace

// The arguments are swapped on purpose: a sorts after b exactly when b is less than a, byte by
// byte. Equal ids give false, and a longer id sorts after its own prefix, so {1, 2} sorts after
// {1}.
bool VaultStore::sortsAfter(ByteView a, ByteView b) {
  return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

// Runs as one lifecycle step. The first callback saves the key and switches the store to it, the
// second then seals the waiting writes with it. If the store is gone when a callback runs, done is
// not called.
void VaultRotation::adoptNewEpoch(VaultKey newKey, Done done) {
  auto weak = store_.weak_from_this();
  const std::string op = "adopt a new epoch";
  store_.lifecycle(
      op, false,
      [weak, newKey, op](Done stepDone) {
        auto self = weak.lock();
        if (!self) return;
        // Checked inside the step, so it judges the store as it is when the step runs and not when
        // the call was made.
        if (!self->status_.is(VaultStoreStatus::Case::ready) || !self->binding_ || !self->key_) {
          return stepDone(std::unexpected(self->refuse(op, E::notReady(self->status_))));
        }
        auto current = self->key_->epoch();
        // The same epoch is a success that leaves the key store alone. Sealing still follows in
        // the second callback, so adopting the same key again picks up a sealing that failed
        // before.
        if (newKey.epoch() == current) return stepDone({});
        // Epochs only move forward here: with epoch 5 current, a key for epoch 4 is refused.
        if (newKey.epoch() < current) {
          return stepDone(std::unexpected(self->refuse(
              op, E::sealFailed("epoch " + std::to_string(newKey.epoch()) + " is older than " + std::to_string(current)))));
        }
        auto keyring = self->keyring_;
        auto binding = *self->binding_;
        using Saved = platform::Result<VaultBinding, VaultKeyringError>;
        std::function<platform::Task<Saved>()> save = [keyring, binding, newKey] {
          return saveKeyAtNewEpoch(keyring, newKey, binding);
        };
        self->awaitKeys(std::move(save), std::function<void(Saved)>([weak, newKey, op, stepDone](Saved saved) {
          auto self = weak.lock();
          if (!self) return;
          // Nothing in memory has changed yet, so after a failed save the store goes on with its
          // present key.
          if (!saved) return stepDone(std::unexpected(self->refuse(op, E::keychain(saved.error()))));
          self->binding_ = *saved;
          // The outgoing key must be filed before key_ is overwritten. Moving from epoch 3 to 4
          // puts the old key under 3, where reencrypt looks it up for rows still at epoch 3.
          self->olderKeys_.insert_or_assign(self->key_->epoch(), *self->key_);
          self->key_ = newKey;
          self->log("Halvo Codes: moved to epoch " + std::to_string(newKey.epoch()) + " (vault " +
                    shortHashHex(self->binding_->vaultId) + "); older keys kept until their rows move");
          stepDone({});
        }));
      },
      [weak, done](Result<> adopted) {
        auto self = weak.lock();
        if (!self) return;
        if (!adopted) return done(adopted);
        // A failure here is reported through done although the new key is already in use; the
        // adoption is not undone.
        done(self->sealAtCurrentEpoch());
      });
}

Result<> VaultRotation::sealAtCurrentEpoch() {
  // With no key, cache or binding there is nothing to seal, which counts as success.
  if (!store_.key_ || !store_.cache_ || !store_.binding_) return {};
  // Holds copies of the operations, so the loop below does not walk the staged outbox while
  // rewriting it.
  std::vector<VaultOutboxOp> waiting;
  for (const auto& o : store_.cache_->outbox) {
    // Only writes that have not been sent and were sealed under an older key are taken. With the
    // key at epoch 5, an unsent write at 4 is picked, one at 5 is not, and a sent one stays as it
    // is whatever its epoch.
    if (!o.sentAt && o.epoch < store_.key_->epoch()) waiting.push_back(o);
  }
  // Both tests are needed: the cache can already be at this epoch while an older write still
  // waits, and the cache can be behind with no write waiting.
  if (store_.cache_->epoch == store_.key_->epoch() && waiting.empty()) return {};
  auto key = *store_.key_;
  auto vaultId = store_.binding_->vaultId;
  return store_.mutate("seal at the current epoch", [&](Stage& stage) -> Result<> {
    stage.cache.epoch = key.epoch();
    // The key check is made from the new key and must change together with the epoch, or the cache
    // would name one epoch and hold the check of another.
    stage.cache.keyCheck = key.keyCheck(vaultId);
    auto words = "sealed again at epoch " + std::to_string(key.epoch());
    // Each write is passed as a chain of one on its own base revision. The first failure ends the
    // whole change with that error.
    for (const auto& o : waiting) {
      if (auto r = store_.rewriteWaitingChain(stage, o.itemId, {o}, o.baseRevision, words); !r) return r;
    }
    stage.lines.push_back("Halvo Codes: cache moved to epoch " + std::to_string(key.epoch()) + " (" +
                          std::to_string(waiting.size()) + " waiting changes sealed again)");
    return {};
  });
}

Result<VaultRotationState> VaultRotation::startReencryption(std::int64_t total) {
  const std::string op = "start re-encryption";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  if (!store_.key_) return std::unexpected(store_.refuse(op, E::notReady(store_.status_)));
  // A rotation already under way for this epoch is returned as it stands, with its start time,
  // damaged rows and attempt counts; the new total is ignored. A rotation for a different epoch is
  // replaced by a fresh state below.
  if (store_.cache_ && store_.cache_->rotation && store_.cache_->rotation->targetEpoch == store_.key_->epoch()) return *store_.cache_->rotation;
  VaultRotationState state;
  state.targetEpoch = store_.key_->epoch();
  state.startedAt = store_.nowMs();
  state.total = total;
  auto r = store_.mutate(op, [&](Stage& stage) -> Result<> {
    stage.cache.rotation = state;
    stage.lines.push_back("Halvo Codes: rotation started (epoch " + std::to_string(state.targetEpoch) + ", 0/" +
                          std::to_string(total) + ")");
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return state;
}

// Handles one page of server rows in a single change. A row already at the target epoch is passed
// over uncounted; any other ends up damaged, skipped or queued. Queued rows become outbox
// operations, so nothing is sent from here.
Result<VaultStore::ReencryptResult> VaultRotation::reencrypt(const std::vector<VaultRow>& rows) {
  const std::string op = "re-encrypt";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  if (!store_.key_ || !store_.binding_) return std::unexpected(store_.refuse(op, E::notReady(store_.status_)));
  auto target = *store_.key_;
  auto vaultId = store_.binding_->vaultId;
  return store_.mutateReturning<ReencryptResult>(op, [&](Stage& stage) -> Result<ReencryptResult> {
    ReencryptResult result;
    // Remembers the revision at which each row failed. deleteDamagedCode deletes at that revision,
    // and finishReencryption compares against it to see whether a newer copy has come in.
    std::map<std::string, std::uint64_t> damagedRevisions;
    auto markDamaged = [&](const VaultRow& row) {
      result.damaged.push_back(row.itemId);
      damagedRevisions[hexString(row.itemId)] = row.revision;
    };
    for (const auto& row : rows) {
      if (row.epoch >= target.epoch()) continue;
      auto hash = shortHashHex(row.itemId);
      auto old = store_.olderKeys_.find(row.epoch);
      if (old == store_.olderKeys_.end()) {
        markDamaged(row);
        stage.lines.push_back("Halvo Codes: rotation item " + hash + " at epoch " + std::to_string(row.epoch) +
                              " has no key here; kept as damaged");
        continue;
      }
      std::optional<VaultOpenFailure> failure;
      std::optional<VaultItemPlaintext> plaintext;
      // Three checks in a row: the blob must open with the key of the row's epoch, read as an
      // item, and agree with the row's state. The first one to fail gives the reason that is
      // logged.
      auto bytes = openItemBlob(row.blob, old->second, vaultId, row.itemId, row.revision, row.state, row.epoch);
      if (!bytes) {
        failure = bytes.error();
      } else if (auto read = VaultItemPlaintext::read(*bytes); !read) {
        failure = read.error();
      } else if (auto fits = read->checkState(row.state); !fits) {
        failure = fits.error();
      } else {
        plaintext = std::move(*read);
      }
      // A row that does not open is recorded and the page goes on, so one bad row does not hold up
      // the others.
      if (failure) {
        markDamaged(row);
        stage.lines.push_back("Halvo Codes: rotation incomplete (item " + hash + " " + vaultErrorText(*failure) +
                              " at epoch " + std::to_string(row.epoch) + ", old key kept)");
        continue;
      }
      const auto* local = stage.item(row.itemId);
      bool hasWrite = std::any_of(stage.cache.outbox.begin(), stage.cache.outbox.end(),
                                  [&](const auto& o) { return o.itemId == row.itemId; });
      // Only a row that matches the local copy in revision and epoch, with no write of its own in
      // the outbox, is moved; otherwise this write could compete with a newer change. The last
      // test keeps the next revision in range: a row at 2^64 − 3 can still move to 2^64 − 2, one
      // at 2^64 − 2 is skipped.
      if (!local || local->revision != row.revision || local->epoch != row.epoch || hasWrite ||
          row.revision >= lastRevision) {
        ++result.skipped;
        continue;
      }
      // A sealing error ends the page as a whole, as the body of this change says.
      auto sealed = store_.deps_.seal(*plaintext, target, vaultId, row.itemId, row.revision + 1);
      if (!sealed) {
        return std::unexpected(store_.refuse(op, E::sealFailed(VaultStore::description(sealed.error()))));
      }
      // Moving a row to a new key must not change its state, so a sealed copy with a different
      // state is dropped before it reaches the outbox.
      if (sealed->state != row.state) {
        markDamaged(row);
        stage.lines.push_back("Halvo Codes: rotation item " + hash + " state " + stateText(row.state) +
                              " did not survive sealing; kept as damaged");
        continue;
      }
      VaultOutboxOp move;
      move.opId = store_.deps_.random(16);
      move.itemId = row.itemId;
      // The base is the revision that was read, while the blob was sealed for the one after it: a
      // row at revision 7 is sealed for 8 and queued with base 7.
      move.baseRevision = row.revision;
      move.epoch = target.epoch();
      move.blob = std::move(sealed->blob);
      move.state = row.state;
      move.madeAt = store_.nowMs();
      stage.cache.outbox.push_back(std::move(move));
      // The local copy moves to the new revision and epoch in the same change as the queued write.
      // If the same page comes in again, the row at 7 no longer matches the local 8 and is
      // skipped.
      auto moved = *local;
      moved.revision = row.revision + 1;
      moved.epoch = target.epoch();
      stage.put(std::move(moved));
      ++result.queued;
    }
    // Without a rotation in the cache, damaged rows appear only in the returned result.
    if (stage.cache.rotation && !result.damaged.empty()) {
      auto& rotation = *stage.cache.rotation;
      for (const auto& id : result.damaged) {
        // An id is listed once however many pages report it, while its recorded revision below is
        // overwritten with the latest one.
        if (std::find(rotation.damaged.begin(), rotation.damaged.end(), id) == rotation.damaged.end()) {
          rotation.damaged.push_back(id);
        }
      }
      auto& revisions = rotation.damagedRevisions ? *rotation.damagedRevisions : rotation.damagedRevisions.emplace();
      for (const auto& [hex, revision] : damagedRevisions) revisions[hex] = revision;
    }
    if (result.queued >= 1) {
      stage.lines.push_back("Halvo Codes: rotation queued " + std::to_string(result.queued) + " rows (epoch " +
                            std::to_string(target.epoch()) + ", " + std::to_string(result.skipped) + " skipped, " +
                            std::to_string(result.damaged.size()) + " damaged)");
    }
    return result;
  });
}

void VaultRotation::countReencryptionAttempts(std::vector<Bytes> failed,
                                           std::function<void(Result<std::vector<Bytes>>)> done) {
  const std::string op = "count re-encryption attempts";
  // With no rotation or no failed ids the answer is an empty list, and the run is not counted.
  if (!store_.cache_ || !store_.cache_->rotation || failed.empty()) return done(std::vector<Bytes>{});
  auto counted = store_.mutateReturning<std::vector<Bytes>>(op, [&](Stage& stage) -> Result<std::vector<Bytes>> {
    std::vector<Bytes> out;
    auto& rotation = *stage.cache.rotation;
    for (const auto& id : failed) {
      // An id seen for the first time starts at zero. It is returned from its 24th failure on, and
      // again on every later call that names it: after 23 failures it is still left out.
      auto& n = rotation.attempts[hexString(id)];
      n += 1;
      if (n >= 24) out.push_back(id);
    }
    rotation.runs += 1;
    return out;
  });
  if (!counted) {
    store_.log("Halvo Codes: " + op + " refused (" + counted.error().description() + ")");
    return done(counted);
  }
  auto weak = store_.weak_from_this();
  auto ids = *counted;
  // The ids are handed over only once the save is over. If it failed, the caller gets the error
  // instead of counts that may not have reached the disk.
  auto afterSave = [weak, op, ids, done] {
    auto self = weak.lock();
    if (!self) return;
    if (self->saveFailure_) return done(std::unexpected(self->refuse(op, E::cacheWrite(*self->saveFailure_))));
    done(ids);
  };
  // While a save is running the answer waits in line for it; otherwise it is given at once.
  if (store_.lastSaveRunning_) {
    store_.lastSaveWaiters_.push_back(afterSave);
  } else {
    afterSave();
  }
}

Result<> VaultRotation::deleteDamagedCode(const Bytes& id) {
  const std::string op = "delete damaged code";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  auto hex = hexString(id);
  // The id must be in the damaged list and also have a recorded revision. This is what lets the
  // code below read the rotation and call at(hex) without checking again.
  bool recorded = store_.key_ && store_.cache_ && store_.cache_->rotation &&
                  std::find(store_.cache_->rotation->damaged.begin(), store_.cache_->rotation->damaged.end(), id) !=
                      store_.cache_->rotation->damaged.end() &&
                  store_.cache_->rotation->damagedRevisions && store_.cache_->rotation->damagedRevisions->contains(hex);
  if (!recorded) return std::unexpected(store_.refuse(op, E::damaged(shortHashHex(id), "not a damaged row of this rotation")));
  auto revision = store_.cache_->rotation->damagedRevisions->at(hex);
  auto epoch = store_.key_->epoch();
  return store_.mutate(op, [&](Stage& stage) -> Result<> {
    VaultLocalItem item = stage.item(id) ? *stage.item(id)
                                         : VaultLocalItem{id, revision, epoch, VaultRowState::live, VaultDamagedItem{"rotation"}};
    // The item is put at the revision of the row that failed before writeTombstone runs on the
    // same stage.
    item.revision = revision;
    stage.put(item);
    // Unsent writes for the item are dropped first, so they do not wait beside its deletion. Sent
    // ones stay, since their answer is still to come.
    eraseIf(stage.cache.outbox, [&](const auto& o) { return o.itemId == id && !o.sentAt; });
    if (auto w = store_.writeTombstone(stage, id, VaultDeleteAuth::Reason::confirmed, std::nullopt,
                                "damaged code deleted by person");
        !w) {
      return w;
    }
    // The list entry and its revision go together, and only after the tombstone was written. From
    // then on finishReencryption no longer waits on this row.
    auto& rotation = *stage.cache.rotation;
    rotation.damaged.erase(std::remove(rotation.damaged.begin(), rotation.damaged.end(), id), rotation.damaged.end());
    if (rotation.damagedRevisions) rotation.damagedRevisions->erase(hex);
    return {};
  });
}

// Removes the old keys one by one and then closes the rotation. On success done receives the
// epochs kept, including those added here; on failure it receives the error.
void VaultRotation::finishReencryption(std::set<std::uint32_t> keeping,
                                    std::function<void(Result<std::set<std::uint32_t>>)> done) {
  const std::string op = "finish re-encryption";
  if (!store_.binding_) return done(std::unexpected(store_.refuse(op, E::notReady(store_.status_))));
  // Items set aside still need the key of their epoch. With old keys 1, 2 and 3, a keeping set of
  // {3} and a set-aside item at 2, only the key for epoch 1 is retired.
  if (store_.cache_ && store_.cache_->setAside) {
    for (const auto& e : *store_.cache_->setAside) keeping.insert(e.epoch);
  }
  // The list is fixed before the first removal, because olderKeys_ shrinks as the chain advances.
  std::vector<std::uint32_t> retire;
  for (const auto& [epoch, key] : store_.olderKeys_) {
    if (!keeping.contains(epoch)) retire.push_back(epoch);
  }
  auto weak = store_.weak_from_this();
  auto keyring = store_.keyring_;
  auto binding = *store_.binding_;
  auto close = [weak, op, keeping, done] {
    auto self = weak.lock();
    if (!self) return;
    auto closed = self->mutate(op, [&](Stage& stage) -> Result<> {
      if (!stage.cache.rotation) return {};
      auto& rotation = *stage.cache.rotation;
      // A damaged row since replaced by a newer copy at the rotation's epoch (sealed again
      // by a Mac that held the old key) is damaged no more; left marked, it would be
      // offered for deletion although it opens.
      auto outlived = [&](const Bytes& id) {
        const auto* item = stage.item(id);
        const std::string hex = hexString(id);
        // For a row recorded as damaged at revision 7, a readable copy at revision 8 and the
        // target epoch clears the mark; a copy still at 7 does not.
        if (!item || item->epoch < rotation.targetEpoch || std::holds_alternative<VaultDamagedItem>(item->content) ||
            !rotation.damagedRevisions || !rotation.damagedRevisions->contains(hex) ||
            item->revision <= rotation.damagedRevisions->at(hex))
          return false;
        rotation.damagedRevisions->erase(hex);
        stage.lines.push_back("Halvo Codes: rotation item " + shortHashHex(id) + " opens again (revision " +
                              std::to_string(item->revision) + " at epoch " + std::to_string(item->epoch) +
                              "); no longer damaged");
        return true;
      };
      rotation.damaged.erase(std::remove_if(rotation.damaged.begin(), rotation.damaged.end(), outlived),
                             rotation.damaged.end());
      // Remaining damaged rows keep the rotation in the cache, yet the change succeeds and done
      // still gets the kept epochs. A later call can finish once those rows are replaced or
      // deleted.
      if (!rotation.damaged.empty()) {
        stage.lines.push_back("Halvo Codes: rotation waits on " + std::to_string(rotation.damaged.size()) +
                              " damaged row(s) (epoch " + std::to_string(rotation.targetEpoch) + ", " +
                              std::to_string(keeping.size()) + " old key(s) kept)");
        return {};
      }
      stage.lines.push_back("Halvo Codes: rotation finished (epoch " + std::to_string(rotation.targetEpoch) + ", " +
                            std::to_string(rotation.total) + " rows, " + std::to_string(keeping.size()) +
                            " old key(s) kept)");
      // This comes last because the rotation reference used for the line above points into the
      // value being reset.
      stage.cache.rotation.reset();
      return {};
    });
    if (!closed) return done(std::unexpected(closed.error()));
    done(keeping);
  };
  // One key at a time, each removal awaited before the next. The chain holds itself only
  // weakly: the removal waiting on the key store keeps it, so a store gone mid-chain lets it go.
  using Step = std::function<void(std::size_t)>;
  auto next = std::make_shared<Step>();
  *next = [weak, op, retire, keyring, binding, close, done, weakNext = std::weak_ptr<Step>(next)](std::size_t i) {
    auto self = weak.lock();
    auto chain = weakNext.lock();
    if (!self || !chain) return;
    // With nothing to retire this is true at once for index 0, and the rotation is closed without
    // touching the key store.
    if (i == retire.size()) return close();
    auto epoch = retire[i];
    std::function<platform::Task<platform::Result<void, VaultKeyringError>>()> remove = [keyring, binding, epoch] {
      return keyring.removeKey(epoch, binding);
    };
    self->awaitKeys(std::move(remove), std::function<void(platform::Result<void, VaultKeyringError>)>(
                                         [weak, op, epoch, i, done, chain](auto removed) {
      auto self = weak.lock();
      if (!self) return;
      // A failed removal stops the chain with the rotation still open. Keys removed earlier are
      // already out of olderKeys_, so another call starts from those that remain.
      if (!removed) return done(std::unexpected(self->refuse(op, E::keychain(removed.error()))));
      // The key leaves memory only after the key store has removed it, so the two do not disagree
      // after a failure.
      self->olderKeys_.erase(epoch);
      self->log("Halvo Codes: old key for epoch " + std::to_string(epoch) + " deleted (no row left at it)");
      (*chain)(i + 1);
    }));
  };
  (*next)(0);
}

}  // namespace halvo
