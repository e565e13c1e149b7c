#pragma once
// The stage tiles of the modules whose services are the stage's feeds (the toggles, the
// weather, the to-dos, the notifications, the recorders, the assistant and the shelf).
#include <memory>
#include <optional>

#include "pager/SeatGrid.hpp"
#include "tiles/PeekReading.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

// The tile of `tab` at `size`; none: the stage's own face for it. `vm` is the panel the
// assistant tile turns to its pages.
std::optional<ui::View> stageTileFace(NotchTab tab, TileSize size, const PeekReading::Sources& feeds,
                                      const std::shared_ptr<NotchViewModel>& vm = nullptr);

}  // namespace halvo
