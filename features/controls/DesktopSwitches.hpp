#pragma once
// The desktop's own switches, read from and written to its settings (GSettings on GNOME):
// dark mode is the interface's color scheme ("prefer-dark"), Night Shift the colour
// plugin's night light, the desktop icons the background's own key where that schema is
// installed. True Tone has no counterpart here. Every write first checks the live-app
// flag; outside the live program it leaves the desktop alone and logs what it left.
// Reads never fail: a missing schema or a value of another type reads as off.
#include <functional>
#include <string>

namespace halvo::platform {
class DesktopSettings;
}

namespace halvo::controls {

class DesktopSwitches {
 public:
  static constexpr const char* kInterface = "org.gnome.desktop.interface";
  static constexpr const char* kNightLight = "org.gnome.settings-daemon.plugins.color";
  static constexpr const char* kBackground = "org.gnome.desktop.background";

  DesktopSwitches(platform::DesktopSettings& settings, std::function<bool()> isLive,
                  std::function<void(const std::string&)> log);

  bool isDark() const;
  // Whether the desktop took the write (the caller reads back all the same).
  bool setDark(bool dark);
  bool nightShift() const;
  bool setNightShift(bool on);
  // Whether the desktop has a desktop-icons key at all.
  bool desktopIconsAvailable() const;
  bool desktopIconsHidden() const;
  bool setDesktopIconsHidden(bool hidden);

 private:
  bool mayWrite(const char* what) const;
  platform::DesktopSettings& settings_;
  std::function<bool()> isLive_;
  std::function<void(const std::string&)> log_;
};

}  // namespace halvo::controls
