#pragma once
// A rectangle whose corners each have their own radius, all continuous (the smooth corner of
// a continuous rounded rectangle); a radius of 0 leaves that corner square.
#include "ui/Shape.hpp"

namespace halvo::ui {

struct CornerRadii {
  double topLeading = 0, topTrailing = 0, bottomTrailing = 0, bottomLeading = 0;
};

Path continuousCornersPath(Rect r, CornerRadii radii);

}  // namespace halvo::ui
