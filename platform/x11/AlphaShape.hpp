#pragma once
// The drawn part of a frame as rectangles, for clipping a window to its island when no
// compositor can show transparency: runs of non-transparent pixels per row, with equal
// consecutive rows merged into one band.
#include <vector>

#include "platform/Panel.hpp"

namespace halvo::platform::x11 {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

std::vector<PixelRect> drawnRects(const PixelImage& image);

}  // namespace halvo::platform::x11
