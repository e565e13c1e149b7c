#pragma once
// Text styles of the type scale, and a button style without a look of its own.
#include <optional>

#include "kit/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct HalvoType {
  enum class Weight { light, regular, medium, semibold, bold, weight650 };
  enum class Face { system, mono };
  enum class Numerals { proportional, tabular };

  double size = 13;
  Weight weight = Weight::regular;
  double lineHeight = 1.0;  // a multiple of the size
  double tracking = 0;
  Face face = Face::system;
  std::optional<PaletteColor> ink;
  bool uppercase = false;
  Numerals numerals = Numerals::proportional;
  bool operator==(const HalvoType&) const = default;

  ui::Font font() const;
  // The text set in this style.
  ui::View apply(ui::View text) const;
};

// The label as it is: no pressed, hover or focus look.
struct NoPressStyle {
  ui::View makeBody(const ui::ButtonConfiguration& c) const { return c.label; }
  bool operator==(const NoPressStyle&) const = default;
};

}  // namespace halvo
