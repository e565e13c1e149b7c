/*
 * Builds the outline from the rectangle it receives, rounding two corners by the captured radius.
 */
#include "kit/NotchSilhouette.hpp"

#include "ui/Corners.hpp"

namespace halvo {

ui::Shape notchSilhouette(double bottomRadius) {
  return ui::Shape::custom([k = bottomRadius](ui::Rect r) {
    return ui::continuousCornersPath(r, ui::CornerRadii{0, 0, k, k});
  });
}

}  // namespace halvo
