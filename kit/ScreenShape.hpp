#pragma once
// Whether a screen's island grows out of the camera notch or floats below the top edge.
#include <array>
#include <optional>
#include <string_view>

#include "platform/EnumText.hpp"

namespace halvo {

enum class ScreenShape { notch, island };
inline constexpr std::array kAllScreenShapes{ScreenShape::notch, ScreenShape::island};

inline std::string_view toString(ScreenShape s) { return s == ScreenShape::island ? "island" : "notch"; }
inline std::optional<ScreenShape> screenShapeFromString(std::string_view text) {
  return platform::enumFromText(text, kAllScreenShapes, [](ScreenShape s) { return toString(s); });
}

}  // namespace halvo
