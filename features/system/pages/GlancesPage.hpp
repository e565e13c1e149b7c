#pragma once
// The Glances page: CPU, memory, disk and network meters, the running apps, the weather
// (a click opens the place picker over the page), the battery and the desktop's switches
// on one screen. It watches the shared samplers and lists the apps only while it is shown. The switches keep a shown state of their own: a click shows the asked value at
// once, writes exactly that value through the desktop's guarded backend, and the 2 s
// refresh reads the desktop back.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/controls/RunningApps.hpp"
#include "platform/Signal.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/Views.hpp"

namespace halvo::platform {
class RunLoop;
}

namespace halvo {

// The desktop's switches as the page reads and writes them; an absent one reads off and
// changes nothing.
struct GlanceSwitches {
  std::function<bool()> isDark;
  std::function<bool(bool)> setDark;
  std::function<bool()> iconsAvailable;
  std::function<bool()> iconsHidden;
  std::function<bool(bool)> setIconsHidden;
  std::function<bool()> nightShift;
  std::function<bool(bool)> setNightShift;
  // Calls back on the main loop each time the desktop's appearance changes, while the
  // subscription it gives lives; unset: only the page's own reads see a change.
  std::function<platform::Subscription(std::function<void()>)> appearanceChanged;
};

struct GlancesMeter {
  std::string label;
  std::optional<std::string> value;  // none: "sampling"
  double fraction = 0;
  bool alert = false;  // at or above kAlertLoad
  bool operator==(const GlancesMeter&) const = default;
};

struct GlancesPage {
  static constexpr double kAlertLoad = 0.85;           // a load from which the meter is red
  static constexpr double kLeastTrafficKBs = 0.05;     // KB/s of traffic below which no share shows
  static constexpr double kSwitchRefreshSeconds = 2;   // how often the switches are read back
  static constexpr double kAppsWidth = 240, kRightWidth = 180;  // points

  std::shared_ptr<SystemMonitor> system;
  std::shared_ptr<WeatherService> weather;
  std::shared_ptr<PowerMonitor> power;
  std::shared_ptr<const GlanceSwitches> switches;
  // Makes the page's own apps model, once per page; none: no apps column.
  std::function<std::shared_ptr<controls::RunningAppsModel>()> makeApps;
  // The place search's pauses; none: the weather opens no picker.
  platform::RunLoop* loop = nullptr;

  // The four meters, CPU, Memory, Disk, Network, from the monitor's readings.
  static std::vector<GlancesMeter> meters(const SystemMonitor& m);
  static std::string highLow(const WeatherService::Weather& w);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
