#pragma once
// The batteries widget: the computer's battery and the connected devices' batteries as
// small rings, the low ones emptiest first, at most four; an empty state that leads to the
// Bluetooth settings.
#include <optional>
#include <string>
#include <vector>

#include "devices/BatteryRing.hpp"
#include "kit/Glyph.hpp"
#include "kit/views/SurfaceState.hpp"
#include "pager/WidgetKind.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ControlsSeams;

// A ring's glyph and its spoken words ("AirPods, buds, 40 percent, low").
Glyph batteryRingGlyph(BatteryRing::Part part);
std::string spokenBatteryRing(const BatteryRing& ring);
// The computer's battery as the power feed publishes it.
BatteryRing::MacBattery macBatteryOf(const PowerMonitor* power);

namespace BatteriesReading {
struct Status {
  std::string status;
  std::optional<std::string> time;
  bool operator==(const Status&) const = default;
};
Status statusLines(int percent, bool charging, bool onPower, const std::optional<std::string>& timeRemaining);
inline constexpr int kLow = 20;  // percent
// Nothing to show: the way to the Bluetooth settings, or, when Bluetooth was refused, to
// its privacy setting; none: neither opens and each says so in the log.
SurfaceState emptyState(const ControlsSeams* seams);
}  // namespace BatteriesReading

struct BatteryRingView {
  BatteryRing ring;
  double size = 42;
  ui::View body(ui::Ctx& ctx) const;
};

struct BatteriesWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;

 private:
  ui::View face(ui::Ctx& ctx) const;
};

}  // namespace halvo
