/*
 * Turns the updater driver's events into a status and a last failure that the program can show,
 * and starts checks through that driver. Status changes go through onMain, so the fields are
 * written on the main loop's thread and the change signal is sent from there. An abort is first
 * sorted into cancelled, no update or failure, and then moves the status. The first-launch check
 * runs quietly and leaves a mark in the defaults, while the feed parameters join the install ID's
 * list with a few facts about the product.
 */
#include "desktop/UpdateChecker.hpp"


#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace {
constexpr std::string_view kFrameworkName = "the updater";
}  // namespace

// Answers during the call itself, so callers must be ready for didAbort before this returns. Code
// 1 has no headline in failureMessage, which leaves this sentence as the message.
void UnavailableUpdaterDriver::checkForUpdates() {
  if (events_)
    events_->didAbort({std::string(errorDomain), 1,
                       "No update framework is available on this system, so Halvo cannot check for updates here",
                       std::nullopt});
}

std::string_view AppcastProductState::toString(CodesCard c) {
  switch (c) {
    case CodesCard::none: return "none";
    case CodesCard::shown: return "shown";
    case CodesCard::home: return "home";
    case CodesCard::work: return "work";
    case CodesCard::notNow: return "notnow";
  }
  return "none";
}

std::string_view AppcastProductState::toString(Source s) {
  switch (s) {
    case Source::brew: return "brew";
    case Source::other: return "other";
    case Source::none: return "none";
  }
  return "none";
}

// The hooks entry is sent in every case, the other two on request: with hooks on, the card at
// notNow and a brew install the list is hooks=on, cc=notnow, src=brew.
std::vector<AppcastProductState::FeedParameter> AppcastProductState::feedParameters(
    bool includingCodesCard, bool includingSource) const {
  std::vector<FeedParameter> out = {{{"key", "hooks"}, {"value", hooksOn ? "on" : "off"}}};
  if (includingCodesCard) out.push_back({{"key", "cc"}, {"value", std::string(toString(codesCard))}});
  if (includingSource) out.push_back({{"key", "src"}, {"value", std::string(toString(installSource))}});
  return out;
}

AppcastProductState AppcastProductState::current(const platform::UserDefaults& defaults,
                                                 const std::function<bool()>& anyAgentHookInstalled,
                                                 CodesCard codesCard) {
  AppcastProductState s;
  // A missing probe counts as no hooks installed.
  s.hooksOn = anyAgentHookInstalled && anyAgentHookInstalled();
  s.codesCard = codesCard;
  const auto source = defaults.stringForKey(Settings::installSourceKey);
  // Any stored text other than the two known ones, or none at all, counts as no source.
  s.installSource = source == "brew" ? Source::brew : source == "other" ? Source::other : Source::none;
  return s;
}

UpdateChecker::UpdateChecker(platform::UserDefaults& defaults, platform::RunLoop& mainLoop,
                             std::function<void(const std::string&)> log)
    : installID(defaults, [] { return platform::Uuid::random(); }),
      defaults_(defaults),
      mainLoop_(mainLoop),
      log_(log ? std::move(log) : std::function<void(const std::string&)>([](const std::string& l) {
        platform::Log::line(l);
      })) {
  // The default state has no hook probe and no card, so until it is replaced the feed is told
  // hooks=off and cc=none.
  productState = [this] { return AppcastProductState::current(defaults_, {}, AppcastProductState::CodesCard::none); };
}

std::string UpdateChecker::currentVersion() {
#ifdef HALVO_VERSION
  return HALVO_VERSION;
#else
  return "0";
#endif
}

// On the loop's thread the work runs before this returns, elsewhere it is posted. The work passed
// in here captures this, so the checker has to outlive what is still queued.
void UpdateChecker::onMain(std::function<void()> work) {
  if (mainLoop_.isLoopThread()) work();
  else mainLoop_.post(std::move(work));
}

void UpdateChecker::publishStatus(Status status) {
  onMain([this, status = std::move(status)] {
    // Compared on the loop's thread, where status_ is written; a repeated status wakes no
    // listener.
    if (status_ == status) return;
    status_ = status;
    changed_.emit();
  });
}

