#include "notch/ShellDirector.hpp"

namespace halvo {

namespace {
// A side circle of the closed island, until the closed faces draw their own: its radius
// and its gap from the body, in points.
constexpr double kClosedSideRadius = 11;
constexpr double kClosedSideGap = 6;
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
  switch (vm_->state()) {
    case NotchViewModel::PanelState::closed: island_->restOnHousing(); break;
    case NotchViewModel::PanelState::peek:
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
