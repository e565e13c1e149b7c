// The application delegate's menus, links, reopen and tear-down.
#include "app/AppDelegate.hpp"
#include "app/OpenedUrls.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace {
void logLine(const std::string& line) { platform::Log::line(line); }
}  // namespace

void AppDelegate::togglePanel(double closeAfter) {
  auto vm = viewModelUnderPointer ? viewModelUnderPointer() : nullptr;
  if (!vm) return;
  if (vm->state() == NotchViewModel::PanelState::open) {
    vm->close();
    return;
  }
  vm->open(std::nullopt);
  if (vm->state() == NotchViewModel::PanelState::open) vm->scheduleClose(closeAfter);
}

bool AppDelegate::applicationShouldHandleReopen() {
  const bool built = settingsWindowBuilt && settingsWindowBuilt();
  const bool iconShown = settings_->showMenuBarIcon();
  auto open = [this](std::string origin) {
    if (openSettingsWindow) openSettingsWindow(origin);
    else logLine("Halvo: the settings window is not built here (opened from " + origin + ")");
  };
  if (built) {
    p_.loop.post([open] { open("the window again"); });
  } else if (!iconShown) {
    p_.loop.post([open] { open("a reopen"); });
  } else if (auto vm = viewModelUnderPointer ? viewModelUnderPointer() : nullptr) {
    if (vm->state() != NotchViewModel::PanelState::open) {
      vm->open(std::nullopt);
      vm->scheduleClose(kMenuCloseAfter);
    }
  }
  return false;
}

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
  UrlRouter router{
      .post = [this](std::function<void()> work) { p_.loop.post(std::move(work)); },
      .openPasswords = [] { return ProcessHooks::shared().openPasswords; },
      .handleSignInReturn = [this](const std::string& url) {
        if (handleSignInReturn) handleSignInReturn(url);
      },
      .log = logLine,
  };
  router.routeOpenedURLs(urls);
}

void AppDelegate::applicationWillTerminate(std::function<void()> finished) {
  auto steps = quitHooks;
  // The delegate's own: the agent monitor.
  if (!steps.count(QuitStep::agents))
    steps[QuitStep::agents] = QuitSequence::now([this] { agents_->monitor().stopWatching(); });
  QuitSequence::run(p_.loop, std::move(steps), logLine, std::move(finished));
}

}  // namespace halvo
