/*
 * Builds the sign-in form anew on each pass from state slots kept in ctx and from the provider
 * flow's own status. Submitting starts one sign-in on the executor, and its answer goes one of
 * three ways: signed in, a two-step model that takes the form's place, or a message in the error
 * line. Callbacks reach the form only through captured state handles and copied members, so what
 * they set shows up in the next pass. The watchers at the end tie the rest together: they clear
 * old errors, report typing to the panel and fold the password fields away once a provider flow
 * ends.
 */
#include "account/AccountSignInForm.hpp"

#include "account/AccountControls.hpp"
#include "account/SignInDoors.hpp"
#include "account/TwoStepSignInModel.hpp"
#include "account/TwoStepSignInStep.hpp"
#include "kit/controls/InsetTextEditor.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;
using accountui::ButtonKind;

namespace {

View well(View content) {
  return fieldWell(content.frame(std::nullopt, 30).frame(FrameSpec{}.maxWidth(360)), Shape::capsule());
}

TextFieldOptions notchField() {
  TextFieldOptions o;
  o.placeholderColor = Palette::wash35;
  return o;
}

}  // namespace

View AccountSignInForm::body(Ctx& ctx) const {
  auto email = ctx.state("email", std::string());
  auto password = ctx.state("password", std::string());
  auto signingIn = ctx.state("signingIn", false);
  auto error = ctx.state("error", initialError);
  auto twoStep = ctx.state("twoStep", std::shared_ptr<TwoStepSignInModel>());
  auto showPasswordForm = ctx.state("showPasswordForm", passwordFirst);
  auto f = flow;
  bool flowBusy = f->waiting().has_value() || f->progress().has_value();
  // Uses the raw e-mail, so even a single space counts as typing, while submit trims first and
  // would send nothing.
  bool typing = signingIn.get() || !email.get().empty() || !password.get().empty();
  // Members are copied to locals because a [=] lambda in a member function would otherwise capture
  // `this` instead of the values.
  auto* account = signIn;
  auto* executor = loop;
  auto signedIn = onSignedIn;
  auto accountOrigins = origins;

  // The model is dropped on either outcome. After a failure the password fields come back with the
  // e-mail still filled in but the password empty, since finishSignIn cleared it at the handover.
  auto finishTwoStep = [twoStep, error, email, signedIn, accountOrigins](const SignInResult& result) {
    twoStep.set(nullptr);
    if (!result) {
      error.set(result.error().message(accountOrigins));
      return;
    }
    email.set("");
    if (signedIn) signedIn();
  };
  auto finishSignIn = [=](const SignInResult& result, const std::string& trimmed) {
    signingIn.set(false);
    if (result) {
      email.set("");
      password.set("");
      if (signedIn) signedIn();
      return;
    }
    // The pending part is dereferenced below, so an answer that asks for two-step without one is
    // shown as an ordinary error.
    if (result.error().kind == SignInError::Kind::twostepNeeded && result.error().pending) {
      password.set("");
      // `account` can't be null here, since submit returns early without one. The model gets the
      // address that was sent, not whatever the field holds by now.
      twoStep.set(TwoStepSignInModel::over(*account, *result.error().pending, trimmed, finishTwoStep));
      return;
    }
    error.set(result.error().message(accountOrigins));
  };
  auto submit = [=] {
    // Submitting from the password field comes straight here, past the pill's disabled state, so
    // the checks are made again.
    if (signingIn.get() || !account || !executor) return;
    // The sign-in lower-cases it on its own.
    auto trimmed = trimmedSpaces(email.get());
    if (trimmed.empty() || password.get().empty()) return;
    error.set(std::nullopt);
    // Set before the spawn so that a second submit finds it true and returns.
    signingIn.set(true);
    platform::spawn(*executor, account->signIn(trimmed, password.get()),
                    [finishSignIn, trimmed](SignInResult result) { finishSignIn(result, trimmed); });
  };

  std::vector<View> column;
  column.push_back(View(SignInOutcomeLine{TextAlignment::center, f, std::nullopt})
                       .frame(FrameSpec{}.maxWidth(flowBusy ? 520 : 460)));
  // The error's place is kept when there is none, so the fields below keep their place
  // (and the keyboard focus) when it comes and goes.
  if (!error.get())
    column.push_back(EmptyView());
  else
    column.push_back(Text(*error.get()).font(Font::system(10.5)).foregroundColor(Palette::statusRed)
                         .multilineTextAlignment(TextAlignment::center)
                         .fixedSize(false, true)
                         .frame(FrameSpec{}.maxWidth(460)));
  std::optional<ProviderSignInRow::OtherDoor> other;
  if (!showPasswordForm.get())
    other = ProviderSignInRow::OtherDoor{"Use email and password", [showPasswordForm] { showPasswordForm.set(true); }};
  column.push_back(View(ProviderSignInRow{signingIn.get(), HAlign::center, [error] { error.set(std::nullopt); }, other,
                                          showPasswordForm.get(), !showPasswordForm.get(), f, loop,
                                          origins.serviceHost()})
                       .frame(FrameSpec{}.maxWidth(360)));
  // A live two-step model wins over the password fields. Its cancel only drops the model, so the
  // typed e-mail stays.
  if (auto model = twoStep.get()) {
    column.push_back(View(TwoStepSignInStep{model, [twoStep] { twoStep.set(nullptr); }, loop, {}, {}})
                         .frame(FrameSpec{}.maxWidth(520)));
  } else if (showPasswordForm.get()) {
    auto open = openURL;
    auto signup = accountSignupURL(origins);
    auto forgot = accountForgotURL(origins);
    // Mirrors the field and running checks in submit, so the pill is not offered while they would
    // turn the press away.
    bool cannot = trimmedSpaces(email.get()).empty() || password.get().empty() || signingIn.get();
    column.push_back(well(TextField(email.binding(), "you@example.com", notchField())
                              .font(Font::system(11))
                              .foregroundColor(Palette::strongInk)
                              .accessibilityLabel("Email")
                              .padding(Edge::horizontal, 11)));
    TextFieldOptions secure = notchField();
    secure.secure = true;
    column.push_back(well(HStack(VAlign::center, 7,
                                 {TextField(password.binding(), "Password", secure)
                                      .font(Font::system(11))
                                      .foregroundColor(Palette::strongInk)
                                      .onSubmit(submit)
                                      .accessibilityLabel("Password"),
                                  View(AmberPill{signingIn.get() ? "Signing in…" : "Sign in", std::nullopt, std::nullopt,
                                                 cannot, submit})})
                              .padding(Edge::leading, 11)
                              .padding(Edge::trailing, 6)));
    // A browser that will not start is said in the error's place (the workspace logs it):
    // a pill that silently did nothing would read as done, and the address lets the
    // user go there by hand.
    auto openInDefaultBrowser = [open, error, domain = origins.siteDomain()](const std::string& url,
                                                                             const std::string& what) {
      // A missing opener counts as a failed one. The message is then built from `what`, as in
      // "Create your account at", followed by the site domain and /account.
      if (open && open(url)) return;
      error.set("Halvo couldn't open your browser. " + what + " at " + domain + "/account.");
    };
    std::vector<View> links{
        View(QuietPill{"Create an account",
                       "Opens " + origins.siteDomain() + ", where you pick a password and confirm your email.", false,
                       [openInDefaultBrowser, signup] { openInDefaultBrowser(signup, "Create your account"); }}),
        accountui::button("Forgot password", ButtonKind::quiet,
                          [openInDefaultBrowser, forgot] { openInDefaultBrowser(forgot, "Reset your password"); })};
    if (onBack) links.push_back(accountui::button("Back", ButtonKind::quiet, onBack));
    column.push_back(HStack(VAlign::center, 8, std::move(links)));
  } else if (!flowBusy) {
    std::vector<View> pills{
        accountui::button("Use email and password", ButtonKind::quiet, [showPasswordForm] { showPasswordForm.set(true); })};
    if (onBack) pills.push_back(accountui::button("Back", ButtonKind::quiet, onBack));
    column.push_back(HStack(VAlign::center, 8, std::move(pills)));
  }
  auto pin = pinOpen;
  // Any edit of either field clears the error. A failed sign-in leaves both fields as they were,
  // so its message stays until the next edit.
  return VStack(HAlign::center, 7, std::move(column))
      .onChange<std::string>(email.get(), [error](const std::string&, const std::string&) { error.set(std::nullopt); })
      .onChange<std::string>(password.get(), [error](const std::string&, const std::string&) { error.set(std::nullopt); })
      .onChange<bool>(typing, [pin](const bool&, const bool& now) {
        // Called on changes of `typing` only: the first character pins the panel, and emptying
        // both fields again unpins it.
        if (pin) pin(now);
      })
      .onChange<bool>(flowBusy, [email, password, showPasswordForm](const bool&, const bool& now) {
        // Acts when the flow goes from busy to idle. Text in either field keeps the password form
        // open, so nothing typed is hidden.
        if (!now && email.get().empty() && password.get().empty()) showPasswordForm.set(false);
      })
      .onDisappear([pin, typing] {
        // `typing` is the value from this pass. A form removed while it holds the pin must let go
        // here, as its watcher will not report the change any more.
        if (typing && pin) pin(false);
      });
}

}  // namespace halvo
