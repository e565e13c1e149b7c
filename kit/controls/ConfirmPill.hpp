#pragma once
// A text pill for actions a stray click must not run: the first click arms it, a second
// one within the arming time runs the action. And the small icon-only buttons, a
// destructive one that turns red under the pointer and a quiet one that brightens.
#include <functional>
#include <string>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

struct ConfirmPill {
  // Seconds an armed pill waits for the confirming click, counted from the arming.
  static constexpr double armedFor = 3.0;

  std::string title;
  std::string confirmTitle;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct LineIconButtonLook {
  double side;     // the button's height: size, at least 24
  double icon;     // points
  double width;    // points
  static LineIconButtonLook of(double size);
};

struct DestructiveIconButton {
  std::vector<std::string> icon;
  double size = 24;
  bool visible = true;  // false: faded until hovered
  std::string help;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct QuietIconButton {
  std::vector<std::string> icon;
  double size = 24;
  bool visible = true;
  std::string help;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
