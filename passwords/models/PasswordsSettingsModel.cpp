#include "passwords/models/PasswordsSettingsModel.hpp"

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
  s.openAppleAutoFill = [] {};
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

std::optional<PasswordsSettingsModel::Door> passwordsSettingsDoorFromString(std::string_view raw) {
  for (auto door : PasswordsSettingsModel::allDoors)
    if (toString(door) == raw) return door;
  return std::nullopt;
}

}  // namespace halvo
