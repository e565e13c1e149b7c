#pragma once
// The notch settings panel's look: its inks on the notch's dark surface, the accent,
// danger and success colours, and the animation of small changes of state.
#include "kit/style/Palette.hpp"
#include "ui/Animation.hpp"
#include "ui/Geometry.hpp"
#include "ui/Views.hpp"

namespace halvo::panellook {

inline constexpr ui::Color primary = Palette::strongInk;
inline constexpr ui::Color secondary = Palette::faintInk;
inline constexpr ui::Color tertiary = Palette::normalInk;
inline constexpr ui::Color amber = Palette::amber;
inline constexpr ui::Color danger = Palette::statusRed;
inline constexpr ui::Color success = Palette::statusGreen;

// Small changes of state: ease-out over 0.14 s, or linear over 0.12 s under reduce motion.
inline ui::Animation stateChange(bool reduceMotion) {
  return reduceMotion ? ui::Animation::linear(0.12) : ui::Animation::curve(0, 0, 0.58, 1, 0.14);
}

}  // namespace halvo::panellook
