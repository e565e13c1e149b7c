#pragma once
// The account block of the settings window. Signed out it leads with the sign-in doors
// ("Use email" opens the e-mail form, which hands a two-step answer to its step);
// signed in, the identity row with "Sign out", then the security status as the store
// holds it, the security actions and the store's two one-time sheets.
#include <functional>
#include <memory>
#include <string>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "account/AccountServices.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct AccountSettingsSection {
  std::shared_ptr<AccountSecurityStore> store;
  AccountOrigins origins;
  platform::Executor* loop = nullptr;                     // where the store's requests run
  std::function<bool(const std::string&)> openURL;        // the default browser
  std::string timeZone;                                   // ICU id; empty for the current one
  AccountSignIn* signIn = nullptr;                        // none: the security block alone
  bool operator==(const AccountSettingsSection& o) const { return store == o.store && signIn == o.signIn; }
  ui::View body(ui::Ctx& ctx) const;

  // "ABCD EFGH IJ": the setup key in groups of four.
  static std::string groupedKey(const std::string& key);
  static std::string twoStepDetail(const AccountSecurityStatus& status);
};

}  // namespace halvo
