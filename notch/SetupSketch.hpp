#pragma once
// The line drawings in the setup card's choice cards: the notch in one of three
// situations, with a pointer where the situation has one. They read no model.
#include "ui/View.hpp"

namespace halvo {

struct SetupSketch {
  enum class Kind { click, hover, idle };
  Kind kind = Kind::idle;
  bool showsNotch = false;  // the screen has a camera notch: the closed shapes are a little larger

  // The notch shape's size for a kind, in points.
  static ui::Size notchSize(Kind kind, bool showsNotch);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