void UpdateChecker::setLastFailure(std::optional<Failure> failure) {
  onMain([this, failure = std::move(failure)] {
    lastFailure_ = failure;
    // Sent without a comparison, unlike in publishStatus.
    changed_.emit();
  });
}

std::vector<AppcastProductState::FeedParameter> UpdateChecker::feedParameters() {
  auto list = installID.feedParameters();
  // Without the install ID's own parameters nothing is sent, the product facts included.
  if (list.empty()) return list;
  if (sendsProductState) {
    auto facts = productState().feedParameters(true, true);
    list.insert(list.end(), facts.begin(), facts.end());
  }
  return list;
}

void UpdateChecker::foundValidUpdate(const std::string& displayVersion) {
  onMain([this, displayVersion] {
    // Once an install has begun, finding the update is a step of it, and must not turn the status
    // back to available. The test sits inside onMain so that it reads the status on the loop's
    // thread.
    if (status_.kind == Status::Kind::updating) return;
    publishStatus(Status::of(Status::Kind::available, displayVersion));
  });
}

void UpdateChecker::didNotFindUpdate() { publishStatus(Status::of(Status::Kind::upToDate)); }

void UpdateChecker::didAbort(const UpdateError& error) {
  handleAbort(error, mainLoop_.clock().wallNow());
}

// A code counts only together with its domain: 1001 from the updater means no update, while 1001
// from elsewhere is a failure.
UpdateChecker::AbortOutcome UpdateChecker::abortOutcome(const UpdateError& error) {
  if (error.domain == UpdaterDriver::errorDomain) {
    if (error.code == 4007 || error.code == 4008) return {AbortOutcome::Kind::cancelled, {}};
    if (error.code == 1001) return {AbortOutcome::Kind::noUpdate, {}};
  }
  if (error.domain == UpdaterDriver::cocoaErrorDomain && error.code == 3072)
    return {AbortOutcome::Kind::cancelled, {}};
  return {AbortOutcome::Kind::failure, failureMessage(error)};
}

// Joins a plain headline with one detail. The underlying description is preferred; the error's own
// text steps in when there is none and a fixed headline has replaced it. Code 2001 with the text
// "Timed out" and nothing underlying gives "The update couldn't be downloaded: Timed out".
std::string UpdateChecker::failureMessage(const UpdateError& error) {
  const std::optional<std::string>& detail = error.underlyingDescription;
  const std::string& own = error.description;
  std::string headline = own;
  if (error.domain == UpdaterDriver::errorDomain) {
    const auto c = error.code;
    if (c == 1000 || c == 1002 || c == 1004) headline = "Halvo couldn't read the update feed";
    else if (c == 1003 || c == 1005) headline = "Halvo is running from the disk image. Move it to Applications, then update";
    else if (c == 2000 || c == 2001) headline = "The update couldn't be downloaded";
    else if (c == 2 || (c >= 3000 && c <= 3002)) headline = "The update didn't pass its signature check, so it wasn't installed";
    else if ((c >= 4000 && c <= 4005) || c == 4010 || c == 4012) headline = "The update couldn't be installed";
  }
  std::optional<std::string> extra = detail;
  if (!extra && own != headline) extra = own;
  // An empty detail, or one that repeats the headline, is dropped. A headline that ends in a full
  // stop is followed by a space instead of a colon.
  if (extra && !extra->empty() && *extra != headline)
    return headline + (headline.ends_with(".") ? " " : ": ") + *extra;
  return headline;
}

