#pragma once
// The controls widget: Dark Mode, Night Shift, keep-awake and mute as round switches and,
// above the small size, the sound output (a tap moves to the next one) and microphone, or
// a running screen recording with Stop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pager/WidgetKind.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"
#include "widgets/kit/ControlsParts.hpp"

namespace halvo {

namespace ControlsReading {
struct Outputs {
  std::optional<AudioSwitcherStore::AudioDevice> current, next, input;
};
// The current output, the one after it (wrapping; the first when the current is not
// listed; none with fewer than two) and the current input.
Outputs outputs(const AudioSwitcherStore& audio);
std::string outputHint(const Outputs& o);
// "m:ss", or "h:mm:ss" from an hour; a negative span is 0:00.
std::string elapsed(double seconds);
}  // namespace ControlsReading

struct ControlsWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
