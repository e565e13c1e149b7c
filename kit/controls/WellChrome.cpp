#include "kit/controls/WellChrome.hpp"

#include "kit/style/Palette.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

View wellChrome(const View& content, double cornerRadius) {
  const auto well = Shape::roundedRect(cornerRadius);
  return content.background(View(well.fill(Palette::wash03))).overlay(well.strokeBorder(Palette::wash085, 1));
}

}  // namespace halvo
