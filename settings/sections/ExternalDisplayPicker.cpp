/*
 * Draws three cards, one for each style, and writes the picked style through the binding it was
 * given. The picker reads that binding once per body, marks the card whose style equals the value
 * and shows the sentence for the same value, so the marked card and the text agree. A press goes
 * the other way: the card's action sets the binding, which holds the only copy of the choice.
 */
#include "settings/sections/ExternalDisplayPicker.hpp"

#include <string>

#include "kit/controls/MockChoiceCard.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "settings/NotchSettingsLook.hpp"

namespace halvo {

using namespace ui;

// The picker also uses this title as the card's view id, so the titles must stay distinct.
std::string_view ExtCard::title(ExternalNotchStyle style) {
  switch (style) {
    case ExternalNotchStyle::hidden: return "Hidden";
    case ExternalNotchStyle::pill: return "Hint";
    case ExternalNotchStyle::full: return "Full";
  }
  return "";
}

// selected changes the ink of the pill and full drawings but not of the hidden one; there only the
// card, which is handed selected as well, can show the choice.
View ExtCard::body(Ctx&) const {
  View drawing;
  switch (style) {
    case ExternalNotchStyle::hidden:
      drawing = View(Shape::roundedRect(3).fill(Palette::black))
                    .overlay(View(Shape::roundedRect(3).strokeBorder(Palette::fillSoft, 1)))
                    .frame(24, 5);
      break;
    case ExternalNotchStyle::pill:
      drawing = View(Shape::capsule().fill(selected ? Palette::strongInk : Palette::normalInk)).frame(26, 7).padding(Edge::top, 4);
      break;
    case ExternalNotchStyle::full:
      // The infinite maximum width stretches the bar across the card, while the equal minimum and
      // maximum pin its height to 13.
      drawing = View(Shape::roundedRect(3).fill(selected ? Palette::normalInk : Palette::faintInk))
                    .frame(FrameSpec().maxWidth(infinity).minHeight(13).maxHeight(13))
                    .padding(EdgeInsets{4, 4, 0, 4});
      break;
  }
  // The spacer takes the height left over and holds the drawing against the card's top, where the
  // screen's edge would be.
  View mock = VStack(HAlign::center, 0, {drawing, Spacer(0)});
  return View(MockChoiceCard{std::string(title(style)), std::nullopt, std::nullopt, selected, 36, action, mock});
}

std::string_view ExternalDisplayPicker::sentence(ExternalNotchStyle style) {
  if (style == ExternalNotchStyle::full) return "Always in view, so a click on it opens Halvo, and a hover peeks after a short pause.";
  return "While Halvo is idle, a click on its spot reaches the app's menus under it, and a hover peeks after a short "
         "pause.";
}

View ExternalDisplayPicker::body(Ctx&) const {
  const auto current = selection.get();
  std::vector<View> cards;
  for (auto style : {ExternalNotchStyle::hidden, ExternalNotchStyle::pill, ExternalNotchStyle::full}) {
    // The action outlives this body, so it holds its own copy of the binding and not a pointer to
    // the picker.
    auto sel = selection;
    cards.push_back(View(ExtCard{style, style == current, [sel, style] { sel.set(style); }}).id(std::string(ExtCard::title(style))));
  }
  return VStack(
      HAlign::leading, 7,
      {VStack(HAlign::leading, 2,
              {plainText("When there's no visible notch", 10, Font::medium, panellook::secondary),
               plainText("A monitor, an iMac or an older MacBook, or a MacBook set to a resolution that hides its "
                               "notch (that one still opens like a notch).",
                               10.5, Font::regular, panellook::secondary)
                   .fixedSize(false, true)})
           .padding(Edge::leading, 2),
       HStack(VAlign::center, 8, std::move(cards)),
       plainText(std::string(sentence(current)), 10.5, Font::regular, panellook::secondary)
           .fixedSize(false, true)
           .padding(Edge::horizontal, 2)});
}

}  // namespace halvo
