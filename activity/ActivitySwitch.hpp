#pragma once
// The seven live-activity switches of the settings, and what the coordinator needs of
// whoever keeps them (the settings store).
#include <array>
#include <string>
#include <string_view>

#include "platform/Signal.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

enum class ActivitySwitch { charging, volume, downloads, devices, meetings, timers, reminders };

inline constexpr std::array<ActivitySwitch, 7> allActivitySwitches = {
    ActivitySwitch::charging, ActivitySwitch::volume,   ActivitySwitch::downloads,
    ActivitySwitch::devices,  ActivitySwitch::meetings, ActivitySwitch::timers,
    ActivitySwitch::reminders,
};

inline std::string_view toString(ActivitySwitch s) {
  constexpr std::array<std::string_view, 7> names = {"charging", "volume",   "downloads",
                                                     "devices",  "meetings", "timers",
                                                     "reminders"};
  return names[static_cast<std::size_t>(s)];
}

inline BoolSetting activitySetting(ActivitySwitch s) { return Settings::activitySwitches[static_cast<std::size_t>(s)]; }

inline std::string activityKey(ActivitySwitch s) { return std::string(activitySetting(s).key); }

class ActivitySwitches {
 public:
  virtual ~ActivitySwitches() = default;
  virtual bool activityEnabled(ActivitySwitch s) const = 0;
  virtual bool replaceSystemHUD() const = 0;
  // Sent on the main thread whenever a setting changed.
  virtual platform::Signal<>& changeNotice() = 0;
};

}  // namespace halvo
