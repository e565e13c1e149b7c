#pragma once
// Update checks: the observable status and last failure, the extra feed parameters, the
// one quiet check on the first launch of an install, and one plain sentence per error.
// The updates themselves come from an UpdaterDriver; this system has no update
// framework, so the live driver answers every check with "not available".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Signal.hpp"
#include "quorvokit/QuorvoInstallID.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class RunLoop;
class UserDefaults;
}  // namespace platform

// An error as the update framework reports it.
struct UpdateError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;
  std::optional<std::string> underlyingDescription;
};

// What a check reports back to its delegate, from any thread.
class UpdaterEvents {
 public:
  virtual ~UpdaterEvents() = default;
  virtual void foundValidUpdate(const std::string& displayVersion) = 0;
  virtual void didNotFindUpdate() = 0;
  virtual void didAbort(const UpdateError& error) = 0;
};

class UpdaterDriver {
 public:
  static constexpr std::string_view errorDomain = "HalvoUpdaterErrorDomain";
  static constexpr std::string_view cocoaErrorDomain = "NSCocoaErrorDomain";
  // The driver's own records in the user defaults.
  static constexpr std::string_view lastCheckTimeKey = Settings::updaterLastCheckTimeKey;
  static constexpr std::string_view automaticChecksKey = Settings::updaterAutomaticChecksKey;

  virtual ~UpdaterDriver() = default;
  void setDelegate(UpdaterEvents* events) { events_ = events; }
  // Whether there is an updater at all.
  virtual bool hasUpdater() const = 0;
  virtual bool sessionInProgress() const = 0;
  // A background check that shows no window.
  virtual void checkForUpdateInformation() = 0;
  // The user-initiated check, with the framework's windows.
  virtual void checkForUpdates() = 0;

 protected:
  UpdaterEvents* events_ = nullptr;
};

// No update framework exists here: there is no updater, and a user-initiated check ends
// at once with an error that says so.
class UnavailableUpdaterDriver final : public UpdaterDriver {
 public:
  bool hasUpdater() const override { return false; }
  bool sessionInProgress() const override { return false; }
  void checkForUpdateInformation() override {}
  void checkForUpdates() override;
};

struct AppcastProductState {
  enum class CodesCard { none, shown, home, work, notNow };
  enum class Source { brew, other, none };
  bool hooksOn = false;
  CodesCard codesCard = CodesCard::none;
  Source installSource = Source::none;
  bool operator==(const AppcastProductState&) const = default;

  using FeedParameter = std::map<std::string, std::string>;  // "key", "value"
  std::vector<FeedParameter> feedParameters(bool includingCodesCard, bool includingSource) const;
  static std::string_view toString(CodesCard c);
  static std::string_view toString(Source s);
  // Hooks come from the agents' settings (probe), the codes card's state from its gate (which
  // stands above the updater), the rest from the user defaults.
  static AppcastProductState current(const platform::UserDefaults& defaults,
                                     const std::function<bool()>& anyAgentHookInstalled, CodesCard codesCard);
};

class UpdateChecker : public UpdaterEvents {
 public:
  struct Status {
    enum class Kind { available, failed, idle, checking, upToDate, updating };
    Kind kind = Kind::idle;
    std::string text;  // available: version; failed: message
    bool operator==(const Status&) const = default;
    static Status of(Kind k, std::string t = {}) { return {k, std::move(t)}; }
  };
  struct Failure {
    std::string message;
    platform::Clock::WallTime at;
    std::string domain;
    std::int64_t code = 0;
    bool operator==(const Failure&) const = default;
  };
  enum class FirstLaunch { quietCheckStarted, frameworkAlreadyChecking, alreadyRan, ranBefore,
                           automaticChecksOff, frameworkNotRunning };
  enum class QuietCheck { started, alreadyChecking, notRunning };
  struct AbortOutcome {
    enum class Kind { cancelled, noUpdate, failure };
    Kind kind;
    std::string message;
  };

  UpdateChecker(platform::UserDefaults& defaults, platform::RunLoop& mainLoop,
                std::function<void(const std::string&)> log = {});

  // Published on the main loop.
  const Status& status() const { return status_; }
  const std::optional<Failure>& lastFailure() const { return lastFailure_; }
  platform::Signal<>& changed() { return changed_; }

  std::weak_ptr<UpdaterDriver> controller;
  std::function<AppcastProductState()> productState;
  bool sendsProductState = true;

  static std::string currentVersion();
  void publishStatus(Status status);
  void setLastFailure(std::optional<Failure> failure);

  FirstLaunch firstLaunchCheck(platform::Clock::WallTime now, platform::UserDefaults& defaults);
  QuietCheck checkQuietly();
  // The settings window's two actions.
  void checkForUpdates();
  void installUpdate();

  std::vector<AppcastProductState::FeedParameter> feedParameters();
  void handleAbort(const UpdateError& error, platform::Clock::WallTime at);
  static AbortOutcome abortOutcome(const UpdateError& error);
  static std::string failureMessage(const UpdateError& error);

  // UpdaterEvents
  void foundValidUpdate(const std::string& displayVersion) override;
  void didNotFindUpdate() override;
  void didAbort(const UpdateError& error) override;

  QuorvoInstallID installID;

 private:
  void onMain(std::function<void()> work);
  platform::UserDefaults& defaults_;
  platform::RunLoop& mainLoop_;
  std::function<void(const std::string&)> log_;
  Status status_;
  std::optional<Failure> lastFailure_;
  platform::Signal<> changed_;
};

// The notch's "update available" flag: an update waits, or is being installed.
inline bool updateAvailable(const UpdateChecker::Status& status) {
  return status.kind == UpdateChecker::Status::Kind::available || status.kind == UpdateChecker::Status::Kind::updating;
}

}  // namespace halvo
