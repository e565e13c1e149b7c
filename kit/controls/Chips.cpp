#include "kit/controls/Chips.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"

namespace halvo {

using namespace ui;

Shape ChipStyle::shape() const { return radius ? Shape::roundedRect(*radius) : Shape::capsule(); }

View kitChip(View label, const ChipStyle& style, std::optional<Color> fill, std::optional<Color> edgeInk) {
  View chip = label.padding(EdgeInsets{style.vertical, style.leading, style.vertical, style.trailing});
  if (style.height) chip = chip.frame(std::nullopt, *style.height);
  if (style.minWidth) chip = chip.frame(FrameSpec{}.minWidth(*style.minWidth));
  if (fill) chip = chip.background(style.shape().fill(*fill));
  if (edgeInk && style.edge > 0)
    chip = chip.overlay(style.edgeCentred ? style.shape().stroke(*edgeInk, style.edge) : style.shape().strokeBorder(*edgeInk, style.edge));
  return chip;
}

View TagChip::body(Ctx&) const {
  return kitChip(halvoType(Text(title), HalvoType::tag).foregroundColor(tint.value).lineLimit(1), style,
                 tint.value.opacity(0.17));
}

View CheckPop::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const Animation spring = reduce ? Animation::spring(0.16, 1.0)
                           : isOn ? Animation::spring(0.46, 0.56)
                                  : Animation::spring(0.3, 0.84);
  return glyphs::view(Glyph::check, 11 * 0.7 * glyphs::sizeFactor(Glyph::check), Font::bold, 11)
      .frame(11, 11)
      .foregroundColor(Palette::black)
      .accessibilityHidden()
      .frame(16, 16)
      .background(Shape::circle().fill(Palette::ink))
      .scaleEffect(isOn ? 1 : 0)
      .animation(spring, isOn);
}

View ToggleChip::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool on = isOn.get();
  const PaletteColor fill = on ? Palette::fillStrong : (hovering.get() ? Palette::fill : Palette::hairline);
  View icon = glyphs::view(glyph, 10.5 * glyphs::sizeFactor(glyph), Font::medium, 15)
                  .frame(15, 15)
                  .allowsHitTesting(false)
                  .accessibilityHidden();
  if (mark)
    icon = icon.overlay(mark->padding(1.5).background(Shape::circle().fill(fill)).offset(4, 3), Alignment::bottomTrailing());
  const Shape tile = Shape::roundedRect(13);
  View face;
  if (arrangement == Arrangement::row) {
    View label = halvoType(Text(title), HalvoType::chip)
                     .lineLimit(2)
                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));
    face = HStack(VAlign::center, 7, {icon, label, View(CheckPop{on})})
               .foregroundColor(Palette::ink)
               .padding(EdgeInsets{0, 11, 0, 9})
               .frame(std::nullopt, 42);
  } else {
    View label = halvoType(Text(title), HalvoType::chip).lineLimit(2).multilineTextAlignment(TextAlignment::center);
    face = VStack(HAlign::center, 5, {icon, label})
               .foregroundColor(Palette::ink)
               .padding(EdgeInsets{9, 4, 8, 4})
               .frame(FrameSpec().maxWidth(infinity).minHeight(62))
               .overlay(View(CheckPop{on}).padding(5), Alignment::topTrailing());
  }
  face = face.background(tile.fill(fill)).contentShape(tile).modifier(FocusRing{tile});
  auto binding = isOn;
  auto commit = kitHaptics(ctx).commit;
  View button = Button(face, [binding, commit] {
                  binding.set(!binding.get());
                  if (commit) commit();
                }).buttonStyle(PressStyle{0.95});
  // One shape on or off, so a chip pressed from the keyboard keeps the focus.
  button = button.accessibilityLabel(this->title)
               .accessibilityAddTraits(on ? AccessibilityTrait::button | AccessibilityTrait::selected : AccessibilityTrait::button);
  const Animation spring = controlSpring(ctx.env(env::reduceMotion));
  return kitHover(button, true, true, [hovering](bool h) { hovering.set(h); })
      .animation(spring, hovering.get())
      .animation(spring, on);
}

}  // namespace halvo
