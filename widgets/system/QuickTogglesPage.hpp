#pragma once
// The quick toggles page of the open notch: dark mode and mute as rows that flip the real
// switches, the pinned Shortcuts as chips that run them, the desktop's settings panes and
// a footnote. It owns no model: everything follows the controls seams' stores.
#include "ui/View.hpp"
#include "widgets/kit/ControlsParts.hpp"

namespace halvo {

struct QuickTogglesPage {
  std::shared_ptr<const ControlsSeams> seams;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
