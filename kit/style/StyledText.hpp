#pragma once
// A text in a style: the style made from the few values a screen sets, and the view that
// draws a string in it (font, tracking, line height, capitals and ink, by halvoType()).
#include <optional>
#include <string>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

// A style from its size and weight with the line height, tracking, ink and digits a screen
// sets; the rest keeps the type scale's defaults.
HalvoType textStyle(double size, HalvoType::Weight weight, double lineHeight = 1.0, double tracking = 0,
                    std::optional<PaletteColor> ink = std::nullopt, bool tabular = false);
// The same style in the mono face.
HalvoType mono(HalvoType style);

// The string drawn in the style, or in `ink` when given in place of the style's own.
ui::View styledText(std::string text, const HalvoType& style, std::optional<PaletteColor> ink = std::nullopt);

// The string in the system face at a size and any numeric weight, in `ink` (digits tabular
// when asked), off the type scale: no line height, no padding, each line as tall as the font
// draws it.
ui::Text plainText(std::string text, double size, int weight, ui::Color ink, bool tabular = false);

}  // namespace halvo
