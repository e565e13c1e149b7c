/*
 * Turns key store requests into keychain calls, and the status codes that come back into typed
 * results. An operation builds the service from the kind and the account from the name, copies
 * them into a closure and hands it to run, which executes it on the serial queue. The closure
 * calls the callbacks in ops_, handles the statuses that mean something special to it and leaves
 * the rest to common. operationsOver supplies those callbacks over a platform store, so a status
 * is translated twice: from platform status to OSStatus, then to a result.
 */
#include "vault/DataProtectionKeyStore.hpp"

#include <algorithm>

namespace halvo {

namespace {

namespace S = keychainStatus;

// mismatch shares the code of duplicateItem, because for a swap that expected no item it means
// that one is there. A value outside the listed cases gets the same code as unavailable.
OSStatus statusOf(platform::KeychainStatus status) {
  using K = platform::KeychainStatus;
  switch (status) {
    case K::success: return S::success;
    case K::itemNotFound: return S::itemNotFound;
    case K::duplicateItem: return S::duplicateItem;
    case K::mismatch: return S::duplicateItem;
    case K::badPermissions: return -61;   // errSecWrPerm
    case K::ioError: return -36;          // errSecIO
    case K::corrupt: return S::decode;
    case K::unavailable: return -25291;   // errSecNotAvailable
    case K::locked: return S::interactionNotAllowed;
  }
  return -25291;
}

// Takes the statuses an operation has not handled itself. Success must be dealt with before the
// call, because here it would come out as a failure.
template <class R>
R common(OSStatus status) {
  if (status == S::interactionNotAllowed) return R::locked();
  if (status == S::missingEntitlement) return R::missingEntitlement();
  return R::failed(status);
}

// An absent value differs even from empty expected bytes. The four-iterator std::equal compares
// lengths too, so {1, 2} does not match {1, 2, 3}.
bool sameBytes(const std::optional<Bytes>& a, ByteView b) {
  return a && std::equal(a->begin(), a->end(), b.begin(), b.end());
}

}  // namespace

// An absent identifier compares unequal to applicationBundle, so it takes the unbundled prefix
// just as a foreign one does. The two prefixes keep their items in separate services.
std::string DataProtectionKeyStore::servicePrefix(std::optional<std::string_view> bundleIdentifier) {
  if (bundleIdentifier == applicationBundle) return std::string(applicationBundle) + ".codes";
  return std::string(applicationBundle) + ".codes.unbundled";
}

// The callbacks hold the store by reference, so it must outlive them and whatever key store they
// are moved into.
DataProtectionKeyStore::Operations DataProtectionKeyStore::operationsOver(platform::KeychainStore& store) {
  using K = platform::KeychainStatus;
  Operations ops;
  ops.copy = [&store](const std::string& service, const std::string& account, std::optional<Bytes>& out) {
    auto value = store.read(service, account);
    if (!value) return statusOf(value.error());
    out = std::move(*value);
    return S::success;
  };
  ops.copyAll = [&store](const std::string& service, std::vector<std::pair<std::string, Bytes>>& out) {
    auto accounts = store.accounts(service);
    if (!accounts) return statusOf(accounts.error());
    for (const auto& account : *accounts) {
      auto value = store.read(service, account);
      // An item removed since the accounts were listed is skipped, while another error gives up
      // the whole listing.
      if (value) {
        out.emplace_back(account, std::move(*value));
      } else if (value.error() != K::itemNotFound) {
        return statusOf(value.error());
      }
    }
    // An empty service is reported as itemNotFound, which list turns back into an empty result.
    return out.empty() ? S::itemNotFound : S::success;
  };
  ops.add = [&store](const std::string& service, const std::string& account, ByteView value) {
    // Expecting no value makes the swap succeed only while the item is absent, so a mismatch here
    // means it already exists.
    auto status = store.compareAndSwap(service, account, std::nullopt, value);
    return statusOf(status == K::mismatch ? K::duplicateItem : status);
  };
  ops.update = [&store](const std::string& service, const std::string& account, ByteView value) {
    // Only an existing item changes: swap against what it holds, again if someone wrote between.
    for (int attempt = 0; attempt < 8; ++attempt) {
      auto current = store.read(service, account);
      if (!current) return statusOf(current.error());
      auto status = store.compareAndSwap(service, account, ByteView(*current), value);
      // Only a mismatch goes round again. The next attempt starts with a new read, so an item
      // removed meanwhile ends the loop with that read's error.
      if (status != K::mismatch) return statusOf(status);
    }
    // Eight mismatches in a row end as an I/O error, which bounds the time the queue is held by
    // one contended item.
    return statusOf(K::ioError);
  };
  ops.remove = [&store](const std::string& service, const std::string& account) {
    return statusOf(store.remove(service, account));
  };
  return ops;
}

DataProtectionKeyStore::DataProtectionKeyStore(std::string servicePrefix, Operations ops, platform::Executor& pool)
    : prefix_(std::move(servicePrefix)), ops_(std::move(ops)), queue_(std::string(queueLabel), pool) {}

// The kind lives in the service, as in "<prefix>.vault-key", and not in the account text. Changing
// this format would make existing items unreachable.
std::string DataProtectionKeyStore::service(KeyStoreName::Kind kind) const {
  return prefix_ + "." + std::string(toString(kind));
}

// body is taken by value so that the closure lives in the coroutine frame rather than in a
// temporary of the caller. std::function needs a copyable closure, which rules out move-only
// captures.
template <class R>
platform::Task<R> DataProtectionKeyStore::run(std::function<R()> body) {
  R answer = co_await platform::onWorker(queue_, std::move(body));
  co_return answer;
}

// Each operation copies what it was given into its one work item, so the caller's
// arguments may go before the task is awaited.

platform::Task<KeyStoreResult<Bytes>> DataProtectionKeyStore::read(const KeyStoreName& name) {
  return run<KeyStoreResult<Bytes>>([this, svc = service(name.kind), account = name.accountText()] {
    std::optional<Bytes> out;
    OSStatus status = ops_.copy(svc, account, out);
    if (status == S::success) {
      // A success that delivered no bytes is reported as a decode failure, not as a missing item.
      if (!out) return KeyStoreResult<Bytes>::failed(S::decode);
      return KeyStoreResult<Bytes>::found(std::move(*out));
    }
    if (status == S::itemNotFound) return KeyStoreResult<Bytes>::notFound();
    return common<KeyStoreResult<Bytes>>(status);
  });
}

// Updates first and adds only when there is nothing to update. If another writer creates the item
// between the two, add answers duplicateItem and a second update overwrites it. Should that update
// find the item gone again, the result is still done, as if the other side's removal had come just
// after this write.
platform::Task<KeyStoreWriteResult> DataProtectionKeyStore::write(ByteView value, const KeyStoreName& name) {
  return run<KeyStoreWriteResult>(
      [this, svc = service(name.kind), account = name.accountText(), bytes = Bytes(value.begin(), value.end())] {
        OSStatus status = ops_.update(svc, account, bytes);
        if (status == S::success) return KeyStoreWriteResult::done();
        if (status != S::itemNotFound) return common<KeyStoreWriteResult>(status);
        status = ops_.add(svc, account, bytes);
        if (status == S::duplicateItem) status = ops_.update(svc, account, bytes);
        if (status == S::success || status == S::itemNotFound) return KeyStoreWriteResult::done();
        return common<KeyStoreWriteResult>(status);
      });
}

platform::Task<KeyStoreWriteResult> DataProtectionKeyStore::deleteItem(const KeyStoreName& name) {
  return run<KeyStoreWriteResult>([this, svc = service(name.kind), account = name.accountText()] {
    OSStatus status = ops_.remove(svc, account);
    // Deleting an item that is not there counts as done, so a delete can be repeated.
    if (status == S::success || status == S::itemNotFound) return KeyStoreWriteResult::done();
    return common<KeyStoreWriteResult>(status);
  });
}

platform::Task<KeyStoreResult<KeyStoreItems>> DataProtectionKeyStore::list(KeyStoreName::Kind kind) {
  return run<KeyStoreResult<KeyStoreItems>>([this, svc = service(kind)] {
    std::vector<std::pair<std::string, Bytes>> entries;
    OSStatus status = ops_.copyAll(svc, entries);
    if (status == S::itemNotFound) return KeyStoreResult<KeyStoreItems>::found({});
    if (status != S::success) return common<KeyStoreResult<KeyStoreItems>>(status);
    KeyStoreItems items;
    // The keys are the raw account texts; nothing is parsed into a KeyStoreName here.
    for (auto& [account, bytes] : entries) items[account] = std::move(bytes);
    return KeyStoreResult<KeyStoreItems>::found(std::move(items));
  });
}

platform::Task<KeyStoreCASResult> DataProtectionKeyStore::create(ByteView value, const KeyStoreName& name) {
  return run<KeyStoreCASResult>(
      [this, svc = service(name.kind), account = name.accountText(), bytes = Bytes(value.begin(), value.end())] {
        OSStatus status = ops_.add(svc, account, bytes);
        if (status == S::success) return KeyStoreCASResult::done();
        if (status != S::duplicateItem) return common<KeyStoreCASResult>(status);
        std::optional<Bytes> current;
        // The add has already failed on an existing item; this read only fetches the value that
        // the conflict reports to the caller.
        status = ops_.copy(svc, account, current);
        if (status == S::success) return KeyStoreCASResult::conflict(std::move(current));
        return common<KeyStoreCASResult>(status);
      });
}

platform::Task<KeyStoreCASResult> DataProtectionKeyStore::replace(ByteView newValue, const KeyStoreName& name,
                                                                  ByteView expectedValue) {
  return run<KeyStoreCASResult>([this, svc = service(name.kind), account = name.accountText(),
                                 bytes = Bytes(newValue.begin(), newValue.end()),
                                 expected = Bytes(expectedValue.begin(), expectedValue.end())] {
    // Capturing by reference is enough, because whileHolding calls the change before it returns.
    return whileHolding(svc, account, expected, [&] { return ops_.update(svc, account, bytes); });
  });
}

platform::Task<KeyStoreCASResult> DataProtectionKeyStore::deleteIf(const KeyStoreName& name, ByteView expectedValue) {
  return run<KeyStoreCASResult>([this, svc = service(name.kind), account = name.accountText(),
                                 expected = Bytes(expectedValue.begin(), expectedValue.end())] {
    return whileHolding(svc, account, expected, [&] { return ops_.remove(svc, account); });
  });
}

// A missing item gives a conflict without a value, and different bytes give a conflict with the
// stored ones. With {1} expected and {2} stored, the answer is conflict({2}) and change is not
// run.
KeyStoreCASResult DataProtectionKeyStore::whileHolding(const std::string& svc, const std::string& account,
                                                       ByteView expected, const std::function<OSStatus()>& change) {
  std::optional<Bytes> current;
  OSStatus status = ops_.copy(svc, account, current);
  if (status == S::itemNotFound) return KeyStoreCASResult::conflict(std::nullopt);
  if (status != S::success) return common<KeyStoreCASResult>(status);
  if (!sameBytes(current, expected)) return KeyStoreCASResult::conflict(std::move(current));
  // A failure of the change itself, itemNotFound included, goes through common and is not reported
  // as a conflict.
  status = change();
  if (status == S::success) return KeyStoreCASResult::done();
  return common<KeyStoreCASResult>(status);
}

}  // namespace halvo
