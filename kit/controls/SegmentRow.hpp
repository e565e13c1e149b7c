#pragma once
// One row of text segments bound to the chosen string, the selected one on a faint pill.
// The tiles use it, and the kit's string choice is a front over it.
#include <string>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

struct SegmentRow {
  static constexpr double kDefaultTextSize = 11;  // points
  std::vector<std::string> options;
  ui::Binding<std::string> selection;
  double textSize = kDefaultTextSize;  // points
  ui::View body(ui::Ctx& ctx) const;
  // A tap on an option: nothing for the selected one, else the commit haptic and the write.
  static void select(const ui::Binding<std::string>& selection, const std::string& option);
};

}  // namespace halvo
