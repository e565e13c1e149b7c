#pragma once
// The kit's horizontal slider: a fixed-width track with a round knob, optionally snapping
// to a step and followed by the value with its unit. The value goes straight into the
// binding while the user drags; nothing animates.
#include <optional>
#include <string>
#include <string_view>

#include "ui/View.hpp"

namespace halvo {

// The decimal separator of the user's numbers (numberSeparatorsOf's); "." when none is
// set or the locale is unknown.
std::string userDecimalSeparator();

struct HalvoSlider {
  enum class Track { well, filled };

  ui::Binding<double> value;
  double lower = 0, upper = 1;
  std::optional<double> step;
  std::string label;
  std::optional<std::string> unit;
  double width = 160;  // points, knob included
  Track track = Track::well;

  double knobDiameter() const { return track == Track::well ? 17 : 16; }
  // Where the value sits along the range, 0...1 (0 for an empty range).
  double position(double v) const;
  // Clamped to the range, then to the nearest step from the lower bound.
  double snapped(double v) const;
  // The value a pointer at `x` (track coordinates) asks for.
  double valueAt(double x) const;
  // With 2, 1 or 0 fraction digits by the step, in the user's locale, then the unit.
  std::string formatted(double v) const;
  // The same as the named locale writes it ("de_DE"), ungrouped.
  std::string formatted(double v, std::string_view locale) const;
  // One accessibility step up (+1) or down (-1), snapped.
  double adjusted(double v, int direction) const;

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
