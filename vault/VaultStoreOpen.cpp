// Opening the vault, reading the codes file's rows, setting a vault up, removing it, and
// reading this Mac's own vault beside the joined one.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <string_view>
#include <utility>

#include "vault/VaultJSONView.hpp"
#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"
#include "vault/VaultStoreSupport.hpp"
#include "platform/BytesOrder.hpp"
#include "platform/Result.hpp"

namespace halvo {

using namespace vaultstore;
using Case = VaultStoreStatus::Case;
using E = VaultStoreError;

namespace {
// Opens a vault from the keychain and its cache file, and also sets up, joins and removes vaults.
// Opening loads the binding and vault key, the signing key and the older keys, then loadCache
// checks the file and readRows turns rows and outbox into the item table; finishOpen is the exit
// for an opening that fails. Setup and joining write the file first, save the keys second and
// change the store's fields last, while removal takes the keys before the file. The asynchronous
// steps hold the store weakly and stop without calling back once it is gone.
const char* lockedLine =
    "Halvo Codes: keychain locked, codes wait for the Mac to unlock (errSecInteractionNotAllowed -25308)";
const char* entitlementLine =
    "Halvo Codes: this build is not signed for the secure keychain (errSecMissingEntitlement -34018); codes stay off";
}  // namespace

// With any status but ready, the binding, keys, cache and items are dropped before the status
// changes, so a store that is not ready does not go on showing an earlier vault. staleBinding_ is
// left alone; open sets it after this call.
void VaultOpening::finishOpen(VaultStoreStatus status, std::optional<std::string> line) {
  if (!status.is(Case::ready)) {
    store_.binding_.reset();
    store_.key_.reset();
    store_.signingKey_.reset();
    store_.olderKeys_.clear();
    store_.setCache(std::nullopt);
    store_.setItems({});
  }
  store_.status_ = std::move(status);
  if (line) store_.log(std::move(*line));
}

// Three keychain reads follow one another, each started from the callback of the one before:
// binding with vault key, device signing key, older keys. Each ending sets the status first and
// then calls `done`, so the caller can read the result from the store.
void VaultOpening::open(std::optional<VaultAccount> account, std::optional<Bytes> vaultId, std::function<void()> done) {
  store_.account_ = account;
  // A setup begun before this open is forgotten, so a later finishSetup is refused with
  // noSetupInProgress instead of installing a vault for what may be another account.
  store_.pendingSetup_.reset();
  store_.staleBinding_.reset();
  auto keyring = store_.keyring_;
  std::function<platform::Task<VaultKeyringLoad>()> work = [keyring, account, vaultId] { return keyring.load(account, vaultId); };
  auto weak = store_.weak_from_this();
  store_.awaitKeys(std::move(work), std::function<void(VaultKeyringLoad)>([weak, vaultId, done](VaultKeyringLoad found) {
    auto self = weak.lock();
    if (!self) return;
    using L = VaultKeyringLoad::Case;
    switch (found.kind) {
      // Only this case goes on below the switch, where the binding and key are dereferenced; the
      // others set a status, call `done` and return.
      case L::found: break;
      case L::otherAccount: {
        auto hash = shortHashHex(found.binding->account);
        self->finishOpen(VaultStoreStatus::otherAccount(found.binding->maskedEmail, hash),
                         "Halvo Codes: the vault here belongs to account " + hash + ", dormant");
        return done();
      }
      case L::keyMissing: {
        self->finishOpen(VaultStoreStatus::of(Case::keysMissing),
                         "Halvo Codes: binding for vault " + shortHashHex(found.binding->vaultId) + " found but its key is gone");
        // Remembered so that a later setup or join can clear the old binding's keychain items
        // through removeStaleBindingThen.
        self->staleBinding_ = found.binding;
        return done();
      }
      case L::failed:
        self->finishOpen(VaultStoreStatus::keychainFailed(found.status),
                         "Halvo Codes: keychain " + found.step + " failed (OSStatus " + std::to_string(found.status) + ")");
        return done();
      case L::locked:
        self->finishOpen(VaultStoreStatus::of(Case::keychainLocked), lockedLine);
        return done();
      case L::missingEntitlement:
        self->finishOpen(VaultStoreStatus::of(Case::notSignedForKeychain), entitlementLine);
        return done();
      // No binding was found, which can mean a Mac never set up or one whose keychain items were
      // lost. A cache file tells them apart: with one present the status is keysMissing, with none
      // it is notSetUp. When a vault id was asked for, files of other vaults do not count.
      case L::none: {
        std::vector<Bytes> ids;
        for (auto& id : self->file_.storedVaultIds()) {
          if (!vaultId || id == *vaultId) ids.push_back(id);
        }
        if (ids.empty()) {
          self->finishOpen(VaultStoreStatus::of(Case::notSetUp), std::nullopt);
        } else {
          std::string list;
          for (const auto& id : ids) list += (list.empty() ? "" : ",") + shortHashHex(id);
          self->finishOpen(VaultStoreStatus::of(Case::keysMissing),
                           "Halvo Codes: " + std::to_string(ids.size()) + " cache file(s) present, keychain items gone (" +
                               list + ")");
        }
        return done();
      }
    }
    auto binding = *found.binding;
    auto key = *found.key;
    auto store = self->deps_.keyStore;
    auto name = VaultKeyring::nameFor(KeyStoreName::Kind::deviceSigning, binding);
    std::function<platform::Task<KeyStoreResult<Bytes>>()> read = [store, name] { return store->read(name); };
    self->awaitKeys(std::move(read), std::function<void(KeyStoreResult<Bytes>)>([weak, binding, key,
                                                                               done](KeyStoreResult<Bytes> signing) {
      auto self = weak.lock();
      if (!self) return;
      using R = KeyStoreResult<Bytes>::Case;
      std::optional<platform::Ed25519PrivateKey> signingKey;
      switch (signing.kind) {
        case R::found:
          // The stored value must be a 32-byte seed that makes a key. A wrong length and a refused
          // seed both leave signingKey empty and end as one decode failure.
          if (signing.value.size() == 32) {
            if (auto k = platform::Ed25519PrivateKey::fromSeed(signing.value)) signingKey.emplace(std::move(*k));
          }
          if (!signingKey) {
            self->finishOpen(VaultStoreStatus::keychainFailed(keychainStatus::decode),
                             "Halvo Codes: keychain read device-ds failed (not a 32-byte key)");
            return done();
          }
          break;
        case R::failed:
          self->finishOpen(VaultStoreStatus::keychainFailed(signing.status),
                           "Halvo Codes: keychain read device-ds failed (OSStatus " + std::to_string(signing.status) + ")");
          return done();
        case R::notFound:
          self->finishOpen(VaultStoreStatus::of(Case::keysMissing),
                           "Halvo Codes: device signing key for vault " + shortHashHex(binding.vaultId) +
                               " is gone (deletes could not be signed)");
          return done();
        case R::locked:
          self->finishOpen(VaultStoreStatus::of(Case::keychainLocked), lockedLine);
          return done();
        case R::missingEntitlement:
          self->finishOpen(VaultStoreStatus::of(Case::notSignedForKeychain), entitlementLine);
          return done();
      }
      // The store's fields are first touched here, when the binding, vault key and signing key are
      // all in hand. The status stays as it was until loadCache has judged the file.
      self->signingKey_ = std::move(signingKey);
      self->binding_ = binding;
      self->key_ = key;
      auto keys = self->keyring_;
      std::function<platform::Task<std::vector<VaultKey>>()> older = [keys, binding] { return keys.olderKeys(binding); };
      self->awaitKeys(std::move(older), std::function<void(std::vector<VaultKey>)>([weak, binding, key,
                                                                                   done](std::vector<VaultKey> keys) {
        auto self = weak.lock();
        if (!self) return;
        self->olderKeys_.clear();
        // If two keys carry the same epoch, try_emplace keeps the first and ignores the other.
        for (auto& k : keys) self->olderKeys_.try_emplace(k.epoch(), k);
        // Must come after the older keys are in place: the file may have been written under an
        // earlier epoch, and its rows may need those keys too.
        self->opening_->loadCache(binding, key);
        done();
      }));
    }));
  }));
}

// Judges the file step by step, from format to vault id to key check, and installs its contents
// only when all of them pass. Expects binding_, key_ and olderKeys_ to be set already, because
// readRows opens blobs with them.
void VaultOpening::loadCache(const VaultBinding& binding, const VaultKey& key) {
  store_.writer_->sweepTemporaries();
  auto vaultFp = shortHashHex(binding.vaultId);
  auto read = store_.file_.read(binding.vaultId);
  using K = VaultCacheRead::Kind;
  switch (read.kind) {
    case K::newerFormat:
      finishOpen(VaultStoreStatus::storeUnreadable(
                     "made by a newer version of Halvo (format " + std::to_string(read.format) + ")", "kept in place"),
                 "Halvo Codes: cache for vault " + vaultFp + " is format " + std::to_string(read.format) +
                     ", this build reads " + std::to_string(VaultCacheContents::currentFormat) +
                     "; left in place, never written");
      return;
    // Unlike a file of a newer format, which stays where it is, an unreadable one is moved out of
    // the way under another name.
    case K::unreadable: setAsideUnreadableCache(binding, read.reason); return;
    // Keys without a file are not treated as an empty vault. That would show no codes as if none
    // had ever been there, so the store reports the loss and keeps the keychain items.
    case K::missing:
      finishOpen(VaultStoreStatus::storeUnreadable("the codes file is missing", ""),
                 "Halvo Codes: cache for vault " + vaultFp + " missing while its keys are here; nothing deleted");
      return;
    case K::contents: break;
  }
  auto& contents = read.contents;
  if (contents.vaultId != binding.vaultId) return setAsideUnreadableCache(binding, "belongs to another vault");
  std::optional<VaultKey> fileKey;
  // The file can be behind the keychain. If the current key is of epoch 3 and the file says 2, the
  // key is taken from olderKeys_; if no key of epoch 2 is there, fileKey stays empty and the file
  // is set aside.
  if (contents.epoch == key.epoch()) {
    fileKey = key;
  } else if (auto it = store_.olderKeys_.find(contents.epoch); it != store_.olderKeys_.end()) {
    fileKey = it->second;
  }
  // An equal epoch does not prove an equal key, so the check value in the file is compared as
  // well. Without this, a file made with another key would be accepted and its rows would then
  // fail one by one as damaged items.
  if (!fileKey || !constantTimeEquals(fileKey->keyCheck(binding.vaultId), contents.keyCheck)) {
    return setAsideUnreadableCache(binding, "made with another vault key");
  }
  // Copied before the contents are moved away and before readRows can raise the clock, so the test
  // at the end looks at the clock as the file had it.
  auto storedClock = contents.hlc;
  store_.setCache(std::move(contents));
  auto counts = readRows();
  // Nothing to purge after this open unless the items change.
  if (counts.trashed == 0) store_.noTrashAt_ = store_.generation_;
  store_.status_ = VaultStoreStatus::of(Case::ready);
  store_.log("Halvo Codes: ready, " + std::to_string(counts.live) + " codes, " + std::to_string(counts.trashed) +
      " in Recently deleted, " + std::to_string(store_.unsentChangeCount()) + " waiting");
  // Both parts have to be at their maximum. With only the wall at its end, the logical part can
  // still count on.
  if (storedClock.wall == VaultJSON::maxInteger && storedClock.logical == VaultJSON::maxInteger) {
    store_.log("Halvo Codes: the codes clock is at its end (wall " + std::to_string(storedClock.wall) + ", logical " +
        std::to_string(storedClock.logical) + "); edits refused, codes kept");
  }
}

// Moves the file aside and closes the store with storeUnreadable whether or not the move worked;
// the second text of the status tells which, holding either the new name or the reason the move
// failed.
void VaultOpening::setAsideUnreadableCache(const VaultBinding& binding, const std::string& why) {
  auto vaultFp = shortHashHex(binding.vaultId);
  auto moved = store_.file_.setAside(binding.vaultId, store_.deps_.now());
  if (moved) {
    finishOpen(VaultStoreStatus::storeUnreadable(why, *moved), "Halvo Codes: cache for vault " + vaultFp +
                                                                   " unreadable (" + why + "); set aside as " + *moved +
                                                                   ", nothing deleted");
  } else {
    auto text = moved.error().description();
    finishOpen(VaultStoreStatus::storeUnreadable(why, "could not be moved: " + text),
               "Halvo Codes: cache for vault " + vaultFp + " unreadable (" + why + ") and could not be set aside (" +
                   text + "); left in place, never written");
  }
}

// The item starts out as damaged with its id, revision, epoch and state filled in, because
// openInto reads those four from the item itself and then replaces only the content.
VaultStore::Opened VaultStore::openVersion(const Bytes& id, ByteView blob, std::uint64_t revision,
                                           std::uint32_t epoch, VaultRowState state) const {
  Opened out{VaultLocalItem{id, revision, epoch, state, VaultDamagedItem{}}, std::nullopt};
  out.failure = openInto(out.item, blob);
  return out;
}

// What VaultItemPlaintext::read takes its quick reader for, then the check of the row state.
bool VaultLocalItem::readPlainInto(ByteView bytes, VaultRowState state, Content& content) {
  // False here is no verdict on the item. It sends openInto to the full reader, which either
  // accepts the bytes or names the problem.
  if (!VaultItemPlaintext::readPlainInto(bytes, content)) return false;
  auto inState = [&](const auto& item) {
    // A trash time and the row state must tell the same story: a code with trashedAt in a row
    // marked live gives trashed against live, so the quick path declines it.
    return (item.trashedAt ? VaultRowState::trashed : VaultRowState::live) == state;
  };
  if (const auto* code = std::get_if<VaultOTPItem>(&content)) return inState(*code);
  // Relies on the quick reader yielding only a code or a login when it returns true; with another
  // content std::get would throw.
  return inState(std::get<PasswordsLoginItem>(content));
}

// For a single blob: brings its own buffer and wipes the plaintext before returning. readRows uses
// the other overload, to share one buffer among many blobs.
std::optional<std::string> VaultStore::openInto(VaultLocalItem& out, ByteView blob) const {
  Bytes buffer;
  auto failure = openInto(out, blob, buffer);
  platform::wipe(buffer);
  return failure;
}

// Leaves `out.content` in one of three states: the item read, a newer-version marker, or a damaged
// item with the reason. Only the last returns a text, so a caller that logs failures stays quiet
// about blobs of a newer version. Needs key_ and binding_ to be set.
std::optional<std::string> VaultStore::openInto(VaultLocalItem& out, ByteView blob, Bytes& buffer) const {
  const auto& id = out.id;
  auto revision = out.revision;
  auto epoch = out.epoch;
  auto state = out.state;
  // The key of the row's epoch, else the current one (the blob then fails on its epoch).
  const VaultKey* key = &*key_;
  if (key->epoch() != epoch) {
    if (auto it = olderKeys_.find(epoch); it != olderKeys_.end()) key = &it->second;
  }
  auto fail = [&](const VaultOpenFailure& f) -> std::optional<std::string> {
    auto text = vaultErrorText(f);
    out.content = VaultDamagedItem{text};
    return text;
  };
  // The row's own id, revision, state and epoch go into the opening, so the blob is opened for
  // that exact row and not merely with the right key.
  auto bytes = openItemBlobInto(blob, *key, binding_->vaultId, id, revision, state, epoch, buffer);
  if (!bytes) {
    if (bytes.error().kind == VaultBlobError::Kind::unknownVersion) {
      out.content = VaultNewerBlobVersion{bytes.error().version};
      return std::nullopt;
    }
    return fail(bytes.error());
  }
  // The quick reader may have written to the content before it declined; each path below puts a
  // new content in its place, so nothing of that attempt remains.
  if (VaultLocalItem::readPlainInto(*bytes, state, out.content)) return std::nullopt;
  auto plaintext = VaultItemPlaintext::read(*bytes);
  if (!plaintext) return fail(plaintext.error());
  if (auto ok = plaintext->checkState(state); !ok) return fail(ok.error());
  if (auto* tomb = plaintext->tombstone()) {
    // Deletion needs proof: a tombstone counts only with a delete signature. A `del` member that
    // is present but was not readable is reported as malformed, an absent one as missing, and
    // either makes the item damaged instead of deleted.
    if (!tomb->del) {
      return fail(tomb->json.member("del") ? VaultDeleteAuthError::malformed("del") : VaultDeleteAuthError::missing());
    }
    // The signature is checked against this vault, item, revision and deletion time, so one made
    // for another item or an earlier revision does not pass.
    if (auto ok = tomb->del->verify(binding_->vaultId, id, revision, tomb->deletedAt, signerLookup()); !ok) {
      return fail(ok.error());
    }
  }
  // The two variants are separate types, so the value is moved across under the same alternative
  // instead of by assigning one variant to the other.
  std::visit([&](auto&& v) { out.content.emplace<std::decay_t<decltype(v)>>(std::move(v)); },
             std::move(plaintext->content));
  return std::nullopt;
}

namespace {

// A row's item id as its first sixteen bytes in two big-endian words, so the rows sort
// without following two pointers per comparison; longer ids fall back to their bytes.
struct RowKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // The real length of the id, needed because short ids are padded with zeros in the two words and
  // would otherwise look equal to longer ones.
  std::size_t size = 0;
  std::size_t index = 0;  // the row's place in the file
  // Points into the cache's rows, so the rows must stay unchanged for as long as the keys are in
  // use.
  const VaultRow* row = nullptr;
};

// The first byte ends up highest in `high`, so comparing the words as numbers compares the bytes
// in order. An id of the two bytes 01 02 gives high 0x0102000000000000, low 0 and size 2. Ids of a
// wrong length are keyed as well, since row.validate has its say only later.
RowKey rowKey(const VaultRow& row, std::size_t index) {
  std::array<std::uint8_t, 16> head{};
  std::copy_n(row.itemId.begin(), std::min<std::size_t>(row.itemId.size(), head.size()), head.begin());
  RowKey key;
  for (std::size_t i = 0; i < 8; ++i) key.high = key.high << 8 | head[i];
  for (std::size_t i = 8; i < 16; ++i) key.low = key.low << 8 | head[i];
  key.size = row.itemId.size();
  key.index = index;
  key.row = &row;
  return key;
}

// The order of the two ids' bytes: below, equal or above zero.
int compareIds(const RowKey& a, const RowKey& b) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  // The first sixteen bytes are equal here, so for a longer id the difference, if there is one,
  // lies beyond what the words hold.
  if (a.size > 16 || b.size > 16) {
    auto order = a.row->itemId <=> b.row->itemId;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  // Equal heads padded with zeros: the shorter id is the start of the longer.
  return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
}

// Writes into the caller's string so that a loop over many ids can reuse its memory; the byte 0x3a
// becomes "3a". In ASCII the digits come before the letters, so the texts sort in the same order
// as the bytes, which the walk in judgeRows depends on.
void hexInto(ByteView bytes, std::string& out) {
  static constexpr char digits[] = "0123456789abcdef";
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
}

using Stamp = std::pair<std::int64_t, std::int64_t>;

// What the ready line and the clock need of an item put in the table, read while the item
// is fresh.
// Plain fields, so writing one over another never reads it first.
struct Facts {
  // Points into the block of items, which outlives these facts because the table's pointers share
  // it.
  const VaultLocalItem* item = nullptr;
  bool live = false;
  bool trashed = false;
  bool stamped = false;  // the item has a clock stamp, the newest in `newest`
  Stamp newest;
};

Facts factsOf(const VaultLocalItem& item) {
  Facts out{&item, isShownLive(item), trashTimeOf(item.content).has_value(), false, {}};
  auto newest = [&](const auto& clocks) {
    for (const auto& c : clocks) {
      // Stamps compare by wall time first and by the logical count only when walls are equal:
      // (100, 5) is newer than (100, 3), and (101, 0) is newer than both. Empty clocks are
      // skipped.
      if (c && (!out.stamped || Stamp(c->wall, c->logical) > out.newest)) {
        out.stamped = true;
        out.newest = Stamp(c->wall, c->logical);
      }
    }
  };
  // Only a code's stamps raise the clock at opening.
  if (auto* otp = item.otp()) newest(otp->clocks);
  return out;
}

// Memory for the block of a large vault's items, in pages of 2 MiB where the system has
// them: a block of 100,000 items is over 100 MiB of fresh pages, and at 4 KiB each its
// faults and missed translations cost an open more per item the larger the vault.
template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  // allocate and deallocate both test n * sizeof(T) against this limit, so memory must be given
  // back with the same n it was asked for. Another n could hand mapped pages to std::allocator or
  // the reverse.
  static constexpr std::size_t kLargeBlockBytes = 4 * 1024 * 1024;
  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) {}  // NOLINT: rebinding
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockBytes) return std::allocator<T>().allocate(n);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not with null, and a container expects an allocator to
    // throw.
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    ::madvise(mapped, bytes, MADV_HUGEPAGE);  // a hint: without it the block works in small pages
    return static_cast<T*>(mapped);
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockBytes) return std::allocator<T>().deallocate(p, n);
    ::munmap(p, bytes);
  }
  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const { return true; }
};
using ItemBlock = std::vector<VaultLocalItem, LargeBlockAllocator<VaultLocalItem>>;

