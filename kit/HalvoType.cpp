/*
 * Turns a text style into a font and lays it on a view: font() maps weight, design, digits and
 * spacing, and apply() adds upper case and ink where they are set. A 13-point style with line
 * height 1.5 gets 6.5 points of extra leading.
 */
#include "kit/HalvoType.hpp"

namespace halvo {

ui::Font HalvoType::font() const {
  int w = ui::Font::regular;
  switch (weight) {
    case Weight::light: w = ui::Font::light; break;
    case Weight::regular: w = ui::Font::regular; break;
    case Weight::medium: w = ui::Font::medium; break;
    case Weight::semibold: w = ui::Font::semibold; break;
    case Weight::bold: w = ui::Font::bold; break;
    case Weight::weight650: w = 650; break;
  }
  ui::Font f = ui::Font::system(size, w, face == Face::mono ? ui::Font::Design::mono : ui::Font::Design::sans);
  f.tabularDigits = numerals == Numerals::tabular;
  f.tracking = tracking;
  // Extra leading beyond the font's own line; a line height of 1.0 adds none.
  f.lineSpacing = std::max(0.0, (lineHeight - 1.0) * size);
  return f;
}

ui::View HalvoType::apply(ui::View text) const {
  ui::View v = text.font(font());
  if (uppercase) v = v.textCase(ui::TextCase::uppercase);
  // Without an ink no colour is set here.
  if (ink) v = v.foregroundColor(*ink);
  return v;
}

}  // namespace halvo
