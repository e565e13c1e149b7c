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

  VaultKeyringLoad load(const std::optional<VaultAccount>& account, const std::optional<Bytes>& vaultId) const;
  // Kept keys at other epochs than the binding's, newest first; failures give none.
  std::vector<VaultKey> olderKeys(const VaultBinding& binding) const;
  platform::Result<std::vector<KeyStoreName>, VaultKeyringError> names(KeyStoreName::Kind kind, const std::string& account,
                                                                    const Bytes& vaultId) const;
  // All or nothing: on a failure the items written so far are removed again.
  platform::Result<void, VaultKeyringError> save(const VaultBinding& binding, const std::vector<VaultKey>& keys,
                                              ByteView deviceAgreement, ByteView deviceSigning) const;
  platform::Result<void, VaultKeyringError> saveKey(const VaultKey& key, const VaultBinding& binding) const;
  // Compare-and-swap on the stored binding, at most 3 attempts.
  platform::Result<VaultBinding, VaultKeyringError> setEpoch(std::uint32_t epoch, const VaultBinding& binding) const;
  platform::Result<void, VaultKeyringError> removeKey(std::uint32_t epoch, const VaultBinding& binding) const;
  // Repeatable: a second run after a failure finishes the work.
  platform::Result<void, VaultKeyringError> removeAll(const VaultBinding& binding) const;

  static KeyStoreName nameFor(KeyStoreName::Kind kind, const VaultBinding& binding,
                              std::optional<std::uint32_t> epoch = std::nullopt);

 private:
  CodesKeyStore& store_;
  LogLine log_;
};

}  // namespace halvo
