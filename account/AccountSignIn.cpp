#include "account/AccountSignIn.hpp"

namespace halvo {

AccountSignIn& AccountSignIn::shared() {
  static AccountSignIn signIn;
  return signIn;
}

void AccountSignIn::setAccountEmail(std::optional<std::string> email) {
  email_ = std::move(email);
  values_.emit(email_);
}

}  // namespace halvo
