#pragma once
// Items left to right at their own ideal sizes, wrapping onto further lines like words
// when the width runs out; tops aligned, nothing stretched. One spacing both ways.
#include <vector>

#include "ui/Views.hpp"

namespace halvo {

struct ControlsFlow {
  double spacing = 6;  // points, between neighbours on a line and between lines

  struct Row {
    std::vector<int> items;  // positions in the subviews, in order
    double width = 0;        // the items plus the spacing between them
    double height = 0;       // the tallest item's
    bool operator==(const Row&) const = default;
  };

  // Greedy, in order; an item wider than `maxWidth` stands alone on its own line.
  std::vector<Row> rows(const std::vector<ui::Size>& sizes, double maxWidth) const;
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
};

}  // namespace halvo
