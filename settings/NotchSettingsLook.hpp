#pragma once
// The notch settings panel's look: its inks on the notch's dark surface, the accent,
// danger and success colours, and the animation of small changes of state.
#include "ui/Animation.hpp"
#include "ui/Geometry.hpp"
#include "ui/Views.hpp"

namespace halvo::panellook {

inline constexpr ui::Color primary = ui::Color::white(0.92);
inline constexpr ui::Color secondary = ui::Color::white(0.42);
inline constexpr ui::Color tertiary = ui::Color::white(0.60);
inline constexpr ui::Color amber = ui::Color::rgb255(245, 176, 65);
inline constexpr ui::Color danger = ui::Color::rgb255(232, 83, 74);
inline constexpr ui::Color success = ui::Color::rgb255(61, 196, 110);

// Small changes of state: ease-out over 0.14 s, or linear over 0.12 s under reduce motion.
inline ui::Animation stateChange(bool reduceMotion) {
  return reduceMotion ? ui::Animation::linear(0.12) : ui::Animation::curve(0, 0, 0.58, 1, 0.14);
}

// One line of panel text in the system font.
inline ui::Text text(std::string s, double size, int weight, ui::Color ink) {
  return ui::Text(std::move(s)).font(ui::Font::system(size, weight)).foregroundColor(ink);
}

}  // namespace halvo::panellook