void UpdateChecker::handleAbort(const UpdateError& error, platform::Clock::WallTime at) {
  const auto outcome = abortOutcome(error);
  switch (outcome.kind) {
    case AbortOutcome::Kind::cancelled:
      publishStatus(Status::of(Status::Kind::idle));
      return;
    case AbortOutcome::Kind::noUpdate:
      onMain([this] {
        // An install under way keeps its status, whereas the cancelled case above returns to idle
        // even from updating.
        if (status_.kind != Status::Kind::updating) publishStatus(Status::of(Status::Kind::upToDate));
      });
      return;
    case AbortOutcome::Kind::failure:
      // Stored ahead of the status, so a listener woken by the failed status finds the matching
      // failure.
      setLastFailure(Failure{outcome.message, at, error.domain, error.code});
      log_("Halvo updates: the update check failed: " + outcome.message + " [" + error.domain + " " +
           std::to_string(error.code) + "]");
      publishStatus(Status::of(Status::Kind::failed, outcome.message));
      return;
  }
}

// Asks the driver for information instead of a full check, and leaves the status to the driver's
// events. A driver that is gone or has no updater counts as not running.
UpdateChecker::QuietCheck UpdateChecker::checkQuietly() {
  auto driver = controller.lock();
  if (!driver || !driver->hasUpdater()) return QuietCheck::notRunning;
  if (driver->sessionInProgress()) return QuietCheck::alreadyChecking;
  driver->checkForUpdateInformation();
  return QuietCheck::started;
}

// Runs one quiet check per install. Each outcome that settles the matter stores the time under the
// first-launch key, which ends later calls at the first test.
UpdateChecker::FirstLaunch UpdateChecker::firstLaunchCheck(platform::Clock::WallTime now,
                                                           platform::UserDefaults& defaults) {
  if (defaults.object(Settings::updatesFirstLaunchCheckKey)) return FirstLaunch::alreadyRan;
  // The updater has checked before on this install, so the mark is set without another check.
  if (defaults.object(UpdaterDriver::lastCheckTimeKey)) {
    defaults.set(Settings::updatesFirstLaunchCheckKey, now);
    return FirstLaunch::ranBefore;
  }
  // Just a stored false stops the check; a missing value or one that is no boolean lets it go on.
  if (auto automatic = defaults.object(UpdaterDriver::automaticChecksKey);
      automatic && automatic->isBool() && !*automatic->asBool()) {
    defaults.set(Settings::updatesFirstLaunchCheckKey, now);
    log_("Halvo updates: automatic update checks are off on this Mac, so the first-launch check was skipped");
    return FirstLaunch::automaticChecksOff;
  }
  switch (checkQuietly()) {
    case QuietCheck::started:
      defaults.set(Settings::updatesFirstLaunchCheckKey, now);
      log_("Halvo updates: first launch of this install, so Halvo ran one quiet update check (no window unless you open Settings)");
      return FirstLaunch::quietCheckStarted;
    case QuietCheck::alreadyChecking:
      defaults.set(Settings::updatesFirstLaunchCheckKey, now);
      log_("Halvo updates: first launch of this install; " + std::string(kFrameworkName) +
           " was already checking, so no second check was started");
      return FirstLaunch::frameworkAlreadyChecking;
    // No mark is stored here, which is what lets the next launch try again.
    case QuietCheck::notRunning:
      log_("Halvo updates: the first-launch update check could not start (" + std::string(kFrameworkName) +
           " is not running); it is tried again next launch");
      return FirstLaunch::frameworkNotRunning;
  }
  return FirstLaunch::frameworkNotRunning;
}

void UpdateChecker::checkForUpdates() {
  auto driver = controller.lock();
  if (!driver) return;
  // Published before the driver is called, because a driver can report its result during the call,
  // and checking would then overwrite it.
  publishStatus(Status::of(Status::Kind::checking));
  driver->checkForUpdates();
}

// Sets updating first, which foundValidUpdate then leaves alone. With no driver, code 4000 yields
// "The update couldn't be installed: no updater is available on this desktop" and the status ends
// as failed.
void UpdateChecker::installUpdate() {
  publishStatus(Status::of(Status::Kind::updating));
  if (auto driver = controller.lock()) {
    driver->checkForUpdates();
    return;
  }
  // Without a controller nothing would ever move the status on from updating.
  handleAbort({std::string(UpdaterDriver::errorDomain), 4000, "no updater is available on this desktop", std::nullopt},
              mainLoop_.clock().wallNow());
}

}  // namespace halvo
