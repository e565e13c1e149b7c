/*
 * Settles nan and the infinities first, then adds ".0" to digits without a point or exponent: 3
 * becomes "3.0", 1e+30 stays.
 */
#include "kit/LogNumber.hpp"

#include <charconv>
#include <cmath>

namespace halvo {

std::string logNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace halvo
