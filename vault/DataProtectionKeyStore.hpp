#pragma once
// The key store the program uses: one generic-password item per name, under a service
// made of a prefix and the kind, with compare-and-swap. Every call runs under the
// instance's one lock, so a compare-and-swap cannot be interleaved with another call of
// the same instance. The keychain itself is reached through four calls that answer with
// keychain status codes; over this platform's keychain store they are made by
// operationsOver.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/KeychainStore.hpp"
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

  DataProtectionKeyStore(std::string servicePrefix, Operations ops);

  KeyStoreResult<Bytes> read(const KeyStoreName& name) override;
  KeyStoreWriteResult write(ByteView bytes, const KeyStoreName& name) override;
  KeyStoreWriteResult deleteItem(const KeyStoreName& name) override;
  KeyStoreResult<KeyStoreItems> list(KeyStoreName::Kind kind) override;
  KeyStoreCASResult create(ByteView bytes, const KeyStoreName& name) override;
  KeyStoreCASResult replace(ByteView newBytes, const KeyStoreName& name, ByteView expected) override;
  KeyStoreCASResult deleteIf(const KeyStoreName& name, ByteView expected) override;

  std::string service(KeyStoreName::Kind kind) const;

 private:
  // Reads the item and applies the change only while it holds the expected bytes.
  KeyStoreCASResult whileHolding(const KeyStoreName& name, ByteView expected,
                                 const std::function<OSStatus(const std::string& service,
                                                              const std::string& account)>& change);

  std::string prefix_;
  Operations ops_;
  std::mutex queue_;  // stands for the instance's serial queue
};

}  // namespace halvo
