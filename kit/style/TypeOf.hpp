#pragma once
// A text style from its size and weight, with the line height and ink a screen sets; the
// rest keeps the type scale's defaults. Screens name their styles with it.
#include <optional>

#include "kit/style/HalvoType.hpp"
#include "kit/style/StyledText.hpp"

namespace halvo {

inline HalvoType typeOf(double size, HalvoType::Weight weight, double lineHeight = 1.0,
                        std::optional<PaletteColor> ink = std::nullopt) {
  return textStyle(size, weight, lineHeight, 0, ink);
}

}  // namespace halvo
