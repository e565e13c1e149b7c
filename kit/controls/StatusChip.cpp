/*
 * Builds the chip as one centred row, the circle framed square at the style's size.
 */
#include "kit/controls/StatusChip.hpp"

namespace halvo {

using namespace ui;

View kitStatusChip(View label, Color dotInk, const StatusChipStyle& style) {
  return HStack(VAlign::center, style.spacing, {View(Shape::circle().fill(dotInk)).frame(style.dot, style.dot), std::move(label)});
}

}  // namespace halvo
