#include "kit/controls/Choices.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/KeyFocus.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

Animation controlSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

namespace segmented_detail {
View segmentButton(const std::string& title, bool chosen, const Namespace& ns, std::function<void()> action) {
  View text = halvoType(Text(title), HalvoType::segment)
                  .foregroundColor(chosen ? Palette::ink : Palette::windowInkSecondary)
                  .lineLimit(1)
                  .padding(EdgeInsets{0, 11, 0, 11})
                  .frame(std::nullopt, 24);
  if (chosen) {
    const Shape pillShape = Shape::roundedRect(6);
    View pill = View(pillShape.fill(Palette::controlWhite22))
                    .overlay(View(Palette::controlWhite15).frame(std::nullopt, 0.5), Alignment::top())
                    .clipShape(pillShape)
                    .shadow(Palette::controlBlack30, 1.5, 0, 1)
                    .matchedGeometryEffect("pill", ns);
    text = text.background(pill);
  }
  // A segment reached by Tab wears the kit's ring, not the platform's.
  View button = Button(text.contentShape(Shape::rect()).modifier(FocusRing{Shape::roundedRect(6)}), std::move(action))
                    .buttonStyle(NoPressStyle{});
  // One shape chosen or not, so a segment pressed from the keyboard keeps the focus.
  return button.accessibilityLabel(title).accessibilityAddTraits(
      chosen ? AccessibilityTrait::button | AccessibilityTrait::selected : AccessibilityTrait::button);
}

View row(std::vector<View> buttons, const std::string& label) {
  return HStack(VAlign::center, 0, std::move(buttons))
      .padding(2)
      .background(Shape::roundedRect(8).fill(Palette::controlWhite08))
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(label);
}
}  // namespace segmented_detail

View HalvoSwitch::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const KitHaptics haptics = kitHaptics(ctx);
  const bool on = isOn.get();
  const bool settings = look == Look::settings;
  const double w = settings ? 38 : 30, h = settings ? 22 : 18, knob = settings ? 18 : 14;
  const PaletteColor onColor = settings ? Palette::blue : Palette::green;
  const PaletteColor offColor = settings ? Palette::controlWhite20 : Palette::fillStrong;
  const PaletteColor shade = settings ? Palette::controlBlack35 : Palette::controlBlack30;
  const Animation spring = controlSpring(reduce);
  View track = View(Shape::capsule().fill(on ? onColor : offColor)).animation(spring, on);
  View dot = View(Shape::circle().fill(Palette::ink))
                 .shadow(shade, 1.5, 0, 1)
                 .frame(knob, knob)
                 .padding(2)
                 .offset(on ? w - knob - 4 : 0, 0)
                 .animation(spring, on);
  View face = ZStack(Alignment::leading(), {track, dot}).frame(w, h).contentShape(Shape::capsule());
  auto binding = isOn;
  auto commit = haptics.commit;
  auto flip = [binding, commit] {
    binding.set(!binding.get());
    if (commit) commit();
  };
  View button = Button(face, flip)
                    .buttonStyle(NoPressStyle{})
                    .accessibilityLabel(label)
                    .accessibilityValue(on ? "On" : "Off")
                    .accessibilityAddTraits(AccessibilityTrait::toggle);
  return keyFocusable(ctx, std::move(button), Shape::capsule(), [flip](const KeyEvent& e) {
    if (e.key != Key::space) return false;
    flip();
    return true;
  });
}

}  // namespace halvo
