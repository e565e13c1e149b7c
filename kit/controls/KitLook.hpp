#pragma once
// The small kit controls' colours and their state animation.
#include "kit/style/Palette.hpp"
#include "ui/Animation.hpp"

namespace halvo::kitlook {

inline constexpr PaletteColor amber{245 / 255.0, 176 / 255.0, 65 / 255.0, 1};
inline constexpr PaletteColor lightAmber{1, 192 / 255.0, 90 / 255.0, 1};
inline constexpr PaletteColor amberInk{26 / 255.0, 18 / 255.0, 0, 1};
inline constexpr PaletteColor green{61 / 255.0, 196 / 255.0, 110 / 255.0, 1};
inline constexpr PaletteColor red{232 / 255.0, 83 / 255.0, 74 / 255.0, 1};
inline constexpr PaletteColor strongInk{1, 1, 1, 0.92};
inline constexpr PaletteColor normalInk{1, 1, 1, 0.60};
inline constexpr PaletteColor faintInk{1, 1, 1, 0.42};
inline constexpr PaletteColor knobGrey{0.96, 0.96, 0.96, 1};
inline constexpr PaletteColor knobShadow{0, 0, 0, 0.45};
inline constexpr PaletteColor wash03{1, 1, 1, 0.03};
inline constexpr PaletteColor wash04{1, 1, 1, 0.04};
inline constexpr PaletteColor wash05{1, 1, 1, 0.05};
inline constexpr PaletteColor wash055{1, 1, 1, 0.055};
inline constexpr PaletteColor wash06{1, 1, 1, 0.06};
inline constexpr PaletteColor wash085{1, 1, 1, 0.085};
inline constexpr PaletteColor wash09{1, 1, 1, 0.09};
inline constexpr PaletteColor wash10{1, 1, 1, 0.10};
inline constexpr PaletteColor wash14{1, 1, 1, 0.14};

// Hover, press and value changes of the small controls: a 0.14 s ease-out curve, or
// 0.12 s linear under reduce motion.
inline ui::Animation stateAnimation(bool reduceMotion) {
  return reduceMotion ? ui::Animation::linear(0.12) : ui::Animation::curve(0, 0, 0.58, 1, 0.14);
}

}  // namespace halvo::kitlook
