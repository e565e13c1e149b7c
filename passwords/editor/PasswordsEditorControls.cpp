/*
 * Builds the small controls of the login editor and the add-a-code panes, with the text styles
 * they share. No control stores the choice it shows: the caller passes in the current value and a
 * closure, a press calls the closure, and the caller changes the value and draws again. A chosen
 * control is marked both by its look and by the selected accessibility trait, so the two have to
 * be changed together.
 */
#include "passwords/editor/PasswordsEditorControls.hpp"

#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/list/PasswordsListViews.hpp"

namespace halvo {

using namespace ui;
using Kind = PasswordsGeneratorSettings::Kind;

// 13.5 points times 20/9 gives the 30-point line, the same as the minimum height the editor's text
// fields ask for. The static is built on the first call, so the returned reference stays good
// afterwards.
const HalvoType& editorFieldType() {
  static const HalvoType t = textStyle(13.5, HalvoType::Weight::medium, 20.0 / 9.0);
  return t;
}

// The lambda lets the face be set after textStyle returns while the static itself stays const.
const HalvoType& editorPasswordType() {
  static const HalvoType t = [] {
    HalvoType type = textStyle(13.5, HalvoType::Weight::medium, 20.0 / 9.0, 0.01);
    type.face = HalvoType::Face::mono;
    return type;
  }();
  return t;
}

const HalvoType& fieldLineType() {
  static const HalvoType t = textStyle(12, HalvoType::Weight::regular, 1.4);
  return t;
}

// The switch has no default, so a compiler can warn when a new tone lacks an ink; the return after
// it covers a value outside the enum.
PaletteColor PasswordsFieldLine::ink(Tone tone) {
  switch (tone) {
    case Tone::error: return Palette::salmon;
    case Tone::warning: return Palette::orange;
    case Tone::note: return Palette::inkSecondary;
  }
  return Palette::inkSecondary;
}

View PasswordsFieldLine::body(Ctx&) const {
  std::vector<View> column{styledText(sentence, fieldLineType()).fixedSize(false, true)};
  if (link) {
    // Copied because the button's closure can outlive this view value. A link given without an act
    // is still drawn, and pressing it does nothing.
    auto run = act;
    HalvoType linkType = textStyle(12, HalvoType::Weight::semibold, 1.4);
    column.push_back(Button(styledText(*link, linkType)
                                .foregroundColor(Palette::ink)
                                .overlay(View(Shape::rect().fill(Palette::ink)).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(1).maxHeight(1)),
                                         Alignment::bottom()),
                            [run] {
                              if (run) run();
                            })
                         .buttonStyle(NoPressStyle{}));
  }
  return HStack(VAlign::top, 8,
                {passwordsGlyph(glyph, 9.8, Font::medium, 14).padding(EdgeInsets{1, 0, 0, 0}),
                 VStack(HAlign::leading, 2, std::move(column)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))})
      .foregroundColor(ink(tone))
      .padding(EdgeInsets{0, 122, 11, 14})
      .accessibilityElement(AccessibilityChildren::combine);
}

View PasswordsOptionChip::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  // Hover lights the ink of an unchosen chip; a chosen one is lit already.
  const bool lit = isOn || hovering.get();
  std::vector<View> parts;
  if (isOn) parts.push_back(passwordsGlyph(Glyph::check, 7.7, Font::bold, 11));
  parts.push_back(styledText(title, HalvoType::pill));
  // White at 0.15 when on, 0.11 under the pointer and 0.07 at rest. On is tested first, so the
  // pointer doesn't change the fill of a chosen chip.
  const double fill = isOn ? 0.15 : hovering.get() ? 0.11 : 0.07;
  View label = kitChip(HStack(VAlign::center, 5, std::move(parts))
                           .foregroundColor(lit ? Palette::ink : Palette::inkSecondary)
                           .lineLimit(1)
                           .fixedSize(),
                       isOn ? checkedStyle : style, PaletteColor{1, 1, 1, fill})
                   .contentShape(Shape::capsule());
  View button = Button(label, action).buttonStyle(PressStyle{0.94});
  button = kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
  button = button.accessibilityLabel(title).accessibilityAddTraits(AccessibilityTrait::button);
  // The check and the fill can only be seen, so the on state is told to accessibility as a trait
  // as well.
  return isOn ? button.accessibilityAddTraits(AccessibilityTrait::selected) : button;
}

