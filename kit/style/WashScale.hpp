#pragma once
// The album wash's deep colour brought to a brightness, shared by the music's wash, the Now
// page's ground and the music widget's, so the three grounds agree.
#include "kit/style/Palette.hpp"

namespace halvo::AlbumWash {

// The brightest channel made `peak`, each channel then kept in 0...1 (one not a number or
// below 0 becomes 0), alpha 1; a colour with no channel above 0 comes back as it is.
PaletteColor scaled(const PaletteColor& c, double peak);

}  // namespace halvo::AlbumWash
