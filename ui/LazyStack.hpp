#pragma once
// A vertical stack for long lists. Inside a scroll view it builds, measures, lays out and
// draws only the rows near what the scroll view shows; rows keep their state while built.
// Shown rows have their exact heights, rows not measured yet the mean of those measured.
// Outside a scroll view every row is built. Each row is one view (groups are not spread).
#include <vector>

#include "ui/View.hpp"

namespace halvo::ui {

View LazyVStack(HAlign alignment, double spacing, std::vector<View> rows);

}  // namespace halvo::ui
