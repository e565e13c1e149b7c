#pragma once
// The notch settings panel's look: its inks on the notch's dark surface, the accent,
// danger and success colours, and the animation of small changes of state.
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Animation.hpp"
#include "ui/Geometry.hpp"
#include "ui/Views.hpp"

namespace halvo::panellook {

inline constexpr ui::Color primary = ui::Color::white(0.92);
inline constexpr ui::Color secondary = ui::Color::white(0.42);
inline constexpr ui::Color tertiary = ui::Color::white(0.60);
inline constexpr ui::Color amber = Palette::amber;
inline constexpr ui::Color danger = Palette::statusRed;
inline constexpr ui::Color success = Palette::statusGreen;

// Small changes of state: ease-out over 0.14 s, or linear over 0.12 s under reduce motion.
inline ui::Animation stateChange(bool reduceMotion) {
  return reduceMotion ? ui::Animation::linear(0.12) : ui::Animation::curve(0, 0, 0.58, 1, 0.14);
}

// One line of panel text in the system font.
inline ui::Text text(std::string s, double size, int weight, ui::Color ink) {
  return plainText(std::move(s), size, weight, ink);
}

}  // namespace halvo::panellook