// Items in ascending id order with their facts.
struct Placed {
  std::vector<VaultStore::ItemTable::value_type> entries;
  std::vector<Facts> facts;

  void put(Bytes id, VaultStore::Item item) {
    // The facts have to be read first, as the next line moves the item's pointer away.
    facts.push_back(factsOf(*item));
    entries.emplace_back(std::move(id), std::move(item));
  }
};

// The counts of the table as it stands, for a store with no file to read.
VaultStore::OpenCounts openCountsOfTable(const VaultStore::ItemTable& items) {
  VaultStore::OpenCounts counts;
  for (const auto& [id, item] : items) {
    // Each test adds 0 or 1; an item that passes neither is in the table but in neither count.
    counts.live += isShownLive(*item);
    counts.trashed += trashTimeOf(item->content).has_value();
  }
  return counts;
}

// Whether a row comes before another: by id, then by place in the file.
bool openRowBefore(const RowKey& a, const RowKey& b) {
  auto order = compareIds(a, b);
  return order != 0 ? order < 0 : a.index < b.index;
}

// Rows by item id, in file order within an id: a run of more than one is a duplicate.
// Rows are written in the order they were made, so a sort is the rule.
std::vector<RowKey> openRowsById(const VaultRowList& rows) {
  std::vector<RowKey> byId;
  byId.reserve(rows.size());
  // Runs eight rows in front of the loop so that the id bytes, which lie behind a pointer, are on
  // their way to the cache before rowKey reads them.
  auto ahead = rows.begin();
  for (std::size_t i = 0; i < 8 && ahead != rows.end(); ++i) ++ahead;
  for (const auto& row : rows) {
    if (ahead != rows.end()) __builtin_prefetch((ahead++)->itemId.data());
    // The size before the push is the row's place in the file, later used as an index into toOpen.
    byId.push_back(rowKey(row, byId.size()));
  }
  if (std::is_sorted(byId.begin(), byId.end(), openRowBefore)) return byId;
  // Spread by the id's first byte, which orders first, then each small run sorted: ids
  // are random, so the runs are even and far shorter than the whole.
  std::array<std::size_t, 257> starts{};
  // Counted one slot up so that the sums become start positions. First bytes 00, 02, 02 give
  // starts[1] = 1 and starts[3] = 2; after summing, starts[2] = 1 and starts[3] = 3, so the run of
  // 02 is places 1 to 2.
  for (const auto& k : byId) ++starts[(k.high >> 56) + 1];
  for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  std::vector<RowKey> spread(byId.size());
  // A second copy moves forward as keys are placed, while `starts` keeps the bounds that the
  // sorting of each run needs.
  auto place = starts;
  for (const auto& k : byId) spread[place[k.high >> 56]++] = k;
  for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
    std::sort(spread.begin() + static_cast<std::ptrdiff_t>(starts[b]),
              spread.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]), openRowBefore);
  }
  return spread;
}

