/*
 * Indexes the palette's hue pairs by the enumerator's value, so the rows must keep the enum's
 * order.
 */
#include "codes/CodeOfferHueColors.hpp"

#include <cstddef>

namespace halvo {

PaletteColor codeOfferTone(CodeOfferHue hue) { return Palette::huePairs[static_cast<std::size_t>(hue)][0]; }
PaletteColor codeOfferToneLight(CodeOfferHue hue) { return Palette::huePairs[static_cast<std::size_t>(hue)][1]; }

}  // namespace halvo
