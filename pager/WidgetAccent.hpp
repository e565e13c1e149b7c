#pragma once
// A widget kind's card ground and icon, and its place in the arranging jiggle's stagger.
#include <optional>

#include "kit/Glyph.hpp"
#include "platform/Clock.hpp"
#include "kit/views/WidgetCard.hpp"
#include "pager/WidgetKind.hpp"

namespace halvo {

// The kind's icon.
Glyph glyph(WidgetKind kind);
// The standard ground for every kind but weather; weather's day or night gradient from the
// reading's day flag, else from the local hour (0-23).
WidgetGround accent(WidgetKind kind, std::optional<bool> weatherIsDay, int hour);
// The local hour (0-23) of a wall time, for the weather ground.
int accentHour(platform::Clock::WallTime at);
// The position of the kind in the stage host's fixed stagger order.
int jiggleIndex(WidgetKind kind);

}  // namespace halvo