// The newest row of an id, if it has one. Kept out of line: g++ 12 at -O3, inlining the
// ids' comparison into the outbox's placing, sees a memcmp bound it cannot have (a false
// -Wstringop-overread).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
[[gnu::noinline]] const VaultRow* newestRowOf(const std::vector<RowKey>& byId, const Bytes& id) {
  // upper_bound gives the first row past the id, so the one before it is the last of the id's run
  // if the id has rows at all. When it is the very first, or the row before has another id, the
  // answer is null.
  auto it = std::upper_bound(byId.begin(), byId.end(), id, [](const Bytes& k, const RowKey& r) { return k < r.row->itemId; });
  return it != byId.begin() && (it - 1)->row->itemId == id ? (it - 1)->row : nullptr;
}
#pragma GCC diagnostic pop

using OutboxGroups = platform::BytesMap<std::vector<const VaultOutboxOp*>>;

// Changes of one id stay in outbox order, which placeOutbox needs to follow their revisions. The
// pointers lead into the outbox, so it must not change while the groups are used.
OutboxGroups outboxGroups(VaultSharedVector<VaultOutboxOp>& outbox) {
  OutboxGroups groups;
  for (const auto& op : outbox) groups[op.itemId].push_back(&op);
  return groups;
}

// An id of sixteen bytes from the two words of its key.
std::array<std::uint8_t, 16> idOfKey(std::uint64_t high, std::uint64_t low) {
  // A valid id is sixteen bytes, all of them in its key.
  std::array<std::uint8_t, 16> bytes{};
  // The reverse of rowKey: i = 0 shifts by 56 and yields the top byte of each word, i = 7 shifts
  // by 0 and yields the lowest.
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  return bytes;
}

