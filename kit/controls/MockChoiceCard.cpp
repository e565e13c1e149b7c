#include "kit/controls/MockChoiceCard.hpp"

#include "kit/controls/KitHover.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/controls/PressStyle.hpp"

namespace halvo {

using namespace ui;

View MockChoiceCard::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> lines{
      View(mock).frame(FrameSpec().maxWidth(infinity).minHeight(mockHeight).maxHeight(mockHeight)),
      Text(title)
          .font(Font::system(12, Font::semibold))
          .foregroundColor(selected ? Color(kitlook::strongInk) : Color(kitlook::normalInk))
          .lineLimit(1)};
  if (caption)
    lines.push_back(Text(*caption).font(Font::system(10.5)).foregroundColor(kitlook::faintInk).lineLimit(2));
  if (tag) lines.push_back(Text(*tag).font(Font::system(9, Font::medium)).foregroundColor(kitlook::faintInk));
  const Shape ground = Shape::roundedRect(9);
  const double wash = selected ? 0.08 : hovering.get() ? 0.06 : 0.04;
  View card = VStack(HAlign::leading, 6, std::move(lines))
                  .padding(EdgeInsets{9, 9, 8, 9})
                  .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))
                  .background(View(ground.fill(Color::white(wash))))
                  .overlay(View(ground.strokeBorder(selected ? Color(kitlook::amber) : Color::clear(), 1.5)))
                  .contentShape(ground)
                  .animation(kitlook::stateAnimation(reduce), hovering.get());
  View button = Button(card, action)
                    .buttonStyle(NoPressStyle{})
                    .accessibilityLabel(title)
                    .accessibilityAddTraits(selected ? AccessibilityTrait::selected : 0u);
  return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
}

}  // namespace halvo
