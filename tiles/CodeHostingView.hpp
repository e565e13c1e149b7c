#pragma once
// The code-hosting tab's page: the user's open pull requests with a CI dot each, a forced
// refresh in the heading, and a notice for no token, a failure with nothing to show, and
// nothing open. It owns a monitor of its own, refreshing while the page is on screen.
#include <memory>

#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

struct CodeHostingView {
  std::shared_ptr<NotchViewModel> vm;
  // Tests hand one in; else the page makes its own when first built.
  std::shared_ptr<CodeHostMonitor> given;
  ui::View body(ui::Ctx& ctx) const;

  // The settings at the GitHub token: the notch's settings window, else its settings tab.
  static void openGitHubSettings(NotchViewModel* vm);
  // "team/app #42 · dev1".
  static std::string subtitle(const CodeHostMonitor::PR& pr);
};

}  // namespace halvo
