#include "kit/controls/FirstRunRow.hpp"

#include <cmath>

#include "kit/controls/Choices.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"

namespace halvo {

using namespace ui;

namespace {

View firstRunRowWords(std::string text, double size, HalvoType::Weight weight, std::optional<PaletteColor> ink) {
  return styledText(std::move(text), textStyle(size, weight, 1.3, 0, ink));
}

}  // namespace

View FirstRunSwitch::body(Ctx&) const {
  return View(HalvoSwitch{Binding<bool>::constant(isOn), "", HalvoSwitch::Look::notch})
      .allowsHitTesting(false)
      .accessibilityHidden();
}

View FirstRunRow::body(Ctx&) const {
  View words = HStack(VAlign::center, 12,
                      {(lead ? lead() : View(EmptyView())).frame(30, std::nullopt),
                       VStack(HAlign::leading, 0,
                              {firstRunRowWords(title, 12.5, HalvoType::Weight::semibold, std::nullopt).lineLimit(1),
                               firstRunRowWords(caption, 11.5, HalvoType::Weight::regular, Palette::inkSecondary)
                                   .fixedSize(false, true)})
                           // The flexible space after the words is theirs to wrap into.
                           .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))});
  const Shape shape = Shape::roundedRect(13);
  auto ground = [&shape](View v) {
    return v.padding(EdgeInsets{11, 13, 11, 13}).background(shape.fill(PaletteColor{1, 1, 1, 0.045}));
  };
  const bool withFixes = !fixes.empty();
  View part = withFixes ? words : ground(words);
  if (!press) {
    part = part.accessibilityElement(AccessibilityChildren::combine);
  } else {
    part = Button(part.contentShape(withFixes ? Shape::rect() : shape), press).buttonStyle(PressStyle{0.98});
    part = part.accessibilityLabel(title).accessibilityHint(caption);
    if (switchedOn) part = part.accessibilityValue(*switchedOn ? "On" : "Off").accessibilityAddTraits(AccessibilityTrait::toggle);
  }
  if (!withFixes) return part;
  std::vector<View> row{part};
  for (const auto& fix : fixes) {
    HalvoButton b;
    b.title = fix.title;
    b.kind = HalvoButton::Kind::secondary();
    b.size = HalvoButton::Size::small;
    b.action = fix.action;
    row.push_back(View(b).fixedSize());
  }
  return ground(HStack(VAlign::center, 12, std::move(row)));
}

}  // namespace halvo
