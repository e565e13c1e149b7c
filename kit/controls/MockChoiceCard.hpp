#pragma once
// A clickable choice card: a small drawing of what the choice looks like above its title,
// an optional caption and tag; amber-outlined when selected, lighter when hovered.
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
};

}  // namespace halvo
