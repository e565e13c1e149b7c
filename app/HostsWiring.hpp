#pragma once
// The application's SSH hosts: one store over hosts.json in the support folder, the user's
// ~/.ssh, the key store, the secret pasteboard and the terminals of this desktop.
#include <filesystem>
#include <functional>
#include <memory>

#include "notch/modules/DevActs.hpp"
#include "ui/View.hpp"

namespace halvo {
namespace app {
class AppCore;
}

class HostsStore;
class Keychain;
class LinuxTerminalApps;
class SecretPasteboard;
class TerminalJumperQueue;
namespace platform {
class Executor;
class Workspace;
class Pasteboard;
class RunLoop;
class UserDefaults;
}  // namespace platform

class HostsWiring {
 public:
  struct Given {
    platform::RunLoop& loop;
    platform::Executor& pool;  // where the terminal jumps run
    platform::UserDefaults& defaults;
    std::filesystem::path supportFolder;  // hosts.json lives here
    std::filesystem::path home;           // its .ssh folder is read; "~/" stands for it
    std::function<Keychain&()> keychain;
    std::function<std::shared_ptr<SecretPasteboard>()> secretPasteboard;
    std::function<platform::Pasteboard&()> pasteboard;
    std::function<platform::Workspace*()> workspace;  // none while no desktop is open
    std::function<bool()> isLive;
  };
  explicit HostsWiring(Given given);
  // Over the application's support folder, key store and desktop.
  explicit HostsWiring(app::AppCore& core);
  ~HostsWiring();
  const std::shared_ptr<HostsStore>& store() const { return store_; }
  // The hosts widget's screen over this store, with the live developer actions.
  ui::View screen() const;
  // The developer screens' outside actions: the desktop's opener and the terminal jump.
  DevActs devActs() const;
  // The one queue every jump to a session's terminal runs on, one at a time.
  TerminalJumperQueue& terminalJumps() const { return *jumps_; }

 private:
  std::unique_ptr<LinuxTerminalApps> terminals_;
  std::shared_ptr<HostsStore> store_;
  std::shared_ptr<TerminalJumperQueue> jumps_;
  Given given_;
};

}  // namespace halvo
