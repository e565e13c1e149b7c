#pragma once
// The kit's status chip: a coloured dot beside a one-line label that names a state (a
// report's, a browser's), in a style each screen names with its own numbers.
#include "ui/Views.hpp"

namespace halvo {

struct StatusChipStyle {
  double dot = 7;      // points across the dot
  double spacing = 6;  // points between the dot and the label
  bool operator==(const StatusChipStyle&) const = default;
};

// The dot filled with `dotInk`, centred on the caller's label, before it.
ui::View kitStatusChip(ui::View label, ui::Color dotInk, const StatusChipStyle& style);

}  // namespace halvo
