#pragma once
// The Controls screen of the open notch: the switches with their captions (a failure
// under them with a link to its settings), the sound outputs and inputs with the current
// one marked, capture, the pinned Shortcuts as chips that run them, and the desktop's
// settings panes. Everything comes from the controls seams; the screen keeps no data.
#include "ui/View.hpp"
#include "widgets/kit/ControlsParts.hpp"

namespace halvo {

struct ControlsScreen {
  std::shared_ptr<const ControlsSeams> seams;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
