#include "kit/controls/CodesPopButton.hpp"

#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

View CodesPopButton::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool enabled = ctx.env(env::isEnabled);
  std::vector<View> parts;
  if (glyph)
    parts.push_back(glyphs::view(*glyph, 9.1 * glyphs::sizeFactor(*glyph), Font::medium, 13).frame(13, 13).accessibilityHidden());
  parts.push_back(Text(title).font(Font::system(12.5)).lineLimit(1).fixedSize());
  if (trailing)
    parts.push_back(
        glyphs::view(*trailing, 8.4 * glyphs::sizeFactor(*trailing), Font::medium, 12).frame(12, 12).accessibilityHidden());
  const Shape plate = Shape::roundedRect(7);
  View face = HStack(VAlign::center, 6, std::move(parts))
                  .foregroundColor(Color::white(enabled ? 1 : 0.38))
                  .padding(EdgeInsets{0, 10, 0, 10})
                  .frame(std::nullopt, height)
                  .background(plate.fill(hovering.get() && enabled ? Palette::fillStrong : Palette::fillSoft))
                  .contentShape(plate);
  auto act = action;
  View button = Button(face, [act] {
                  if (act) act();
                })
                    .buttonStyle(PressStyle{0.94})
                    .accessibilityLabel(title);
  return kitHover(button, true, true, [hovering](bool h) { hovering.set(h); });
}

}  // namespace halvo
