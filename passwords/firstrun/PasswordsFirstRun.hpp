#pragma once
// The passwords first run: the rule that decides at each open of the notch whether it may
// be offered, what the user answered before (in the user defaults), and the model behind
// its cards (hello, sync, browsers, Apple's AutoFill, done). Everything outside the model
// goes through its seams, so it runs with fakes as with the live program. Main thread
// only, except the log seam.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "passwords/models/PasswordsSettingsModel.hpp"
#include "passwords/vault/PasswordsValues.hpp"
#include "platform/Observation.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

// The first run's answers in the user defaults; a finished run stays finished.
class PasswordsFirstRunMemory {
 public:
  static constexpr std::string_view answerKey = Settings::passwordsFirstRunAnswerKey;
  static constexpr std::string_view shownKey = Settings::passwordsFirstRunShownKey;
  enum class Answer { notNow, putAway, done };
  static std::string_view raw(Answer answer);
  static std::optional<Answer> fromRaw(std::string_view raw);

  explicit PasswordsFirstRunMemory(platform::UserDefaults& store) : defaults(&store) {}
  // None when absent or not one of the three texts.
  std::optional<Answer> answer() const;
  void record(Answer answer) const;
  bool shown() const;

  platform::UserDefaults* defaults;
};

namespace PasswordsFirstRunRule {

struct Moment {
  bool shown = false;
  std::optional<PasswordsFirstRunMemory::Answer> answer;
  bool vault = false;
  std::int64_t codes = 0;
  bool firstRunOverAtLaunch = false;
  bool firstRunActive = false;
  bool tourHolds = false;
  bool byHover = false;
  bool agentWaiting = false;
  std::optional<std::string> busy;
  bool otherDisplay = false;
  bool operator==(const Moment&) const = default;
};

struct Skip {
  enum class Kind {
    shown, answered, noVault, noCodes, firstRunNotOver, firstRunActive, tourHolds, byHover, agentWaiting, busy,
    otherDisplay
  };
  Kind kind = Kind::shown;
  std::optional<PasswordsFirstRunMemory::Answer> answer;  // answered
  std::string busy;                                       // busy
  std::string reason() const;
  bool operator==(const Skip&) const = default;
};

// The first reason that holds, or none: the first run may be offered now.
std::optional<Skip> skip(const Moment& moment);

}  // namespace PasswordsFirstRunRule

enum class PasswordsDeviceKind { mac, iPhone, iPad, other };

struct PasswordsFirstRunDevice {
  std::string name;
  PasswordsDeviceKind kind = PasswordsDeviceKind::other;
  std::optional<PasswordsDate> approvedOn;
  bool operator==(const PasswordsFirstRunDevice&) const = default;
  // iPhone, iPad, Mac in the name (any letter case), in that order; else other.
  static PasswordsDeviceKind kindOf(std::string_view name);
};

struct PasswordsFirstRunSync {
  enum class Case { on, off, signedOut, settingUp };
  Case kind = Case::off;
  std::optional<std::string> account;           // on, signedOut
  std::string thisMac;                          // every case
  std::vector<PasswordsFirstRunDevice> others;  // on
  bool operator==(const PasswordsFirstRunSync&) const = default;
};

struct PasswordsFirstRunFacts {
  PasswordsCounts counts;
  std::vector<std::string> codeTitles;
  PasswordsFirstRunSync sync;
  bool breachCheck = false;
  bool typingAllowed = false;
  bool operator==(const PasswordsFirstRunFacts&) const = default;
};

struct PasswordsSetupSwitches {
  bool offer = true, fill = true, save = true, breachCheck = false;
  bool operator==(const PasswordsSetupSwitches&) const = default;
};

class PasswordsFirstRunModel : public platform::Observable {
 public:
  enum class Step { first, sync, browsers, appleAutoFill, done };
  static std::string_view raw(Step step);

  struct Seams {
    std::function<void()> openSafariSettings;
    std::function<void()> openChromeStore;
    std::function<void()> openChrome;
    std::function<void()> openAccessibility;
    std::function<PasswordsAppleAutoFillOpen()> openAppleAutoFill;
    bool chromeStoreLive = false;
    // Whether this desktop has Safari's extension and a system AutoFill to turn off. Without
    // Safari the browsers step has no Safari row; without the AutoFill the walk goes from
    // the browsers straight to Ready.
    bool safariLive = true;
    bool appleAutoFillLive = true;
    std::function<void()> turnOnSync;
    std::function<void()> signIn;
    std::function<void()> openImport;
    std::function<PasswordsSetupSwitches()> switches;
    std::function<void()> close;
    std::function<void(const std::string&)> log;
  };

  // The status before the first reading: Safari unknown, Chrome not added, AutoFill off.
  static PasswordsBrowsersStatus neutralBrowsers();

  PasswordsFirstRunModel(PasswordsFirstRunMemory memory, PasswordsFirstRunFacts facts, Seams seams);

  platform::Published<Step> step{Step::first};
  const PasswordsFirstRunFacts facts;
  platform::Published<PasswordsBrowsersStatus> browsers{neutralBrowsers()};
  platform::Published<bool> safariOpened{false};
  platform::Published<std::optional<PasswordsAppleAutoFillOpen>> appleAutoFillOpened;
  platform::Published<bool> ended{false};
  PasswordsFirstRunMemory memory;
  Seams seams;

  void markShown();
  void go(Step to);
  void next();
  void back();
  void finish();
  void putAway(const std::string& why);
  void notNow();
  void skipBrowsers();
  void skipAppleAutoFill();
  void openAppleAutoFill();
  void openSafariSettings();
  void openChromeStore();
  void openChromeToCheck();
  void openAccessibility();
  void turnOnSync();
  void signIn();
  void openImport();
  void updateBrowsers(const PasswordsBrowsersStatus& now);
  // The Chrome row shows with a store page, or a Chrome that is on, waiting or not heard
  // from; always where there is no Safari row, as the one browser the card speaks of.
  bool showsChromeRow() const;
  bool showsSafariRow() const { return seams.safariLive; }
  // The step after the browsers: Apple's AutoFill where there is one, else Ready.
  Step afterBrowsers() const { return seams.appleAutoFillLive ? Step::appleAutoFill : Step::done; }

  // "1 of 4" … "4 of 4" ("1 of 3" … "3 of 3" without the AutoFill step); none on done.
  static std::optional<std::string> progress(Step step, bool withAppleAutoFill = true);
  std::optional<std::string> progressText() const { return progress(step.get(), seams.appleAutoFillLive); }
  // The sync fact from the codes sync: its state's name as the codes sync gives it
  // ("on", "off", "signedOut", "turningOn" …; none: no sync), its account, its devices
  // (name, this Mac or not) and the name for this Mac when no device is it.
  struct SyncDevice {
    std::string name;
    bool isThisMac = false;
  };
  static PasswordsFirstRunSync syncFact(const std::optional<std::string>& state, std::optional<std::string> account,
                                        const std::vector<SyncDevice>& devices, const std::string& fallbackName);

 private:
  void log(const std::string& line) const;
  void logSync() const;
  void close();
  bool shownLogged_ = false;
};

}  // namespace halvo
