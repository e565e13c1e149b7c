/*
 * Looks up a hue's base, light and deep colours in a fixed table.
 */
#include "notch/faces/drop/DropHueColors.hpp"

#include <cstddef>
#include <cstdint>

namespace halvo {

std::array<PaletteColor, 3> dropTriad(DropHue hue) {
  static constexpr std::array<std::array<std::uint32_t, 3>, 13> table{{
      {0x0A84FF, 0x5AA9FF, 0x0060DF},  // blue
      {0x30D158, 0x62DE84, 0x1FA344},  // green
      {0xFF9F0A, 0xFFB84D, 0xE57F00},  // orange
      {0xFF375F, 0xFF7A93, 0xD91E48},  // pink
      {0x5E5CE6, 0x8F8DF5, 0x4442C9},  // indigo
      {0x40C8E0, 0x7ADAEC, 0x1FA0BA},  // teal
      {0xFFD60A, 0xFFE14D, 0xE0B000},  // yellow
      {0xBF5AF2, 0xD68CF7, 0x9A3DD1},  // purple
      {0x00C7BE, 0x4FDDD6, 0x00A39C},  // mint
      {0xFF453A, 0xFF7B73, 0xD92E25},  // red
      {0xAC8E68, 0xC7AE8C, 0x8A6F4D},  // brown
      {0x64D2FF, 0x93E0FF, 0x30B4E8},  // cyan
      {0x8E8E93, 0xAEAEB2, 0x636366},  // gray
  }};
  // The enum's value is the row, so the rows must keep DropHue's order and a hue must lie in 0 to
  // 12. Value 3, for example, gives 0xFF375F, 0xFF7A93 and 0xD91E48.
  const auto& row = table[static_cast<std::size_t>(hue)];
  return {PaletteColor::hex(row[0]), PaletteColor::hex(row[1]), PaletteColor::hex(row[2])};
}

}  // namespace halvo
