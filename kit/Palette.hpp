#pragma once
// The design's colours, as sRGB records with alpha as opacity.
#include <cmath>

#include "ui/Geometry.hpp"

namespace halvo {

using PaletteColor = ui::Color;

namespace Palette {
inline constexpr PaletteColor white{1, 1, 1, 1};
inline constexpr PaletteColor islandInk{8 / 255.0, 8 / 255.0, 12 / 255.0, 1};
inline constexpr PaletteColor frostedFill{24 / 255.0, 24 / 255.0, 28 / 255.0, 0.97};
inline constexpr PaletteColor contrastEdge{1, 1, 1, 0.35};
inline constexpr PaletteColor liftShadow{0, 0, 0, 0.5};
inline constexpr PaletteColor rimLight{1, 1, 1, 1};
inline constexpr PaletteColor maskBlack{0, 0, 0, 1};
}  // namespace Palette

// Same red, green and blue with the given alpha; channels clamped to 0...1, and a
// channel that is not a number becomes 0.
inline PaletteColor withOpacity(const PaletteColor& c, double alpha) {
  auto clamp = [](double v) { return std::isfinite(v) ? std::fmin(std::fmax(v, 0.0), 1.0) : 0.0; };
  return {clamp(c.r), clamp(c.g), clamp(c.b), clamp(alpha)};
}

}  // namespace halvo
