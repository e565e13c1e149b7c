#pragma once
// The face sizes a module's tile has a layout for, and which of them a seat draws; none
// when the seat is at least two by two and the module has neither that size nor 2×2 (the
// tile then shows the module's full screen).
#include <optional>
#include <span>

#include "pager/SeatGrid.hpp"

namespace halvo {

std::span<const TileSize> faceSizes(NotchTab tab);
std::optional<TileSize> tileSizes(NotchTab tab, int maxColumns, int maxRows,
                                  std::optional<std::span<const TileSize>> override = std::nullopt);

}  // namespace halvo
