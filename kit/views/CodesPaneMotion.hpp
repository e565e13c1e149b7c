#pragma once
// The codes screen's pane motion, shared with the open-notch shell's layers beside the
// codes screen: a pane arrives by fading in from a light blur at 98.5 % size, and leaves
// by fading, blurring and folding to nothing at its top.
#include <string>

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

// A pane's removal: folding away in 0.13 s; under reduced motion it goes at once.
ui::Transition codesLeavingTransition(bool reduceMotion);
// What a change of pane key animates with: the 0.13 s exit curve, or the critically damped
// spring under reduced motion.
ui::Animation codesPaneExit(bool reduceMotion);

// One pane at a time under `key`: a pane made under a new key comes in from a blur once it
// is on screen while the old one folds away; the first pane (made before the swap showed)
// is there at once. The same key updates the pane in place.
struct CodesPaneSwap {
  std::string key;
  ui::View pane;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
