#pragma once
// The application's one account sign-in object, as far as the codes feature needs it:
// the e-mail address of the signed-in account, observable. Main loop only.
#include <optional>
#include <string>

#include "platform/Signal.hpp"

namespace halvo {

class AccountSignIn {
 public:
  static AccountSignIn& shared();

  // None while nobody is signed in.
  const std::optional<std::string>& accountEmail() const { return email_; }
  // Publishes every value set, repeats included; observers drop repeats themselves.
  void setAccountEmail(std::optional<std::string> email);
  platform::Signal<std::optional<std::string>>& accountEmailValues() { return values_; }

 private:
  std::optional<std::string> email_;
  platform::Signal<std::optional<std::string>> values_;
};

}  // namespace halvo
