#pragma once
// Generic passwords by (service, account) → bytes, in place of the platform keychain.
// Every operation is safe from any thread. No secret ever reaches a log line: lines name
// the service, the account and the status only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

class Paths;

enum class KeychainStatus {
  success,
  itemNotFound,
  duplicateItem,
  mismatch,        // compare-and-swap lost: the stored value was not the expected one
  badPermissions,  // the store's file is not ours or readable by others; not read
  ioError,
  corrupt,
  unavailable,
  locked,  // the keyring is locked: it answers again once the person unlocks it
};

std::string_view toString(KeychainStatus status);
// The status code the platform's keychain gives for it (errSecItemNotFound -25300 …).
std::int32_t statusCode(KeychainStatus status);
// One sentence for a log line or the user.
std::string_view describe(KeychainStatus status);
// The keychain's own words for a status code in its log lines: the refused and locked
// codes by name, any other with its number.
std::string describeStatusCode(std::int32_t status);

class KeychainStore {
 public:
  virtual ~KeychainStore() = default;
  virtual platform::Result<Bytes, KeychainStatus> read(std::string_view service, std::string_view account) = 0;
  // Adds or replaces. On any failure the old value stays.
  virtual KeychainStatus write(std::string_view service, std::string_view account, ByteView value) = 0;
  // Stores `value` only when the item holds `expected` now (nullopt: only when there is no
  // item). mismatch when another writer got there first; nothing is changed then.
  virtual KeychainStatus compareAndSwap(std::string_view service, std::string_view account,
                                        std::optional<ByteView> expected, ByteView value) = 0;
  // itemNotFound when there was nothing to remove.
  virtual KeychainStatus remove(std::string_view service, std::string_view account) = 0;
  // The accounts stored under a service, sorted.
  virtual platform::Result<std::vector<std::string>, KeychainStatus> accounts(std::string_view service) = 0;
  // A read whose answer goes to `done` on a thread of the store's own, the caller waiting
  // for nothing; false, and `done` never called, where the store offers no such read now
  // (the caller reads as it would otherwise).
  virtual bool readThen(std::string_view service, std::string_view account,
                        std::function<void(platform::Result<Bytes, KeychainStatus>)> done) {
    (void)service;
    (void)account;
    (void)done;
    return false;
  }
};

// Items: service → account → value.
using KeychainItems = std::map<std::string, std::map<std::string, Bytes>>;

class MemoryKeychainStore final : public KeychainStore {
 public:
  platform::Result<Bytes, KeychainStatus> read(std::string_view service, std::string_view account) override;
  KeychainStatus write(std::string_view service, std::string_view account, ByteView value) override;
  KeychainStatus compareAndSwap(std::string_view service, std::string_view account,
                                std::optional<ByteView> expected, ByteView value) override;
  KeychainStatus remove(std::string_view service, std::string_view account) override;
  platform::Result<std::vector<std::string>, KeychainStatus> accounts(std::string_view service) override;

  // Test helper: every later operation answers this status (success restores service).
  void failWith(KeychainStatus status);

 private:
  std::mutex mutex_;
  KeychainItems items_;
  KeychainStatus failure_ = KeychainStatus::success;
};

// One JSON file, mode 0600, rewritten durably on every change, so a failed write leaves
// the old value. The file is refused (badPermissions, not read and not overwritten) when
// its owner is not this user or its mode lets anyone else in. A file that does not parse
// is moved aside as "unreadable" (never deleted); that operation answers corrupt and the
// store starts empty. A file from a newer format version answers unavailable and is left
// as it is. An advisory lock on "<file>.lock" serialises processes.
class FileKeychainStore final : public KeychainStore {
 public:
  explicit FileKeychainStore(std::filesystem::path file);

  platform::Result<Bytes, KeychainStatus> read(std::string_view service, std::string_view account) override;
  KeychainStatus write(std::string_view service, std::string_view account, ByteView value) override;
  KeychainStatus compareAndSwap(std::string_view service, std::string_view account,
                                std::optional<ByteView> expected, ByteView value) override;
  KeychainStatus remove(std::string_view service, std::string_view account) override;
  platform::Result<std::vector<std::string>, KeychainStatus> accounts(std::string_view service) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

// The store the program uses: the Secret Service when the session has one, else the 0600
// file store under Application Support, one log line saying which. Chosen and called off
// the thread `loopThread` (the main loop's, by default the caller's), which never waits
// for it longer than a moment; none: every caller waits for its answer.
std::unique_ptr<KeychainStore> makeKeychainStore(const Paths& paths,
                                                 std::optional<std::thread::id> loopThread = std::this_thread::get_id());

}  // namespace halvo::platform
