#include "features/lists/LogNames.hpp"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace halvo {

std::string fileStyleByteCount(std::int64_t bytes) {
  if (bytes <= 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  struct Unit {
    const char* name;
    double size;
    int decimals;
  };
  static constexpr Unit units[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}};
  const double b = static_cast<double>(bytes);
  for (std::size_t i = 0; i < std::size(units); ++i) {
    const auto& u = units[i];
    const double scale = std::pow(10.0, u.decimals);
    const double shown = std::round(b / u.size * scale) / scale;
    if (shown >= 1000 && i + 1 < std::size(units)) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", u.decimals, shown);
    std::string text = buf;
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    return text + " " + u.name;
  }
  return {};
}

}  // namespace halvo
