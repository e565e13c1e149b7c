#pragma once
// The three colours of each hue a Drop person or group is drawn in.
#include <array>

#include "drop/model/DropHue.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

// Base, light and deep.
std::array<PaletteColor, 3> dropTriad(DropHue hue);

}  // namespace halvo
