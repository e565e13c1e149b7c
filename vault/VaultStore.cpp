/*
 * Keeps a vault's decrypted items beside its cached rows and outbox in memory, and controls how
 * they change and reach the codes file. A change runs in mutate: its body works on a Stage, a copy
 * that then replaces cache_ and items_ together, after which saveCache hands the new cache to the
 * writer. The writer's answers come back through the locked list in answers_, and answerSave
 * settles them: it records failures and wakes whoever waits. Longer steps such as loading go
 * through lifecycle, which runs one at a time while mutate refuses. Log lines wait while a change
 * is staged. The calls at the end pass work to role objects that are given this store.
 */
#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <utility>

#include "platform/BytesOrder.hpp"
#include "platform/Random.hpp"
#include "platform/ScopeExit.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStoreSupport.hpp"
#include "platform/Result.hpp"

namespace halvo {

using namespace vaultstore;

// ---- the stage ----

const VaultLocalItem* VaultStore::Stage::item(ByteView id) const {
  // The pointer is borrowed from the staged table: a put or an erase of the same id may free the
  // item behind it, so copy what is needed before writing.
  auto it = items.find(Bytes(id.begin(), id.end()));
  return it == items.end() ? nullptr : it->second.get();
}

// Puts a new shared item in place of the old one instead of altering it. The store's own table may
// point at the same old item, and it must keep showing that until the stage is committed.
void VaultStore::Stage::put(VaultLocalItem item) {
  // Copied out first, as the item is moved away in the same call that needs its id.
  auto id = item.id;
  items.insert_or_assign(std::move(id), std::make_shared<const VaultLocalItem>(std::move(item)));
}

void VaultStore::Stage::erase(ByteView id) { items.erase(Bytes(id.begin(), id.end())); }

std::int64_t VaultStore::Stage::unsentCount() const {
  return std::count_if(cache.outbox.begin(), cache.outbox.end(), [](const auto& op) { return !op.sentAt; });
}

// ---- construction ----

platform::Result<VaultStore::Sealed, VaultStore::SealFailure> VaultStore::defaultSeal(
    const VaultItemPlaintext& plaintext, const VaultKey& key, ByteView vaultId, ByteView itemId,
    std::uint64_t revision) {
  // The row state is asked for before sealing: a plaintext that has none is refused here, so no
  // blob is made for it.
  auto state = plaintext.rowState();
  if (!state) return std::unexpected(VaultItemError::invalid("an item from a newer Halvo is never rewritten"));
  auto blob = sealItemBlob(plaintext, key, vaultId, itemId, revision);
  if (!blob) {
    // The seal's error is one of two kinds. An item error passes through as it is; of the blob
    // errors only plaintextTooLarge is turned into an item error, carrying its count, so callers
    // meet one form of "too large".
    if (auto* item = std::get_if<VaultItemError>(&blob.error())) return std::unexpected(*item);
    const auto& b = std::get<VaultBlobError>(blob.error());
    if (b.kind == VaultBlobError::Kind::plaintextTooLarge) return std::unexpected(VaultItemError::tooLarge(b.count));
    return std::unexpected(b);
  }
  return Sealed{std::move(*blob), *state};
}

std::shared_ptr<VaultStore> VaultStore::make(Dependencies deps) {
  // The log target can be filled only now, as no weak pointer to the store exists while its
  // constructor runs. Lines the keyring sends before this find no store and are dropped.
  auto store = std::shared_ptr<VaultStore>(new VaultStore(std::move(deps)));
  *store->logTarget_ = store;
  return store;
}


namespace {
// A store made without a main queue answers in place: its key store work runs on the
// caller's thread, the answer with it.
class VaultInPlaceAnswers final : public platform::Executor {
 public:
  // The work is over before post returns, so whoever posts must have its own state in order first:
  // the answer can call back into the store from inside that call.
  void post(std::function<void()> work) override { work(); }
};
}  // namespace

platform::Executor& VaultStore::keyAnswers() {
  static VaultInPlaceAnswers inPlace;  // stateless, so one serves every store
  if (deps_.mainQueue) return *deps_.mainQueue;
  return inPlace;
}

// Later initializers read deps_, as the parameter is moved from by then. The keyring's hook copies
// logTarget_ while the members are being made, so the class must declare logTarget_ ahead of
// keyring_.
VaultStore::VaultStore(Dependencies deps)
    : deps_(std::move(deps)),
      keyring_(*deps_.keyStore,
               [target = logTarget_](std::string line) {
                 // Holds the store weakly: a keyring line that comes after the store is gone is
                 // dropped and does not keep the store alive.
                 if (auto store = target->lock()) store->log(std::move(line));
               }),
      file_(deps_.cacheFolder, deps_.fileCalls) {
  // Hooks left empty get a working default here, so the rest of the store calls them without a
  // check.
  if (!deps_.seal) deps_.seal = &VaultStore::defaultSeal;
  if (!deps_.sign)
    deps_.sign = [](const platform::Ed25519PrivateKey& key, ByteView message) { return key.trySign(message); };
  if (!deps_.random) deps_.random = [](std::size_t n) { return platform::randomBytes(n); };
  if (!deps_.now) deps_.now = [] { return std::chrono::system_clock::now(); };
  if (!deps_.log) deps_.log = [](const std::string&) {};
  // The writer answers on its own queue if one is given, else on the main queue, else on the run
  // loop's main. saveCache relies on this choice when it decides whether an answer must be carried
  // over.
  platform::Executor* writerQueue = deps_.writerQueue ? deps_.writerQueue : deps_.mainQueue;
  if (!writerQueue) writerQueue = &platform::RunLoop::main();
  writer_ = VaultCacheWriter::make(file_, *writerQueue);
  opening_ = std::make_unique<VaultOpening>(*this);
  edits_ = std::make_unique<VaultLocalEdits>(*this);
  incoming_ = std::make_unique<VaultIncoming>(*this);
  outbox_ = std::make_unique<VaultOutbox>(*this);
  rotation_ = std::make_unique<VaultRotation>(*this);
}

// Defaulted here and not in the class, because the unique_ptr members need the complete role types
// to delete them.
VaultStore::~VaultStore() = default;

// Without a main queue the work runs inside this call, before the caller's next line. Finish any
// change of state before calling it, as lifecycle does when it opens its gate first.
void VaultStore::onMain(std::function<void()> work) {
  if (deps_.mainQueue) {
    deps_.mainQueue->post(std::move(work));
  } else {
    work();
  }
}

// ---- reading ----

std::optional<VaultLocalItem> VaultStore::item(ByteView id) const {
  auto it = items_.find(Bytes(id.begin(), id.end()));
  if (it == items_.end()) return std::nullopt;
  return *it->second;
}

std::vector<VaultLocalItem> VaultStore::liveItems() const {
  std::vector<VaultLocalItem> out;
  for (const auto& [id, item] : items_) {
    if (isShownLive(*item)) out.push_back(*item);
  }
  return out;  // the table is ordered by id bytes already
}

std::vector<VaultLocalItem> VaultStore::trashedItems() const {
  std::vector<VaultLocalItem> out;
  for (const auto& [id, item] : items_) {
    // Judged by the trash time inside the content, not by the row state.
    if (trashTimeOf(item->content)) out.push_back(*item);
  }
  return out;
}

std::int64_t VaultStore::unsentChangeCount() const {
  if (!cache_) return 0;
  return std::count_if(cache_->outbox.begin(), cache_->outbox.end(), [](const auto& op) { return !op.sentAt; });
}

std::map<std::uint32_t, VaultKey> VaultStore::keysByEpoch() const {
  // Works on a copy, in which the current key takes the place of an older one with the same epoch.
  auto keys = olderKeys_;
  if (key_) keys.insert_or_assign(key_->epoch(), *key_);
  return keys;
}

std::int64_t VaultStore::nowMs() const {
  auto since = deps_.now().time_since_epoch();
  // Rounds down, also before 1970: 1.9 ms gives 1 and -0.5 ms gives -1, where a plain
  // duration_cast would give 0.
  return std::chrono::floor<std::chrono::milliseconds>(since).count();
}

// A standing failure counts only while there is a cache: with none, nothing is left to write, and
// the store is saved as soon as no save is in flight.
bool VaultStore::isFullySaved() const { return savesInFlight_ == 0 && (!saveFailure_ || !cache_); }

std::vector<CloudKey> VaultStore::cloudKeys() const {
  std::vector<CloudKey> keys;
  for (const auto& [id, item] : items_) {
    if (item->state != VaultRowState::live) continue;
    if (auto* key = std::get_if<CloudKey>(&item->content)) keys.push_back(*key);
  }
  // Newest epoch first. The sort is stable, so keys of one epoch stay in id order and front() is
  // the same key for the same table: epochs 2, 3, 3 come out as the two 3s by id, then the 2.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.epoch > b.epoch; });
  return keys;
}

Result<CloudKey> VaultStore::storeCloudKey(const CloudKey& offered) {
  if (auto ready = requireReady("store the Cloud key"); !ready) return std::unexpected(ready.error());
  // A key already held wins, even over an offered one with a newer epoch. Callers must go on with
  // the key returned, not with the one they passed.
  if (auto keys = cloudKeys(); !keys.empty()) return keys.front();
  // As the body of this change says: no item-limit check, the epoch in the note.
  return mutateReturning<CloudKey>("store the Cloud key", [&](Stage& stage) -> Result<CloudKey> {
    // Drawn again until the id is free in the stage, as writing under a taken id would replace
    // that item.
    Bytes id = deps_.random(16);
    while (stage.item(id)) id = deps_.random(16);
    if (auto w = writeItem(stage, id, offered, false, "stored the Cloud key, epoch " + std::to_string(offered.epoch)); !w) {
      return std::unexpected(w.error());
    }
    return offered;
  });
}

bool VaultStore::isLoginOp(const VaultOutboxOp& op) const {
  auto it = items_.find(op.itemId);
  if (it == items_.end()) return false;
  if (it->second->login()) return true;
  if (!it->second->tombstone() || !cache_ || !binding_) return false;
  // A tombstone no longer says what it was, so the item's cached row is opened and its plaintext
  // asked. Whatever is missing on the way (row, key, a blob that opens, a state that matches)
  // answers false, and the op is then treated as not being a login's.
  const VaultRow* row = rowOf(cache_->rows, op.itemId);
  if (!row) return false;
  auto key = keyFor(row->epoch);
  if (!key) return false;
  auto bytes = openItemBlob(row->blob, *key, binding_->vaultId, row->itemId, row->revision, row->state, row->epoch);
  if (!bytes) return false;
  auto plaintext = VaultItemPlaintext::read(*bytes);
  if (!plaintext || !plaintext->checkState(row->state)) return false;
  return plaintext->login() != nullptr;
}

std::optional<std::int64_t> VaultStore::newestClockWall(const VaultLocalItem::Content& content) {
  // Starts at 0, so an item that has clocks but none set gives 0, while a kind without clocks
  // gives no value. Clocks unset, 5 and 9 give 9.
  std::int64_t newest = 0;
  if (auto* otp = std::get_if<VaultOTPItem>(&content)) {
    for (const auto& c : otp->clocks) {
      if (c) newest = std::max(newest, c->wall);
    }
    return newest;
  }
  if (auto* login = std::get_if<PasswordsLoginItem>(&content)) {
    for (const auto& c : login->clocks) {
      if (c) newest = std::max(newest, c->wall);
    }
    return newest;
  }
  return std::nullopt;
}

std::optional<VaultItemPlaintext> VaultStore::plaintextOf(const VaultLocalItem::Content& content) {
  return std::visit(
      [](const auto& v) -> std::optional<VaultItemPlaintext> {
        using T = std::decay_t<decltype(v)>;
        // Decided at compile time, so no plaintext is ever built from these two: neither holds
        // content that could be sealed again. Callers must take the empty answer as "leave this
        // item as it is".
        if constexpr (std::is_same_v<T, VaultNewerBlobVersion> || std::is_same_v<T, VaultDamagedItem>) {
          return std::nullopt;
        } else {
          return VaultItemPlaintext{v};
        }
      },
      content);
}

std::vector<std::pair<Bytes, PasswordsLoginItem>> VaultStore::logins() const {
  std::vector<std::pair<Bytes, PasswordsLoginItem>> out;
  for (const auto& [id, item] : items_) {
    if (auto* login = item->login()) out.emplace_back(id, *login);
  }
  return out;
}

std::int64_t VaultStore::countedItems() const { return countNonTombstones(items_); }

std::int64_t VaultStore::sendableChangeCount() const {
  if (!cache_) return 0;
  // The row ids are gathered once, so the check in the loop below need not walk all the rows again
  // for each op.
  platform::BytesSet rowIds;
  for (const auto& row : cache_->rows) rowIds.insert(row.itemId);
  std::int64_t count = 0;
  for (const auto& op : cache_->outbox) {
    // An op already marked sent is not counted, nor is one whose item is damaged, nor a login's
    // while login sync is paused. An op whose item is missing from the table is still counted
    // unless a later check drops it.
    if (op.sentAt) continue;
    auto it = items_.find(op.itemId);
    if (it != items_.end() && std::holds_alternative<VaultDamagedItem>(it->second->content)) continue;
    if (loginSyncPaused_ && isLoginOp(op)) continue;
    // Drops a deletion of something no cached row knows: base revision 0, no row, and already
    // trashed or a tombstone. The same op with base 3, or with state live, is counted.
    if (!rowIds.contains(op.itemId) && op.baseRevision == 0 &&
        (op.state == VaultRowState::trashed || op.state == VaultRowState::tombstone)) {
      continue;
    }
    ++count;
  }
  return count;
}

std::optional<Bytes> VaultStore::signingPublicKey(ByteView deviceId) const {
  // This device's key comes from its own signing key and never from the trusted table, even if the
  // table lists this device. Without a signing key the answer is none. The four-iterator compare
  // also tells ids of different lengths apart.
  if (binding_ && std::equal(deviceId.begin(), deviceId.end(), binding_->deviceId.begin(), binding_->deviceId.end())) {
    if (!signingKey_) return std::nullopt;
    auto raw = signingKey_->publicKey().raw();
    return Bytes(raw.begin(), raw.end());
  }
  auto it = trustedDeviceKeys_.find(Bytes(deviceId.begin(), deviceId.end()));
  if (it == trustedDeviceKeys_.end()) return std::nullopt;
  return it->second;
}

VaultDeleteAuth::SignerLookup VaultStore::signerLookup() const {
  // Captures the bare store, so the lookup must not outlive it. It asks anew on each call and so
  // sees keys trusted or replaced after it was made.
  return [this](ByteView deviceId) { return signingPublicKey(deviceId); };
}

Result<> VaultStore::trustDeviceKeys(platform::BytesMap<Bytes> keys) {
  // Not beside a lifecycle step either: a join or a removal running now changes whose keys these are.
  if (auto busy = refuseIfBusy("trust device keys", true); !busy) return busy;
  // The whole table is replaced, not added to: another device left out of the new one has no key
  // here any more.
  trustedDeviceKeys_ = std::move(keys);
  return {};
}

std::optional<VaultKey> VaultStore::keyFor(std::uint32_t epoch) const {
  // The current key is tried first, in line with keysByEpoch, where it also wins its epoch.
  if (key_ && key_->epoch() == epoch) return key_;
  auto it = olderKeys_.find(epoch);
  if (it != olderKeys_.end()) return it->second;
  return std::nullopt;
}

VaultKey VaultStore::keyOrCurrent(std::uint32_t epoch) const {
  if (auto k = keyFor(epoch)) return *k;
  // Needs a current key: key_ must be set whenever the epoch asked for may be unknown.
  return *key_;
}

std::string VaultStore::deviceText() const { return binding_ ? base64URLEncode(binding_->deviceId) : std::string(); }

void VaultStore::setCache(std::optional<VaultCacheContents> cache) {
  cache_ = std::move(cache);
  // mutate compares this number before and after its body. If it was 7 and the cache is replaced
  // meanwhile, it reads 8 and the prepared change is given up, since committing it would overwrite
  // the newer cache.
  ++generation_;
}

void VaultStore::setItems(ItemTable items) {
  items_ = std::move(items);
  ++generation_;
}

// ---- log queue ----

void VaultStore::log(std::string line) {
  logQueue_.push_back(std::move(line));
  // While a change is staged or a line is being delivered the line only queues up: a hook must not
  // see the store halfway, and a nested delivery would break the order. Whoever set the flag
  // delivers afterwards.
  if (!staging_ && !delivering_) flushLogQueue();
}

void VaultStore::flushLogQueue() {
  if (delivering_ || logQueue_.empty()) return;
  delivering_ = true;
  // Bounds a hook that logs from inside a delivery. With 3 lines queued the budget is 67; a hook
  // that adds one line for each it gets has the queue at 70 when the budget ends, and the last 3
  // are dropped and counted in one line.
  std::size_t budget = logQueue_.size() + 64;
  std::size_t delivered = 0;
  bool emptied = false;
  // A hook that throws ends this delivery, never the later ones: the lines handed to it
  // leave the queue, the others wait for the next delivery.
  platform::ScopeExit ended([this, &delivered, &emptied] {
    delivering_ = false;
    if (!emptied) logQueue_.erase(logQueue_.begin(), logQueue_.begin() + static_cast<std::ptrdiff_t>(
                                                                           std::min(delivered, logQueue_.size())));
  });
  while (delivered < logQueue_.size() && delivered < budget) {
    // A copy, because the hook may log: that appends to the queue and can move its storage while
    // the hook still reads the line.
    auto line = logQueue_[delivered];
    // Counted before the call, so a line whose hook throws is taken as handed over and does not
    // come back to throw again.
    ++delivered;
    deps_.log(line);
  }
  if (delivered < logQueue_.size()) {
    auto dropped = logQueue_.size() - budget;
    deps_.log("Halvo Codes: " + std::to_string(dropped) + " log lines dropped (a log hook kept logging)");
  }
  logQueue_.clear();
  busyQueued_ = false;
  emptied = true;
}

VaultStoreError VaultStore::busyError(const std::string& op, const std::string& reason) {
  auto error = VaultStoreError::busy(op);
  // One refusal line at most until the queue has been emptied. Otherwise a hook that tries a
  // change on each line it gets would feed itself a new line every time. The caller gets its error
  // either way.
  if (!busyQueued_) {
    busyQueued_ = true;
    logQueue_.push_back("Halvo Codes: " + op + " refused (" + error.description() + "; " + reason + ")");
  }
  if (!staging_ && !delivering_) flushLogQueue();
  return error;
}

Result<> VaultStore::refuseIfBusy(const std::string& op, bool checkLifecycle) {
  // The order decides which reason is told when several hold. With checkLifecycle false a running
  // lifecycle step is no obstacle, while staging and delivery still are.
  if (staging_) return std::unexpected(busyError(op, "another codes change is being prepared"));
  if (delivering_) return std::unexpected(busyError(op, "attempted from a log line; log hooks never change the codes"));
  if (checkLifecycle && lifecycleBusy_) {
    return std::unexpected(busyError(op, "the codes are loading, being set up or being removed"));
  }
  return {};
}

VaultStoreError VaultStore::refuse(const std::string& op, VaultStoreError error, const std::string& detail) {
  // Returns the error it was given, so a refusal can be logged and answered in one expression. The
  // line goes out at once unless a change is staged or a delivery is running.
  log("Halvo Codes: " + op + " refused (" + error.description() + (detail.empty() ? "" : "; " + detail) + ")");
  return error;
}

Result<> VaultStore::requireReady(const std::string& op) {
  // Busy comes before the status, so a call made during a load hears "busy", which passes, rather
  // than a status that is about to change.
  if (auto busy = refuseIfBusy(op, true); !busy) return busy;
  if (!status_.is(VaultStoreStatus::Case::ready)) return std::unexpected(refuse(op, VaultStoreError::notReady(status_)));
  return {};
}

// ---- the change guard ----

Result<> VaultStore::mutate(const std::string& op, const Body& body) {
  if (auto busy = refuseIfBusy(op, true); !busy) return busy;
  // Asks for a cache, not for the ready status; a change that needs a ready store calls
  // requireReady first, as storeCloudKey does.
  if (!cache_) return std::unexpected(refuse(op, VaultStoreError::notReady(status_)));
  auto g0 = generation_;
  std::optional<Stage> stage;
  Result<> result;
  std::exception_ptr threw;
  try {
    staging_ = true;
    // Falls with the inner scope, also when the body throws. It must be down before the lines are
    // flushed and the failed save retried below, as log only queues while it is set.
    platform::ScopeExit unstaged([this] { staging_ = false; });
    // The body works on this copy, so an error or a throw needs no undoing: cache_ and items_ were
    // never touched. The items themselves are shared pointers, and Stage::put replaces them
    // without writing into them.
    stage.emplace(Stage{*cache_, items_, {}});
    result = body(*stage);
  } catch (...) {
    threw = std::current_exception();
  }
  if (threw) {
    // The stage goes first: what it held is what the lines and the save below may need.
    stage.reset();
    afterAThrow();
    std::rethrow_exception(threw);
  }
  // A refused change drops its stage, and the stage's own lines with it; only what was logged to
  // the queue while the body ran is delivered.
  if (!result) {
    flushLogQueue();
    return result;
  }
  // Something replaced the cache or the items while the body ran, so the stage was copied from
  // contents that are no longer current. Committing it would silently undo that replacement.
  if (generation_ != g0) {
    auto error = busyError(op, "the codes changed while this change was prepared; nothing written");
    flushLogQueue();
    return std::unexpected(error);
  }
  // Compared before the moves below empty the stage. A change that altered nothing still succeeds
  // and delivers its lines, but costs no save and wakes no watcher.
  bool altered = !(stage->cache == *cache_) || !sameItems(stage->items, items_);
  // Room for the lines before the commit: once committed, queueing them cannot fail.
  logQueue_.reserve(logQueue_.size() + stage->lines.size());
  cache_ = std::move(stage->cache);
  ++generation_;
  items_ = std::move(stage->items);
  ++generation_;
  // Committed: what follows tells of the change and cannot undo it, so nothing it throws
  // answers the change as failed.
  if (altered) saveCache();
  for (auto& line : stage->lines) logQueue_.push_back(std::move(line));
  try {
    flushLogQueue();
  } catch (...) {
    // The lines not delivered wait in the queue for the next delivery.
  }
  // Last, so a watcher that reads the store or starts a change of its own finds the new contents
  // in place, the save handed over and staging ended.
  if (altered) emitCommitted();
  return {};
}

void VaultStore::emitCommitted() noexcept {
  try {
    changes_.emit();
    return;
  } catch (...) {
  }
  // A watcher ran out of memory on its way: the change stands, and the watchers hear of it
  // again on the next turn.
  try {
    // Held weakly, so a posted retry does not keep a closed store alive.
    auto weak = weak_from_this();
    onMain([weak] {
      try {
        if (auto self = weak.lock()) self->changes_.emit();
      } catch (...) {
      }
    });
  } catch (...) {
  }
}

// Called while the body's exception waits to be rethrown. It lets nothing out itself, so the
// caller gets that exception and not one from a log hook.
void VaultStore::afterAThrow() noexcept {
  try {
    flushLogQueue();
  } catch (...) {
  }
  // Memory running out fails a change and a save alike; with the change's stage gone, the
  // save that failed is handed over again, so what was acknowledged before reaches the file.
  if (saveFailure_) saveCache();
}

// ---- saves ----

void VaultStore::saveCache() noexcept {
  if (!cache_) return;
  // The sentence for a failed hand-over is made ahead, while there may still be memory for it. It
  // is kept until a failure uses it up, and the next save then makes a new one.
  if (!handOverFailure_) {
    try {
      handOverFailure_ = VaultCacheWriteError{"write", EIO}.description();
    } catch (...) {
    }
  }
  // Counters and flags are set before the writer is called, because with queues that run in place
  // the answer may arrive before write returns, and answerSave reads them.
  auto version = ++saveVersion_;
  const auto lastVersion = lastSaveVersion_;
  const bool lastRunning = lastSaveRunning_;
  ++savesInFlight_;
  lastSaveVersion_ = version;
  lastSaveRunning_ = true;
  try {
    // All the answer needs is made here: its node, and the post that takes it on the main
    // queue. The writer's side only fills them in.
    std::list<SaveAnswer> slot;
    slot.push_back(SaveAnswer{version, std::nullopt});
    auto weak = weak_from_this();
    std::function<void()> take = [weak] {
      if (auto self = weak.lock()) self->lookForSaveAnswers();
    };
    auto* main = deps_.mainQueue;
    auto* writerQueue = deps_.writerQueue;
    // An answer is carried over only when both queues are given and differ. Otherwise the writer
    // already answers on the queue the store uses, and take runs right there.
    auto* postTo = main && writerQueue && writerQueue != main ? main : nullptr;
    writer_->write(*cache_, version,
                   [answers = answers_, slot = std::move(slot), take = std::move(take),
                    postTo](std::optional<VaultCacheWriteError> error) mutable {
                     slot.front().error = std::move(error);
                     {
                       std::lock_guard lock(answers->mutex);
                       answers->due.splice(answers->due.end(), slot);
                       // One post takes every answer that is due. If saves 4 and 5 both end before
                       // the main queue gets its turn, 4 posts and 5 only joins the list.
                       if (std::exchange(answers->takePosted, true)) return;
                     }
                     // Outside the lock on purpose: take may run in place, and takeSaveAnswers
                     // locks the same mutex, which cannot be locked twice by one thread.
                     try {
                       if (postTo) {
                         postTo->post(std::move(take));
                       } else {
                         take();
                       }
                     } catch (...) {
                       // No memory to carry it over: the answer waits for the next post or
                       // for the main queue's next look (a save, a wait for the saves).
                       std::lock_guard lock(answers->mutex);
                       answers->takePosted = false;
                     }
                   });
  } catch (...) {
    // Nothing reached the writer (no memory for the copy): no answer will come, so the save
    // ends here, failed like a write that threw. The version stays taken: an older save
    // that ends well does not make this one's contents saved.
    --savesInFlight_;
    // Back to the save before this one. Waiters look at these two, and waiting for a version that
    // never gets an answer would hang them.
    lastSaveVersion_ = lastVersion;
    lastSaveRunning_ = lastRunning;
    // The failure is told with the sentence made before, as there may be no memory for one
    // now: a save that failed unseen would leave the change out of the file for good.
    const bool first = !saveFailure_;
    if (first) saveFailure_.swap(handOverFailure_);
    try {
      if (!saveFailure_) saveFailure_ = VaultCacheWriteError{"write", EIO}.description();
      toldSaveFailed(first);
    } catch (...) {
      // The failure stands; its retry comes with the next change or the next wait for the saves.
    }
  }
}

void VaultStore::takeSaveAnswers() {
  std::list<SaveAnswer> taken;
  {
    std::lock_guard lock(answers_->mutex);
    // Cleared under the same lock that empties the list, so an answer arriving just after posts
    // again and none is left without a taker. The answers are then worked off unlocked, as their
    // waiters may start new saves.
    answers_->takePosted = false;
    taken.splice(taken.end(), answers_->due);
  }
  while (!taken.empty()) {
    std::optional<std::string> failure;
    try {
      if (taken.front().error) failure = taken.front().error->description();
    } catch (...) {
      // The front answer is still in the list here and goes back with the rest, ahead of any newer
      // ones, so the answers keep their order.
      std::lock_guard lock(answers_->mutex);
      answers_->due.splice(answers_->due.begin(), taken);
      throw;
    }
    const auto version = taken.front().version;
    // Removed before it is answered: if a waiter throws, putting the rest back must not answer
    // this save twice.
    taken.pop_front();
    try {
      answerSave(version, std::move(failure));
    } catch (...) {
      // This one is answered; what its waiters threw goes on, the rest wait for the next look.
      std::lock_guard lock(answers_->mutex);
      answers_->due.splice(answers_->due.begin(), taken);
      throw;
    }
  }
}

void VaultStore::lookForSaveAnswers() noexcept {
  try {
    takeSaveAnswers();
  } catch (...) {
    // What could not be taken waits for the next look; a waiter that ran out of memory
    // failed its own step, and the others heard.
  }
}

void VaultStore::answerSave(std::uint64_t version, std::optional<std::string> failure) {
  // First what the answer says, with nothing that needs memory; only then the telling.
  --savesInFlight_;
  bool failed = false, first = false, savedAgain = false;
  // Only the newest save decides whether the store counts as failed. If 4 fails while 5 is on its
  // way, nothing is told, as 5 carries the newer contents and its answer settles the matter.
  if (version == saveVersion_) {
    if (failure) {
      failed = true;
      first = !saveFailure_;
      saveFailure_ = std::move(failure);
    } else if (saveFailure_) {
      savedAgain = true;
      saveFailure_.reset();
    }
  }
  std::list<std::pair<std::uint64_t, std::function<void()>>> due;
  for (auto it = saveWaiters_.begin(); it != saveWaiters_.end();) {
    // The step forward comes before the splice: a spliced node takes its iterator along, and the
    // loop would go on in the other list. Splicing also needs no memory, so no waiter is lost
    // here.
    auto at = it++;
    if (at->first <= version) due.splice(due.end(), saveWaiters_, at);
  }
  std::list<std::function<void()>> dueLast;
  // Differs from saveVersion_ after a failed hand-over. With 5 running and 6 never handed over,
  // the answer to 5 ends the waiting here but does not clear the failure that 6 left above.
  if (version == lastSaveVersion_) {
    lastSaveRunning_ = false;
    dueLast.splice(dueLast.end(), lastSaveWaiters_);
  }
  // The first exception is kept and thrown at the end; later ones are swallowed so that the
  // remaining waiters are still called.
  std::exception_ptr thrown;
  try {
    if (failed) {
      toldSaveFailed(first);
    } else if (savedAgain) {
      log("Halvo Codes: the codes file saved again");
      changes_.emit();
    }
  } catch (...) {
    thrown = std::current_exception();
  }
  // Every waiter hears, whatever one before it threw.
  for (auto& waiter : due) {
    try {
      waiter.second();
    } catch (...) {
      if (!thrown) thrown = std::current_exception();
    }
  }
  for (auto& w : dueLast) {
    try {
      w();
    } catch (...) {
      if (!thrown) thrown = std::current_exception();
    }
  }
  if (thrown) std::rethrow_exception(thrown);
}

void VaultStore::toldSaveFailed(bool first) {
  // saveFailure_ must be set before this is called. The line is logged once per run of failures,
  // while the watchers are told each time.
  if (first) log("Halvo Codes: could not save the codes file (" + *saveFailure_ + "); changes kept in memory");
  changes_.emit();
  if (!first) return;
  // Once per spell, with no later change needed: a save that failed for want of memory
  // while a change held it goes through once that change has let go. A save running by
  // then carries the same contents.
  auto weak = weak_from_this();
  // The retry's own failure comes in with first false, as saveFailure_ is still set, so it asks
  // for no further retry and this cannot loop.
  onMain([weak] {
    auto self = weak.lock();
    if (self && self->saveFailure_ && !self->lastSaveRunning_) self->saveCache();
  });
}

void VaultStore::settleSaves(std::function<void(std::optional<std::string>)> done) {
  // Answers with nothing once the contents are saved, or with the failure after one retry. If the
  // store goes away meanwhile, done is never called.
  lookForSaveAnswers();  // any the writer could not carry over
  // Each wait is for the newest save at that moment; a save handed over later is not waited for.
  auto weak = weak_from_this();
  auto afterRetry = [weak, done]() {
    if (auto self = weak.lock()) done(self->saveFailure_);
  };
  auto afterFirst = [weak, done, afterRetry]() {
    auto self = weak.lock();
    if (!self) return;
    if (!self->saveFailure_) {
      done(std::nullopt);
      return;
    }
    self->saveCache();
    // The version is read after saveCache. If that save could not even be handed over, it is the
    // earlier one again, and when nothing is running done gets the failure at once.
    self->afterSaveOf(self->lastSaveVersion_, afterRetry);
  };
  afterSaveOf(lastSaveVersion_, afterFirst);
}

void VaultStore::afterSaveOf(std::uint64_t version, std::function<void()> done) {
  // Meant for the version in lastSaveVersion_, as only the newest save's running flag is looked
  // at. With nothing running, done is called inside this call, so callers must be ready for that.
  if (lastSaveRunning_) {
    saveWaiters_.emplace_back(version, std::move(done));
  } else {
    done();
  }
}

void VaultStore::afterLastSave(std::function<void()> done) {
  lookForSaveAnswers();
  // Unlike afterSaveOf, this also waits for saves handed over later. A wait begun during save 5
  // goes on if 6 is handed over before 5 answers, and ends with 6.
  if (lastSaveRunning_) {
    lastSaveWaiters_.push_back(std::move(done));
  } else {
    done();
  }
}

void VaultStore::requireSaved(const std::string& op, Done done) {
  auto weak = weak_from_this();
  settleSaves([weak, op, done](std::optional<std::string> failure) {
    auto self = weak.lock();
    if (!self) return;
    if (!failure) {
      done({});
      return;
    }
    // The change itself stands in memory; the refusal only says that the file does not have it,
    // and the failure is logged along with the answer.
    done(std::unexpected(self->refuse(op, VaultStoreError::cacheWrite(*failure))));
  });
}

// ---- the lifecycle gate ----

void VaultStore::lifecycle(const std::string& op, bool purgeAfter, Step step, Done done) {
  // A call from inside a change or a log hook is refused, not queued, whereas one that meets
  // another lifecycle step waits its turn below.
  if (staging_) {
    done(std::unexpected(busyError(op, "another codes change is being prepared")));
    return;
  }
  if (delivering_) {
    done(std::unexpected(busyError(op, "attempted from a log line; log hooks never change the codes")));
    return;
  }
  auto weak = weak_from_this();
  auto run = [weak, op, purgeAfter, step, done]() {
    auto self = weak.lock();
    if (!self) return;
    self->lifecycleBusy_ = true;
    // The gate opens once: when the step answers, or when it throws before answering.
    auto opened = std::make_shared<bool>(false);
    // Opens the gate and hands back the first waiter without running it, so the finishing step can
    // tell its watchers and its caller first. A second call returns an empty function, which tests
    // as false.
    auto open = [weak, opened]() -> std::function<void()> {
      auto self = weak.lock();
      if (!self || *opened) return {};
      *opened = true;
      self->lifecycleBusy_ = false;
      std::function<void()> next;
      if (!self->lifecycleWaiters_.empty()) {
        next = std::move(self->lifecycleWaiters_.front());
        self->lifecycleWaiters_.erase(self->lifecycleWaiters_.begin());
      }
      return next;
    };
    try {
      step([weak, purgeAfter, done, open, opened](Result<> outcome) {
        auto self = weak.lock();
        // A step that answers twice is heard once; the second answer must not open a gate that
        // another step may hold by now.
        if (!self || *opened) return;
        // Opened before the purge, the watchers and done: mutate and requireReady refuse while
        // lifecycleBusy_ is set, so a change started from any of them would be turned away.
        auto next = open();
        // The next waiter goes on even when what follows throws.
        platform::ScopeExit resume([&self, &next] {
          if (next) self->onMain(std::move(next));
        });
        if (purgeAfter && self->status_.is(VaultStoreStatus::Case::ready)) self->purgeExpiredTrash();
        self->changes_.emit();
        done(outcome);
      });
    } catch (...) {
      // If the step threw after it had answered, open gives nothing back and the next waiter is
      // not started twice.
      if (auto next = open()) self->onMain(std::move(next));
      throw;
    }
  };
  if (lifecycleBusy_) {
    // Looks again when woken: a gate taken meanwhile means waiting again, first in the
    // queue as it came first, and not checked again (it passed the checks on arrival).
    struct Waiter {
      std::weak_ptr<VaultStore> weak;
      decltype(run) go;
      void operator()() const {
        auto self = weak.lock();
        if (!self) return;
        // Possible because a waiter is woken through a post: between the gate opening and this
        // call, another step can find the gate free and take it.
        if (self->lifecycleBusy_) {
          self->lifecycleWaiters_.insert(self->lifecycleWaiters_.begin(), *this);
          return;
        }
        go();
      }
    };
    lifecycleWaiters_.push_back(Waiter{weak, run});
    return;
  }
  run();
}

// Reports success once open has finished, whatever it found; an error comes only from a refusal at
// the gate. Whether the codes can be used is told by the status, and expired trash is purged only
// if that is ready.
void VaultStore::load(std::optional<VaultAccount> account, Done done) {
  auto weak = weak_from_this();
  lifecycle(
      "load", true,
      [weak, account](Done stepDone) {
        auto self = weak.lock();
        if (!self) return;
        self->open(account, std::nullopt, [stepDone] { stepDone({}); });
      },
      std::move(done));
}


// ---- the roles' calls ----

auto VaultStore::open(std::optional<VaultAccount> account, std::optional<Bytes> vaultId, std::function<void()> done) -> void {
  // From here on the store passes each call to one of its roles. A role is given only the store
  // when it is made, so it can reach the others through these calls. Returning a void expression
  // is plain C++ and hands nothing back.
  return opening_->open(std::move(account), std::move(vaultId), std::move(done));
}
auto VaultStore::finishOpen(VaultStoreStatus status, std::optional<std::string> line) -> void {
  return opening_->finishOpen(std::move(status), std::move(line));
}
auto VaultStore::readRows() -> OpenCounts {
  return opening_->readRows();
}
auto VaultStore::nextStamp(Stage& stage, const std::string& note) -> Result<VaultHLCStamp> {
  // Calls that take a Stage write to that stage alone. They belong inside a mutate body, and what
  // they wrote counts only once mutate commits it.
  return edits_->nextStamp(stage, note);
}
auto VaultStore::writeItem(Stage& stage, const Bytes& id, VaultLocalItem::Content content, bool personConfirmed, const std::string& note) -> Result<> {
  // The content is really moved; for a bool or a number, here and below, std::move is just a copy.
  return edits_->writeItem(stage, id, std::move(content), std::move(personConfirmed), note);
}
auto VaultStore::insertCode(Stage& stage, const VaultOTPItem& code, const std::string& note) -> Result<Bytes> {
  return edits_->insertCode(stage, code, note);
}
auto VaultStore::writeTombstone(Stage& stage, const Bytes& id, VaultDeleteAuth::Reason reason, std::optional<std::int64_t> trashedAt, const std::string& note) -> Result<> {
  return edits_->writeTombstone(stage, id, std::move(reason), std::move(trashedAt), note);
}
auto VaultStore::otpItem(ByteView id, const std::string& op) -> Result<VaultOTPItem> {
  // The id is a view on the caller's bytes, and moving it copies no bytes, so they must stay alive
  // and unchanged during the call.
  return edits_->otpItem(std::move(id), op);
}
auto VaultStore::liveOTPItem(ByteView id, const std::string& op) -> Result<VaultOTPItem> {
  return edits_->liveOTPItem(std::move(id), op);
}
auto VaultStore::trashedOTPItem(ByteView id, const std::string& op) -> Result<VaultOTPItem> {
  return edits_->trashedOTPItem(std::move(id), op);
}
auto VaultStore::add(const VaultOTPDraft& draft, bool allowDuplicate) -> Result<Bytes> {
  return edits_->add(draft, std::move(allowDuplicate));
}
auto VaultStore::importCodes(const std::vector<VaultOTPDraft>& drafts) -> Result<ImportResult> {
  return edits_->importCodes(drafts);
}
auto VaultStore::advanceCounter(const Bytes& id) -> Result<std::int64_t> {
  return edits_->advanceCounter(id);
}
auto VaultStore::edit(const Bytes& id, const std::string& issuer, const std::string& account) -> Result<> {
  return edits_->edit(id, issuer, account);
}
auto VaultStore::setPinned(const Bytes& id, bool pinned) -> Result<> {
  return edits_->setPinned(id, std::move(pinned));
}
auto VaultStore::moveToRecentlyDeleted(const Bytes& id) -> Result<> {
  return edits_->moveToRecentlyDeleted(id);
}
auto VaultStore::restore(const Bytes& id) -> Result<> {
  return edits_->restore(id);
}
auto VaultStore::deleteNow(const Bytes& id) -> Result<> {
  return edits_->deleteNow(id);
}
auto VaultStore::purgeExpiredTrash() -> std::int64_t {
  return edits_->purgeExpiredTrash();
}
auto VaultStore::loginItem(ByteView id, const std::string& op) -> Result<PasswordsLoginItem> {
  return edits_->loginItem(std::move(id), op);
}
auto VaultStore::insertLogin(Stage& stage, const std::optional<VaultOTPDraft>& code, const PasswordsLoginDraft& draft, const std::string& op) -> Result<SavedLogin> {
  return edits_->insertLogin(stage, code, draft, op);
}
auto VaultStore::changeLogin(Stage& stage, const PasswordsLoginItem& login, const LoginChange& change, const std::string& op, const Bytes& id, const std::string& note) -> Result<> {
  return edits_->changeLogin(stage, login, change, op, id, note);
}
auto VaultStore::fitLogin(const PasswordsLoginItem& login, const std::string& op) -> Result<PasswordsLoginItem> {
  return edits_->fitLogin(login, op);
}
auto VaultStore::deleteLoginNow(const Bytes& id) -> Result<> {
  return edits_->deleteLoginNow(id);
}
auto VaultStore::applyServerCopy(const VaultRow& row) -> Result<VaultIncomingResult> {
  return incoming_->applyServerCopy(row);
}
auto VaultStore::applyPulledRows(const std::vector<VaultRow>& rows, std::uint64_t cursor) -> Result<VaultPullReport> {
  return incoming_->applyPulledRows(rows, std::move(cursor));
}
auto VaultStore::startFullResync(std::uint64_t horizon) -> Result<> {
  return incoming_->startFullResync(std::move(horizon));
}
auto VaultStore::finishFullResync() -> Result<std::int64_t> {
  return incoming_->finishFullResync();
}
auto VaultStore::addBack(const Bytes& id) -> Result<Bytes> {
  return incoming_->addBack(id);
}
auto VaultStore::discardSetAside(const Bytes& id) -> Result<> {
  return incoming_->discardSetAside(id);
}
auto VaultStore::setAsideItem(ByteView id) const -> std::optional<VaultLocalItem> {
  // A const store does not make the role const: the unique_ptr still gives plain access, so the
  // compiler would not stop a change made from here.
  return incoming_->setAsideItem(std::move(id));
}
auto VaultStore::setItemAside(Stage& stage, const Bytes& id, VaultSetAsideItem::Reason reason) -> void {
  return incoming_->setItemAside(stage, id, std::move(reason));
}
auto VaultStore::observeClocks(Stage& stage, const VaultLocalItem::Content& content, std::int64_t writtenAt) -> void {
  return incoming_->observeClocks(stage, content, std::move(writtenAt));
}
auto VaultStore::preparePush() -> Result<std::optional<VaultPendingPush>> {
  return outbox_->preparePush();
}
auto VaultStore::letPushGo(const VaultPendingPush& push, VaultLetGoReason reason) -> Result<std::int64_t> {
  return outbox_->letPushGo(push, std::move(reason));
}
auto VaultStore::applyPushAnswer(const platform::BytesMap<VaultPushAnswer>& answers, const VaultPendingPush& push, std::optional<std::int64_t> rowsFreeAt) -> Result<VaultPushReport> {
  return outbox_->applyPushAnswer(answers, push, std::move(rowsFreeAt));
}
auto VaultStore::setLoginSyncPaused(bool paused) -> Result<> {
  return outbox_->setLoginSyncPaused(std::move(paused));
}
auto VaultStore::putBackSentOp(Stage& stage, const Bytes& opId, const std::string& why) -> Result<> {
  return outbox_->putBackSentOp(stage, opId, why);
}
auto VaultStore::rewriteWaitingChain(Stage& stage, const Bytes& itemId, const std::vector<VaultOutboxOp>& chain, std::uint64_t base, const std::string& why) -> Result<> {
  return outbox_->rewriteWaitingChain(stage, itemId, chain, std::move(base), why);
}
auto VaultStore::adoptNewEpoch(VaultKey key, Done done) -> void {
  // This and the other calls that take a done answer through it and not by return value, so
  // returning does not mean that the work is over.
  return rotation_->adoptNewEpoch(std::move(key), std::move(done));
}
auto VaultStore::sealAtCurrentEpoch() -> Result<> {
  return rotation_->sealAtCurrentEpoch();
}
auto VaultStore::startReencryption(std::int64_t total) -> Result<VaultRotationState> {
  return rotation_->startReencryption(std::move(total));
}
auto VaultStore::reencrypt(const std::vector<VaultRow>& rows) -> Result<ReencryptResult> {
  return rotation_->reencrypt(rows);
}
auto VaultStore::countReencryptionAttempts(std::vector<Bytes> failed, std::function<void(Result<std::vector<Bytes>>)> done) -> void {
  return rotation_->countReencryptionAttempts(std::move(failed), std::move(done));
}
auto VaultStore::deleteDamagedCode(const Bytes& id) -> Result<> {
  return rotation_->deleteDamagedCode(id);
}
auto VaultStore::finishReencryption(std::set<std::uint32_t> keeping, std::function<void(Result<std::set<std::uint32_t>>)> done) -> void {
  return rotation_->finishReencryption(std::move(keeping), std::move(done));
}
auto VaultStore::duplicateGroups() const -> std::vector<VaultDuplicateGroup> {
  return edits_->duplicateGroups();
}
auto VaultStore::mergeDuplicates(const Bytes& keptId, const std::string& groupId, const std::vector<Bytes>& itemIds) -> Result<std::int64_t> {
  return edits_->mergeDuplicates(keptId, groupId, itemIds);
}
auto VaultStore::keepBoth(const VaultDuplicateGroup& group) -> void {
  return edits_->keepBoth(group);
}
auto VaultStore::clockConflicts() const -> std::vector<VaultClockConflict> {
  return edits_->clockConflicts();
}
auto VaultStore::resolve(const VaultClockConflict& conflict, bool useHeld) -> Result<> {
  return edits_->resolve(conflict, std::move(useHeld));
}
auto VaultStore::openHeldChange(const VaultHeldChange& held) const -> std::optional<VaultOTPItem> {
  return edits_->openHeldChange(held);
}
auto VaultStore::setUp() -> Result<Bytes> {
  return opening_->setUp();
}
auto VaultStore::finishSetup(Done done) -> void {
  return opening_->finishSetup(std::move(done));
}
auto VaultStore::removeFromThisMac(Done done) -> void {
  return opening_->removeFromThisMac(std::move(done));
}
auto VaultStore::removeVault(VaultBinding binding, Done done) -> void {
  return opening_->removeVault(std::move(binding), std::move(done));
}
auto VaultStore::joinVault(JoinRequest request, Done done) -> void {
  return opening_->joinVault(std::move(request), std::move(done));
}
auto VaultStore::moveToLocalVault(Bytes vaultId, Bytes deviceId, std::string op, std::function<void(Result<VaultLocalMove>)> done) -> void {
  return opening_->moveToLocalVault(std::move(vaultId), std::move(deviceId), std::move(op), std::move(done));
}
auto VaultStore::buildLocalVault(const VaultCacheContents& synced, const VaultSetupMaterial& material, const std::string& op) -> Result<LocalVault> {
  return opening_->buildLocalVault(synced, material, op);
}
auto VaultStore::readOwnVault(std::optional<Bytes> vaultId, std::function<void(VaultOwnRead)> done) -> void {
  return opening_->readOwnVault(std::move(vaultId), std::move(done));
}
auto VaultStore::bringCodesIn(const VaultOwnVault& own) -> Result<VaultFoldPlan> {
  return opening_->bringCodesIn(own);
}

}  // namespace halvo
