#pragma once
// Whether a screen's island grows out of the camera notch or floats below the top edge.
#include <optional>
#include <string_view>

namespace halvo {

enum class ScreenShape { notch, island };

inline std::string_view toString(ScreenShape s) { return s == ScreenShape::island ? "island" : "notch"; }
inline std::optional<ScreenShape> screenShapeFromString(std::string_view text) {
  if (text == "notch") return ScreenShape::notch;
  if (text == "island") return ScreenShape::island;
  return std::nullopt;
}

}  // namespace halvo