// The rows are judged in id order, opened in the file's order (where their blobs lie
// one after another), then put in the table and logged in id order again.
constexpr std::size_t kNoRefusal = static_cast<std::size_t>(-1);
struct RowVerdict {
  const RowKey* key = nullptr;       // of the row judged: the last of its id
  std::size_t refusal = kNoRefusal;  // its text in `refusals`; none: opened
};
// A row to open by place in the file, with its id and its verdict.
struct RowOpening {
  const VaultRow* row = nullptr;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::size_t verdict = 0;
};
struct RowsJudged {
  std::vector<RowVerdict> verdicts;
  std::vector<std::string> refusals;
  std::vector<RowOpening> toOpen;  // by place in the file; no row: not opened
};

// Gives one verdict per distinct id, in ascending id order, without opening a blob. Rows A, B, B
// produce two verdicts: A on its own merits, and B refused as a duplicate. The results hold
// pointers into byId and the rows, so both must outlive them.
RowsJudged judgeRows(const std::vector<RowKey>& byId, const VaultSharedMap<std::string, std::uint64_t>& seenRevisions) {
  RowsJudged judged;
  auto& verdicts = judged.verdicts;
  auto& refusals = judged.refusals;
  verdicts.reserve(byId.size());
  // One slot for each row, filled by place in the file. Walking it later gives the file's order
  // with no second sort; slots of refused rows stay empty.
  judged.toOpen.resize(byId.size());
  auto seen = seenRevisions.begin();
  std::string seenKey;
  for (std::size_t first = 0, next = 0; first < byId.size(); first = next) {
    // The rows lie in the file's order, not the ids': fetch the next ones early.
    if (first + 8 < byId.size()) {
      const auto* soon = reinterpret_cast<const char*>(byId[first + 8].row);
      __builtin_prefetch(soon);
      __builtin_prefetch(soon + sizeof(VaultRow) - 1);
    }
    next = first + 1;
    while (next < byId.size() && compareIds(byId[next], byId[first]) == 0) ++next;
    // The last of the run stands for the id, and its revision, epoch and state label the damaged
    // item if the run is refused.
    const auto& key = byId[next - 1];
    const auto& row = *key.row;
    auto refuse = [&](std::string text) {
      verdicts.push_back(RowVerdict{&key, refusals.size()});
      refusals.push_back(std::move(text));
    };
    // With several rows for one id no row is picked as the right one; the id is shown as damaged.
    if (next - first > 1) {
      refuse(VaultRecordProblem::duplicateRows().description());
      continue;
    }
    // Has to come before the hex step below, which rebuilds the id from the two words and is right
    // only for an id of sixteen bytes.
    if (auto ok = row.validate(); !ok) {
      refuse(ok.error().description());
      continue;
    }
    // Ids come in ascending order and hex keeps byte order, so the seen revisions are
    // walked once beside them.
    hexInto(idOfKey(key.high, key.low), seenKey);
    while (seen != seenRevisions.end() && std::string_view(seen->first) < std::string_view(seenKey)) ++seen;
    // A row may not be older than what was already seen: revision 4 against a seen 6 is refused,
    // while 6 passes. An id with no seen revision passes too. Ids refused earlier do not advance
    // `seen`; the walk catches up at the next id that gets this far.
    if (seen != seenRevisions.end() && seen->first == seenKey && row.revision < seen->second) {
      refuse(VaultRecordProblem::belowSeen(row.revision, seen->second).description());
      continue;
    }
    // verdicts.size() is the index the verdict is about to get, so this line must stay ahead of
    // the push.
    judged.toOpen[key.index] = RowOpening{&row, key.high, key.low, verdicts.size()};
    verdicts.push_back(RowVerdict{&key, kNoRefusal});
  }
  return judged;
}

// One plaintext buffer for every blob of the open, wiped when the open ends.
struct WipedPlaintext {
  Bytes bytes;
  // In a destructor so that the wipe also happens when the reading is left by an exception.
  ~WipedPlaintext() { platform::wipe(bytes); }
};

