#pragma once
// The open notch's welcome: what Halvo is in one line, and signing in or not now. Shown in
// the stage's card slot while the panel's welcome card is up and no run of the first-run
// card holds it.
#include <memory>

#include "notch/NotchViewModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct WelcomeView {
  static constexpr const char* kTitle = "Welcome to Halvo";
  static constexpr const char* kLine = "Your notch, with what you use. Sign in to keep your codes and notes with you.";
  std::weak_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
