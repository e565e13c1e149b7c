#pragma once
// Pieces many rows and headers share: the caption row above a group, a round icon button
// with an on state, and the kit's two pill buttons (filled amber for a card's main action,
// quiet for the others).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

struct SectionLabel {
  std::string title;
  std::optional<std::int64_t> count;
  std::function<ui::View()> trailing;
  ui::View body(ui::Ctx& ctx) const;
};

struct ControlButton {
  std::vector<std::string> paths;
  bool isOn = false;
  double icon = 14;  // points
  double size = 30;  // points, the square and its circle
  std::optional<ui::Color> onTint;
  std::function<void()> action;

  // The icon's colour and whether the circle shows, for a state.
  ui::Color iconColour(bool hovering) const;
  std::optional<ui::Color> circle(bool hovering) const;
  ui::View body(ui::Ctx& ctx) const;
};

struct AmberPill {
  std::string title;
  std::optional<std::vector<std::string>> glyph;
  std::optional<std::string> help;
  bool disabled = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct QuietPill {
  std::string title;
  std::optional<std::string> help;
  bool disabled = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// The look of a choice chip: a selected one on white at 0.1 over a 12 × 2 amber bar 1.5
// points above its bottom, others on white at 0.055.
ui::View chipBackground(const ui::View& v, bool selected);

}  // namespace halvo
