#pragma once
// What the painter drew as text: each laid-out text's lines where they landed on the
// surface, and whether any of it was cut (an ellipsis, lines past the limit, or a line
// reaching out of the clip). Tests read it to see a text whole, not the view tree.
#include <string>
#include <vector>

#include "ui/Geometry.hpp"

namespace halvo::ui {

struct DrawnText {
  std::string text;          // the text as given, before any cut
  Rect box;                  // the text's own frame, in surface points
  std::vector<Rect> lines;   // each drawn line's extent, in surface points, inside the clip
  bool ellipsized = false;   // an ellipsis or lines left out past the line limit
  bool clipped = false;      // a drawn line reached past the clip around it
  bool whole() const { return !ellipsized && !clipped; }
  // The union of the lines.
  Rect ink() const;
};

// While one lives on this thread, every text drawn on it is recorded here, in drawing order.
class DrawnTextRecorder {
 public:
  DrawnTextRecorder();
  ~DrawnTextRecorder();
  DrawnTextRecorder(const DrawnTextRecorder&) = delete;
  DrawnTextRecorder& operator=(const DrawnTextRecorder&) = delete;
  const std::vector<DrawnText>& texts() const { return texts_; }
  static DrawnTextRecorder* current();
  void add(DrawnText t) { texts_.push_back(std::move(t)); }

 private:
  std::vector<DrawnText> texts_;
  DrawnTextRecorder* outer_ = nullptr;
};

}  // namespace halvo::ui
