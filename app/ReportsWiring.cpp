#include "app/ReportsWiring.hpp"

#include <pwd.h>
#include <unistd.h>

#include "app/AppPlatform.hpp"
#include "account/AccountSignIn.hpp"
#include "notch/notices/ReviewNudgerLive.hpp"
#include "feedback/FeedbackApi.hpp"
#include "feedback/FeedbackModel.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/TourSession.hpp"
#include "quorvokit/QuorvoReviewSubmit.hpp"

namespace halvo::app {

namespace {
// The user's full name as the user database keeps it: the first field of its comment.
std::string userFullName() {
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr || pw->pw_gecos == nullptr) return {};
  std::string gecos = pw->pw_gecos;
  return gecos.substr(0, gecos.find(','));
}

FeedbackWiring::Services feedbackServices(AppCore& core, AccountSignIn& signIn) {
  auto& delegate = core.delegate;
  auto& defaults = *core.platform.defaults;
  return {.loop = &core.loop,
          .http = &core.http,
          .folder = core.platform.paths.applicationSupport() / "Feedback",
          .account = &signIn,
          .session = [&delegate] { return delegate.accountSession(); },
          .diagnostics = [&delegate](auto done) { delegate.feedbackDiagnostics(std::move(done)); },
          .pasteboard = [&core]() -> platform::Pasteboard* { return core.display() ? &core.display()->pasteboard() : nullptr; },
          .open = [&core](const std::string& url) { return core.openURL(url); },
          .sessionBus = core.platform.sessionBus.get(),
          .systemBus = core.systemBus.get(),
          .work = &core.background,
          .files = &core.files,
          .supportAddressSetting = [&defaults] { return defaults.stringForKey(kFeedbackSupportAddressKey); }};
}

// The form's picture of the notch, from the notch's own frame.
FeedbackCaptureWiring::Services captureServices(AppCore& core) {
  auto& desktop = core.platform.desktop;
  return {.loop = &core.loop,
          .windows = [&core]() -> platform::WindowSystem* { return core.display() ? &core.display()->windows() : nullptr; },
          .screen = [&core] { return core.firstVisibleFrame(); },
          .settingsWindow = [&core] { return core.settingsWindow.controller(); },
          .notch = [&desktop]() -> NotchWindow* {
            if (!desktop || !desktop->notches) return nullptr;
            auto c = desktop->notches->openController();
            if (!c && desktop->display) c = desktop->notches->controller(desktop->display->pointer().location());
            if (!c && !desktop->notches->controllers().empty()) c = desktop->notches->controllers().front();
            return c ? c->window() : nullptr;
          }};
}
}  // namespace

ReportsWiring::ReportsWiring(AppCore& core, AccountSignIn& signIn)
    : core_(core), signIn_(signIn), feedback_(feedbackServices(core, signIn)), capture_(captureServices(core)) {
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  delegate.feedback = feedback_.model();
  delegate.feedbackNotchCapture = capture_.capture();
  // The how-found answer goes to the feedback service with the account's session.
  delegate.sendHowFound = [&core, &signIn](const std::string& id, const std::string& answer,
                                  const std::optional<std::string>& detail, const std::string& session,
                                  std::function<void(bool)> done) {
    FeedbackApi api{signIn.origins()};
    core.http.send(api.howFound(id, answer, detail, session), core.loop, [done = std::move(done)](platform::HttpResult r) {
      done(r && r->status >= 200 && r->status < 300);
    });
  };
  // The review nudge opens the notch on the review card while the notch is closed and
  // nothing else claims it.
  ReviewNudgerLive::Checks reviewChecks;
  // Not while the tour has the notch; then the review ask's own rule, which wants an account.
  reviewChecks.mayAsk = [this, &core, &signIn, tour = delegate.tourSession()] {
    if (tour->isOnNotch()) return false;
    auto* defaults = core.platform.defaults.get();
    auto ask = sharedReviewAsk(defaults);
    return ask && defaults && reviewNudger_ && reviewNudger_->decide(signIn.accountEmail().has_value(), *defaults, *ask);
  };
  // Only an open panel under the pointer holds the nudge back: with no desktop, or no
  // notch under the pointer, nothing is in the user's way.
  reviewChecks.panelClosed = [&desktop] { return !desktop || !desktop->notches || desktop->notches->panelClosedUnderPointer(); };
  reviewChecks.openCard = [&desktop] {
    if (!desktop || !desktop->notches) return;
    if (auto vm = desktop->notches->viewModelUnderPointer()()) vm->openReviewCard();
  };
  reviewNudger_ = ReviewNudgerLive::make(delegate.liveActivities(), sharedReviewAsk(core.platform.defaults.get()),
                                         std::move(reviewChecks));
  delegate.hooks[LaunchStep::reviewNudger] = [this, &core] { reviewNudger_->start(core.loop); };
}

ReportsWiring::~ReportsWiring() = default;

// Each showing of the review card sends over the account's session, to the account's service.
std::shared_ptr<QuorvoReviewCardModel> ReportsWiring::reviewModel() const {
  auto& delegate = core_.delegate;
  const AccountOrigins origins = signIn_.origins();
  const QuorvoReviewSite site{origins.siteDomain(), std::string(AppDelegate::kSupportAddress)};
  auto submit = ReviewCard::submit(
      origins.service, [&delegate] { return delegate.accountSession(); },
      [&signIn = signIn_] { return signIn.accountEmail(); }, core_.http, site);
  return std::make_shared<QuorvoReviewCardModel>(QuorvoApp::halvo, sharedReviewAsk(core_.platform.defaults.get()),
                                                 ReviewCard::firstName(userFullName()), std::move(submit), site);
}

}  // namespace halvo::app