// The items one reading makes, and its two passes: the rows, then the outbox. `open`
// opens a blob into an item with the store's keys, in the given buffer.
template <class Open>
struct RowsReading {
  VaultStore& store;
  Open open;
  // The items read here lie side by side in one block that the table's pointers share: one
  // allocation instead of one per item, freed when the last of them goes. Each id puts at
  // most one item, so the block never moves.
  std::shared_ptr<ItemBlock> block = std::make_shared<ItemBlock>();
  WipedPlaintext plaintext;
  // Ids whose row was refused. placeOutbox skips them, so a waiting change does not hide the
  // damaged row.
  platform::BytesSet refused;

  RowsReading(VaultStore& s, Open o, std::size_t items) : store(s), open(std::move(o)) {
    // The caller passes the rows plus the ids in the outbox, an upper limit on the items made,
    // since each pass makes at most one per id.
    block->reserve(items);
    // Reserved at the largest blob size, because a buffer that grows frees its old memory with
    // plaintext still in it, out of reach of the final wipe.
    plaintext.bytes.reserve(vaultblob::maxSize);
  }

  // Hands out a reference into the block, which facts and table pointers then keep using; this is
  // why the block must not grow once items are in it. The item starts as damaged and stays so
  // unless a blob is opened into it.
  VaultLocalItem& make(Bytes id, std::uint64_t revision, std::uint32_t epoch, VaultRowState state, std::string damage) {
    if (block->size() == block->capacity()) {  // never so, but a full block must not move
      block = std::make_shared<ItemBlock>();
      block->reserve(16);
    }
    return block->emplace_back(std::move(id), revision, epoch, state, VaultDamagedItem{std::move(damage)});
  }

  void refuseItem(Placed& into, const Bytes& id, const std::string& text, std::uint64_t revision, std::uint32_t epoch,
                  VaultRowState state) {
    store.log("Halvo Codes: item " + shortHashHex(id) + " in the codes file refused (" + text + "); shown as damaged, kept");
    refused.insert(id);
    // The pointer shares ownership of the whole block but points at this one item, so a single
    // surviving item keeps the memory of all of them.
    into.put(id, VaultStore::Item(block, &make(id, revision, epoch, state, text)));
  }

  void failed(const Bytes& id, const std::string& failure) {
    store.log("Halvo Codes: item " + shortHashHex(id) + " failed to open (" + failure + "); shown as damaged, kept");
  }

  // Opened straight into the item the table keeps.
  void openItem(Placed& into, const Bytes& id, ByteView blob, std::uint64_t revision, std::uint32_t epoch,
                VaultRowState state) {
    auto& item = make(id, revision, epoch, state, {});
    // A blob that does not open is logged but not dropped: openInto has made the content a damaged
    // item, and it goes into the table like the others.
    if (auto failure = open(item, blob, plaintext.bytes)) failed(id, *failure);
    into.put(id, VaultStore::Item(block, &item));
  }

  // The rows judged fit opened in the file's order, then every row put in id order.
  Placed placeRows(const RowsJudged& judged) {
    const auto& verdicts = judged.verdicts;
    Placed fromRows;
    fromRows.entries.reserve(judged.toOpen.size());
    fromRows.facts.reserve(judged.toOpen.size());
    // By verdict, as opened.
    std::vector<Facts> opened(verdicts.size());
    // Failures are kept by verdict index instead of being logged at once, because opening runs in
    // file order and the log is to follow id order.
    std::map<std::size_t, std::string> failures;
    for (const auto& opening : judged.toOpen) {
      // An empty slot belongs to a row that judgeRows refused, as a duplicate or for another
      // reason; it is handled in the next loop.
      if (!opening.row) continue;
      const auto& row = *opening.row;
      auto bytes = idOfKey(opening.high, opening.low);
      auto& item = make(Bytes(bytes.begin(), bytes.end()), row.revision, row.epoch, row.state, {});
      if (auto failure = open(item, row.blob, plaintext.bytes)) failures.emplace(opening.verdict, std::move(*failure));
      opened[opening.verdict] = factsOf(item);
    }
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      const auto& key = *verdicts[i].key;
      if (verdicts[i].refusal != kNoRefusal) {
        const auto& row = *key.row;
        refuseItem(fromRows, row.itemId, judged.refusals[verdicts[i].refusal], row.revision, row.epoch, row.state);
        continue;
      }
      auto bytes = idOfKey(key.high, key.low);
      Bytes id(bytes.begin(), bytes.end());
      if (auto failure = failures.find(i); failure != failures.end()) failed(id, failure->second);
      // The facts were read right after the item was opened, so they are pushed directly here
      // instead of going through put, which would visit the item again.
      fromRows.facts.push_back(opened[i]);
      fromRows.entries.emplace_back(std::move(id), VaultStore::Item(block, opened[i].item));
    }
    return fromRows;
  }

  // Each id's outbox: its one pending change opened, unless the ops are out of order.
  Placed placeOutbox(const OutboxGroups& opGroups, const std::vector<RowKey>& byId) {
    Placed fromOutbox;
    for (const auto& [id, ops] : opGroups) {
      // The damaged row keeps its place in the table; its outbox changes stay in the cache but are
      // not opened.
      if (refused.contains(id)) continue;
      const VaultRow* newest = newestRowOf(byId, id);
      // Without a row the id starts from revision 0, so its first change must be a create with
      // base revision 0.
      std::uint64_t rowRevision = newest ? newest->revision : 0;
      const auto& last = *ops.back();
      // The revision shown on a damaged item made from this outbox: the one its last change would
      // lead to.
      auto shellRevision = nextRevisionHeld(last.baseRevision);
      auto unsent = std::count_if(ops.begin(), ops.end(), [](const auto* op) { return !op->sentAt; });
      // An id may have one change not yet sent, possibly behind sent ones. With two or more there
      // is no telling which is meant, so the item is refused as a whole.
      if (unsent >= 2) {
        refuseItem(fromOutbox, id, VaultRecordProblem::severalUnsent().description(), shellRevision, last.epoch,
                   last.state);
        continue;
      }
      // Follows the changes as a chain that starts at the row's revision. With the row at 3, a
      // sent change of base 2 is already covered and skipped, one of base 3 is next and moves
      // `expected` to 4, and one of base 5 after that is out of order.
      std::uint64_t expected = rowRevision;
      const VaultOutboxOp* pending = nullptr;
      std::optional<std::string> problem;
      for (const auto* op : ops) {
        if (auto ok = op->validate(); !ok) {
          problem = ok.error().description();
          break;
        }
        if (op->sentAt && nextRevisionHeld(op->baseRevision) <= rowRevision) continue;
        if (op->baseRevision != expected) {
          problem = VaultRecordProblem::outOfOrder(op->baseRevision, expected).description();
          break;
        }
        // Later changes replace earlier ones here, so after the loop this is the last link of the
        // chain and the only blob that gets opened.
        pending = op;
        expected = nextRevisionHeld(expected);
      }
      if (problem) {
        refuseItem(fromOutbox, id, *problem, shellRevision, last.epoch, last.state);
        continue;
      }
      // Nothing pending means each change was sent and is already contained in the row, so the
      // row's item stands.
      if (pending) {
        openItem(fromOutbox, id, pending->blob, nextRevisionHeld(pending->baseRevision), pending->epoch, pending->state);
      }
    }
    return fromOutbox;
  }
};

