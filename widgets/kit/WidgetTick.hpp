#pragma once
// Small parts widget faces put around their rows: hold to arrange the page, the to-do
// tick that pops as it fills, the look of content swapped out after ticks, and the watch
// that keeps a model working only while its face is on a shown page.
#include <functional>

#include "ui/View.hpp"

namespace halvo {

// A hold of 0.5 s that moves at most 10 points starts arranging the page; taps inside
// still reach their buttons. Reads the panel model from the environment.
struct WidgetHoldEdits {
  static constexpr double kHold = 0.5;       // seconds
  static constexpr double kMaxTravel = 10;   // points
  bool operator==(const WidgetHoldEdits&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

// The circle at the front of a to-do row: a grey ring while open, a blue dot in a blue
// ring once ticked; ticking drops it to 0.6 and springs it back.
struct WidgetTick {
  bool done = false;
  bool operator==(const WidgetTick&) const = default;
  static constexpr double kPopScale = 0.6;
  ui::View body(ui::Ctx& ctx) const;
};

// The leaving look of a face's content: faded, blurred 7 (none under reduce motion) and
// shrunk to 0.98 about its top-leading corner.
struct FaceSwapOut {
  bool gone = false;
  bool reduceMotion = false;
  bool operator==(const FaceSwapOut&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
  // Identity in, the swap-out on the way out.
  static ui::Transition transition(bool reduceMotion);
};

// Runs `start` while the view is both mounted and on a shown page (loopsVisible), and
// `stop` when either ends; the two strictly alternate, beginning with `start`.
struct GlanceWatch {
  std::function<void()> start, stop;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

}  // namespace halvo
