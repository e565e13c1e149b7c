#pragma once
// The faces of module tiles drawn by libraries above the stage (the music manager's tile
// and the others over their services), handed to the stage by the composition root.
#include <functional>
#include <optional>

#include "pager/SeatGrid.hpp"
#include "ui/View.hpp"

namespace halvo {

struct StageTileFaces {
  // The tile of `tab` at `size`; none: the stage's own face for it.
  std::function<std::optional<ui::View>(NotchTab, TileSize)> face;
  // The module's page of the open notch, for a tile that shows it whole; none: no page.
  std::function<std::optional<ui::View>(NotchTab)> page;
};

}  // namespace halvo
