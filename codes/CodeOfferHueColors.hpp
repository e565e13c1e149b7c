#pragma once
// The two colours each hue of an offered account is drawn in: the palette's hue pairs.
#include "codes/CodeOfferHue.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

PaletteColor codeOfferTone(CodeOfferHue hue);
PaletteColor codeOfferToneLight(CodeOfferHue hue);

}  // namespace halvo
