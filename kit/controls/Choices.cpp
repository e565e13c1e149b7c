#include "kit/controls/Choices.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/KeyFocus.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

Animation controlSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

namespace segmented_detail {
View segmentButton(const std::string& title, bool chosen, const Namespace& ns, std::optional<double> textSize,
                   std::function<void()> action) {
  HalvoType type = HalvoType::segment;
  if (textSize) type.size = *textSize;
  View text = halvoType(Text(title), type)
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

void playCommit() { Haptics::playCommit(); }

View rowLook(Ctx& ctx, const std::vector<std::string>& titles, const std::vector<bool>& chosen, int chosenAt,
             double textSize, std::vector<std::function<void()>> taps) {
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> segments;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string& title = titles[i];
    const bool on = chosen[i];
    HalvoType type;
    type.size = textSize;
    type.weight = HalvoType::Weight::medium;
    type.ink = PaletteColor(Color::white(on ? 0.92 : 0.6));
    type.numerals = HalvoType::Numerals::tabular;
    View segment = type.apply(Text(title))
                       .lineLimit(1)
                       .fixedSize()
                       .padding(Edge::horizontal, 10)
                       .frame(FrameSpec().minWidth(24).minHeight(24));
    if (on) segment = segment.background(Shape::roundedRect(6).fill(Color::white(0.10)).padding(EdgeInsets{1, 0, 1, 0}));
    segments.push_back(segment.contentShape(Shape::rect())
                           .onTapGesture(std::move(taps[i]))
                           .accessibilityLabel(title)
                           .id(ViewId(title)));
  }
  return HStack(VAlign::center, 2, std::move(segments))
      .padding(EdgeInsets{1, 2, 1, 2})
      .background(Shape::roundedRect(7).fill(Color::white(0.055)))
      .animation(kitlook::stateAnimation(reduce), chosenAt);
}
}  // namespace segmented_detail

namespace {
// The amber look: the knob rests at the end that matches the value, the whole 32 x 24
// rectangle is the target, and the haptic plays before the write.
View amberSwitchBody(Ctx& ctx, const Binding<bool>& isOn) {
  const bool reduce = ctx.env(env::reduceMotion);
  const bool on = isOn.get();
  auto commit = kitHaptics(ctx).commit;
  auto b = isOn;
  const Alignment end = on ? Alignment::trailing() : Alignment::leading();
  View knob = View(Shape::circle().fill(Palette::knobGrey)).frame(15, 15).shadow(Palette::black45, 1, 0, 1).padding(2);
  View face = ZStack(end, {View(Shape::capsule().fill(on ? Palette::amber : Palette::fillSoft)), knob})
                  .frame(32, 19)
                  .padding(Edge::vertical, 2.5)
                  .contentShape(Shape::rect())
                  .animation(kitlook::stateAnimation(reduce), on);
  return Button(face, [b, commit] {
           if (commit) commit();
           b.set(!b.get());
         })
      .buttonStyle(NoPressStyle{});
}
}  // namespace

View HalvoSwitch::body(Ctx& ctx) const {
  if (look == Look::amber) return amberSwitchBody(ctx, isOn);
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
