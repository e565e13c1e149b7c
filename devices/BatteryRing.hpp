#pragma once
// One ring per battery for the batteries screen and widget: the computer's own first,
// then each part of each accessory (earbuds together, their case, a mouse, ...), the low
// ones emptiest first; each with its level and tone. Pure functions.
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceBatteryManager.hpp"

namespace halvo {

struct BatteryRing {
  enum class Part { mac, buds, budsCase, headphones, mouse, keyboard, trackpad, other };
  enum class Tone { charging, charged, low, normal };

  // The computer's battery as the power monitor publishes it.
  struct MacBattery {
    std::optional<int> percent;  // none without a battery
    bool isCharging = false;
    bool onACPower = false;
  };

  static constexpr int kLowBelow = 20;        // percent: a level under it is low
  static constexpr std::size_t kWidgetRings = 4;  // the widget shows at most this many

  std::string id;  // "mac", else the accessory's address, alone or with ".buds" or ".case"
  Part part = Part::other;
  std::string name;
  int level = 0;  // 0…100
  Tone tone = Tone::normal;
  bool operator==(const BatteryRing&) const = default;

  static std::vector<BatteryRing> forDevice(const DeviceBatteryManager::Device& reading);
  static std::vector<BatteryRing> all(const MacBattery& mac, const std::vector<DeviceBatteryManager::Device>& readings);
  static std::vector<BatteryRing> widgetRings(const MacBattery& mac,
                                              const std::vector<DeviceBatteryManager::Device>& readings);
};

}  // namespace halvo
