#pragma once
// The second step of a password sign-in: the two fields, the busy guard, the failure
// shown, the lost-codes turn-off. It sends through the submitter it is given and tells
// its creator when the step is over. Main loop only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "account/AccountSignIn.hpp"
#include "account/TwoStep.hpp"
#include "platform/Task.hpp"
#include "platform/Observation.hpp"
#include "platform/Result.hpp"

namespace halvo {

class TwoStepSignInModel : public platform::Observable {
 public:
  using Submitter = std::function<platform::Task<SignInResult>(TwoStepAnswer)>;
  using Recover = std::function<platform::Task<platform::Result<WallTime, TwoStepFailure>>()>;
  using OnFinish = std::function<void(const SignInResult&)>;
  using Parsed = std::variant<TwoStepAnswer, TwoStepFailure>;

  TwoStepSignInModel(TwoStepPending pending, std::string email, Submitter submitter, Recover recover, OnFinish onFinish);
  // The standard wiring over the account sign-in.
  static std::shared_ptr<TwoStepSignInModel> over(AccountSignIn& signIn, TwoStepPending pending, std::string email,
                                                  OnFinish onFinish);

  const std::string& id() const { return pending_.handle; }
  const TwoStepPending& pending() const { return pending_; }
  const std::string& email() const { return email_; }

  platform::Published<std::string> code;
  platform::Published<std::string> backup;
  platform::Published<bool> busy{false};
  platform::Published<std::optional<TwoStepFailure>> failure;
  platform::Published<bool> lostOpen{false};
  platform::Published<std::optional<WallTime>> recoveryOffAt;

  platform::Task<void> submit(Parsed parsed);
  platform::Task<void> requestLostCodes();
  std::optional<std::string> failureText(std::string_view timeZone = {}) const;
  std::optional<std::string> slowOffText(std::string_view timeZone = {}) const;

 private:
  TwoStepPending pending_;
  std::string email_;
  Submitter submitter_;
  Recover recover_;
  OnFinish onFinish_;
};

}  // namespace halvo
