#pragma once
// The Bluetooth module's tile: at 1×1 the accessory that matters most with its level,
// wider up to three accessories with a small ring per battery (left, right, case or one).
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct DevicesTile {
  struct Level {
    std::optional<std::string> key;
    int percent = 0;
    bool operator==(const Level&) const = default;
  };
  struct Empty {
    std::string line;
    std::optional<std::string> hint;
    bool operator==(const Empty&) const = default;
  };
  struct Shown {
    std::string name;
    int level = 0;
    bool operator==(const Shown&) const = default;
  };
  using UnitFace = std::variant<Empty, Shown>;

  TileSize size;
  std::shared_ptr<DeviceBatteryManager> deviceBattery;
  ui::View body(ui::Ctx& ctx) const;

  static UnitFace unitFace(const std::vector<DeviceBatteryManager::Device>& devices);
  static std::vector<Level> levels(const DeviceBatteryManager::Device& device);
  static std::string levelText(const std::optional<std::string>& key, int percent);
  static std::vector<DeviceBatteryManager::Device> listed(const std::vector<DeviceBatteryManager::Device>& devices);
  // What coming on screen asks of the manager.
  static void appeared(DeviceBatteryManager& manager);
};

}  // namespace halvo
