#pragma once
// What the launch records once about this installation: whether it is fresh, whether
// the codes come by the first run or as a card, how it was installed, and the defaults a
// brand-new installation starts with.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/PropertyList.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

enum class InstallSource { homebrew, other };
enum class InstallLocation { applications, userApplications, diskImage, translocated, elsewhere };

namespace InstallFacts {

using Log = std::function<void(const std::string&)>;

// "install.freshInstall.v1", recorded once from "hasLaunchedBefore".
bool recordFreshInstall(platform::UserDefaults& defaults);
bool isFreshInstall(const platform::UserDefaults& defaults);

// "brew" or "other" under "install.source.v1"; any other record reads as none.
std::optional<InstallSource> installSource(const platform::UserDefaults& defaults);

// The codes card decision ("install.codesFirstRun.newMac.v1"), once.
void decideCodesFirstRun(platform::UserDefaults& defaults, const Log& log);
// "install.source.v1", once; an unknown record is left and logged on every launch.
void recordInstallSource(platform::UserDefaults& defaults, const std::vector<std::filesystem::path>& caskrooms,
                         const std::function<bool(const std::filesystem::path&)>& folderExists, const Log& log);
inline constexpr std::string_view kInstalledAtKey = Settings::installedAtKey;
// The settings a brand-new installation starts with, in the order they are logged.
const std::vector<std::pair<std::string, platform::PlistValue>>& freshInstallDefaults();
// Seeds the fresh-install defaults and the first launch's moment once; the keys written, in
// order, the moment last (none when not fresh).
std::vector<std::string> applyFreshInstallDefaults(platform::UserDefaults& defaults, platform::Clock::WallTime now,
                                                   const Log& log);
// The first launch's moment in seconds since 1970, when recorded.
std::optional<double> installedAt(const platform::UserDefaults& defaults);

std::string_view toString(InstallLocation location);
// Where the program runs from. A program folder of the system ("/Applications/", or here
// /usr/bin, /usr/local/bin, /opt) or of the home ("Applications", or here .local/bin), a
// mounted volume, a translocated copy, or elsewhere.
InstallLocation location(const std::filesystem::path& executable, const std::filesystem::path& home);

}  // namespace InstallFacts

}  // namespace halvo