// The two passes merged, the outbox's item winning.
Placed mergedPasses(Placed fromRows, Placed fromOutbox) {
  if (fromOutbox.entries.empty()) return fromRows;
  Placed kept;
  auto& rowEntries = fromRows.entries;
  auto& opEntries = fromOutbox.entries;
  kept.entries.reserve(rowEntries.size() + opEntries.size());
  kept.facts.reserve(rowEntries.size() + opEntries.size());
  auto take = [&](Placed& from, std::size_t i) {
    kept.entries.push_back(std::move(from.entries[i]));
    kept.facts.push_back(from.facts[i]);
  };
  for (std::size_t r = 0, o = 0; r < rowEntries.size() || o < opEntries.size();) {
    if (o == opEntries.size() || (r < rowEntries.size() && rowEntries[r].first < opEntries[o].first)) {
      take(fromRows, r++);
    } else {
      // The row's entry is stepped over together with its facts, so a replaced item is not counted
      // twice and its stamps do not raise the clock.
      if (r < rowEntries.size() && rowEntries[r].first == opEntries[o].first) ++r;
      take(fromOutbox, o++);
    }
  }
  return kept;
}

VaultStore::OpenCounts openCountsOf(const std::vector<Facts>& facts) {
  VaultStore::OpenCounts counts;
  for (const auto& f : facts) {
    counts.live += f.live;
    counts.trashed += f.trashed;
  }
  return counts;
}

// The clock raised by the codes' field stamps; logins and other items leave the clock as
// the file has it.
VaultHLC raisedClock(VaultHLC clock, const std::vector<Facts>& facts, std::int64_t now) {
  // False for a stamp too far ahead, which raises nothing.
  auto raise = [&](std::int64_t wall, std::int64_t logical) {
    // Widened to 128 bits because the difference of two 64-bit times can overflow. A stamp exactly
    // one day ahead is still accepted.
    if (static_cast<__int128>(wall) - now > oneDayMs) return false;
    if (std::pair(wall, logical) > std::pair(clock.wall, clock.logical)) {
      clock.wall = wall;
      clock.logical = logical;
    }
    // True means the stamp was acceptable, even when it was older than the clock and changed
    // nothing.
    return true;
  };
  auto raiseEach = [&](const auto& clocks) {
    for (const auto& c : clocks)
      if (c) raise(c->wall, c->logical);
  };
  for (const auto& f : facts) {
    // An item's newest stamp stands for all of its stamps unless it is too far ahead.
    if (!f.stamped || raise(f.newest.first, f.newest.second)) continue;
    // The newest stamp was too far ahead, but an older one of the same code may still count. With
    // stamps three days ahead and one hour ahead, the first is passed over and the second can
    // raise the clock.
    if (auto* otp = f.item->otp()) raiseEach(otp->clocks);
  }
  return clock;
}

}  // namespace

// Rebuilds the item table from the cache and returns the counts for the ready line. Needs the
// cache, binding and key together; if one is missing, the table is left alone and only counted.
VaultStore::OpenCounts VaultOpening::readRows() {
  if (!store_.cache_ || !store_.binding_ || !store_.key_) return openCountsOfTable(store_.items_);
  // The keys and groups point into the cache's rows and outbox, so neither list may change until
  // both passes are done.
  const auto byId = openRowsById(std::as_const(store_.cache_->rows));
  const auto opGroups = outboxGroups(store_.cache_->outbox);
  // Each pass puts its items in ascending id order; an item of the outbox replaces its row's.
  RowsReading reading(
      store_,
      [this](VaultLocalItem& item, ByteView blob, Bytes& buffer) { return store_.openInto(item, blob, buffer); },
      byId.size() + opGroups.size());
  // The rows go first because this pass fills the set of refused ids that placeOutbox consults.
  Placed fromRows = reading.placeRows(judgeRows(byId, store_.cache_->highestSeen));
  Placed fromOutbox = reading.placeOutbox(opGroups, byId);
  Placed kept = mergedPasses(std::move(fromRows), std::move(fromOutbox));
  const auto counts = openCountsOf(kept.facts);
  store_.setItems(ItemTable::fromSorted(std::move(kept.entries)));
  const auto clock = raisedClock(store_.cache_->hlc, kept.facts, store_.nowMs());
  // Only a clock that really moved is stored and counted as a change of the cache; otherwise the
  // generation stays, and opening alone does not make the contents look edited.
  if (!(clock == store_.cache_->hlc)) {
    store_.cache_->hlc = clock;
    ++store_.generation_;
  }
  return counts;
}

// ---- setting up and removing ----

Result<Bytes> VaultOpening::setUp() {
  if (auto busy = store_.refuseIfBusy("setup", true); !busy) return std::unexpected(busy.error());
  // Missing keys allow a new setup as well as an empty Mac does, so a vault that can no longer be
  // opened does not block starting over.
  if (!store_.status_.is(Case::notSetUp) && !store_.status_.is(Case::keysMissing)) {
    return std::unexpected(store_.refuse("setup", VaultStoreError::notReady(store_.status_)));
  }
  if (!store_.account_) return std::unexpected(store_.refuse("setup", VaultStoreError::make(VaultStoreError::Case::accountRequired)));
  auto vaultId = store_.deps_.random(16);
  auto deviceId = store_.deps_.random(16);
  auto keyBytes = store_.deps_.random(32);
  auto vaultKey = VaultKey::make(1, keyBytes);
  // If the drawn bytes make no key, a fresh draw is used in their place, since the key is
  // dereferenced below.
  if (!vaultKey) vaultKey = VaultKey::make(1, randomData(32));
  auto agreement = store_.deps_.random(32);
  auto signing = store_.deps_.random(32);
  auto recoveryDraw = store_.deps_.random(16);
  auto recovery = sixteenByteDataOrNil(recoveryDraw);
  if (!recovery) recovery = randomData(16);
  VaultBinding binding;
  binding.account = store_.account_->id;
  binding.maskedEmail = store_.account_->maskedEmail;
  binding.vaultId = vaultId;
  binding.deviceId = deviceId;
  binding.epoch = 1;
  binding.createdAt = store_.nowMs();
  // Kept in memory only. The caller gets the recovery bytes before anything is stored; finishSetup
  // makes this very material permanent, and another setUp that gets this far replaces it.
  store_.pendingSetup_ = VaultSetupMaterial{binding, *vaultKey, agreement, signing, *recovery};
  store_.log("Halvo Codes: setup started for vault " + shortHashHex(vaultId) + "; nothing saved yet");
  return *recovery;
}

