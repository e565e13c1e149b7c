/*
 * Draws one capsule button whose selected flag picks the fill and the label's strength, with an
 * outline in place of the fill when unselected; a tap runs the chip's action unless it is
 * disabled.
 */
#include "features/notes/jot/JotModeChip.hpp"

#include "kit/controls/PressStyle.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

View JotModeChip::body(Ctx&) const {
  const Color white(1, 1, 1, 1);
  View face = View(Text(label).font(Font::system(10, Font::semibold)).foregroundColor(white.opacity(selected ? 0.92 : 0.42)))
                  .padding(Edge::horizontal, inset)
                  .frame(std::nullopt, height)
                  .background(View(Shape::capsule().fill(selected ? white.opacity(0.1) : Color::clear())))
                  .overlay(View(Shape::capsule().stroke(selected ? Color::clear() : white.opacity(0.085),
                                                        StrokeStyle{})))
                  .contentShape(Shape::capsule());
  // The tap closure takes copies of the action and the flag, so it doesn't depend on this chip
  // outliving the body call.
  auto run = action;
  const bool off = disabled;
  return Button(std::move(face),
                [run, off] {
                  if (!off && run) run();
                })
      .buttonStyle(NoPressStyle{})
      .disabled(disabled)
      .opacity(disabled ? 0.4 : 1)
      .accessibilityLabel(label);
}

}  // namespace halvo
