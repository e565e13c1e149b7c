#pragma once
// The small kit controls' colours, read from the palette, and their state animation.
#include "kit/style/Palette.hpp"
#include "ui/Animation.hpp"

namespace halvo::kitlook {

using Palette::amber;
using Palette::amberInk;
using Palette::faintInk;
using Palette::knobGrey;
using Palette::lightAmber;
using Palette::normalInk;
using Palette::strongInk;
using Palette::wash03;
using Palette::wash04;
using Palette::wash05;
using Palette::wash055;
using Palette::wash06;
using Palette::wash085;
using Palette::wash09;
using Palette::wash14;
inline constexpr const PaletteColor& green = Palette::statusGreen;
inline constexpr const PaletteColor& red = Palette::statusRed;
inline constexpr const PaletteColor& knobShadow = Palette::black45;
inline constexpr const PaletteColor& wash10 = Palette::fillSoft;

// Hover, press and value changes of the small controls: a 0.14 s ease-out curve, or
// 0.12 s linear under reduce motion.
inline ui::Animation stateAnimation(bool reduceMotion) {
  return reduceMotion ? ui::Animation::linear(0.12) : ui::Animation::curve(0, 0, 0.58, 1, 0.14);
}

}  // namespace halvo::kitlook
