#pragma once
// How logins reach each browser, as this desktop can tell: what the Chrome extension has
// said (this run and ever), whether Chrome is installed and its version, and the rows'
// openers. No Safari and no system AutoFill exist here: Safari reads as unknown, AutoFill
// as unavailable, and their openers open nothing.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "passwords/models/PasswordsSettingsModel.hpp"
#include "platform/Task.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "vault/PasswordsLoginDraft.hpp"

namespace halvo {

namespace platform {
class Executor;
class UserDefaults;
}

// Characters kept of the version text an extension reports (outside input).
inline constexpr std::size_t kMaxReportedVersionChars = 64;

// What the Chrome extension has said. The bridge reports every Chromium-family
// connection here, from any thread; the settings read it on the main thread.
class PasswordsChromeHeard {
 public:
  static constexpr std::string_view heardKey = Settings::chromeHeardFromExtensionKey;

  explicit PasswordsChromeHeard(platform::UserDefaults& defaults) : defaults_(defaults) {}

  // Only Chrome counts; an empty version keeps the one heard before.
  void heard(PasswordsBrowser browser, std::string_view version);
  void storeTabOpened();

  struct Now {
    bool heardNow = false;
    std::optional<std::string> heardVersion;
    bool storeTabOpened = false;
  };
  Now now() const;
  // The extension spoke in an earlier run (or this one).
  bool heardBefore() const;

 private:
  platform::UserDefaults& defaults_;
  mutable std::mutex lock_;
  Now now_;
};

// The first `chars` characters of a UTF-8 text (all of a shorter one), cut between whole
// characters.
std::string_view utf8Head(std::string_view text, std::size_t chars);
// At most `kMaxReportedVersionChars` characters of a reported version.
std::string keptVersionText(std::string_view reported);

class PasswordsBrowsersLive {
 public:
  struct ChromeFacts {
    bool installed = false;
    std::optional<std::string> installedVersion;
    bool heardThisRun = false;
    std::optional<std::string> heardVersion;
    bool heardBefore = false;
    bool storeTabOpened = false;
    bool operator==(const ChromeFacts&) const = default;
  };

  struct Seams {
    // Chrome's desktop entry; none: no Chrome here.
    std::function<std::optional<std::string>()> chromeFile;
    // The installed version of the program behind an entry; none when unreadable.
    std::function<std::optional<std::string>(const std::string& file)> version;
    // Starts an entry's program with `uris`; the error's words when it did not start.
    std::function<std::optional<std::string>(const std::string& file, const std::vector<std::string>& uris)> launch;
    // "passwords.chromium.enabled" on, and the host manifests written again.
    std::function<void()> enableChromium;
    // The extension's Chrome Web Store listing; none while there is no listing.
    std::optional<std::string> chromeStoreURL;
    std::function<void(const std::string&)> log;
  };

  // `work` runs each gathering's reading of the installed Chrome, which starts a process.
  PasswordsBrowsersLive(PasswordsChromeHeard& heard, platform::Executor& work, Seams seams)
      : heard_(heard), work_(work), seams_(std::move(seams)) {}

  // Chrome's entry and the version installed there, as read at one gathering.
  struct InstalledChrome {
    std::optional<std::string> file;
    std::optional<std::string> version;
  };

  static PasswordsBrowsersStatus::Chrome chromeStatus(const ChromeFacts& facts);
  std::optional<std::string> chromeURL() const;
  // The status from facts read now: reading Chrome's entry and its installed version waits
  // on a process, so off the loop only.
  PasswordsBrowsersStatus statusNow() const;
  // One gathering: the facts are read on `work`, the answer comes back on the caller's loop.
  platform::Task<std::optional<PasswordsBrowsersStatus>> status() const;
  bool chromeStoreLive() const { return seams_.chromeStoreURL.has_value(); }

  void openChrome() const;
  // True when Chrome was asked to open the store listing.
  bool openChromeStore();
  void openSafariSettings() const;
  PasswordsAppleAutoFillOpen openAppleAutoFill() const { return PasswordsAppleAutoFillOpen::nothing; }

 private:
  ChromeFacts factsWith(const InstalledChrome& installed) const;
  PasswordsBrowsersStatus statusWith(const InstalledChrome& installed) const;
  void launchChrome(const std::string& file, const std::vector<std::string>& uris, std::string_view failed) const;
  void log(const std::string& line) const;

  PasswordsChromeHeard& heard_;
  platform::Executor& work_;
  Seams seams_;
};

}  // namespace halvo
