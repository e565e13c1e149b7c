#include "onboarding/cards/FirstLaunch.hpp"

#include "onboarding/InstallFacts.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/TourSession.hpp"
#include "platform/PropertyList.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

FirstLaunchFlows::FirstLaunchFlows(Seams seams) : s_(std::move(seams)) {}

bool FirstLaunchFlows::resumeOrStartFirstRun(bool fresh, bool launchedBefore) {
  if (!s_.setup) return false;
  // The first run decides: a new user's run starts or resumes, a run from Settings ends.
  if (s_.setup->firstRun) return s_.setup->begin(fresh, launchedBefore, s_.defaults);
  // Without a first run to hand to, the set-up alone stands for it.
  if (s_.setup->isInProgress()) {
    s_.log("Halvo setup: resuming (Halvo quit mid-way)");
    return true;
  }
  if (fresh && !launchedBefore) {
    s_.setup->inProgress = true;
    s_.log("Halvo setup: a new Mac; the setup starts on the first open");
    return true;
  }
  return false;
}

bool FirstLaunchFlows::handedOverToTour() {
  if (!s_.setup || !s_.setup->firstRun) return false;
  return s_.setup->firstRun->handsOverToTour(s_.tour && s_.tour->record());
}

void FirstLaunchFlows::tourDecision() {
  if (!handedOverToTour()) {
    if (s_.outcomes.resumeAfterLaunch) s_.outcomes.resumeAfterLaunch();
  } else if (s_.tourAvailable && s_.tourAvailable()) {
    if (s_.outcomes.offerAfterFirstRun) s_.outcomes.offerAfterFirstRun();
  } else if (s_.outcomes.skipToYoureSet) {
    s_.outcomes.skipToYoureSet("the tour is off in this build");
  }
}

void FirstLaunchFlows::showFirstRunSurface(bool setup) {
  auto vm = s_.underPointer ? s_.underPointer() : nullptr;
  if (!vm || vm->state() == NotchViewModel::PanelState::open) return;
  // The panel itself shows the setup or the welcome card on its home page; it stays until
  // the user moves on.
  s_.log(setup ? "Halvo: showing the first-run setup" : "Halvo: showing the welcome card (unanswered)");
  vm->open(std::nullopt);
}

void FirstLaunchFlows::start() {
  // The address the account has now counts as much as a later sign-in; the first present
  // one answers the welcome, before the setup decision reads "hasLaunchedBefore".
  auto answered = std::make_shared<bool>(false);
  auto answer = [this, answered](const std::optional<std::string>& email) {
    if (!email || *answered) return;
    *answered = true;
    FirstRun::markWelcomeAnswered("signed in", s_.defaults);
    signedIn_ = {};
  };
  if (s_.accountEmails) signedIn_ = s_.accountEmails->connect(answer);
  if (s_.accountEmail) answer(s_.accountEmail());
  const bool launchedBefore = Settings::read(s_.defaults, Settings::hasLaunchedBefore);
  const bool setupDue = resumeOrStartFirstRun(InstallFacts::isFreshInstall(s_.defaults), launchedBefore);
  std::weak_ptr<bool> alive = alive_;
  if (!setupDue) {
    s_.after(kDelay, [this, alive] {
      if (alive.lock()) tourDecision();
    });
    const bool signedIn = s_.accountEmail && s_.accountEmail().has_value();
    if (signedIn || launchedBefore) return;
  }
  s_.after(kDelay, [this, alive, setupDue] {
    if (alive.lock()) showFirstRunSurface(setupDue);
  });
}

}  // namespace halvo
