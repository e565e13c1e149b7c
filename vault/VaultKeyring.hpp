#pragma once
// The vault's keyring in the key store: this Mac's binding, the vault key of each epoch it
// still needs and the two device keys. It keeps no state of its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBlob.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"

namespace halvo {

struct VaultKeyringError {
  std::string step;
  KeyStoreWriteResult result;
  std::string description() const;
  bool operator==(const VaultKeyringError& o) const = default;
};

struct VaultKeyringLoad {
  enum class Case { found, otherAccount, keyMissing, failed, none, locked, missingEntitlement };
  Case kind = Case::none;
  std::optional<VaultBinding> binding;  // found, otherAccount, keyMissing
  std::optional<VaultKey> key;          // found
  OSStatus status = 0;                  // failed
  std::string step;                     // failed

  static VaultKeyringLoad of(Case kind, std::optional<VaultBinding> binding = std::nullopt,
                             std::optional<VaultKey> key = std::nullopt) {
    VaultKeyringLoad load;
    load.kind = kind;
    load.binding = std::move(binding);
    load.key = std::move(key);
    return load;
  }
  static VaultKeyringLoad failed(OSStatus status, std::string step) {
    auto load = of(Case::failed);
    load.status = status;
    load.step = std::move(step);
    return load;
  }
};

struct VaultSetupMaterial {
  VaultBinding binding;
  VaultKey vaultKey;
  Bytes deviceAgreement;  // X25519 private key, 32 bytes
  Bytes deviceSigning;    // Ed25519 seed, 32 bytes
  Bytes recoveryKey;      // 16 bytes; never stored here
};

class VaultKeyring {
 public:
  using LogLine = std::function<void(std::string)>;

  VaultKeyring(CodesKeyStore& store, LogLine log) : store_(store), log_(std::move(log)) {}

  template <class T>
  using Task = platform::Task<T>;
  template <class T = void>
  using Result = platform::Result<T, VaultKeyringError>;

  // Each step is a task over the key store's own; its arguments are kept by value.
  Task<VaultKeyringLoad> load(std::optional<VaultAccount> account, std::optional<Bytes> vaultId) const;
  // Kept keys at other epochs than the binding's, newest first; failures give none.
  Task<std::vector<VaultKey>> olderKeys(VaultBinding binding) const;
  Task<Result<std::vector<KeyStoreName>>> names(KeyStoreName::Kind kind, std::string account, Bytes vaultId) const;
  // All or nothing: on a failure the items written so far are removed again.
  Task<Result<>> save(VaultBinding binding, std::vector<VaultKey> keys, Bytes deviceAgreement,
                      Bytes deviceSigning) const;
  Task<Result<>> saveKey(VaultKey key, VaultBinding binding) const;
  // Compare-and-swap on the stored binding, at most 3 attempts.
  Task<Result<VaultBinding>> setEpoch(std::uint32_t epoch, VaultBinding binding) const;
  Task<Result<>> removeKey(std::uint32_t epoch, VaultBinding binding) const;
  // Repeatable: a second run after a failure finishes the work.
  Task<Result<>> removeAll(VaultBinding binding) const;

  static KeyStoreName nameFor(KeyStoreName::Kind kind, const VaultBinding& binding,
                              std::optional<std::uint32_t> epoch = std::nullopt);

 private:
  CodesKeyStore& store_;
  LogLine log_;
};

}  // namespace halvo
