#include "notch/ShellDirector.hpp"

#include <algorithm>

#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/WingMeasure.hpp"

namespace halvo {

namespace {
// A side circle of the closed island, until the closed faces draw their own: its radius
// and its gap from the body, in points.
constexpr double kClosedSideRadius = 11;
constexpr double kClosedSideGap = 6;
// The corner radius of an activity's peek, in points.
constexpr double kActivityPeekRadius = 22;
}  // namespace

void IslandShellDirector::judgeSides(bool closed) {
  const auto& layout = vm_->closedLayout();
  const bool wanted[2] = {closed && layout.left.has_value(), closed && layout.right.has_value()};
  for (IslandSide side : {IslandSide::left, IslandSide::right}) {
    const auto i = side == IslandSide::left ? 0 : 1;
    if (wanted[i] == sideShown_[i]) continue;
    sideShown_[i] = wanted[i];
    if (wanted[i])
      island_->showSideCircle(side, kClosedSideRadius, kClosedSideGap);
    else
      island_->retractSideCircle(side);
  }
}

void IslandShellDirector::judge() {
  judgeSides(vm_->state() == NotchViewModel::PanelState::closed);
  const auto& wings = vm_->closedLayout().wings;
  const LiveActivity* activity =
      wings.kind == ClosedLayout::Wings::Kind::activity && wings.activity ? &*wings.activity : nullptr;
  const auto housing = island_->housing.peek();
  // An activity's wings widen the closed island by one wing on each side.
  const double wingsWidth =
      activity ? housing.width + 2 * ClosedPanes::wingMeasure(activity->content).wing() : 0;
  switch (vm_->state()) {
    case NotchViewModel::PanelState::closed:
      if (activity)
        island_->present(wingsWidth, housing.height, housing.radius);
      else
        island_->restOnHousing();
      break;
    case NotchViewModel::PanelState::peek:
      if (activity && ActivityPeek::hasOwnPeek(activity->content))
        island_->present(std::max(vm_->peekWidth(), wingsWidth), ActivityPeek::height(activity->content, housing),
                         kActivityPeekRadius);
      else if (activity)
        island_->present(wingsWidth, housing.height, housing.radius);
      else
        island_->present(vm_->peekWidth(), vm_->geometry().notchHeight + 12, 14);
      break;
    case NotchViewModel::PanelState::open: {
      const auto size = vm_->openPanelSize();
      island_->present(size.width, size.height, 28);
      break;
    }
  }
}

}  // namespace halvo
