/*
 * Presents a shared vault store as the codes feature's vault: ids are hex text on the outside and
 * bytes on the store's side, and store refusals come back as CodesFailure. Construction has two
 * steps, because the watch on the store's change signal needs an existing shared pointer; each
 * store change then clears stale generators before this object's own signal goes out. Edits of one
 * code share a single path that parses the id and maps errors, while the end of set-up and the
 * removal wait on the store's callbacks. Readings come from a cache of generators checked against
 * the store's generation and records.
 */
#include "codes/LiveCodesVault.hpp"

#include <cmath>

#include "platform/Log.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/CannotHappen.hpp"
#include "vault/DataProtectionKeyStore.hpp"
#include "vault/RecoveryKey.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultCacheFile.hpp"
#include "platform/Result.hpp"

namespace halvo {

using E = VaultStoreError;

std::shared_ptr<LiveCodesVault> LiveCodesVault::make(std::shared_ptr<VaultStore> store, AccountHook currentAccount,
                                                     LogHook log, Options options) {
  // Plain new, since the constructor is private and make_shared could not reach it.
  std::shared_ptr<LiveCodesVault> vault(
      new LiveCodesVault(std::move(store), std::move(currentAccount), std::move(log), options));
  // Runs only once the shared pointer exists: inside the constructor weak_from_this would be
  // empty, the lock in the change handler would fail, and no store change would be passed on.
  vault->start();
  return vault;
}

LiveCodesVault::LiveCodesVault(std::shared_ptr<VaultStore> store, AccountHook currentAccount, LogHook log,
                               Options options)
    : store_(std::move(store)),
      currentAccount_(std::move(currentAccount)),
      log_(std::move(log)),
      options_(options) {}

void LiveCodesVault::start() {
  store_->purgeExpiredTrash();
  std::weak_ptr<LiveCodesVault> weak = weak_from_this();
  // The handler holds the vault weakly. The vault owns both the store and this subscription, so a
  // strong capture would be a cycle that keeps all of them alive.
  watching_.push_back(store_->changes().connect([weak] {
    if (auto self = weak.lock()) {
      // Dropped before the signal goes out, so a listener that reads codes in answer to it meets a
      // cache that already matches the store.
      self->dropStaleGenerators();
      self->subject_.emit();
    }
  }));
}

void LiveCodesVault::defaultLog(const std::string& line) { platform::Log::line(line); }

platform::Executor& LiveCodesVault::background() const {
  // Asked for only where work leaves the loop: image reads, file reads and encrypted exports. A
  // vault made with default Options can do the rest without an executor.
  if (!options_.background) platform::cannotHappen("a codes vault made without its background executor");
  return *options_.background;
}

void LiveCodesVault::logFailure(const CodesFailure& failure) const {
  if (log_) log_(failure.logLine());
}

platform::Result<platform::Bytes, VaultStoreError> LiveCodesVault::itemID(const std::string& hex) {
  auto bytes = dataFromHex(hex);
  // Sixteen bytes are 32 hex digits. Text that parses but has another length is refused just like
  // text that is not hex, so callers can count on a full-size id.
  if (!bytes || bytes->size() != 16) return std::unexpected(E::notFound("bad id"));
  return std::move(*bytes);
}

// ---- reading ----

bool LiveCodesVault::hasStoredCodes() {
  const auto& status = store_->status();
  // The folder is listed again only when the status differs from the one stored beside the last
  // answer; until then the remembered answer stands.
  if (diskAnswer_ && diskAnswer_->first == status) return diskAnswer_->second;
  bool onDisk = !store_->file().storedVaultIds().empty();
  diskAnswer_ = std::pair(status, onDisk);
  return onDisk;
}

CodesVaultState LiveCodesVault::state() {
  // The disk question is handed over as a callable, so the listing costs nothing unless
  // codesVaultState asks for it.
  return codesVaultState(store_->status(), [this] { return hasStoredCodes(); });
}

std::vector<CodesItem> LiveCodesVault::items() const { return codesItems(store_->liveItems()); }

std::vector<CodesItem> LiveCodesVault::trashedItems() const { return codesItems(store_->trashedItems()); }

CodesReading codesReadingAt(const OTPCode& code, CodesTime at) { return codesReadingAt(OTPCodeGenerator(code), at); }

CodesReading codesReadingAt(const OTPCodeGenerator& generator, CodesTime at) {
  const auto& code = generator.otpCode();
  CodesReading reading;
  reading.current = generator.code(at);
  // Counter codes and codes without a period have no end of step, so they come back with the
  // current code alone.
  if (!code.period || code.kind == OTPKind::hotp) return reading;
  const auto p = *code.period;
  // Floored before the cast, because the cast cuts toward zero: half a second before 1970 must
  // count as second -1, not 0.
  const auto s = static_cast<std::int64_t>(std::floor(unixSeconds(at)));
  // Floor division, so a moment before 1970 still ends its own step.
  auto step = s / p;
  // Integer division also cuts toward zero. With p = 30 and s = -10, s / p is 0; the correction
  // makes step -1, so the end is 0 and not 30. For s = 95 the step is 3 and the end 120.
  if (s % p != 0 && s < 0) --step;
  const auto end = step * p + p;
  const CodesTime until{std::chrono::seconds(end)};
  reading.validUntil = until;
  // The end second already belongs to the following step (120 / 30 is 4), so asking for the code
  // at that moment gives the next one.
  reading.next = generator.code(until);
  reading.period = p;
  return reading;
}

// The cheapest test comes first: an entry stamped with the store's present generation answers
// without a look at the rows. Failing that, the row is found, and an equal record only has its
// stamp renewed, which keeps the hashed key pads and the last reading. A different record gets a
// new generator. The answer is none for bad hex, an unknown id, a row without an otp, or an otp
// that makes no code.
std::optional<CodesReading> LiveCodesVault::reading(const std::string& id, CodesTime at) const {
  const auto generation = store_->generation();
  auto kept = generators_.find(id);
  if (kept != generators_.end() && kept->second.generation == generation) {
    return readingOf(kept->second, at);
  }
  auto bytes = dataFromHex(id);
  const auto& items = store_->items();
  auto row = bytes ? items.find(*bytes) : items.end();
  if (row == items.end() || !row->second->otp()) {
    // The entry goes as soon as its row gives no code, so the cache does not hold on to a
    // generator that can no longer be used.
    if (kept != generators_.end()) generators_.erase(kept);
    return std::nullopt;
  }
  if (kept != generators_.end() && kept->second.record == row->second) {
    kept->second.generation = generation;
    return readingOf(kept->second, at);
  }
  auto code = otpCode(*row->second->otp());
  if (!code) {
    if (kept != generators_.end()) generators_.erase(kept);
    return std::nullopt;
  }
  // The whole entry is replaced, its last reading included, so a code made from the former record
  // cannot be served for the new one.
  kept = generators_
             .insert_or_assign(id, KeptGenerator{row->second, generation, OTPCodeGenerator(std::move(*code)), std::nullopt})
             .first;
  return readingOf(kept->second, at);
}

CodesReading LiveCodesVault::readingOf(KeptGenerator& kept, CodesTime at) {
  const auto& code = kept.generator.otpCode();
  // A counter code reads the same at any time; a timed one within its step.
  std::int64_t step = 0;
  if (code.kind != OTPKind::hotp && code.period && *code.period > 0) {
    const auto p = *code.period;
    const auto s = static_cast<std::int64_t>(std::floor(unixSeconds(at)));
    // The same floor division as in codesReadingAt, so both agree on where a step begins. With p =
    // 30, seconds 30 to 59 give step 1 and second 60 gives step 2, which makes the kept reading
    // miss.
    step = s / p - (s % p != 0 && s < 0 ? 1 : 0);
  }
  // A counter code stays at step 0, so its first reading stands until a new record replaces the
  // entry.
  if (kept.last && kept.last->first == step) return kept.last->second;
  kept.last.emplace(step, codesReadingAt(kept.generator, at));
  return kept.last->second;
}

// A generator whose record the store no longer holds goes with it, secret and all.
void LiveCodesVault::dropStaleGenerators() {
  const auto& items = store_->items();
  std::erase_if(generators_, [&](const auto& entry) {
    auto bytes = dataFromHex(entry.first);
    auto row = bytes ? items.find(*bytes) : items.end();
    // A changed record counts as gone too; the next reading of that id builds its generator from
    // the new one.
    return row == items.end() || row->second != entry.second.record;
  });
}

std::vector<CodesDuplicateGroup> LiveCodesVault::duplicateGroups() const {
  std::vector<CodesDuplicateGroup> out;
  for (const auto& group : store_->duplicateGroups()) {
    CodesDuplicateGroup g;
    g.id = group.id;
    for (const auto& id : group.itemIds) g.itemIDs.push_back(hexString(id));
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<CodesClockConflict> LiveCodesVault::clockConflicts() const {
  std::vector<CodesClockConflict> out;
  // The conflict's own id goes along because resolve finds the store's entry by it later.
  for (const auto& c : store_->clockConflicts()) out.push_back({c.id(), hexString(c.itemId), c.sentence(), c.logLine()});
  return out;
}

// ---- changes of one code ----

CodesVault::Result<> LiveCodesVault::change(const std::string& id,
                                            const std::function<VaultStore::Result<>(const platform::Bytes&)>& op) {
  std::exception_ptr thrown;
  try {
    // A malformed id is turned away before op runs, so the operations passed in need no check of
    // their own.
    auto bytes = itemID(id);
    if (!bytes) return std::unexpected(codesFailure(bytes.error()));
    auto r = op(*bytes);
    if (!r) return std::unexpected(codesFailure(r.error()));
    return {};
  } catch (...) {
    thrown = std::current_exception();
  }
  // A change that threw (memory ran out on its way) took no effect: the store commits whole
  // or not at all. Built past the handler, once what the change held is let go.
  return std::unexpected(codesFailure(thrown));
}

CodesVault::Result<> LiveCodesVault::advanceCounter(const std::string& id) {
  return change(id, [this](const platform::Bytes& b) -> VaultStore::Result<> {
    // The store's answer carries a value that callers here do not get; only success or the error
    // goes on. The lambda spells out its return type because an unexpected and an empty brace give
    // it none to deduce.
    auto r = store_->advanceCounter(b);
    if (!r) return std::unexpected(r.error());
    return {};
  });
}

CodesVault::Result<> LiveCodesVault::edit(const std::string& id, const std::string& issuer,
                                          const std::string& account) {
  // Capturing by reference holds because change calls op before it returns and does not keep it.
  return change(id, [&](const platform::Bytes& b) { return store_->edit(b, issuer, account); });
}

CodesVault::Result<> LiveCodesVault::setPinned(const std::string& id, bool pinned) {
  return change(id, [&](const platform::Bytes& b) { return store_->setPinned(b, pinned); });
}

CodesVault::Result<> LiveCodesVault::trash(const std::string& id) {
  return change(id, [this](const platform::Bytes& b) { return store_->moveToRecentlyDeleted(b); });
}

CodesVault::Result<> LiveCodesVault::restore(const std::string& id) {
  return change(id, [this](const platform::Bytes& b) { return store_->restore(b); });
}

CodesVault::Result<> LiveCodesVault::deleteNow(const std::string& id) {
  return change(id, [this](const platform::Bytes& b) { return store_->deleteNow(b); });
}

// ---- other changes ----

CodesVault::Result<std::int64_t> LiveCodesVault::mergeDuplicates(const std::string& keep,
                                                                 const std::vector<std::string>& itemIDs) {
  std::vector<platform::Bytes> ids;
  // Every id is parsed before the store is called, so one bad id fails the merge with nothing
  // moved.
  for (const auto& text : itemIDs) {
    auto id = itemID(text);
    if (!id) return std::unexpected(codesFailure(id.error()));
    ids.push_back(std::move(*id));
  }
  auto kept = itemID(keep);
  if (!kept) return std::unexpected(codesFailure(kept.error()));
  // The group's id is worked out from its members, so the caller passes item ids and no group id.
  auto moved = store_->mergeDuplicates(*kept, duplicateGroupID(ids), ids);
  if (!moved) return std::unexpected(codesFailure(moved.error()));
  return *moved;
}

void LiveCodesVault::keepBoth(const std::vector<std::string>& itemIDs) {
  std::vector<platform::Bytes> ids;
  for (const auto& text : itemIDs) {
    auto id = dataFromHex(text);
    // There is no result to carry a refusal, so one malformed id ends the call with nothing
    // recorded.
    if (!id) return;
    ids.push_back(std::move(*id));
  }
  store_->keepBoth(VaultDuplicateGroup{duplicateGroupID(ids), ids});
}

CodesVault::Result<> LiveCodesVault::resolve(const CodesClockConflict& conflict, bool useHeld) {
  // The caller's conflict is a copy that may be out of date, so it is matched by id against what
  // the store holds now, and the store's own entry is the one resolved.
  for (const auto& held : store_->clockConflicts()) {
    if (held.id() != conflict.id) continue;
    auto r = store_->resolve(held, useHeld);
    if (!r) return std::unexpected(codesFailure(r.error()));
    return {};
  }
  auto idBytes = dataFromHex(conflict.itemID);
  // The failure carries a short hash in place of the item id itself.
  std::string item = idBytes ? shortHashHex(platform::view(*idBytes)) : "bad id";
  std::string field = "unknown";
  // Takes the last non-empty piece between dots as the field: "ab.issuer" gives "ab", then
  // "issuer". The bound is <= so that "ab." makes a last pass at start 3, where the piece is empty
  // and "ab" stays. An empty id leaves "unknown".
  for (std::size_t start = 0; start <= conflict.id.size();) {
    auto dot = conflict.id.find('.', start);
    auto piece = conflict.id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!piece.empty()) field = piece;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return std::unexpected(codesFailure(E::heldChangeGone(item, field)));
}

void LiveCodesVault::dismissNotice(const std::string& id) {
  auto before = notices_.size();
  std::erase_if(notices_, [&](const CodesNotice& n) { return n.id == id; });
  // Signals only when a notice really went, so an unknown id causes no needless refresh.
  if (notices_.size() < before) subject_.emit();
}

CodesVault::Async<std::string> LiveCodesVault::add(CodesDraft draft, bool allowingDuplicate) {
  // Held in the coroutine frame, so the vault lives until the task ends even if its other owners
  // let go meanwhile.
  auto self = shared_from_this();
  // Memory running out anywhere here fails the add with its answer, never ends the task
  // unanswered; the store commits whole or not at all.
  try {
    auto made = otpCodeFromDraft(draft);
    if (!made) {
      logFailure(made.error());
      co_return std::unexpected(made.error());
    }
    if (auto writable = store_->requireReady("add"); !writable) co_return std::unexpected(codesFailure(writable.error()));
    // Room for the answer first: once the code is in, nothing may fail it.
    constexpr std::size_t kItemIdHexChars = 32;  // a 16-byte item id in hex
    std::string answer;
    answer.reserve(kItemIdHexChars);
    auto id = store_->add(vaultDraft(made->first, made->second), allowingDuplicate);
    if (!id) co_return std::unexpected(codesFailure(id.error()));
    // The digits are written by hand into the reserved string, two per byte (0xa7 becomes "a7"),
    // because building a new string here could run out of memory after the code is already stored.
    constexpr char digits[] = "0123456789abcdef";
    for (auto byte : *id) {
      answer.push_back(digits[byte >> 4]);
      answer.push_back(digits[byte & 0xf]);
    }
    co_return answer;
  } catch (const std::bad_alloc&) {
  }
  co_return std::unexpected(codesFailureOfBadAlloc());
}

// ---- lifecycle steps ----

CodesVault::Async<std::vector<std::string>> LiveCodesVault::setUp() {
  auto self = shared_from_this();
  auto secret = store_->setUp();
  if (!secret) co_return std::unexpected(codesFailure(secret.error()));
  auto key = RecoveryKey::fromSecret(*secret);
  // Wiped before the key is checked, so the raw secret is cleared whether or not a recovery key
  // came out of it.
  platform::wipe(*secret);
  if (!key) co_return std::unexpected(CodesFailure::unexpected("setup refused", "recovery key unreadable"));
  co_return key->groups();
}

// Makes an awaitable out of a store method that reports through a callback. The stop token is
// ignored, so a step once begun runs to its own answer.
CodesVault::Async<> LiveCodesVault::lifecycleStep(void (VaultStore::*step)(VaultStore::Done)) {
  auto self = shared_from_this();
  // A raw pointer is enough: self stays in the suspended frame and owns the store through the
  // vault.
  auto* store = store_.get();
  auto start = [store, step](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
    (store->*step)([done](VaultStore::Result<> r) { done(std::move(r)); });
  };
  auto outcome = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(start));
  if (!outcome) co_return std::unexpected(codesFailure(outcome.error()));
  co_return Result<>{};
}

CodesVault::Async<> LiveCodesVault::finishSetup() { return lifecycleStep(&VaultStore::finishSetup); }

CodesVault::Async<> LiveCodesVault::removeFromThisMac() { return lifecycleStep(&VaultStore::removeFromThisMac); }

// ---- creation ----

std::shared_ptr<LiveCodesVault> makeLiveCodesVault(platform::KeychainStore& keychain, const platform::Paths& paths,
                                                   std::optional<std::string_view> bundleID,
                                                   platform::RunLoop& loop, platform::Executor& background,
                                                   LiveCodesVault::AccountHook currentAccount) {
  // The keychain's calls (D-Bus round trips, or the file store's lock and rewrite) run on
  // the key store's own queue, never on the loop; the cache writer on another.
  struct Queues {
    explicit Queues(platform::Executor& pool) : writer("codes cache writer", pool) {}
    platform::SerialQueue writer;
  };
  auto queues = std::make_shared<Queues>(background);
  VaultStore::Dependencies deps;
  deps.keyStore = std::make_shared<DataProtectionKeyStore>(DataProtectionKeyStore::servicePrefix(bundleID),
                                                           DataProtectionKeyStore::operationsOver(keychain), background);
  deps.cacheFolder = codesFolder(paths);
  // The clock is held by reference, and the loop itself goes in below as a plain pointer, so the
  // loop must outlive the store.
  deps.now = [&clock = loop.clock()] { return clock.wallNow(); };
  deps.random = [](std::size_t n) { return randomData(n); };
  deps.log = [](const std::string& line) { platform::Log::line(line); };
  deps.itemLimit = 5000;
  deps.mainQueue = &loop;
  deps.writerQueue = &queues->writer;
  LiveCodesVault::Options options;
  options.clock = &loop.clock();
  options.background = &background;
  auto vault = LiveCodesVault::make(VaultStore::make(std::move(deps)), std::move(currentAccount),
                                    &LiveCodesVault::defaultLog, options);
  // The store has only a raw pointer to the writer queue, so the vault takes over its ownership.
  // The member resources_ is declared before store_ and is therefore destroyed after it.
  vault->keepAlive(queues);
  return vault;
}

}  // namespace halvo
