#include "passwords/models/PasswordsSettingsModel.hpp"

#include "platform/EnumText.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {

platform::Task<std::optional<PasswordsCounts>> noCounts() { co_return std::nullopt; }
platform::Task<std::optional<PasswordsBrowsersStatus>> notKnown() { co_return PasswordsBrowsersStatus{}; }

}  // namespace

PasswordsSettingsModel::Seams PasswordsSettingsModel::Seams::defaults() {
  Seams s;
  s.counts = noCounts;
  s.browsers = notKnown;
  s.openSafariSettings = [] {};
  s.openChromeStore = [] { return false; };
  s.openChrome = [] {};
  s.openAutoFillSettings = [] {};
  s.openAppleAutoFill = [] { return PasswordsAppleAutoFillOpen::nothing; };
  s.open = [](Door) {};
  s.log = [](const std::string& line) { platform::Log::line(line); };
  return s;
}

platform::Task<std::optional<PasswordsBrowsersStatus>> PasswordsSettingsModel::readBrowsers() {
  if (!seams.browsers) co_return std::nullopt;
  auto reading = seams.browsers();
  co_return co_await std::move(reading);
}

platform::Task<void> PasswordsSettingsModel::refresh() {
  if (seams.counts) {
    auto reading = seams.counts();
    counts = co_await std::move(reading);
  }
  auto read = readBrowsers();
  browsers = co_await std::move(read);
  if (const auto& now = browsers.peek()) {
    if (now->chrome.kind == PasswordsBrowsersStatus::Chrome::Case::on) chromeStoreOpened = false;
    if (now->autoFill == PasswordsBrowsersStatus::AutoFill::on) autoFillOpened = false;
  }
}

void PasswordsSettingsModel::openSafariSettings() {
  if (seams.openSafariSettings) seams.openSafariSettings();
  log("Halvo Passwords: opened Safari Settings \u203a Extensions (from Settings; " + safariSummary(browsers.peek()) + ")");
}

void PasswordsSettingsModel::openChromeStore() {
  const bool opened = seams.openChromeStore && seams.openChromeStore();
  chromeStoreOpened = opened;
  const std::string summary = chromeSummary(browsers.peek());
  log(opened ? "Halvo Passwords: opened the Chrome Web Store tab (" + summary + "; waiting for the extension)"
             : "Halvo Passwords: opened Chrome, not the store (" + summary + "; no Chrome Web Store tab to wait on)");
}

void PasswordsSettingsModel::openChrome() {
  if (seams.openChrome) seams.openChrome();
  log("Halvo Passwords: opened Chrome to check its extension (" + chromeSummary(browsers.peek()) + ")");
}

void PasswordsSettingsModel::openAutoFillSettings() {
  if (seams.openAutoFillSettings) seams.openAutoFillSettings();
  autoFillOpened = true;
  log("Halvo Passwords: opened System Settings \u203a General \u203a AutoFill & Passwords (AutoFill off)");
}

void PasswordsSettingsModel::openAppleAutoFill() {
  const auto answer = seams.openAppleAutoFill ? seams.openAppleAutoFill() : PasswordsAppleAutoFillOpen::nothing;
  appleAutoFillOpened = answer;
  switch (answer) {
    case PasswordsAppleAutoFillOpen::pane:
      log("Halvo Passwords: opened System Settings \u203a General \u203a AutoFill & Passwords (to turn off Apple's AutoFill)");
      return;
    case PasswordsAppleAutoFillOpen::settingsOnly:
      log("Halvo Passwords: opened System Settings, not AutoFill & Passwords (the pane's link was refused; the card says where "
          "to go)");
      return;
    case PasswordsAppleAutoFillOpen::nothing:
      log("Halvo Passwords: System Settings did not open (both links refused; the card says to open it from the Apple menu)");
      return;
  }
}

bool PasswordsSettingsModel::showsChromeRow() const {
  if (seams.chromeStoreLive) return true;
  const auto& now = browsers.get();
  if (!now) return false;
  using C = PasswordsBrowsersStatus::Chrome::Case;
  return now->chrome.kind == C::on || now->chrome.kind == C::waiting || now->chrome.kind == C::unknown;
}

std::string PasswordsSettingsModel::safariSummary(const std::optional<PasswordsBrowsersStatus>& status) {
  if (!status) return "Safari's state unread";
  switch (status->safari.kind) {
    case PasswordsBrowsersStatus::Safari::Case::on: return "Safari " + status->safari.version + ", extension on";
    case PasswordsBrowsersStatus::Safari::Case::off: return "Safari extension off";
    case PasswordsBrowsersStatus::Safari::Case::unknown: break;
  }
  return "Safari's state unread";
}

std::string PasswordsSettingsModel::chromeSummary(const std::optional<PasswordsBrowsersStatus>& status) {
  if (!status) return "Chrome's state unread";
  using C = PasswordsBrowsersStatus::Chrome::Case;
  switch (status->chrome.kind) {
    case C::on:
    case C::waiting: return "Chrome " + status->chrome.version;
    case C::notAdded: return "Chrome, extension not added";
    case C::notInstalled: return "no Chrome on this Mac";
    case C::unknown: break;
  }
  return "Chrome extension not heard from this run";
}

void PasswordsSettingsModel::log(const std::string& line) const {
  if (seams.log) seams.log(line);
}

std::string_view toString(PasswordsSettingsModel::Door door) {
  using Door = PasswordsSettingsModel::Door;
  switch (door) {
    case Door::passwords: return "passwords";
    case Door::importPick: return "importPick";
    case Door::export_: return "export";
    case Door::recentlyDeleted: return "recentlyDeleted";
    case Door::privacy: return "privacy";
    case Door::neverList: break;
  }
  return "neverList";
}

std::optional<PasswordsSettingsModel::Door> passwordsDoorFromRawValue(std::string_view raw) {
  return platform::enumFromText(raw, PasswordsSettingsModel::allDoors,
                                [](PasswordsSettingsModel::Door door) { return toString(door); });
}

}  // namespace halvo
