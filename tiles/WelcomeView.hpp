#pragma once
// The open notch's welcome: what Halvo is in one line, the account's sign-in and "Not now".
// Shown in the stage's card slot while the panel's welcome card is up and no run of the
// first-run card holds it; nobody is signed in then.
#include <memory>
#include <optional>

#include "notch/NotchViewModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct WelcomeView {
  static constexpr const char* kTitle = "Welcome to Halvo";
  static constexpr const char* kLine = "Your notch, with what you use. Sign in to keep your codes and notes with you.";
  std::weak_ptr<NotchViewModel> vm;
  // The account's sign-in form for this notch; none: only "Not now".
  std::optional<ui::View> signIn;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
