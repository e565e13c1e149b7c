/*
 * Draws the press of a kit button: the style hands the label to the modifier, which sets the scale
 * and picks a spring by direction. Reduced motion swaps the spring but keeps the shrink.
 */
#include "kit/controls/PressStyle.hpp"

namespace halvo {

ui::View PressFeedback::body(ui::Ctx& ctx, const ui::View& content) const {
  const bool reduce = ctx.env(ui::env::reduceMotion);
  const SpringConfig s = reduce ? SpringConfig::reduced() : (isPressed ? feel.down : feel.up);
  return content.scaleEffect(isPressed ? feel.scale : 1).animation(ui::Animation::spring(s.response, s.damping),
                                                                   isPressed);
}

ui::View PressStyle::makeBody(const ui::ButtonConfiguration& c) const {
  return c.label.modifier(PressFeedback{c.isPressed, PressFeel{scale, {0.24, 0.62}, {0.24, 0.62}}});
}

}  // namespace halvo
