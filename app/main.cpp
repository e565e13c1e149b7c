#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "account/AccountSignIn.hpp"
#include "app/AccountLive.hpp"
#include "app/AppDelegate.hpp"
#include "app/AutostartLoginItems.hpp"
#include "app/Desktop.hpp"
#include "app/HalvoLogRing.hpp"
#include "app/CodesModelLive.hpp"
#include "app/InstallFacts.hpp"
#include "app/MainLoop.hpp"
#include "app/SampleActivities.hpp"
#include "platform/Http.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"

int main(int argc, char** argv) {
  using namespace halvo;
  // A relative HALVO_HOME stands on the working folder; when that cannot be worked out
  // the program does not start rather than write into the user's own folders.
  if (auto settled = platform::Paths::settleHalvoHome(); !settled) {
    platform::Log::error("App", "not starting: " + settled.error());
    return 1;
  }
  const auto paths = platform::Paths::fromEnvironment();
  // Made before the loop and gone after it: work still queued on the loop when it ends
  // may hold the codes vault, whose key store queue finishes its keychain calls then.
  auto keychain = platform::makeKeychainStore(paths);
  app::MainLoop main;
  auto defaults = platform::UserDefaults::standard(paths, main.loop());
  platform::MemoryPasteboard noPasteboard;
  platform::MemoryWorkspace noWorkspace;
  std::optional<app::Desktop> desktop;

  std::error_code ec;
  const char* home = std::getenv("HOME");
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  AutostartLoginItems loginItems(AutostartLoginItems::defaultFolder(), executable);
  AppDelegate delegate({
      .loop = main.loop(),
      .paths = paths,
      .defaults = *defaults,
      .keychain = *keychain,
      .pasteboard = [&]() -> platform::Pasteboard& {
        return desktop && desktop->display ? desktop->display->pasteboard() : noPasteboard;
      },
      .workspace = [&]() -> platform::Workspace& {
        return desktop && desktop->display ? desktop->display->workspace() : noWorkspace;
      },
      .environment = [](std::string_view key) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(key).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
      },
      .arguments = std::vector<std::string>(argv, argv + argc),
      .bundleIdentifier = "com.pelk27w.halvo",
      .executable = executable,
      .home = home ? home : "",
      .folderExists = {},
      .startLogCapture = {},
      .loginItems = &loginItems,
  });
  // The account: every request through one HTTP client off the main loop.
  platform::CurlHttp http;
  {
    AccountSignInDependencies account;
    account.http = &http;
    account.keychain.readString = [&](std::string_view item) { return delegate.keychain().readString(item); };
    account.keychain.write = [&](std::string_view value, std::string_view item) {
      return delegate.keychain().write(value, item).kind != Keychain::WriteResult::Kind::failed;
    };
    account.installedWithHomebrew = [&] {
      return InstallFacts::installSource(*defaults) == InstallFacts::Source::homebrew;
    };
    account.origins = AccountOrigins::fromEnvironment([](const std::string& l) { platform::Log::line(l); });
    account.openURL = [&](const std::string& url) {
      return (desktop && desktop->display ? desktop->display->workspace() : noWorkspace).open(url);
    };
    AccountSignIn::shared().configure(std::move(account), main.loop(), *keychain,
                                      delegate.keychain().service());
  }
  // A sign-in link the desktop started the program with ("halvo://auth?code=…"): handed
  // to the shared flow as the URL router does; only a waiting sign-in's own return is
  // ever exchanged.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    if (!argument.starts_with("halvo://")) continue;
    auto flow = AccountSignIn::shared().signInFlow();
    (void)flow->accepts(std::string(argument));
    platform::spawn(main.loop(), flow->handleCallback(std::string(argument)));
  }
  // The account section's store; the settings window that shows it is not built yet.
  auto accountLive = AccountLive::make(
      AccountSignIn::shared().origins(),
      {[&](std::string_view item) { return delegate.keychain().readString(item); },
       [&](std::string_view value, std::string_view item) {
         return delegate.keychain().write(value, item).kind != Keychain::WriteResult::Kind::failed;
       }},
      http, *defaults, liveOwnerAuthentication(), [&] { return delegate.secretPasteboard(); },
      [&] { return main.loop().clock().wallNow(); });
  platform::Subscription unlocks, delegateHooks;
  delegate.hooks[LaunchStep::windowManager] = [&] {
    app::DesktopServices services;
    services.settings = delegate.settings();
    services.activities = delegate.liveActivities();
    services.updater = &delegate.updater();
    services.agents = delegate.agents();
    services.noteConnectedDisplays = [&](const std::vector<DisplayInfo>& displays) {
      if (delegate.settings()) delegate.settings()->noteConnectedScreens(displays);
    };
    auto opened = app::openDesktop(main.loop(), *defaults, std::move(services));
    if (opened) desktop = std::move(*opened);
    else platform::Log::error("App", opened.error() + " (no panels are shown)");
    if (desktop) delegateHooks = app::connectDelegate(*desktop, delegate);
    // The codes read their vault again when the screen unlocks after a locked keychain.
    if (desktop && desktop->display)
      unlocks = desktop->display->workspace().screenUnlocked().connect([&] { delegate.screenUnlocks().emit(); });
  };
  // The tour's coach window, once the notches are placed.
  delegate.hooks[LaunchStep::tourWiring] = [&] {
    if (desktop) app::wireTour(*desktop, main.loop(), &delegate.settings()->objectWillChange());
  };
  delegate.screenCapture = [&]() -> platform::ScreenCapture* {
    return desktop && desktop->display ? &desktop->display->screenCapture() : nullptr;
  };
  delegate.closeOpenPanels = [&] {
    if (!desktop || !desktop->notches) return;
    for (const auto& c : desktop->notches->controllers())
      if (c->vm()->state() == NotchViewModel::PanelState::open) c->vm()->close();
  };
  // Quitting asks the delegate first: the codes file may still be saving.
  main.shouldQuit = [&] { return delegate.applicationShouldTerminate() == AppDelegate::TerminateReply::now; };
  delegate.replyToTerminate = [&] { main.quitNow(); };
  delegate.quit = [&] { main.requestQuit(); };
  const auto launch = delegate.applicationDidFinishLaunching();
  if (launch.exitStatus) return *launch.exitStatus;
  if (launch.run == AppDelegate::Run::moving) return 0;
  if (const char* sample = std::getenv("HALVO_POST_ACTIVITIES"); sample && *sample)
    app::postSampleActivities(sample, *delegate.liveActivities(), main.loop().clock().wallNow());
  const int status = main.run();
  HalvoLogRing::stopCapture();
  return status;
}
