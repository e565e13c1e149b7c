#pragma once
// The one-mark face of a live activity in a side bubble of the closed notch: no text,
// nothing tappable of its own (the bubble's host takes the tap and names it).
#include "activity/LiveActivity.hpp"
#include "ui/Views.hpp"

namespace halvo {

class ActivityFaceTable;

struct ActivityBubble {
  LiveActivity activity;
  // A kind with a row here draws its mark through the row (none: every kind its own mark).
  const ActivityFaceTable* faces = nullptr;
  // The download ring's fraction: full once finished.
  static std::optional<double> downloadFraction(const ActivityContent::Download& d);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
