#include "kit/controls/WellChrome.hpp"

#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

View wellChrome(const View& content, double cornerRadius) {
  const auto well = Shape::roundedRect(cornerRadius);
  return content.background(View(well.fill(Color::white(0.03)))).overlay(well.strokeBorder(Color::white(0.085), 1));
}

}  // namespace halvo
