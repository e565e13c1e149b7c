/*
 * Turns a hand position into the size a pulled tile is drawn at and, separately, into a tile size
 * worth asking for, then words a grip's help from the same layouts. Pull::move works from the size
 * and hand position stored when the pull began, so each call stands alone and rounding doesn't
 * build up over a drag.
 */
#include "pager/ResizeMath.hpp"

#include <cmath>

#include "pager/ArrangeMath.hpp"
#include "platform/Log.hpp"

namespace halvo::ResizeMath {

// With low 100, high 200 and a factor of 0.22, a length of 250 gives 200 + 50 * 0.22 = 211 and 50
// gives 89.
double rubberBand(double length, double low, double high) {
  if (length > high) return high + (length - high) * kRubberBand;
  if (length < low) return low - (low - length) * kRubberBand;
  return length;
}

std::optional<TileSize> Pull::move(platform::Point to) {
  // Checked before anything is written, so width and height keep their last finite values.
  if (!std::isfinite(to.x) || !std::isfinite(to.y)) {
    platform::Log::line("Halvo: a resize got a non-finite hand position " + ArrangeMath::pointText(to) + "; " +
                        std::string(toString(tab)) + " keeps the size it has");
    return std::nullopt;
  }
  const double rw = w0 + (to.x - start.x);
  const double rh = h0 + (to.y - start.y);
  const int cols = clampLayoutCells(largest.w, 1, 4, "cellWidth");
  const int rows = clampLayoutCells(largest.h, 1, 2, "cellHeight");
  // A span of n cells has n - 1 gaps, so two columns end at two tile widths plus one gap.
  width = rubberBand(rw, SeatGrid::kTileWidth, cols * SeatGrid::kTileWidth + (cols - 1) * SeatGrid::kTileGap);
  height = rubberBand(rh, SeatGrid::kTileHeight, rows * SeatGrid::kTileHeight + (rows - 1) * SeatGrid::kTileGap);
  // Snapping takes the raw lengths, not the rubber-banded ones drawn.
  const auto snapped = SeatGrid::sizeForDrag(tab, size.w, size.h, rw, rh);
  if (!snapped) return std::nullopt;
  // Back on the accepted size, the refusal is forgotten, so pulling out to the refused size asks
  // again.
  if (*snapped == size) {
    refused.reset();
    return std::nullopt;
  }
  if (refused && *snapped == *refused) return std::nullopt;
  return snapped;
}

}  // namespace halvo::ResizeMath

namespace halvo {

std::string gripSizesText(NotchTab tab) {
  std::string out;
  for (const auto& s : seatLayouts(tab)) {
    if (!out.empty()) out += ", ";
    out += std::to_string(s.w) + " \u00d7 " + std::to_string(s.h);
  }
  return out.empty() ? "none" : out;
}

std::string gripHelpText(NotchTab tab) {
  return "Pull to resize " + moduleTitle(tab) + ". It lands on a size it knows: " + gripSizesText(tab);
}

}  // namespace halvo
