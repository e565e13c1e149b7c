#include "onboarding/InstallFacts.hpp"

#include <chrono>
#include <initializer_list>

#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo::InstallFacts {

bool recordFreshInstall(platform::UserDefaults& defaults) {
  if (auto stored = defaults.boolForKey(Settings::freshInstallKey)) return *stored;
  const bool fresh = !Settings::read(defaults, Settings::hasLaunchedBefore);
  defaults.set(Settings::freshInstallKey, fresh);
  return fresh;
}

bool isFreshInstall(const platform::UserDefaults& defaults) {
  if (auto stored = defaults.boolForKey(Settings::freshInstallKey)) return *stored;
  return !Settings::read(defaults, Settings::hasLaunchedBefore);
}

std::optional<InstallSource> installSource(const platform::UserDefaults& defaults) {
  const auto s = defaults.stringForKey(Settings::installSourceKey);
  if (s == "brew") return InstallSource::homebrew;
  if (s == "other") return InstallSource::other;
  return std::nullopt;
}

void decideCodesFirstRun(platform::UserDefaults& defaults, const Log& log) {
  constexpr std::string_view key = Settings::codesFirstRunNewMacKey;
  if (defaults.boolForKey(key)) return;
  const std::string ranBefore =
      "Halvo codes card: this Mac ran Halvo before this build; the Authenticator comes as one card, never by the first run";
  if (!Settings::read(defaults, Settings::freshDefaults) && isFreshInstall(defaults)) {
    const bool newMac = !Settings::read(defaults, Settings::hasLaunchedBefore);
    defaults.set(key, newMac);
    log(newMac ? "Halvo codes card: a new Mac at this build; the first run offers the Authenticator, and the card never shows"
               : ranBefore);
    return;
  }
  defaults.set(key, false);
  log(ranBefore);
}

void recordInstallSource(platform::UserDefaults& defaults, const std::vector<std::filesystem::path>& caskrooms,
                         const std::function<bool(const std::filesystem::path&)>& folderExists, const Log& log) {
  if (defaults.object(Settings::installSourceKey)) {
    if (!installSource(defaults))
      log("Halvo install source: the record holds a value this build does not know; it is left as it is and read as unknown");
    return;
  }
  for (const auto& folder : caskrooms) {
    if (folderExists(folder)) {
      defaults.set(Settings::installSourceKey, "brew");
      log("Halvo install source: installed with Homebrew (a Caskroom folder for halvo exists); recorded once, never asked again");
      return;
    }
  }
  defaults.set(Settings::installSourceKey, "other");
  log("Halvo install source: not a Homebrew install (no Caskroom folder for halvo); recorded once, never asked again");
}

const std::vector<std::pair<std::string, platform::PlistValue>>& freshInstallDefaults() {
  using Row = std::pair<std::string, platform::PlistValue>;
  static const std::vector<Row> table = {
      Row(Settings::showMusicInNotch.key, true),
      Row(Settings::windowSnapping.key, false),
      Row(Settings::openOnHoverKey, true),
      Row(Settings::openHoverDelay.key, 0.81),
      Row(Settings::fullscreenGuard.key, "longer"),
      Row(Settings::peekOnHover.key, true),
      Row(Settings::peekDelay.key, 0.07),
      Row(Settings::hoverHaptics.key, true),
      Row(Settings::glow.key, true),
      Row(Settings::hiddenNotchDrawnKey, true),
      Row(Settings::replaceSystemHUD.key, true),
      Row(Settings::autoShelfScreenshots.key, false),
      Row(Settings::openQuestions.key, true),
      Row(Settings::updaterAutomaticallyUpdateKey, true),
  };
  return table;
}

std::vector<std::string> applyFreshInstallDefaults(platform::UserDefaults& defaults, platform::Clock::WallTime now,
                                                   const Log& log) {
  if (Settings::read(defaults, Settings::freshDefaults)) return {};
  if (!isFreshInstall(defaults) || Settings::read(defaults, Settings::hasLaunchedBefore)) return {};
  // One save of the settings file for all of them: the launch waits for each save.
  std::vector<std::string> written;
  platform::PlistDict values;
  for (const auto& [key, value] : freshInstallDefaults()) {
    if (defaults.object(key)) continue;
    values.insert_or_assign(key, value);
    written.push_back(key);
  }
  if (!defaults.object(kInstalledAtKey)) {
    values.insert_or_assign(std::string(kInstalledAtKey), std::chrono::duration<double>(now.time_since_epoch()).count());
    written.emplace_back(kInstalledAtKey);
  }
  values.insert_or_assign(std::string(Settings::freshDefaults.key), true);
  defaults.setAll(values);
  std::string names;
  for (const auto& k : written) names += (names.empty() ? "" : ", ") + k;
  log("Halvo: fresh-install defaults applied (" + (names.empty() ? std::string("every key was already set") : names) + ")");
  return written;
}

std::optional<double> installedAt(const platform::UserDefaults& defaults) {
  const auto value = defaults.object(kInstalledAtKey);
  if (!value) return std::nullopt;
  // Earlier builds stored the moment as a date.
  if (auto date = value->asDate()) return std::chrono::duration<double>(date->time_since_epoch()).count();
  return value->asNumber();
}

std::string_view toString(InstallLocation location) {
  switch (location) {
    case InstallLocation::applications: return "applications";
    case InstallLocation::userApplications: return "userApplications";
    case InstallLocation::diskImage: return "diskImage";
    case InstallLocation::translocated: return "translocated";
    case InstallLocation::elsewhere: return "elsewhere";
  }
  return "elsewhere";
}

namespace {
// The path as the platform standardises one: the tilde expanded, empty, "." and ".."
// components gone, no trailing separator.
std::string standardized(const std::filesystem::path& path, const std::string& home) {
  std::string raw = path.string();
  if (!home.empty() && (raw == "~" || raw.starts_with("~/"))) raw = home + raw.substr(1);
  std::string out = std::filesystem::path(raw).lexically_normal().string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}
}  // namespace

InstallLocation location(const std::filesystem::path& executable, const std::filesystem::path& home) {
  const std::string p = standardized(executable, home.string());
  auto under = [&p](std::initializer_list<std::string_view> folders) {
    for (auto folder : folders)
      if (p.starts_with(folder)) return true;
    return false;
  };
  // The order matters: a translocated copy is one wherever it lies, and a program folder
  // on a mounted volume is still on that volume.
  if (p.find("/AppTranslocation/") != std::string::npos) return InstallLocation::translocated;
  if (under({"/Volumes/"})) return InstallLocation::diskImage;
  if (under({"/Applications/", "/usr/bin/", "/usr/local/bin/", "/opt/"})) return InstallLocation::applications;
  const std::string h = standardized(home, "");
  if (!h.empty() && h != "/" && h != ".") {
    if (p.starts_with(h + "/Applications/") || p.starts_with(h + "/.local/bin/")) return InstallLocation::userApplications;
  }
  return InstallLocation::elsewhere;
}

}  // namespace halvo::InstallFacts