View PasswordsKindSwitch::body(Ctx& ctx) const {
  // Reduce Motion doesn't drop the pill's animation; it swaps spring(0.3, 0.84) for spring(0.16,
  // 1.0).
  const bool reduce = ctx.env(env::reduceMotion);
  const Namespace pill = ctx.ns("pill");
  std::vector<View> segments;
  // The order of the pairs is the order on screen, and a new kind needs its own pair here to be
  // selectable.
  for (const auto& [k, title] : {std::pair{Kind::characters, "Characters"}, std::pair{Kind::words, "Words"}}) {
    const bool on = k == kind;
    // The chosen segment's ground is the switch's pill, matched from segment to segment.
    constexpr ChipStyle segment{24, 12, 12, std::nullopt};
    View label = kitChip(styledText(title, HalvoType::pill)
                             .foregroundColor(on ? Palette::ink : Palette::inkSecondary)
                             .lineLimit(1)
                             .fixedSize(),
                         segment, std::nullopt);
    // Both segments would use the same id and namespace, so only one may carry the pill at a time;
    // that holds because the listed kinds differ. The pill takes no hits, which leaves the click
    // to the button.
    if (on) {
      const Shape capsule = segment.shape();
      label = label.background(View(capsule.fill(Palette::weatherWhite16))
                                   .overlay(capsule.strokeBorder(Palette::fillSoft, 0.5))
                                   .matchedGeometryEffect(ViewId("pill"), pill)
                                   .allowsHitTesting(false));
    }
    auto chosen = pick;
    // Gives the closure a plain variable to capture in place of the structured binding.
    const Kind picked = k;
    View button = Button(label.contentShape(Shape::capsule()),
                         [chosen, picked] {
                           if (chosen) chosen(picked);
                         })
                      .buttonStyle(NoPressStyle{})
                      .accessibilityLabel(title);
    segments.push_back(on ? button.accessibilityAddTraits(AccessibilityTrait::selected) : button);
  }
  return HStack(VAlign::center, 0, std::move(segments))
      .padding(2)
      .background(Shape::capsule().fill(Palette::hairline))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), kind)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Kind");
}

// The warning is tested before the pick, so a row that would replace a code stays orange whether
// it is chosen or not.
PaletteColor PasswordsCodeChoiceRow::detailInk(bool picked, bool warns) {
  if (warns) return Palette::orange;
  return picked ? Palette::inkSecondary : Palette::inkTertiary;
}

View PasswordsCodeChoiceRow::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  const Shape card = Shape::roundedRect(14);
  // The 24-point mark slot stays even without a mark, and the check is hidden by opacity rather
  // than removed. That way the labels of neighbouring rows line up and nothing shifts when the
  // pick moves.
  View face =
      HStack(VAlign::center, 12,
             {(mark ? mark() : View()).frame(FrameSpec{}.minWidth(24).maxWidth(24).alignment(Alignment::leading())),
              VStack(HAlign::leading, 2,
                     {styledText(label, HalvoType::question).foregroundColor(Palette::ink),
                      styledText(detail, textStyle(12, HalvoType::Weight::regular, 1.3)).foregroundColor(detailInk(picked, detailWarns))})
                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
              passwordsGlyph(Glyph::check, 10.5, Font::semibold, 15)
                  .foregroundColor(Palette::ink)
                  .opacity(picked ? 1 : 0)
                  .frame(FrameSpec{}.minWidth(22).maxWidth(22).alignment(Alignment::trailing()))})
          .padding(EdgeInsets{9, 10, 9, 10});
  // The pick's wash comes before the hover's, so a chosen row keeps its tint under the pointer.
  if (picked) face = face.background(card.fill(tint.opacity(0.16)));
  else if (hovering.get()) face = face.background(card.fill(Palette::hairline));
  // The content shape makes the whole card take the click, including the gaps of a row that has no
  // ground drawn.
  View button = Button(face.contentShape(card), action).buttonStyle(NoPressStyle{});
  button = kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
  return picked ? button.accessibilityAddTraits(AccessibilityTrait::selected) : button;
}

}  // namespace halvo
