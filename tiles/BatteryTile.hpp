#pragma once
// The battery module's tile: a ring filled to the charge with the time to full or left and
// the charging state, and at 2×1 the battery's health and cycle count.
#include <optional>
#include <string>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace BatteryFace {
struct Reading {
  int percent = 0;
  bool charging = false;
  std::optional<std::string> timeLine;
  std::string state;
  std::optional<int> healthPercent, cycleCount;
  bool operator==(const Reading&) const = default;
  bool low() const { return percent < 20 && !charging; }
};
std::optional<Reading> reading(std::optional<int> percent, bool charging, const BatteryHealthStore::BatteryInfo& info);
std::optional<std::string> timeLine(const std::optional<std::string>& remaining, bool charging);
}  // namespace BatteryFace

struct BatteryTile {
  TileSize size;
  std::shared_ptr<PowerMonitor> power;
  std::shared_ptr<BatteryHealthStore> health;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
