#pragma once
// The account: its sign-in over the shared HTTP client, the team's settings, the security
// services of the settings window's Account section, and the codes' sync engine that
// sends over its session.
#include "desktop/AccountLive.hpp"
#include "app/VaultSyncWiring.hpp"
#include "account/TeamRules.hpp"
#include "platform/SerialQueue.hpp"

namespace halvo {
class AppDelegate;
}  // namespace halvo

namespace halvo::app {

class AppCore;

// The team store's reach: the service, its cache folder, and the session and address it
// fetches for, read as every account-bound reader reads them.
TeamStoreEnvironment teamStoreEnvironment(AppDelegate& delegate, platform::Http& http, platform::RunLoop& loop,
                                          platform::UserDefaults& defaults, std::filesystem::path directory,
                                          std::string base);

class AccountWiring {
 public:
  explicit AccountWiring(AppCore& core);
  AccountWiring(const AccountWiring&) = delete;
  AccountWiring& operator=(const AccountWiring&) = delete;

  AccountLive& live() { return live_; }
  // The process's one sign-in, as this wiring reached and configured it.
  AccountSignIn& signIn() const { return signIn_; }

 private:
  // The account's keychain calls, one at a time off the loop (the composition root's).
  platform::SerialQueue& keychainQueue_;
  AccountSignIn& signIn_;
  VaultSyncWiring vaultSync_;
  AccountLive live_;
};

struct DesktopBuild;

// Whoever is signed out meets the account's sign-in form on the welcome: the one sign-in
// of the process, the panel kept open while they type, the welcome gone once signed in.
void wireWelcomeSignIn(DesktopBuild& b);

}  // namespace halvo::app
