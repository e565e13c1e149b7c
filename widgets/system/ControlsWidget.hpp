#pragma once
// The controls widget: Dark Mode, Night Shift, keep-awake and mute as round switches and,
// above the small size, the sound output (a tap moves to the next one) and microphone, or
// a running screen recording with Stop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/Glyph.hpp"
#include "pager/WidgetKind.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

enum class ControlSwitch { dark, nightShift, keepAwake, mute, trueTone, desktopIcons };

struct ControlSwitchFacts {
  Glyph glyph;
  std::string label, caption;
};
ControlSwitchFacts facts(ControlSwitch s);

// A round on/off control: black glyph on white when on, white on faint white when off.
struct ControlDisc {
  Glyph glyph = Glyph::darkMode;
  bool isOn = false;
  std::string label;
  bool isBusy = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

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
