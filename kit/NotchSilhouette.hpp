#pragma once
// The notch's outline: square at the top, with continuous rounded corners at the bottom,
// as it hangs from the screen's edge.
#include "ui/Shape.hpp"

namespace halvo {

ui::Shape notchSilhouette(double bottomRadius);

}  // namespace halvo
