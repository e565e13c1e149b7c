#pragma once
// A clickable choice card: a small drawing of what the choice looks like in its well,
// above a centred title, an optional one-line caption and tag; amber-ringed when selected,
// lighter when selected or hovered. The whole rounded card takes the click.
#include <functional>
#include <optional>
#include <string>

#include "ui/Views.hpp"

namespace halvo {

struct MockChoiceCard {
  std::string title;
  std::optional<std::string> caption;
  std::optional<std::string> tag;
  bool selected = false;
  double mockHeight = 36;  // points
  std::function<void()> action;
  ui::View mock;
  ui::View body(ui::Ctx& ctx) const;
  // White at 6 % when selected or hovered, else 4 %.
  static double fillOpacity(bool selected, bool hovering);
};

}  // namespace halvo
