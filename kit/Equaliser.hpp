#pragma once
// The now-playing equaliser's pure model: styles, sizes and measurements, the loop
// timings and tracks of its bars and dots, one frame of motion for any moment, and the
// wave outline.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/Keyframes.hpp"
#include "ui/Shape.hpp"

namespace halvo {

namespace Equaliser {
enum class Style { bars, wave, dots };
inline constexpr std::array allStyles{Style::bars, Style::wave, Style::dots};
enum class Size { regular, mini };
std::string_view toString(Style style);
std::optional<Style> styleFromString(std::string_view text);

struct Metrics {
  double height;
  ui::Size bar;
  double barGap;
  ui::Size window;
  double dot;
  double dotGap;
  bool operator==(const Metrics&) const = default;
  static Metrics of(Size size);
  // The width a style occupies.
  double width(Style style) const;
};
}  // namespace Equaliser

namespace EqualiserMotion {
struct Dot {
  double lift = 0;
  double scale = 1;
  double opacity = 0.55;
  bool operator==(const Dot&) const = default;
};
struct Frame {
  std::vector<double> bars;
  double waveShift = 0;
  double waveScale = 0.25;
  std::vector<Dot> dots;
  bool operator==(const Frame&) const = default;
};

const std::vector<LoopTiming>& barTimings();
const std::vector<LoopTiming>& dotTimings();
const KeyframeTrack& barTrack();
const KeyframeTrack& liftTrack();
const KeyframeTrack& scaleTrack();
const KeyframeTrack& opacityTrack();
inline constexpr double waveLoop = 1.05;
inline constexpr double holdTime = 0.35;

Frame frame(double t, bool running);
}  // namespace EqualiserMotion

// The wave outline at a shift (0...1 of the window width), an open path to stroke.
struct EqualiserWave {
  double shift = 0;
  ui::Path path(ui::Rect in) const;
};

}  // namespace halvo
