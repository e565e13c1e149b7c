/*
 * Builds styles as plain values, then draws strings either through halvoType() or, in plainText,
 * straight from a system font that bypasses it.
 */
#include "kit/style/StyledText.hpp"

namespace halvo {

HalvoType textStyle(double size, HalvoType::Weight weight, double lineHeight, double tracking,
                    std::optional<PaletteColor> ink, bool tabular) {
  HalvoType t;
  t.size = size;
  t.weight = weight;
  t.lineHeight = lineHeight;
  t.tracking = tracking;
  t.ink = ink;
  t.numerals = tabular ? HalvoType::Numerals::tabular : HalvoType::Numerals::proportional;
  return t;
}

HalvoType mono(HalvoType style) {
  style.face = HalvoType::Face::mono;
  return style;
}

ui::View styledText(std::string text, const HalvoType& style, std::optional<PaletteColor> ink) {
  HalvoType inked = style;
  // Overrides the ink on the local copy, so the caller's style stays untouched; with no ink
  // passed, whatever the style holds, even none, goes through.
  if (ink) inked.ink = *ink;
  return halvoType(ui::Text(std::move(text)), inked);
}

ui::Text plainText(std::string text, double size, int weight, ui::Color ink, bool tabular) {
  ui::Font font = ui::Font::system(size, weight);
  if (tabular) font = font.monospacedDigit();
  return ui::Text(std::move(text)).font(font).foregroundColor(ink);
}

}  // namespace halvo
