#pragma once
// The passwords settings section's model: the counts and the browsers' state it shows,
// which outside window the user just opened from a row (remembered for the run), the
// rows' actions with a log line each, and the places of the passwords page it opens.
// Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "passwords/vault/PasswordsValues.hpp"
#include "platform/Observation.hpp"
#include "platform/Task.hpp"

namespace halvo {

struct PasswordsBrowsersStatus {
  struct Safari {
    enum class Case { on, off, unknown };
    Case kind = Case::unknown;
    std::string version;  // on
    bool operator==(const Safari&) const = default;
  };
  struct Chrome {
    enum class Case { on, waiting, notAdded, notInstalled, unknown };
    Case kind = Case::unknown;
    std::string version;  // on, waiting
    bool operator==(const Chrome&) const = default;
  };
  enum class AutoFill { on, off, unavailable };
  Safari safari;
  Chrome chrome;
  AutoFill autoFill = AutoFill::unavailable;
  bool operator==(const PasswordsBrowsersStatus&) const = default;
};

// How far System Settings opened when asked for its AutoFill pane.
enum class PasswordsAppleAutoFillOpen { pane, settingsOnly, nothing };

class PasswordsSettingsModel : public platform::Observable {
 public:
  enum class Door { passwords, importPick, export_, recentlyDeleted, privacy, neverList };
  static constexpr Door allDoors[] = {Door::passwords,       Door::importPick, Door::export_,
                                      Door::recentlyDeleted, Door::privacy,    Door::neverList};

  struct Seams {
    std::function<platform::Task<std::optional<PasswordsCounts>>()> counts;
    std::function<platform::Task<std::optional<PasswordsBrowsersStatus>>()> browsers;
    std::function<void()> openSafariSettings;
    std::function<bool()> openChromeStore;
    std::function<void()> openChrome;
    std::function<void()> openAutoFillSettings;
    std::function<PasswordsAppleAutoFillOpen()> openAppleAutoFill;
    bool chromeStoreLive = false;
    // Whether this computer has Safari and the system's own AutoFill, each with its row.
    bool safariHere = true;
    bool appleAutoFillHere = true;
    std::function<void(Door)> open;
    std::function<void(const std::string&)> log;
    // No counts; the browsers read as not known here (no Safari, no system AutoFill);
    // openers that open nothing; the process log.
    static Seams defaults();
  };

  explicit PasswordsSettingsModel(Seams wiring) : seams(std::move(wiring)) {}

  Seams seams;
  platform::Published<std::optional<PasswordsCounts>> counts;
  platform::Published<std::optional<PasswordsBrowsersStatus>> browsers;
  platform::Published<bool> chromeStoreOpened{false};
  platform::Published<bool> autoFillOpened{false};
  platform::Published<std::optional<PasswordsAppleAutoFillOpen>> appleAutoFillOpened;

  // The rows' actions; each logs what it opened.
  void openSafariSettings();
  void openChromeStore();
  void openChrome();
  void openAutoFillSettings();
  void openAppleAutoFill();
  // A Chrome row of its own: with a store listing, or a Chrome that is on, waiting or unknown.
  bool showsChromeRow() const;
  // The browsers as the log lines word them, from the last reading.
  static std::string safariSummary(const std::optional<PasswordsBrowsersStatus>& status);
  static std::string chromeSummary(const std::optional<PasswordsBrowsersStatus>& status);

  // The section's reading of the browsers, through the browsers seam.
  platform::Task<std::optional<PasswordsBrowsersStatus>> readBrowsers();
  // Reloads the counts and the browsers; a Chrome or AutoFill found on forgets that its
  // window was opened.
  platform::Task<void> refresh();

 private:
  void log(const std::string& line) const;
};

std::string_view toString(PasswordsSettingsModel::Door door);
// The door whose raw text (its `toString`) is `raw` exactly, case included; none otherwise.
std::optional<PasswordsSettingsModel::Door> passwordsDoorFromRawValue(std::string_view raw);

}  // namespace halvo
