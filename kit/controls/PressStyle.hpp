#pragma once
// The kit's answer to a press: a pressed control shrinks a little and springs back.
#include "kit/MotionSpring.hpp"
#include "ui/View.hpp"

namespace halvo {

struct PressFeel {
  double scale = 0.94;
  SpringConfig down{0.24, 0.62};
  SpringConfig up{0.24, 0.62};
  bool operator==(const PressFeel&) const = default;
};

// Scales the content by the feel's scale while pressed (drawing only, not layout).
struct PressFeedback {
  bool isPressed = false;
  PressFeel feel;
  bool operator==(const PressFeedback&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

struct PressStyle {
  double scale = 0.94;
  bool operator==(const PressStyle&) const = default;
  ui::View makeBody(const ui::ButtonConfiguration& c) const;
};

// The label as it is: no pressed, hover or focus look.
struct NoPressStyle {
  ui::View makeBody(const ui::ButtonConfiguration& c) const { return c.label; }
  bool operator==(const NoPressStyle&) const = default;
};

}  // namespace halvo
