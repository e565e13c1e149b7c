#include "app/AccountWiring.hpp"

#include "app/AppPlatform.hpp"
#include "platform/WorkerPool.hpp"
#include "account/AccountSignInForm.hpp"
#include "app/DesktopBuild.hpp"
#include "desktop/CodesModelLive.hpp"
#include "notch/NotchViewModel.hpp"
#include "onboarding/InstallFacts.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Task.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"

namespace halvo::app {

namespace {
VaultSyncWiringDeps vaultSyncDeps(AppCore& core) {
  auto& delegate = core.delegate;
  // The codes' sync engine, made when the codes may sync: its log beside the codes. Its
  // session is read as Cloud's and Drop's are, off the loop: a slow Secret Service never
  // holds the loop, nor makes a pass read as signed out.
  return {.loop = &core.loop,
          .logRoot = core.platform.paths.applicationSupport() / "Codes",
          .http = &core.http,
          .session = [&delegate] { return delegate.readAccountSession(); },
          .log = AppCore::log,
          .defaults = core.platform.defaults.get(),
          .background = &core.background};
}
}  // namespace

TeamStoreEnvironment teamStoreEnvironment(AppDelegate& delegate, platform::Http& http, platform::RunLoop& loop,
                                          platform::UserDefaults& defaults, std::filesystem::path directory,
                                          std::string base) {
  // The session and the address as every account-bound reader has them: a sign-out's mark
  // stands over what the keychain still holds, and a sign-in the keychain refused is this
  // run's.
  return {.http = &http,
          .loop = &loop,
          .session = [&delegate] { return delegate.accountSession(); },
          .account = [&delegate] { return delegate.signedInEmail(); },
          .directory = std::move(directory),
          .defaults = &defaults,
          .base = std::move(base),
          .log = AppCore::log};
}

// The account sign-in is the delegate's, the one of the process; this wiring configures it
// once and hands it on.
AccountWiring::AccountWiring(AppCore& core)
    : keychainQueue_(core.accountKeychain), signIn_(core.delegate.accountSignIn()), vaultSync_(vaultSyncDeps(core)) {
  auto& delegate = core.delegate;
  auto& defaults = *core.platform.defaults;
  auto& loop = core.loop;
  delegate.makeVaultSync = [this](const VaultAccount& account, CodesVault& vault) { return vaultSync_.make(account, vault); };
  AccountSignIn& accountSignIn = signIn_;
  // The program's keychain service, with its log lines; a refused write keeps its status.
  const AccountKeychain programKeychain{
      [&delegate](std::string_view item) {
        return item == kAccountSessionItem ? delegate.accountSession() : delegate.keychain().readString(item);
      },
      [&delegate](std::string_view value, std::string_view item) {
        const auto written = delegate.keychain().write(value, item);
        return accountKeychainAnswer(written.kind == Keychain::WriteResult::Kind::failed ? written.status : 0);
      }};
  {
    AccountSignInDependencies account;
    account.http = &core.http;
    account.keychain = programKeychain;
    account.installedWithHomebrew = [&defaults] {
      return InstallFacts::installSource(defaults) == InstallSource::homebrew;
    };
    account.origins = AccountOrigins::fromEnvironment(AppCore::log);
    account.openURL = [&core](const std::string& url) { return core.openURL(url); };
    account.defaults = &defaults;
    account.keychainQueue = &keychainQueue_;
    accountSignIn.configure(std::move(account), loop, *core.platform.keychain, delegate.keychain().service());
    if (auto flow = accountSignIn.signInFlow()) delegate.signInOutcomes = &flow->outcomeValues();
    delegate.accountEmail = [&accountSignIn] { return accountSignIn.accountEmail(); };
    delegate.accountEmails = &accountSignIn.accountEmailValues();
    delegate.accountSessionThisRun = [&accountSignIn] { return accountSignIn.sessionThisRun(); };
  }
  // The team's settings: fetched from the account service with the session, cached under
  // Application Support/Halvo/team.
  delegate.team = std::make_shared<TeamConfigStore>(teamStoreEnvironment(
      delegate, core.http, loop, defaults, core.platform.paths.applicationSupport() / "team", accountSignIn.origins().service));
  // A sign-in return: the flow always gets the link; only when a sign-in of this app
  // waits for exactly it does the notch under the pointer open to show the result,
  // closing again 12 s after the flow finished. Only a waiting sign-in's own return is
  // ever exchanged.
  delegate.handleSignInReturn = [&delegate, &loop, &accountSignIn](const std::string& url) {
    auto flow = accountSignIn.signInFlow();
    std::shared_ptr<NotchViewModel> opened;
    if (flow->accepts(url) && delegate.viewModelUnderPointer) {
      opened = delegate.viewModelUnderPointer();
      if (opened) opened->open(std::nullopt);
    }
    platform::spawn(loop, [](std::shared_ptr<quorvo::QuorvoSignInFlow> signIn, std::string link,
                             std::shared_ptr<NotchViewModel> shown) -> platform::Task<void> {
      (void)co_await signIn->handleCallback(link);
      if (shown) shown->scheduleClose(12);
    }(flow, url, opened));
  };
  // The account section's store, shown by the settings window's Account section.
  live_ = AccountLive::make(
      accountSignIn.origins(),
      programKeychain,
      core.http, defaults, liveOwnerAuthentication(), [&core]() -> platform::Pasteboard& {
        return core.display() ? core.display()->pasteboard() : core.platform.noPasteboard;
      },
      [&loop] { return loop.clock().wallNow(); }, [&delegate] { return delegate.readAccountSession(); },
      &keychainQueue_);
  delegate.settingsAccount = {&accountSignIn, live_.security, accountSignIn.origins(), &loop};
}

void wireWelcomeSignIn(DesktopBuild& b) {
  auto& d = b.d;
  auto& given = b.given;
  if (!d.display || !given.account) return;
  auto* workspace = &d.display->workspace();
  b.seams.welcomeSignIn = [&loop = b.loop, workspace, &account = *given.account](
                              const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      auto flow = account.signInFlow();
      if (!flow || account.accountEmail()) return std::nullopt;
      std::weak_ptr<NotchViewModel> weak = vm;
      return ui::View(AccountSignInForm{[weak](bool on) {
                                          if (auto v = weak.lock()) v->pinnedOpen.set(on);
                                        },
                                        flow, {},
                                        [weak] {
                                          if (auto v = weak.lock()) v->setWelcomeCard(false);
                                        },
                                        &account, &loop, account.origins(),
                                        [workspace](const std::string& url) { return workspace->open(url); },
                                        std::nullopt});
    };
}

}  // namespace halvo::app
