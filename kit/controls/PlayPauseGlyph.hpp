#pragma once
// The play/pause icon: one shape whose corners move between a play triangle and two
// pause bars, filled and outlined in the foreground colour.
#include <vector>

#include "ui/View.hpp"

namespace halvo {

struct PlayPauseShape {
  double progress = 0;  // 0 play, 1 pause; values outside extrapolate
  // The two polygons of four corners each, in a 24 × 24 design square.
  static std::vector<std::vector<ui::Point>> corners(double progress);
  ui::Path path(ui::Rect r) const;
};

struct PlayPauseGlyph {
  bool isPlaying = false;
  double size = 24;
  bool operator==(const PlayPauseGlyph&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