// Works in a fixed order: cache file, keys, removal of a stale binding, then the store's fields.
// Until that last step the store keeps its old status.
void VaultOpening::finishSetup(Done done) {
  auto weak = store_.weak_from_this();
  store_.lifecycle(
      "finish setup", false,
      [weak](Done stepDone) {
        auto self = weak.lock();
        if (!self) return;
        if (!self->pendingSetup_) {
          return stepDone(std::unexpected(
              self->refuse("finish setup", VaultStoreError::make(VaultStoreError::Case::noSetupInProgress))));
        }
        auto material = *self->pendingSetup_;
        auto vaultId = material.binding.vaultId;
        auto contents = VaultCacheContents::fresh(vaultId, material.vaultKey.epoch(), material.vaultKey.keyCheck(vaultId));
        auto version = ++self->saveVersion_;
        self->writer_->write(contents, version, [weak, material, contents,
                                                 stepDone](std::optional<VaultCacheWriteError> error) {
          auto self = weak.lock();
          if (!self) return;
          self->onMain([weak, material, contents, stepDone, error] {
            auto self = weak.lock();
            if (!self) return;
            // pendingSetup_ is kept on this failure and on a failed key save, so finishSetup can
            // be tried again with the recovery bytes already given out.
            if (error) {
              return stepDone(
                  std::unexpected(self->refuse("finish setup", VaultStoreError::cacheWrite(error->description()))));
            }
            auto keyring = self->keyring_;
            std::function<platform::Task<platform::Result<void, VaultKeyringError>>()> save = [keyring, material] {
              return keyring.save(material.binding, {material.vaultKey}, material.deviceAgreement,
                                  material.deviceSigning);
            };
            self->awaitKeys(std::move(save), std::function<void(platform::Result<void, VaultKeyringError>)>(
                                               [weak, material, contents, stepDone](auto saved) {
              auto self = weak.lock();
              if (!self) return;
              // The file just written is taken away again, as a cache file without keys would make
              // the next open report keysMissing instead of notSetUp.
              if (!saved) {
                (void)self->file_.remove(material.binding.vaultId);
                return stepDone(std::unexpected(self->refuse("finish setup", VaultStoreError::keychain(saved.error()))));
              }
              self->pendingSetup_.reset();
              auto install = [weak, material, contents, stepDone] {
                auto self = weak.lock();
                if (!self) return;
                self->binding_ = material.binding;
                self->key_ = material.vaultKey;
                self->signingKey_.reset();
                if (auto k = platform::Ed25519PrivateKey::fromSeed(material.deviceSigning)) {
                  self->signingKey_.emplace(std::move(*k));
                }
                self->setCache(contents);
                self->setItems({});
                self->status_ = VaultStoreStatus::of(Case::ready);
                self->log("Halvo Codes: set up vault " + shortHashHex(material.binding.vaultId) + " on this Mac (device " +
                          shortHashHex(material.binding.deviceId) + ")");
                stepDone({});
              };
              // Installing waits for the old binding to be dealt with, so `stepDone` is called
              // only after the attempt to clear its keychain items.
              self->opening_->removeStaleBindingThen(std::move(install));
            }));
          });
        });
      },
      std::move(done));
}

void VaultOpening::removeFromThisMac(Done done) {
  auto weak = store_.weak_from_this();
  store_.lifecycle(
      "remove from this Mac", false,
      [weak](Done stepDone) {
        auto self = weak.lock();
        if (!self) return;
        if (!self->binding_) {
          return stepDone(std::unexpected(self->refuse("remove from this Mac", VaultStoreError::notReady(self->status_))));
        }
        self->opening_->removeBindingVault(*self->binding_, true, std::move(stepDone));
      },
      std::move(done));
}

void VaultOpening::removeVault(VaultBinding binding, Done done) {
  auto weak = store_.weak_from_this();
  store_.lifecycle(
      "remove a vault from this Mac", false,
      [weak, binding](Done stepDone) {
        auto self = weak.lock();
        if (!self) return;
        // Removing the open vault must also close the store and wait for its running save;
        // removing another vault leaves the store as it is. For the open one the store's own
        // binding is used, not the caller's copy.
        bool current = self->binding_ && self->binding_->vaultId == binding.vaultId;
        self->opening_->removeBindingVault(current ? *self->binding_ : binding, current, std::move(stepDone));
      },
      std::move(done));
}

// Takes the keychain items first and the file second. If the keychain refuses, the file is
// untouched and the vault stays as it was in the store; once the keys are gone, a file left behind
// can no longer be opened with them.
void VaultOpening::removeBindingVault(const VaultBinding& binding, bool current, Done done) {
  auto weak = store_.weak_from_this();
  // Captures the binding by value: it may refer to store_.binding_, which finishOpen clears before
  // the id is used for the log line.
  auto afterSave = [weak, binding, current, done] {
    auto self = weak.lock();
    if (!self) return;
    auto keyring = self->keyring_;
    std::function<platform::Task<platform::Result<void, VaultKeyringError>>()> remove = [keyring, binding] {
      return keyring.removeAll(binding);
    };
    self->awaitKeys(std::move(remove), std::function<void(platform::Result<void, VaultKeyringError>)>(
                                         [weak, binding, current, done](auto removed) {
      auto self = weak.lock();
      if (!self) return;
      if (!removed) {
        return done(std::unexpected(self->refuse("remove from this Mac", VaultStoreError::keychain(removed.error()))));
      }
      auto deleted = self->file_.remove(binding.vaultId);
      // Happens whatever became of the file, because without its keys the vault cannot stay open.
      if (current) self->finishOpen(VaultStoreStatus::of(Case::notSetUp), std::nullopt);
      auto tag = shortHashHex(binding.vaultId);
      if (deleted) {
        self->log(current ? "Halvo Codes: vault " + tag + " removed from this Mac"
                          : "Halvo Codes: what a removal left of vault " + tag + " is gone (keys and cache file)");
        return done({});
      }
      done(std::unexpected(self->refuse("remove from this Mac",
                                        VaultStoreError::cacheWrite("remove: " + deleted.error().description()),
                                        "keys of vault " + tag + " removed, the cache file stayed")));
    }));
  };
  // A save still under way could write the file again after it was deleted, so removal of the open
  // vault waits for it.
  if (current && store_.lastSaveRunning_) {
    store_.lastSaveWaiters_.push_back(afterSave);
  } else {
    afterSave();
  }
}

// ---- joining an account's vault ----

