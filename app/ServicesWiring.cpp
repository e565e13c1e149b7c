/*
 * Hooks Cloud and Drop into the delegate's launch and quit steps. The constructor only stores
 * closures; the services are built when the delegate runs them. Those closures hold `this`, so the
 * object has to outlive their last call. Cloud lives in the caller's pointer, reached by
 * reference, and Drop in the platform bundle, so the steps find each other's results there and
 * check for null first.
 */
#include "app/ServicesWiring.hpp"

#include "app/AccountWiring.hpp"
#include "app/AppPlatform.hpp"
#include "app/CloudWiring.hpp"
#include "codes/CodesLaunch.hpp"
#include "drop/model/DropDeviceKeys.hpp"
#include "platform/Random.hpp"

namespace halvo::app {

ServicesWiring::ServicesWiring(AppCore& core, AccountWiring& account, std::unique_ptr<CloudServices>& cloud)
    : core_(core), account_(account), cloud_(cloud) {
  auto& delegate = core.delegate;
  delegate.serviceStarts[ServiceStart::cloud] = [this] { startCloud(); };
  // Emptying the shared pointer destroys Cloud, and the closures here that look at `cloud_`
  // afterwards do nothing.
  delegate.quitHooks[QuitStep::cloud] = QuitSequence::now([this] { cloud_.reset(); });
  delegate.serviceStarts[ServiceStart::drop] = [this] { startDrop(); };
  // Cloud's browser approvals start once the settings and Cloud card hooks are in; a browser
  // asking to open Cloud is heard through Drop's hints as soon as Drop runs.
  delegate.serviceStarts[ServiceStart::cloudApprovals] = [this] {
    // Without Cloud there is nothing to approve. Without a live Drop the approvals still start,
    // only with no hints to listen to.
    if (!cloud_) return;
    cloud_->startApprovals();
    auto& drop = core_.platform.drop;
    if (drop && drop->live) listenForCloudApprovalHints(*cloud_, *drop->live);
  };
}

void ServicesWiring::launched() {
  // Registered here and not in the constructor, so a quit before the launch has finished finds no
  // pause step from this class.
  core_.delegate.quitHooks[QuitStep::dropPause] = QuitSequence::now([] { pauseDropForQuit(); });
}

void ServicesWiring::startCloud() {
  auto& core = core_;
  auto& delegate = core.delegate;
  auto& keychain = *core.platform.keychain;
  auto& accountLive = account_.live();
  // Session, vault and sync state go in as closures, so they are asked afresh at each call and a
  // later sign-in is seen. The core, delegate and account are captured by reference and must
  // outlive Cloud. `partHttp` makes a new client at each call instead of sharing the core's.
  cloud_ = CloudServices::wire(
      {.loop = &core.loop, .pool = &core.background, .paths = &core.platform.paths, .defaults = core.platform.defaults.get(),
       .http = &core.http,
       .partHttp = [] { return std::unique_ptr<platform::Http>(std::make_unique<platform::CurlHttp>()); },
       .session = [&delegate] { return delegate.readAccountSession(); },
       .signedIn = [&delegate] { return delegate.accountSession().has_value(); },
       .vault = [&delegate] { return delegate.codesStore ? delegate.codesStore() : nullptr; },
       .recoveryPublicKey = [&delegate] { return CloudServices::syncedRecoveryKey(delegate.codesLaunch()); },
       .syncOn = [&delegate] { return CloudServices::syncOn(delegate.codesLaunch()); },
       .coordinator = delegate.liveActivities(),
       .accountEmail = [&signIn = account_.signIn()] { return signIn.accountEmail(); },
       .accountEmails = &account_.signIn().accountEmailValues(),
       .log = AppCore::log,
       .openURL = [&core](const std::string& url) { return core.openURL(url); },
       .sessionBus = core.platform.sessionBus.get(),
       .files = &core.files,
       .homeFolder = core.home ? std::string(core.home) : std::string(),
       .deviceId = DropDeviceKeys::idTextOffLoop(core.background, keychain, delegate.keychain().service(),
                                                 [](std::size_t n) { return platform::randomBytes(n); }, AppCore::log),
       .confirm = [&accountLive](ConfirmAction action, std::string reason) {
         return accountLive.confirm->confirm(action, std::move(reason));
       },
       .openCloudSettings = [&delegate] { delegate.openSettingsFromLink("cloud"); },
       .openRecoveryKeySettings = [&delegate] { delegate.openSettingsFromLink(std::string(kCloudRecoveryKeyPlace)); },
       .openSyncSettings = [&delegate] { delegate.openSettingsFromLink(std::string(kCodesSyncPlace)); },
       .copyText = [&core](const std::string& text) {
         // With no display the text is dropped without a word.
         if (core.display()) core.display()->pasteboard().setString(text);
       }});
  // A presenter set earlier is kept. The closure checks Cloud again when it runs, since the quit
  // step may have emptied the pointer by then.
  if (!delegate.presentCloudExport) delegate.presentCloudExport = [this] {
    if (cloud_) cloud_->presentExportSheet();
  };
}

// Drop: the demo when asked for, else the live engine (started) where Drop is allowed,
// its sends, links and arrivals beside the closed notch.
void ServicesWiring::startDrop() {
  auto& core = core_;
  auto& delegate = core.delegate;
  // The `halvo::` is needed: inside this method a bare `startDrop` would name the method itself,
  // which takes no arguments. `currentEmail` is the address at this moment, while `session` is
  // asked again at each call.
  core.platform.drop = halvo::startDrop(
      {.loop = &core.loop, .worker = &core.background, .paths = &core.platform.paths,
       .defaults = core.platform.defaults.get(), .http = &core.http,
       .keychain = core.platform.keychain.get(), .keychainService = delegate.keychain().service(),
       .session = [&delegate] { return delegate.readAccountSession(); },
       .systemBus = core.systemBus.get(),
       .accountEmails = &account_.signIn().accountEmailValues(),
       .currentEmail = account_.signIn().accountEmail(),
       .bundleIdentifier = "com.pelk27w.halvo",
       .environment = AppPlatform::environment,
       .copy = [&core](const std::string& text) { return core.display() && core.display()->pasteboard().setString(text); },
       .coordinator = delegate.liveActivities(),
       .sessionBus = core.platform.sessionBus.get(),
       .openURL = [&core](const std::string& url) { return core.openURL(url); }});
  // A join asked or answered elsewhere reaches this Mac's codes through Drop's hints.
  if (auto& drop = core.platform.drop; drop && drop->live)
    syncHints_ = listenForSyncHints(*drop->live, [&delegate] {
      // Codes and their sync are looked up at each hint and may be absent, in which case the hint
      // is ignored.
      const auto& codes = delegate.codesLaunch();
      if (codes && codes->sync()) codes->sync()->engine->poke();
    });
}

}  // namespace halvo::app
