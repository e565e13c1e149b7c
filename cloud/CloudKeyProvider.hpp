#pragma once
// Which Cloud content key to use: found in this computer's vault (proved by its key
// check), or made once for an account that has none, stored in the vault, sealed to the
// recovery key and registered. A missing key is a CloudKeyProblem, logged once a change.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudFailure.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/CloudKey.hpp"
#include "vault/VaultStoreError.hpp"

namespace halvo {

class VaultStore;

// The vault as the provider sees it.
class CloudKeyVault {
 public:
  virtual ~CloudKeyVault() = default;
  virtual VaultStoreStatus status() const = 0;
  virtual std::vector<CloudKey> cloudKeys() const = 0;  // highest epoch first
  // The key the vault holds afterwards, or the store's refusal.
  virtual platform::Result<CloudKey, VaultStoreError> storeCloudKey(const CloudKey& offered) = 0;
};

// The live vault: the codes vault's store.
class VaultStoreCloudKeys final : public CloudKeyVault {
 public:
  explicit VaultStoreCloudKeys(VaultStore& store) : store_(store) {}
  VaultStoreStatus status() const override;
  std::vector<CloudKey> cloudKeys() const override;
  platform::Result<CloudKey, VaultStoreError> storeCloudKey(const CloudKey& offered) override;

 private:
  VaultStore& store_;
};

std::string_view caseName(VaultStoreStatus::Case status);

using CloudKeyAnswer = platform::Result<CloudKey, CloudKeyProblem>;

// What a keep or an open asks for the current key.
class CloudKeyProviding {
 public:
  virtual ~CloudKeyProviding() = default;
  virtual platform::Task<CloudKeyAnswer> key() = 0;
};

class CloudKeyProvider final : public CloudKeyProviding {
 public:
  struct Sources {
    std::function<CloudKeyVault*()> store;
    std::function<platform::Task<std::optional<platform::Bytes>>()> recoveryPublicKey;
    // Whether sync, whose recovery key the first key is sealed to, is on for this computer;
    // none: not known, and a missing recovery key is only that.
    std::function<bool()> syncOn;
    const CloudAPI* api = nullptr;
    std::function<void(const std::string&)> log;
    std::function<platform::Bytes(std::size_t)> random;
  };
  explicit CloudKeyProvider(Sources sources) : sources_(std::move(sources)) {}

  platform::Task<CloudKeyAnswer> key() override;
  void forget();
  const std::optional<CloudKey>& cached() const { return cached_; }

 private:
  platform::Task<CloudKeyAnswer> resolve(bool mayRetry);
  platform::Task<CloudKeyAnswer> firstKey(CloudKeyVault& vault, std::string uid, bool mayRetry);

  Sources sources_;
  std::optional<CloudKey> cached_;
  std::optional<CloudKeyProblem> lastProblem_;
};

}  // namespace halvo
