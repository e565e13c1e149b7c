#pragma once
// Three small value controls: a one-line choice among strings, a thin scrubbing slider for
// a fraction with a knob that grows under the pointer, and a tiny line chart with a fading
// area under it.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/controls/Choices.hpp"
#include "ui/View.hpp"

namespace halvo {

// The segmented control's row look over strings, each option its own title.
struct HalvoSeg {
  std::vector<std::string> options;
  ui::Binding<std::string> selection;
  double size = kSegmentRowTextSize;  // points; accepted, the row draws the same whatever it is
  ui::View body(ui::Ctx& ctx) const;
};

struct HalvoScrubber {
  static constexpr double height = 14;  // points
  static constexpr double track = 3.5;  // points
  ui::Binding<double> value;
  ui::Color fill;
  bool glow = false;  // accepted; draws nothing more
  std::function<void(double)> onCommit;

  static double fractionAt(double x, double width);
  static double knob(bool hoveringOrDragging) { return hoveringOrDragging ? 11 : 9; }
  ui::View body(ui::Ctx& ctx) const;
};

struct Sparkline {
  std::vector<double> values;
  ui::Color color;
  double lineWidth = 1.5;
  std::optional<std::pair<double, double>> domain;

  // The chart's points in a frame of `size` (none for fewer than two values).
  static std::vector<ui::Point> points(const std::vector<double>& values,
                                       const std::optional<std::pair<double, double>>& domain, ui::Size size);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