void VaultOpening::joinVault(JoinRequest request, Done done) {
  auto weak = store_.weak_from_this();
  const std::string op = "join a vault";
  store_.lifecycle(
      op, false,
      [weak, request, op](Done stepDone) {
        auto self = weak.lock();
        if (!self) return;
        auto fail = [&](VaultStoreError e, const std::string& detail = {}) {
          stepDone(std::unexpected(self->refuse(op, std::move(e), detail)));
        };
        // True only when the open, ready vault is this Mac's own one named in the request and
        // differs from the vault being joined. Then joining is allowed from the ready state, and
        // the own vault's file and keys stay where they are.
        bool keepOwn = request.own && self->status_.is(Case::ready) && self->binding_ &&
                       self->binding_->vaultId == request.own->vaultId && request.own->vaultId != request.vaultId;
        if (!self->status_.is(Case::notSetUp) && !self->status_.is(Case::keysMissing) && !keepOwn) {
          return fail(E::notReady(self->status_));
        }
        if (!self->account_) return fail(E::make(E::Case::accountRequired));
        if (request.vaultKeys.empty()) return fail(E::sealFailed("no vault key"));

        auto writeFile = [weak, request, op, stepDone, keepOwn] {
          auto self = weak.lock();
          if (!self) return;
          // Made once this Mac's own codes are saved, so the joined vault is created after them.
          if (!self->account_) return stepDone(std::unexpected(self->refuse(op, E::make(E::Case::accountRequired))));
          // The first key is taken as the current one and gives the binding and the file their
          // epoch; the remaining keys become the older keys at the switch.
          auto first = request.vaultKeys.front();
          VaultBinding binding;
          binding.account = self->account_->id;
          binding.maskedEmail = self->account_->maskedEmail;
          binding.vaultId = request.vaultId;
          binding.deviceId = request.deviceId;
          binding.epoch = first.epoch();
          binding.createdAt = self->nowMs();
          // Keeps the joined vault strictly later than the own one even if the clock went back: an
          // own vault from 9000 and a clock at 8500 give 9001.
          if (keepOwn && self->binding_) binding.createdAt = std::max(binding.createdAt, self->binding_->createdAt + 1);
          binding.pinnedHead = request.pinnedHead;
          auto contents = VaultCacheContents::fresh(request.vaultId, first.epoch(), first.keyCheck(request.vaultId));
          auto version = ++self->saveVersion_;
          self->writer_->write(contents, version, [weak, request, binding, contents, op, stepDone,
                                                   keepOwn](std::optional<VaultCacheWriteError> error) {
            auto self = weak.lock();
            if (!self) return;
            self->onMain([weak, request, binding, contents, op, stepDone, keepOwn, error] {
              auto self = weak.lock();
              if (!self) return;
              if (error) return stepDone(std::unexpected(self->refuse(op, E::cacheWrite(error->description()))));
              auto keyring = self->keyring_;
              std::function<platform::Task<platform::Result<void, VaultKeyringError>>()> save = [keyring, binding, request] {
                return keyring.save(binding, request.vaultKeys, request.deviceAgreement, request.deviceSigning);
              };
              self->awaitKeys(std::move(save), std::function<void(platform::Result<void, VaultKeyringError>)>(
                                                 [weak, request, binding, contents, op, stepDone, keepOwn](auto saved) {
                auto self = weak.lock();
                if (!self) return;
                // Only the joined vault's new file is removed; the store still has its earlier
                // binding, cache and status at this point.
                if (!saved) {
                  (void)self->file_.remove(request.vaultId);
                  return stepDone(std::unexpected(self->refuse(op, E::keychain(saved.error()))));
                }
                auto switchOver = [weak, request, binding, contents, stepDone, keepOwn] {
                  auto self = weak.lock();
                  if (!self) return;
                  // Read before binding_ is overwritten, for the log line that names the vault
                  // kept beside the joined one.
                  auto ownTag = self->binding_ ? shortHashHex(self->binding_->vaultId) : std::string();
                  self->binding_ = binding;
                  self->key_ = request.vaultKeys.front();
                  self->olderKeys_.clear();
                  for (std::size_t i = 1; i < request.vaultKeys.size(); ++i) {
                    self->olderKeys_.try_emplace(request.vaultKeys[i].epoch(), request.vaultKeys[i]);
                  }
                  self->signingKey_.reset();
                  if (auto k = platform::Ed25519PrivateKey::fromSeed(request.deviceSigning)) {
                    self->signingKey_.emplace(std::move(*k));
                  }
                  self->trustedDeviceKeys_.clear();
                  self->setCache(contents);
                  // The joined vault starts with no items, matching the fresh contents just
                  // written.
                  self->setItems({});
                  self->saveFailure_.reset();
                  self->status_ = VaultStoreStatus::of(Case::ready);
                  self->log("Halvo Codes: joined vault " + shortHashHex(request.vaultId) + " on this Mac (device " +
                            shortHashHex(request.deviceId) + ", epoch " + std::to_string(request.vaultKeys.front().epoch()) + ")" +
                            (keepOwn ? "; this Mac's own vault " + ownTag + " kept beside it until its codes are in"
                                     : std::string()));
                  stepDone({});
                };
                self->opening_->removeStaleBindingThen(std::move(switchOver));
              }));
            });
          });
        };
        if (!keepOwn) return writeFile();
        // This Mac's own codes must be in their file before the store switches away.
        auto afterSave = [weak, op, stepDone, writeFile] {
          auto self = weak.lock();
          if (!self) return;
          // After the switch the own vault's cache is no longer in memory. If the last save
          // failed, its file may lack changes, so the join is refused while they can still be
          // saved.
          if (self->saveFailure_) {
            return stepDone(std::unexpected(self->refuse(op, E::cacheWrite(*self->saveFailure_),
                                                         "this Mac's own codes are not all saved yet")));
          }
          writeFile();
        };
        if (self->lastSaveRunning_) {
          self->lastSaveWaiters_.push_back(afterSave);
        } else {
          afterSave();
        }
      },
      std::move(done));
}

// ---- this Mac's own vault ----

void VaultOpening::readOwnVault(std::optional<Bytes> vaultId, std::function<void(VaultOwnRead)> done) {
  auto deps = store_.deps_;
  auto weak = store_.weak_from_this();
  // The second store's lines come out in this store's log with a note, so they are not mistaken
  // for lines about the joined vault.
  deps.log = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->log(line + " (this Mac's own vault, read to bring its codes in)");
  };
  auto own = VaultStore::make(deps);
  auto account = store_.account_;
  own->lifecycle(
      "read this Mac's own vault", false,
      [own, account, vaultId](Done stepDone) { own->open(account, vaultId, [stepDone] { stepDone({}); }); },
      [own, done](Result<> stepped) {
        VaultOwnRead read;
        if (!stepped) {
          read.kind = VaultOwnRead::Case::wait;
          read.status = VaultStoreStatus::of(Case::loading);
          return done(read);
        }
        const auto& status = own->status();
        read.status = status;
        switch (status.kind) {
          case Case::ready:
            if (!own->binding()) {
              read.kind = VaultOwnRead::Case::wait;
              read.status = VaultStoreStatus::of(Case::loading);
              break;
            }
            {
              VaultOwnVault vault;
              vault.binding = *own->binding();
              // Items are copied by value, so the result does not depend on the second store's
              // table.
              for (const auto& [id, item] : own->items()) vault.items.emplace(id, *item);
              if (own->cache() && own->cache()->setAside) {
                for (const auto& entry : *own->cache()->setAside) {
                  auto opened = own->setAsideItem(entry.itemId);
                  // A login goes to its own list. Everything else goes to setAside, where an entry
                  // that did not open as a code keeps an empty one, so it is still reported.
                  if (opened && opened->login()) {
                    vault.setAsideLogins.emplace_back(entry, *opened->login());
                  } else {
                    std::optional<VaultOTPItem> code;
                    if (opened && opened->otp()) code = *opened->otp();
                    vault.setAside.emplace_back(entry, code);
                  }
                }
              }
              read.kind = VaultOwnRead::Case::vault;
              read.vault = std::move(vault);
            }
            break;
          // These states may pass, such as a locked keychain, so the caller is told to wait. The
          // next group needs something other than time, and notSetUp means there is no such vault
          // here any more.
          case Case::loading:
          case Case::keychainFailed:
          case Case::keychainLocked:
          case Case::notSignedForKeychain: read.kind = VaultOwnRead::Case::wait; break;
          case Case::otherAccount:
          case Case::storeUnreadable:
          case Case::keysMissing: read.kind = VaultOwnRead::Case::unreadable; break;
          case Case::notSetUp: read.kind = VaultOwnRead::Case::gone; break;
        }
        done(std::move(read));
      });
}

// Runs `next` at once when there is no stale binding, otherwise after trying to remove its
// keychain items.
void VaultOpening::removeStaleBindingThen(std::function<void()> next) {
  if (!store_.staleBinding_) return next();
  auto stale = *store_.staleBinding_;
  // Cleared before the removal starts, so a second call in the meantime does not remove the same
  // binding again.
  store_.staleBinding_.reset();
  auto keyring = store_.keyring_;
  std::function<platform::Task<platform::Result<void, VaultKeyringError>>()> remove = [keyring, stale] {
    return keyring.removeAll(stale);
  };
  auto weak = store_.weak_from_this();
  store_.awaitKeys(std::move(remove), std::function<void(platform::Result<void, VaultKeyringError>)>(
                                 [weak, stale, next](auto removed) {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   // A failed removal is only logged: the new vault's file and
                                   // keys are already stored, so leftovers of the old one do not
                                   // hold it back.
                                   if (!removed) {
                                     self->log("Halvo Codes: the old binding for vault " + shortHashHex(stale.vaultId) +
                                               " could not be removed (" + removed.error().description() + ")");
                                   }
                                   next();
                                 }));
}

}  // namespace halvo
