/*
 * Wraps the ink as a PaletteColor and leaves the rest to textStyle.
 */
#include "tiles/TileType.hpp"

#include "kit/style/StyledText.hpp"

namespace halvo {

HalvoType tileType(double size, HalvoType::Weight weight, ui::Color ink, bool digits) {
  return textStyle(size, weight, 1.0, 0, PaletteColor(ink), digits);
}

}  // namespace halvo
