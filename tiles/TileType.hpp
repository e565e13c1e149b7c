#pragma once
// The tiles' text style: a size and weight in one ink, digits tabular when asked.
#include "kit/style/HalvoType.hpp"

namespace halvo {

HalvoType tileType(double size, HalvoType::Weight weight, ui::Color ink, bool digits = false);

}  // namespace halvo
