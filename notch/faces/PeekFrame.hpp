#pragma once
// What every peek is drawn in: the housing it grows from, its width, how it comes in after
// the pane before it, and where its buttons send their actions.
#include <functional>

#include "activity/LiveActivity.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"

namespace halvo {

using ActivityFire = std::function<ActivityOutcome(const ActivityAction&)>;

struct PeekFrame {
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  ActivityFire fire;
};

}  // namespace halvo
