#pragma once
// Batteries on the closed notch: an accessory's glyph, its levels (one ring per earbud
// and case, or one figure), the peek of an accessory that connects or runs low, and the
// drawn battery of this computer while it charges.
#include <string>
#include <vector>

#include "activity/ActivityPayloads.hpp"
#include "activity/LiveActivity.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/IslandModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The accessory kinds a battery reading names (anything else is generic).
enum class DeviceKind { airpods, headphones, mouse, keyboard, trackpad, generic };
DeviceKind deviceKindOf(const std::string& kind);

// The level to show: the single level, else the lower of left and right, else the case.
std::optional<int> deviceLevel(const BatteryDevice& device);

// A level is drawn red below this percentage.
inline constexpr int kLowLevel = 20;

struct DeviceGlyph {
  DeviceKind kind = DeviceKind::generic;
  double size = 14;
  bool low = false;
  static Glyph glyph(DeviceKind kind);
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const DeviceGlyph&) const = default;
};

struct DeviceLevels {
  struct Bud {
    std::string label;  // "L", "R", "Case"
    int level = 0;
    bool operator==(const Bud&) const = default;
  };
  BatteryDevice device;
  bool low = false;
  bool compact = false;
  // Left, right and case, each when present, in that order.
  static std::vector<Bud> buds(const BatteryDevice& device);
  static bool isRed(int level, bool low) { return low || level < kLowLevel; }
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const DeviceLevels&) const = default;
};

// No action sink: the peek offers no buttons.
struct DevicePeek {
  ActivityContent::Device flash;
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  ui::View body(ui::Ctx& ctx) const;
};

// This computer's battery: an outline with its fill growing to the level when it first
// shows, and a bolt while plugged in.
struct BatteryMark {
  int percent = 0;
  bool pluggedIn = false;
  // The fill's width for a percentage once grown (the fill starts at 5 % of it).
  static constexpr double kFillWidth = 14.6;
  static double fillWidth(int percent, bool filled);
  static std::string accessibilityLabel(int percent, bool pluggedIn);
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const BatteryMark&) const = default;
};

}  // namespace halvo
