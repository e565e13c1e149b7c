#pragma once
// Four small value controls: an amber on/off toggle, a one-line choice among strings, a
// thin scrubbing slider for a fraction with a knob that grows under the pointer, and a
// tiny line chart with a fading area under it.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

// The panels' 32 x 19 amber switch. It carries no label of its own (its row names it), is
// no stop of the key-view loop, and plays the haptic before the write.
struct HalvoToggle {
  ui::Binding<bool> on;
  ui::View body(ui::Ctx& ctx) const;
};

inline constexpr double kSegmentRowTextSize = 11;  // points, the words of the string segment row

// The tiles' segment row over strings, each option its own title: the chosen text on a
// faint pill, taps only, the row unnamed. It lives here, below the tiles, for the panels'
// HalvoSeg to stand on it too.
struct SegmentRow {
  std::vector<std::string> options;
  ui::Binding<std::string> selection;

  // A tap: nothing for the chosen option, else the commit haptic and the write.
  static void select(const ui::Binding<std::string>& selection, const std::string& option);
  ui::View body(ui::Ctx& ctx) const;
};

// The panels' one-line choice among strings: a thin front over the segment row.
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
