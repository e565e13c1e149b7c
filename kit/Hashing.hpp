#pragma once
// Hashes of the kit's plain values: their numbers mixed in order, so equal values hash
// equal (-0 as 0) and the same numbers in another order hash apart.
#include <cstddef>
#include <functional>
#include <initializer_list>

namespace halvo {

inline std::size_t hashMixed(std::size_t seed, double v) {
  if (v == 0) v = 0;  // -0 hashes as 0
  return seed ^ (std::hash<double>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

inline std::size_t hashMixed(std::size_t seed, std::initializer_list<double> values) {
  for (double v : values) seed = hashMixed(seed, v);
  return seed;
}

}  // namespace halvo
