/*
 * Multiplies the channels by one shared factor, keeping their ratios until one clamps: 0.2, 0.1, 0
 * at peak 0.5 becomes 0.5, 0.25, 0.
 */
#include "kit/style/WashScale.hpp"

#include <algorithm>
#include <cmath>

namespace halvo::AlbumWash {

PaletteColor scaled(const PaletteColor& c, double peak) {
  const double m = std::max({c.r, c.g, c.b});
  if (!(m > 0)) return c;
  auto ch = [&](double v) {
    const double x = v * peak / m;
    return std::isfinite(x) && x > 0 ? std::min(x, 1.0) : 0.0;
  };
  return PaletteColor{ch(c.r), ch(c.g), ch(c.b), 1};
}

}  // namespace halvo::AlbumWash
