#pragma once
// The account's security services as the program runs them: this computer's confirm key
// in the keychain behind the login password, the confirm client and the security store,
// whose backup codes go to the pasteboard as one plain string, kept out of histories.
#include <functional>
#include <memory>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "account/ConfirmClient.hpp"
#include "account/ConfirmKey.hpp"

namespace halvo {

namespace platform {
class Executor;
class Http;
class Pasteboard;
class OwnerAuthentication;
class UserDefaults;
}  // namespace platform

struct AccountLive {
  std::unique_ptr<KeychainConfirmKeyStore> keys;
  std::unique_ptr<ConfirmClient> confirm;
  std::shared_ptr<AccountSecurityStore> security;

  // The confirmation awaits `readSession` and makes its keychain calls on `keychainWork`,
  // so a slow keychain never holds the loop nor reads as signed out.
  static AccountLive make(const AccountOrigins& origins, AccountKeychain keychain, platform::Http& http,
                          platform::UserDefaults& defaults, platform::OwnerAuthentication& owner,
                          std::function<platform::Pasteboard&()> pasteboard,
                          std::function<platform::Clock::WallTime()> now,
                          std::function<platform::Task<std::optional<std::string>>()> readSession,
                          platform::Executor* keychainWork);
};

}  // namespace halvo
