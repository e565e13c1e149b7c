#pragma once
// The key store the program uses: one generic-password item per name, under a service
// made of a prefix and the kind, with compare-and-swap. Every operation is one work item
// on the instance's serial queue, so a compare-and-swap cannot be interleaved with another
// call of the same instance, and no keychain call (a D-Bus round trip, a keyring asking
// for its password) runs on the caller's thread. The keychain itself is reached through
// calls that answer with keychain status codes; over this platform's keychain store they
// are made by operationsOver.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/KeychainStore.hpp"
#include "platform/SerialQueue.hpp"
#include "vault/CodesKeyStore.hpp"

namespace halvo {

class DataProtectionKeyStore : public CodesKeyStore {
 public:
  struct Operations {
    // One item's value; 0 with the bytes, or a status.
    std::function<OSStatus(const std::string& service, const std::string& account, std::optional<Bytes>& out)> copy;
    // Every item of a service as (account, value); 0, or a status (-25300 when none).
    std::function<OSStatus(const std::string& service, std::vector<std::pair<std::string, Bytes>>& out)> copyAll;
    // -25299 when the item exists.
    std::function<OSStatus(const std::string& service, const std::string& account, ByteView value)> add;
    // -25300 when the item does not exist.
    std::function<OSStatus(const std::string& service, const std::string& account, ByteView value)> update;
    std::function<OSStatus(const std::string& service, const std::string& account)> remove;
  };

  static constexpr std::string_view applicationBundle = "com.pelk27w.halvo";
  static std::string servicePrefix(std::optional<std::string_view> bundleIdentifier);
  static Operations operationsOver(platform::KeychainStore& store);

  static constexpr std::string_view queueLabel = "com.pelk27w.halvo.codes.keychain";

  // The queue is made here, on the worker pool handed in.
  DataProtectionKeyStore(std::string servicePrefix, Operations ops, platform::Executor& pool);

  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) override;
  Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) override;
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) override;
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) override;
  Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) override;
  Task<KeyStoreCASResult> replace(ByteView newBytes, const KeyStoreName& name, ByteView expected) override;
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) override;

  std::string service(KeyStoreName::Kind kind) const;
  const platform::SerialQueue& queue() const { return queue_; }

 private:
  // Suspends the caller, runs body as one work item on the queue and resumes the caller
  // with its answer, on the caller's executor.
  template <class R>
  Task<R> run(std::function<R()> body);
  // Reads the item and applies the change only while it holds the expected bytes; on the queue.
  KeyStoreCASResult whileHolding(const std::string& service, const std::string& account, ByteView expected,
                                 const std::function<OSStatus()>& change);

  std::string prefix_;
  Operations ops_;
  platform::SerialQueue queue_;  // last: it finishes its work before the rest goes
};

}  // namespace halvo
