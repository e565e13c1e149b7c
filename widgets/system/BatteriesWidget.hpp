#pragma once
// The batteries widget: the computer's battery and the connected devices' batteries as
// small rings, the lowest first, at most four; an empty state that leads to the Bluetooth
// settings.
#include <optional>
#include <string>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/views/SurfaceState.hpp"
#include "pager/WidgetKind.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ControlsSeams;

struct BatteryRing {
  enum class Part { mac, buds, budsCase, headphones, mouse, keyboard, trackpad, other };
  enum class Tone { charging, charged, low, normal };
  std::string id;
  Part part = Part::other;
  std::string name;
  int level = 0;
  Tone tone = Tone::normal;
  bool operator==(const BatteryRing&) const = default;

  struct Mac {
    int percent = 0;
    bool charging = false, onPower = false;
  };
  // The computer first, then low devices lowest first, then the rest; four at most.
  static std::vector<BatteryRing> rings(std::optional<Mac> mac, const std::vector<DeviceBatteryManager::Device>& devices);
  static Glyph glyph(Part part);
  // "AirPods, buds, 40 percent, low".
  std::string spoken() const;
};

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
