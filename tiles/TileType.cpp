#include "tiles/TileType.hpp"

namespace halvo {

HalvoType tileType(double size, HalvoType::Weight weight, ui::Color ink, bool digits) {
  HalvoType t;
  t.size = size;
  t.weight = weight;
  t.ink = PaletteColor(ink);
  if (digits) t.numerals = HalvoType::Numerals::tabular;
  return t;
}

}  // namespace halvo
