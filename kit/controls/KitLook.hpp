#pragma once
// The small kit controls' state animation (their colours are the palette's own).
#include "ui/Animation.hpp"

namespace halvo::kitlook {

// Hover, press and value changes of the small controls: a 0.14 s ease-out curve, or
// 0.12 s linear under reduce motion.
inline ui::Animation stateAnimation(bool reduceMotion) {
  return reduceMotion ? ui::Animation::linear(0.12) : ui::Animation::curve(0, 0, 0.58, 1, 0.14);
}

}  // namespace halvo::kitlook
