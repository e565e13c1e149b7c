/*
 * Runs the two requests of the second step, an answer or the lost-codes turn-off, and publishes
 * their outcome for the view. They share `busy`, so neither starts while the other is out.
 * `onFinish_` is called when the step ends: on success, on an expired sign-in, or when the account
 * was signed out meanwhile. After other failures the step stays open for another try.
 */
#include "account/TwoStepSignInModel.hpp"
#include "platform/Result.hpp"

namespace halvo {

TwoStepSignInModel::TwoStepSignInModel(TwoStepPending pending, std::string email, Submitter submitter, Recover recover,
                                       OnFinish onFinish)
    : pending_(std::move(pending)),
      email_(std::move(email)),
      submitter_(std::move(submitter)),
      recover_(std::move(recover)),
      onFinish_(std::move(onFinish)) {}

std::shared_ptr<TwoStepSignInModel> TwoStepSignInModel::over(AccountSignIn& signIn, TwoStepPending pending,
                                                             std::string email, OnFinish onFinish) {
  // The closures keep this bare pointer, so `signIn` must outlive the model and its running
  // requests. They copy `pending` and `email` before the originals are moved below.
  AccountSignIn* s = &signIn;
  Submitter submitter = [s, pending, email](TwoStepAnswer answer) {
    return s->submitTwoStep(pending, email, std::move(answer));
  };
  Recover recover = [s, pending] { return s->twoStepLost(pending); };
  return std::make_shared<TwoStepSignInModel>(std::move(pending), std::move(email), std::move(submitter),
                                              std::move(recover), std::move(onFinish));
}

platform::Task<void> TwoStepSignInModel::submit(Parsed parsed) {
  // Nothing is awaited between this test and setting `busy`, so on the main loop a second press
  // can't slip in.
  if (busy.peek()) co_return;
  // Typing that failed to parse is shown at once and never sent.
  if (auto* f = std::get_if<TwoStepFailure>(&parsed)) {
    failure.set(*f);
    co_return;
  }
  auto answer = std::get<TwoStepAnswer>(parsed);
  bool wasCode = answer.kind == TwoStepAnswer::Kind::code;
  busy.set(true);
  failure.set(std::nullopt);
  SignInResult result = co_await submitter_(answer);
  // Cleared before `onFinish_` is called, so its receiver finds the model idle.
  busy.set(false);
  if (result) {
    code.set("");
    backup.set("");
    if (onFinish_) onFinish_(result);
    co_return;
  }
  if (result.error().kind == SignInError::Kind::twostep) {
    auto f = result.error().failure;
    failure.set(f);
    // A refused code is cleared, as it soon changes anyway; a backup code stays in its field to be
    // corrected.
    if (wasCode) code.set("");
    if (f.kind == TwoStepFailure::Kind::expired && onFinish_) onFinish_(result);
    co_return;
  }
  if (result.error().kind == SignInError::Kind::signedOutMeanwhile) {
    // The step is over: the form says why in its own line.
    if (onFinish_) onFinish_(result);
    co_return;
  }
  // Any other sign-in error gets the general sentence and leaves both fields as typed.
  failure.set(TwoStepFailure::of(TwoStepFailure::Kind::server));
}

platform::Task<void> TwoStepSignInModel::requestLostCodes() {
  if (busy.peek()) co_return;
  busy.set(true);
  failure.set(std::nullopt);
  platform::Result<WallTime, TwoStepFailure> result = co_await recover_();
  busy.set(false);
  if (result) {
    recoveryOffAt.set(*result);
    co_return;
  }
  failure.set(result.error());
  // Wrapped as a sign-in error so the creator handles an expired step the same way as from
  // submit().
  if (result.error().kind == TwoStepFailure::Kind::expired && onFinish_)
    onFinish_(std::unexpected(SignInError{SignInError::Kind::twostep, std::nullopt, result.error()}));
}

std::optional<std::string> TwoStepSignInModel::failureText(std::string_view timeZone) const {
  const auto& f = failure.get();
  if (!f) return std::nullopt;
  return f->message(timeZone);
}

// Tells of a turn-off already under way when the sign-in began; one started here shows through
// `recoveryOffAt`.
std::optional<std::string> TwoStepSignInModel::slowOffText(std::string_view timeZone) const {
  if (!pending_.slowOffAt) return std::nullopt;
  return "Two-step sign-in turns off on " + turnOffDateText(*pending_.slowOffAt, timeZone) +
         ", as asked. Until then the code is still needed.";
}

}  // namespace halvo
