#pragma once
// The program's one line-icon view: path data on a 24-unit grid (outline only, round
// caps and joins), scaled into a square and stroked in the foreground colour. Icons are
// data held by the screens that draw them; there is no catalogue.
#include <string>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

struct LucideIcon {
  std::vector<std::string> paths;
  double size = 16;   // points, the square frame
  double weight = 2;  // stroke width on the 24-unit grid

  // The strings read leniently: a malformed command ends where it fails, keeping what
  // was drawn; each string starts afresh. Scaled by min(width, height) / 24 about the
  // origin (not centred, not moved to the rectangle).
  static ui::Path path(const std::vector<std::string>& paths, ui::Rect rect);
  // Points of stroke for the size and weight.
  double lineWidth() const { return size * weight / 24; }

  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const LucideIcon&) const = default;
};

}  // namespace halvo
