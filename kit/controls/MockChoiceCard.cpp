/*
 * Stacks the mock in its well above the title, caption and tag, and makes the whole a button that
 * runs `action`. The hover state is kept in the view: kitHover writes it, and the ground's fill
 * reads it on the next pass.
 */
#include "kit/controls/MockChoiceCard.hpp"

#include "kit/controls/KitHover.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/WellChrome.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

double MockChoiceCard::fillOpacity(bool selected, bool hovering) { return selected || hovering ? 0.06 : 0.04; }

View MockChoiceCard::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  // Minimum and maximum are both mockHeight, so cards of equal mockHeight line up whatever their
  // mocks hold.
  const View picture = wellChrome(VStack(HAlign::center, 0, {mock})
                                      .frame(FrameSpec().maxWidth(infinity).minHeight(mockHeight).maxHeight(mockHeight)),
                                  7);
  std::vector<View> words{Text(title)
                              .font(Font::system(12, Font::semibold))
                              .foregroundColor(selected ? Color(Palette::strongInk) : Color(Palette::normalInk))
                              .lineLimit(1)};
  // An absent caption or tag adds no row, so it leaves no gap.
  if (caption) words.push_back(Text(*caption).font(Font::system(10.5)).foregroundColor(Palette::faintInk).lineLimit(1));
  if (tag) words.push_back(Text(*tag).font(Font::system(9, Font::medium)).foregroundColor(Palette::faintInk));
  const Shape ground = Shape::roundedRect(9);
  // The ring is there in clear when unselected, so selecting changes only its colour. The
  // animation is tied to hovering alone.
  View card = VStack(HAlign::center, 8, {picture, VStack(HAlign::center, 2, std::move(words))})
                  .padding(EdgeInsets{9, 9, 8, 9})
                  .frame(FrameSpec().maxWidth(infinity))
                  .background(View(ground.fill(Color::white(fillOpacity(selected, hovering.get())))))
                  .overlay(View(ground.strokeBorder(selected ? Color(Palette::amber) : Color(Palette::clear), 1.5)))
                  .contentShape(ground)
                  .animation(kitlook::stateAnimation(reduce), hovering.get());
  View button = Button(card, action)
                    .buttonStyle(NoPressStyle{})
                    .accessibilityLabel(title)
                    .accessibilityAddTraits(selected ? AccessibilityTrait::selected : 0u);
  return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
}

}  // namespace halvo
