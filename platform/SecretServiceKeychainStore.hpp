#pragma once
// The keychain store over the session's Secret Service (GNOME Keyring, KWallet and the
// like): one item per (service, account) in the default collection, holding the bytes.
// Compare-and-swap is made atomic here by a lock held across read and write, and across
// processes by an advisory lock on a file beside the program's data.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/KeychainStore.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

// Cuts short the Secret Service call under way and fails every later one (any thread).
class SecretServiceCancel {
 public:
  static std::shared_ptr<SecretServiceCancel> make();
  virtual ~SecretServiceCancel() = default;
  virtual void cancel() = 0;
  virtual bool cancelled() const = 0;
};

class SecretServiceKeychainStore final : public KeychainStore {
 public:
  // None when the session has no reachable Secret Service; `why` then says what failed,
  // and `absent` whether the session has none at all (rather than one that did not answer).
  static std::unique_ptr<SecretServiceKeychainStore> connect(std::optional<std::filesystem::path> lockFile,
                                                             std::string* why = nullptr, bool* absent = nullptr,
                                                             std::shared_ptr<SecretServiceCancel> cancel = nullptr);
  ~SecretServiceKeychainStore() override;

  platform::Result<Bytes, KeychainStatus> read(std::string_view service, std::string_view account) override;
  KeychainStatus write(std::string_view service, std::string_view account, ByteView value) override;
  KeychainStatus compareAndSwap(std::string_view service, std::string_view account, std::optional<ByteView> expected,
                                ByteView value) override;
  KeychainStatus remove(std::string_view service, std::string_view account) override;
  platform::Result<std::vector<std::string>, KeychainStatus> accounts(std::string_view service) override;

  // Whether this build has the Secret Service backend at all.
  static bool isBuiltIn();

 private:
  struct Connection;
  SecretServiceKeychainStore(std::unique_ptr<Connection> connection, std::optional<std::filesystem::path> lockFile);
  void* cancellable() const;
  KeychainStatus writeLocked(std::string_view service, std::string_view account, ByteView value);
  platform::Result<Bytes, KeychainStatus> readLocked(std::string_view service, std::string_view account);
  // itemNotFound, or locked when a matching item is there but locked; `attributes` is the query.
  KeychainStatus missingOrLocked(void* attributes);

  std::unique_ptr<Connection> connection_;
  std::optional<std::filesystem::path> lockFile_;
  std::mutex mutex_;
};

}  // namespace halvo::platform
