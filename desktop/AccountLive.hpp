#pragma once
// The account's security services as the program runs them: this computer's confirm key
// in the keychain behind the login password, the confirm client and the security store,
// whose backup codes go to the pasteboard only as a concealed, transient secret.
#include <functional>
#include <memory>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "account/ConfirmClient.hpp"
#include "account/ConfirmKey.hpp"

namespace halvo {

class SecretPasteboard;
namespace platform {
class Http;
class OwnerAuthentication;
class UserDefaults;
}  // namespace platform

struct AccountLive {
  std::unique_ptr<KeychainConfirmKeyStore> keys;
  std::unique_ptr<ConfirmClient> confirm;
  std::shared_ptr<AccountSecurityStore> security;

  static AccountLive make(const AccountOrigins& origins, AccountKeychain keychain, platform::Http& http,
                          platform::UserDefaults& defaults, platform::OwnerAuthentication& owner,
                          std::function<std::shared_ptr<SecretPasteboard>()> pasteboard,
                          std::function<platform::Clock::WallTime()> now);
};

}  // namespace halvo
