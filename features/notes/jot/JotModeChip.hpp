#pragma once
// The small capsule button that shows one jot mode and switches to it: a 10-point
// semibold label in a 24-point capsule, filled when it is the current mode.
#include <functional>
#include <string>

#include "ui/View.hpp"

namespace halvo {

struct JotModeChip {
  std::string label;
  bool selected = false;
  // Greyed to 0.4 and deaf to taps.
  bool disabled = false;
  std::function<void()> action;

  static constexpr double height = 24;  // points
  static constexpr double inset = 8;    // points each side of the label
  // Its outline: a 1-point line, miter limit 10 (the stroke style's own defaults).

  bool operator==(const JotModeChip& o) const {
    return label == o.label && selected == o.selected && disabled == o.disabled;
  }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
