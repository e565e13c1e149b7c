// The newcomer's side of the launch: the install facts that decide the first run, the codes
// card's seams and what it and the passwords first run are told of the launch, the passwords
// first run's seams, and the first-launch guidance last in the launch.
#include "app/AppDelegate.hpp"
#include "app/PasswordsBridgeWiring.hpp"
#include "codes/CodesItemOrder.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "codes/VaultSync.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/TourSession.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "onboarding/cards/PasswordsFirstRunLive.hpp"
#include "passwords/models/PasswordsBrowsersLive.hpp"
#include "passwords/models/PasswordsSettingsStore.hpp"
#include "passwords/offer/PasswordsOfferRules.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"
#include "vault/VaultStore.hpp"

namespace halvo {

namespace {
void logFirstRunLine(const std::string& line) { platform::Log::line(line); }
}  // namespace

void AppDelegate::installFacts() {
  fresh_ = InstallFacts::recordFreshInstall(p_.defaults);
  InstallFacts::decideCodesFirstRun(p_.defaults, logFirstRunLine);
  InstallFacts::recordInstallSource(p_.defaults, {"/opt/homebrew/Caskroom/halvo", "/usr/local/Caskroom/halvo"},
                                    p_.folderExists, logFirstRunLine);
  InstallFacts::applyFreshInstallDefaults(p_.defaults, p_.loop.clock().wallNow(), logFirstRunLine);
}

// The codes card reads the codes vault's store and the tour's debt to Home.
void AppDelegate::configureCodesCard() {
  LiveCodesCardGate::Seams card;
  card.defaults = &p_.defaults;
  card.log = logFirstRunLine;
  card.spaces = p_.codesCard.seams().spaces;
  card.codesStore = [] { return currentCodesVault() != nullptr; };
  card.storeStatus = [this]() -> std::optional<VaultStoreStatus::Case> {
    auto store = codesStore();
    if (!store) return std::nullopt;
    return store->status().kind;
  };
  card.hasStoredCodes = [] { return currentCodesVault() && currentCodesVault()->hasStoredCodes(); };
  card.owesHomePutBack = [](const NotchViewModel& panel) { return TourSession::of(&panel)->homePutBackOwed(); };
  p_.codesCard.configure(std::move(card));
}

// The codes card and the passwords first run learn whether Halvo ran before and whether the
// tour or the first run holds the notch.
void AppDelegate::tellCardsOfLaunch() {
  p_.codesCard.launched(Settings::read(p_.defaults, Settings::hasLaunchedBefore), tour_->isOnNotch(),
                        setup_->firstRunInProgress());
  passwordsFirstRun_->launched(Settings::read(p_.defaults, Settings::hasLaunchedBefore) &&
                               !tour_->isOnNotch() && !setup_->firstRunInProgress());
}

void AppDelegate::startFirstLaunchFlows() {
  FirstLaunchFlows::Seams s{.defaults = p_.defaults};
  s.accountEmail = [this] { return signedInEmail(); };
  s.accountEmails = &accountEmailSignal();
  s.after = [this](std::chrono::milliseconds delay, std::function<void()> work) { (void)p_.loop.after(delay, std::move(work)); };
  s.underPointer = [this] { return viewModelUnderPointer ? viewModelUnderPointer() : nullptr; };
  // The launch hands the first run its record and the standard defaults.
  firstRun_->attach(p_.defaults, logFirstRunLine);
  setup_->firstRun = firstRun_;
  setup_->attach(p_.defaults, logFirstRunLine);
  s.setup = setup_;
  s.tour = tour_;
  s.tourAvailable = [tour = tour_] { return tour->tourAvailable; };
  s.outcomes = tourOutcomes;
  s.log = logFirstRunLine;
  firstLaunch_ = std::make_unique<FirstLaunchFlows>(std::move(s));
  firstLaunch_->start();
}

void AppDelegate::configurePasswordsFirstRun() {
  PasswordsFirstRunLive::Seams s;
  s.vaultRunning = [this] { return passwordsBridge_ && passwordsBridge_->vault(); };
  s.counts = [this]() -> std::optional<PasswordsCounts> {
    if (!passwordsBridge_ || !passwordsBridge_->vault()) return std::nullopt;
    return passwordsBridge_->vault()->countsNow();
  };
  s.codeTitles = [] {
    std::vector<std::string> titles;
    auto vault = currentCodesVault();
    if (!vault) return titles;
    auto items = vault->items();
    sortCodesForDisplay(items);
    for (const auto& item : items)
      if (!item.trashedAt) titles.push_back(item.issuer);
    return titles;
  };
  s.facts = [this](PasswordsCounts counts, std::vector<std::string> titles) {
    PasswordsFirstRunFacts f;
    f.counts = counts;
    f.codeTitles = std::move(titles);
    f.sync = passwordsFirstRunSyncOf(currentCodesSync().get(), passwordsFirstRunComputerName());
    f.breachCheck = PasswordsSettingsStore(p_.defaults, logFirstRunLine).breachCheck();
    f.typingAllowed = passwordsBridge_ && passwordsBridge_->typingAllowed();
    return f;
  };
  // The settings section's own gathering, off the loop.
  s.browsers = [this] { return browsersLive_->status(); };
  s.openers = [this](const std::shared_ptr<NotchViewModel>& vm) {
    PasswordsFirstRunModel::Seams o;
    passwordsFirstRunOnThisDesktop(o);
    // The Chrome openers are the settings section's own.
    o.openChromeStore = [this] { (void)browsersLive_->openChromeStore(); };
    o.openChrome = [this] { browsersLive_->openChrome(); };
    o.openAccessibility = [this] {
      if (passwordsBridge_ && !passwordsBridge_->fixAccessibility()) return;
      logFirstRunLine("Halvo Passwords: Privacy & Security did not open (System Settings refused the link)");
    };
    o.chromeStoreLive = browsersLive_->chromeStoreLive();
    std::weak_ptr<NotchViewModel> weak = vm;
    o.turnOnSync = [this, weak] {
      // Where sync was turned off here, the sync model turns it back on; else its introduction.
      auto syncScreens = CodesSyncModel::current([this] { return codesModel(); });
      std::function<void()> begin;
      if (syncScreens) begin = [syncScreens] { syncScreens->refresh(); };
      passwordsFirstRunTurnOnSync(
          begin,
          [this, weak] {
            if (auto v = weak.lock()) v->passwordsFirstRun.shown.set(false);
            if (passwordsFirstRun_) passwordsFirstRun_->finish();
          },
          p_.hooks.openCodes, logFirstRunLine);
    };
    o.signIn = [this] {
      if (p_.hooks.openSettingsSection) p_.hooks.openSettingsSection("account");
    };
    o.openImport = [this] { openPasswordsImport(true); };
    o.switches = [this] {
      PasswordsSettingsStore store(p_.defaults, logFirstRunLine);
      return PasswordsSetupSwitches{PasswordsOfferPrefs::read(p_.defaults).offers, store.offerCodeNext(),
                                    store.offerToSave(), store.breachCheck()};
    };
    o.log = logFirstRunLine;
    return o;
  };
  s.log = logFirstRunLine;
  passwordsFirstRun_->configure(std::move(s));
}

}  // namespace halvo
