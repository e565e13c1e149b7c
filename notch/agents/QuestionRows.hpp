#pragma once
// The pick indicator at the end of a question card's row: a ring, or once picked the
// shape filled in the agent's colour that pops in while a white tick draws itself.
#include "ui/View.hpp"

namespace halvo {

// Draws the pick tick from its first point to its last when first shown.
struct DrawnTick {
  static constexpr double lineWidth = 26.0 / 15;  // points
  bool operator==(const DrawnTick&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// Grows its content from 0.55 to full size when first shown.
struct PopIn {
  static constexpr double startScale = 0.55;
  bool operator==(const PopIn&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// A check box (multiple choice) or a radio mark (single choice), 20 × 20.
struct PickMark {
  bool multiSelect = false;
  ui::Color tint;
  bool isPicked = false;
  bool operator==(const PickMark&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
