#pragma once
// The ten hues an offered account is drawn in; the palette gives each its colours.
namespace halvo {

enum class CodeOfferHue { blue, green, orange, pink, indigo, teal, yellow, purple, mint, red };

}  // namespace halvo
