#include "platform/x11/AlphaShape.hpp"

namespace halvo::platform::x11 {

std::vector<PixelRect> drawnRects(const PixelImage& image) {
  std::vector<PixelRect> out;
  std::vector<std::pair<int, int>> prev, row;  // runs [start, end)
  std::size_t bandStart = 0;                   // first rect of the previous row's band
  for (int y = 0; y < image.height; ++y) {
    row.clear();
    int x = 0;
    while (x < image.width) {
      while (x < image.width && (image.pixel(x, y) >> 24) == 0) ++x;
      int start = x;
      while (x < image.width && (image.pixel(x, y) >> 24) != 0) ++x;
      if (x > start) row.emplace_back(start, x);
    }
    if (y > 0 && row == prev) {
      for (std::size_t i = bandStart; i < out.size(); ++i) ++out[i].height;
      continue;
    }
    bandStart = out.size();
    for (auto [a, b] : row) out.push_back({a, y, b - a, 1});
    prev = row;
  }
  return out;
}

}  // namespace halvo::platform::x11
