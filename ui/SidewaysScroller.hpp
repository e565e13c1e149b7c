#pragma once

#include "ui/Geometry.hpp"

namespace halvo::ui {

class Host;

// Whether a window point lies over a scroll view whose content is more than a point wider
// than the view (a row that scrolls sideways itself).
bool sidewaysScrollerAt(Host& host, Point p);

}  // namespace halvo::ui
