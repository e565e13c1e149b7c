/*
 * Maps dark mode, Night Shift and hidden desktop icons onto desktop settings keys. Setters pass
 * through mayWrite first and then return the write's result; readers ask the settings afresh,
 * since no value is cached here.
 */
#include "features/controls/DesktopSwitches.hpp"

#include <algorithm>

#include "platform/DesktopSettings.hpp"

namespace halvo::controls {

namespace {
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kNightLightEnabled = "night-light-enabled";
constexpr const char* kShowDesktopIcons = "show-desktop-icons";
}  // namespace

// The settings are held by reference and must outlive this object.
DesktopSwitches::DesktopSwitches(platform::DesktopSettings& settings, std::function<bool()> isLive,
                                 std::function<void(const std::string&)> log)
    : settings_(settings), isLive_(std::move(isLive)), log_(std::move(log)) {}

bool DesktopSwitches::mayWrite(const char* what) const {
  // An unset flag function counts as not live, so writes are refused by default.
  if (isLive_ && isLive_()) return true;
  if (log_) log_(std::string("Halvo Controls: ") + what + " left alone (not the live app)");
  return false;
}

bool DesktopSwitches::isDark() const { return settings_.string(kInterface, kColorScheme) == "prefer-dark"; }

bool DesktopSwitches::setDark(bool dark) {
  if (!mayWrite("dark mode")) return false;
  // Turning dark mode off writes "default", which isDark then reads as false.
  return settings_.write(kInterface, kColorScheme, std::string(dark ? "prefer-dark" : "default"));
}

bool DesktopSwitches::nightShift() const { return settings_.boolean(kNightLight, kNightLightEnabled).value_or(false); }

bool DesktopSwitches::setNightShift(bool on) {
  if (!mayWrite("Night Shift")) return false;
  return settings_.write(kNightLight, kNightLightEnabled, on);
}

bool DesktopSwitches::desktopIconsAvailable() const {
  const auto keys = settings_.keys(kBackground);
  return std::find(keys.begin(), keys.end(), kShowDesktopIcons) != keys.end();
}

bool DesktopSwitches::desktopIconsHidden() const {
  const auto shown = settings_.boolean(kBackground, kShowDesktopIcons);
  // A missing key gives an empty optional and reads as not hidden.
  return shown && !*shown;
}

bool DesktopSwitches::setDesktopIconsHidden(bool hidden) {
  if (!mayWrite("the desktop icons")) return false;
  // The key stores whether icons are shown, hence the negation: hiding writes false.
  return settings_.write(kBackground, kShowDesktopIcons, !hidden);
}

}  // namespace halvo::controls
