#pragma once
// The thin level bar of volume and brightness: a white capsule over a faint track that
// springs to each new level and swells a little past its end when the spring overshoots.
#include <string>

#include "ui/View.hpp"

namespace halvo {

struct LevelBar {
  static constexpr double width = 82, height = 6;  // points
  // How far the fill may run past the end before the clip cuts it.
  static constexpr double overrun = 1.08;
  // Horizontal swell per unit of level above 1.
  static constexpr double swell = 0.3;

  double level = 0;

  // The level drawn: clamped to 0...1, 0 when not finite.
  static double shown(double level);
  // The fill's width at an animated level (overshoot included).
  static double fillWidth(double animated);
  // The bar's horizontal stretch at an animated level.
  static double stretch(double animated);
  static std::string accessibilityValue(double level);

  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const LevelBar&) const = default;
};

}  // namespace halvo
