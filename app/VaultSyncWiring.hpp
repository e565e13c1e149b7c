#pragma once
// The vault sync engine as the codes start-up makes it: over the live codes vault's store
// and key store, the sync service's origin (HALVO_SYNC_ORIGIN when https or loopback http, else the built-in one), the shared
// HTTP client with the account's session token, and the sync log root beside the codes.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codes/VaultSync.hpp"
#include "platform/Task.hpp"

namespace halvo {

class CodesVault;
class HttpSyncTransport;
struct VaultAccount;
namespace platform {
class Executor;
class Http;
class Paths;
class RunLoop;
class SerialQueue;
class UserDefaults;
}  // namespace platform

struct VaultSyncWiringDeps {
  platform::RunLoop* loop = nullptr;
  std::filesystem::path logRoot;
  platform::Http* http = nullptr;
  // The account's session, awaited: read off the loop, never the keychain on it.
  std::function<platform::Task<std::optional<std::string>>()> session;
  std::function<void(const std::string&)> log;
  platform::UserDefaults* defaults = nullptr;  // the passwords' remembered login-sync answer
  platform::Executor* background = nullptr;    // the work pool the sync log's lane runs on
};

class VaultSyncWiring {
 public:
  explicit VaultSyncWiring(VaultSyncWiringDeps deps);
  ~VaultSyncWiring();
  // None when the vault is not the live one or no origin reads.
  std::shared_ptr<VaultSync> make(const VaultAccount& account, CodesVault& vault);

 private:
  VaultSyncWiringDeps deps_;
  std::unique_ptr<HttpSyncTransport> transport_;
  std::unique_ptr<platform::SerialQueue> logQueue_;  // the sync log store's lane
};

}  // namespace halvo
