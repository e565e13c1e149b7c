#pragma once
// The e-mail sign-in form of the open notch: the flow's last outcome, the provider row
// and, on request, e-mail and password with links to the account site. A two-step answer
// hands over to the two-step step. While the user types or a sign-in runs, the panel is
// kept open through `pinOpen`.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/AccountServices.hpp"
#include "account/AccountSignIn.hpp"
#include "platform/RunLoop.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct AccountSignInForm {
  std::function<void(bool)> pinOpen;  // the notch panel model's pinnedOpen
  std::shared_ptr<quorvo::QuorvoSignInFlow> flow;
  std::function<void()> onBack;
  std::function<void()> onSignedIn;
  AccountSignIn* signIn = nullptr;
  platform::Executor* loop = nullptr;
  AccountOrigins origins;
  std::function<bool(const std::string&)> openURL;
  std::optional<std::string> initialError;
  bool passwordFirst = false;  // opens on the e-mail and password fields (the settings' "Use email")
  // The account site's pages the form's links open.
  static std::string accountSignupURL(const AccountOrigins& o) { return o.siteURL("/account?goto=signup"); }
  static std::string accountForgotURL(const AccountOrigins& o) { return o.siteURL("/account?goto=forgot"); }
  bool operator==(const AccountSignInForm& o) const { return flow == o.flow && signIn == o.signIn; }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
