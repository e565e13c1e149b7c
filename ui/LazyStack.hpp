#pragma once
// A vertical stack for long lists. Inside a scroll view it builds, measures, lays out and
// draws only the rows near what the scroll view shows; rows keep their state while built.
// Shown rows have their exact heights, rows not measured yet the typical one of the first
// rows measured.
// Outside a scroll view every row is built. Each row is one view (groups are not spread).
#include <cstddef>
#include <vector>

#include "ui/View.hpp"

namespace halvo::ui {

// Rows from which the program's long lists stack them lazily in their scroll view.
inline constexpr std::size_t lazyListThreshold = 12;

View LazyVStack(HAlign alignment, double spacing, std::vector<View> rows);

// The rows of a list in a scroll view: a plain stack, lazy from `lazyListThreshold` rows.
View ListRows(HAlign alignment, double spacing, std::vector<View> rows);
// Whether ListRows stacks that many rows lazily (a lazy stack cannot tell its whole height).
inline bool listRowsAreLazy(std::size_t rows) { return rows >= lazyListThreshold; }

}  // namespace halvo::ui
