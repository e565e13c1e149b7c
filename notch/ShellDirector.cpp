#include "notch/ShellDirector.hpp"

namespace halvo {

void IslandShellDirector::judge() {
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
