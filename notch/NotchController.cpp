#include "notch/NotchController.hpp"

namespace halvo {

NotchController::NotchController(const platform::Screen& screen, const NotchServices& services)
    : screen_(screen),
      display_(DisplayInfo::fromScreen(screen)),
      vm_(NotchViewModel::make(NotchGeometry::of(screen), services.grid, services.modes,
                               services.loop ? *services.loop : platform::RunLoop::main())) {}

NotchController::~NotchController() {
  if (!tornDown_) tearDown();
}

void NotchController::tearDown() {
  if (tornDown_) return;
  tornDown_ = true;
  vm_->cancelHoverWork();
  vm_->onStateChange = nullptr;
}

}  // namespace halvo
