#pragma once
// The glances module's tile: at 1×1 a CPU ring beside the memory and network lines, wider
// four meters (CPU, memory, disk, network). The monitor samples while the tile is shown.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/PeekReading.hpp"
#include "ui/View.hpp"

namespace halvo {

class SystemMonitor;

struct GlancesTile {
  struct UnitFace {
    std::optional<double> load;
    PeekReading::Tone tone = PeekReading::Tone::ink;
    std::optional<std::string> ringLabel;
    std::string memoryLine, networkLine;
    bool operator==(const UnitFace&) const = default;
  };
  struct MeterCell {
    std::string label;
    std::optional<std::string> value;
    std::optional<double> fraction;
    bool operator==(const MeterCell&) const = default;
  };

  TileSize size;
  std::shared_ptr<SystemMonitor> system;
  ui::View body(ui::Ctx& ctx) const;

  static UnitFace unitFace(std::optional<double> cpu, std::uint64_t memoryUsed, bool hasNetwork, double netDownKBs);
  static std::vector<MeterCell> cells(const SystemMonitor& system);
  static std::string percentText(double fraction);
  // Memory in KB, MB or GB (1024-based).
  static std::string memoryText(std::uint64_t bytes);
};

}  // namespace halvo
