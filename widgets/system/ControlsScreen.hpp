#pragma once
// The Controls screen of the open notch: the switches with their captions (a failure
// under them with a link to its settings), the sound outputs and inputs with the current
// one marked, capture with the running recording's Stop clock, the pinned Shortcuts as
// chips that run them (Add lays the picker over the screen), and the desktop's settings
// panes wrapping onto further lines. Everything comes from the controls seams; the screen
// keeps no data beyond whether the picker shows.
#include "kit/FocusIn.hpp"
#include "ui/View.hpp"
#include "widgets/kit/ControlsParts.hpp"

namespace halvo {

struct ControlsScreen {
  std::shared_ptr<const ControlsSeams> seams;

  // The sections after the switches enter one after another: sound, capture, Shortcuts,
  // settings (0...3); later when the island grows, a little later when it shrinks.
  static double entranceDelay(int section, FocusIn::Change change);
  // "Stop " and the recording's length as the timers write it ("Stop 0:08" at 7.4 s).
  static std::string stopTitle(double elapsedSeconds);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
