#pragma once
// The system's look and motion settings the kit follows, watched: reduce motion, increase
// contrast and the dark scheme through the desktop portal's Settings (Read and
// SettingChanged), else GSettings where no portal runs; reduce transparency has no
// desktop setting and stays off. Low power is power-profiles-daemon's "power-saver"
// profile, followed on the system bus, else off.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/Signal.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class LowPowerMode;

class SystemFlags : public platform::Observable {
 public:
  // Any source may be absent; what it would tell reads as off.
  SystemFlags(platform::DBus* session, platform::DBus* system, const platform::DesktopSettings* desktop);
  SystemFlags(const SystemFlags&) = delete;
  SystemFlags& operator=(const SystemFlags&) = delete;

  bool reduceMotion() const { return reduceMotion_.get(); }
  bool increasedContrast() const { return increasedContrast_.get(); }
  bool dark() const { return dark_.get(); }
  bool reduceTransparency() const { return false; }
  bool lowPower() const { return lowPower_.get(); }
  // Whether the values come from the portal (false: GSettings, or nothing).
  bool fromPortal() const { return fromPortal_; }
  // Keeps `mode` at the power-saver state from now on (none: stops); the loops and the
  // island follow that one.
  void mirrorLowPower(LowPowerMode* mode);

 private:
  void readPortal();
  void readDesktopSettings();
  void apply(const std::string& ns, const std::string& key, const platform::DBusValue& value);
  void readPowerProfile();

  platform::DBus* session_;
  platform::DBus* system_;
  const platform::DesktopSettings* desktop_;
  bool fromPortal_ = false;
  LowPowerMode* mirror_ = nullptr;
  platform::Published<bool> reduceMotion_{false}, increasedContrast_{false}, dark_{false}, lowPower_{false};
  std::vector<platform::Subscription> pending_;
  platform::Subscription settingChanged_, profileChanged_, desktopChanged_;
};

}  // namespace halvo
