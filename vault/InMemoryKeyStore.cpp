/*
 * Serves the key store operations from a hash map keyed by the full name, with one mutex guarding
 * the items, the mode and the call log. An operation copies its arguments into a closure that run
 * invokes; the closure takes the lock, logs the call, asks refuse whether the current mode forbids
 * it, and only then touches the map. A refused call is therefore logged but leaves the items as
 * they were.
 */
#include "vault/InMemoryKeyStore.hpp"

namespace halvo {

// Fills out and returns true when the mode calls for a failure; otherwise out stays untouched and
// the caller goes on. It reads mode_ without locking, so the caller must already hold mutex_.
template <class R>
bool InMemoryKeyStore::refuse(R& out) const {
  switch (mode_.kind) {
    case Mode::Case::normal: return false;
    case Mode::Case::failing: out = R::failed(mode_.status); return true;
    case Mode::Case::locked: out = R::locked(); return true;
    case Mode::Case::missingEntitlement: out = R::missingEntitlement(); return true;
  }
  return false;
}

// co_return makes this a coroutine although it awaits nothing. The closure is a by-value
// parameter, so it is kept in the coroutine frame until it runs.
template <class R>
platform::Task<R> InMemoryKeyStore::run(std::function<R()> body) {
  co_return body();
}

namespace {
// A ByteView does not own its bytes, so the closures need their own copy in case the caller's
// buffer is gone when the task runs.
Bytes inMemoryCopy(ByteView bytes) { return Bytes(bytes.begin(), bytes.end()); }
}  // namespace

platform::Task<KeyStoreResult<Bytes>> InMemoryKeyStore::read(const KeyStoreName& name) {
  // name is captured by copy although it arrives as a reference, while this is a bare pointer: the
  // store must outlive the task.
  return run<KeyStoreResult<Bytes>>([this, name] {
    std::lock_guard lock(mutex_);
    // The log line holds the operation and the kind's text, for example "read vault-key", but not
    // the account.
    calls_.push_back("read " + std::string(toString(name.kind)));
    KeyStoreResult<Bytes> out;
    if (refuse(out)) return out;
    auto it = items_.find(name);
    return it == items_.end() ? KeyStoreResult<Bytes>::notFound() : KeyStoreResult<Bytes>::found(it->second);
  });
}

platform::Task<KeyStoreWriteResult> InMemoryKeyStore::write(ByteView value, const KeyStoreName& name) {
  return run<KeyStoreWriteResult>([this, name, bytes = inMemoryCopy(value)] {
    std::lock_guard lock(mutex_);
    calls_.push_back("write " + std::string(toString(name.kind)));
    KeyStoreWriteResult out;
    if (refuse(out)) return out;
    // Creates the item or overwrites it, without a conflict in either case.
    items_[name] = bytes;
    return KeyStoreWriteResult::done();
  });
}

platform::Task<KeyStoreWriteResult> InMemoryKeyStore::deleteItem(const KeyStoreName& name) {
  return run<KeyStoreWriteResult>([this, name] {
    std::lock_guard lock(mutex_);
    calls_.push_back("delete " + std::string(toString(name.kind)));
    KeyStoreWriteResult out;
    if (refuse(out)) return out;
    // Erasing an absent name does nothing, so the result is done either way.
    items_.erase(name);
    return KeyStoreWriteResult::done();
  });
}

platform::Task<KeyStoreResult<KeyStoreItems>> InMemoryKeyStore::list(KeyStoreName::Kind kind) {
  return run<KeyStoreResult<KeyStoreItems>>([this, kind] {
    std::lock_guard lock(mutex_);
    calls_.push_back("list " + std::string(toString(kind)));
    KeyStoreResult<KeyStoreItems> out;
    if (refuse(out)) return out;
    KeyStoreItems found;
    // Names of different kinds can share an account text, so the kind is filtered before that text
    // becomes the key. No match gives an empty map, not notFound.
    for (const auto& [name, bytes] : items_)
      if (name.kind == kind) found[name.accountText()] = bytes;
    return KeyStoreResult<KeyStoreItems>::found(std::move(found));
  });
}

platform::Task<KeyStoreCASResult> InMemoryKeyStore::create(ByteView value, const KeyStoreName& name) {
  return run<KeyStoreCASResult>([this, name, bytes = inMemoryCopy(value)] {
    std::lock_guard lock(mutex_);
    calls_.push_back("create " + std::string(toString(name.kind)));
    KeyStoreCASResult out;
    if (refuse(out)) return out;
    auto it = items_.find(name);
    // An existing item is left alone and its value goes back with the conflict.
    if (it != items_.end()) return KeyStoreCASResult::conflict(it->second);
    items_.emplace(name, bytes);
    return KeyStoreCASResult::done();
  });
}

platform::Task<KeyStoreCASResult> InMemoryKeyStore::replace(ByteView newValue, const KeyStoreName& name,
                                                            ByteView expectedValue) {
  return run<KeyStoreCASResult>(
      [this, name, bytes = inMemoryCopy(newValue), expected = inMemoryCopy(expectedValue)] {
        std::lock_guard lock(mutex_);
        calls_.push_back("replace " + std::string(toString(name.kind)));
        KeyStoreCASResult out;
        if (refuse(out)) return out;
        auto it = items_.find(name);
        // A conflict without a value tells the caller that the item is missing, as opposed to
        // holding other bytes.
        if (it == items_.end()) return KeyStoreCASResult::conflict(std::nullopt);
        if (it->second != expected) return KeyStoreCASResult::conflict(it->second);
        // bytes is const inside this non-mutable closure, so this is a copy and not a move.
        it->second = bytes;
        return KeyStoreCASResult::done();
      });
}

platform::Task<KeyStoreCASResult> InMemoryKeyStore::deleteIf(const KeyStoreName& name, ByteView expectedValue) {
  return run<KeyStoreCASResult>([this, name, expected = inMemoryCopy(expectedValue)] {
    std::lock_guard lock(mutex_);
    // Logged as "delete-if", which keeps it apart from the unconditional "delete".
    calls_.push_back("delete-if " + std::string(toString(name.kind)));
    KeyStoreCASResult out;
    if (refuse(out)) return out;
    auto it = items_.find(name);
    if (it == items_.end()) return KeyStoreCASResult::conflict(std::nullopt);
    if (it->second != expected) return KeyStoreCASResult::conflict(it->second);
    items_.erase(it);
    return KeyStoreCASResult::done();
  });
}

// The mode is looked up when a closure runs, so a task created earlier but awaited after this call
// meets the new mode.
void InMemoryKeyStore::setMode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

// Returns a copy taken under the lock, so later calls do not change what the caller holds.
std::vector<std::string> InMemoryKeyStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void InMemoryKeyStore::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::unordered_map<KeyStoreName, Bytes> InMemoryKeyStore::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

// Skips refuse as well, so it stores the item even in a failing or locked mode, replacing what was
// there.
void InMemoryKeyStore::put(const KeyStoreName& name, Bytes bytes) {
  std::lock_guard lock(mutex_);
  items_[name] = std::move(bytes);
}

}  // namespace halvo
