#pragma once
// The battery card: the charge on a ring with the time to go and the charging state, and
// the health, cycle count and condition; "No battery on this Mac" without one. It reads
// the battery into the shared store when shown and every 30 s while it stays shown.
#include <memory>
#include <optional>
#include <string>

#include "tiles/ModuleFeeds.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct BatteryHealthCard {
  static constexpr double kReadEverySeconds = 30;  // how often a shown card reads again
  std::shared_ptr<BatteryHealthStore> store;

  struct Row {
    std::string label, value;
    bool service = false;  // drawn in orange
    bool operator==(const Row&) const = default;
  };
  static std::vector<Row> rows(const BatteryInfo& info);
  static bool low(const BatteryInfo& info);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
