#pragma once
// The codes screen's pane motion, shared with the open-notch shell's layers beside the
// codes screen: a pane arrives by fading in from a light blur at 98.5 % size, and leaves
// by fading, blurring and folding to nothing at its top.
#include "ui/View.hpp"

namespace halvo {

struct CodesPaneArrival {
  double delay = 0.07;   // seconds before the arrival starts
  bool arrived = false;  // a pane made already arrived shows at once
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  bool operator==(const CodesPaneArrival&) const = default;
};

struct CodesPaneLeaving {
  bool gone = false;  // the look at the end of the pane's removal
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  bool operator==(const CodesPaneLeaving&) const = default;
};

}  // namespace halvo
