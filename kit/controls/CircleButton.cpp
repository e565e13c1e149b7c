#include "kit/controls/CircleButton.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/PressStyle.hpp"

namespace halvo {

using namespace ui;

View CircleButton::body(Ctx&) const {
  View mark = face ? *face
                   : glyphs::view(glyph, glyphPoints.value_or(glyphSize * 0.7 * glyphs::sizeFactor(glyph)), weight, glyphSize)
                         .frame(glyphSize, glyphSize)
                         .foregroundColor(ink)
                         .accessibilityHidden();
  View label_ = ZStack({Shape::circle().fill(fill), mark}).frame(diameter, diameter);
  label_ = hitWidth ? label_.frame(*hitWidth, diameter).contentShape(Shape::rect()) : label_.contentShape(Shape::circle());
  if (focusRing) label_ = label_.modifier(FocusRing{Shape::circle()});
  if (fillAnimation) label_ = label_.animation(*fillAnimation, fill);
  View button = pressScale ? Button(label_, action).buttonStyle(PressStyle{*pressScale})
                           : Button(label_, action).buttonStyle(NoPressStyle{});
  if (help) button = button.help(*help);
  return button.accessibilityLabel(label);
}

}  // namespace halvo
