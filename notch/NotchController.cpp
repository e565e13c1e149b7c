#include "notch/NotchController.hpp"

#include <algorithm>
#include <cmath>

#include "notch/LookPanel.hpp"
#include "notch/NotchWindow.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

NotchController::NotchController(const platform::Screen& screen, const NotchServices& services)
    : screen_(screen),
      display_(DisplayInfo::fromScreen(screen)),
      defaults_(services.defaults),
      vm_(NotchViewModel::make(NotchGeometry::of(screen), services.grid, services.modes,
                               services.loop ? *services.loop : platform::RunLoop::main())) {
  if (services.windows) {
    auto& loop = services.loop ? *services.loop : platform::RunLoop::main();
    window_ = std::make_unique<NotchWindow>(*services.windows, loop, screen, vm_,
                                            services.reduceMotion && services.reduceMotion());
    wireWindow();
    const bool glass = defaults_ && defaults_->stringForKey("notch.look.v1") == "glass";
    LookPanel::applyLook(glass ? NotchLook::glass : NotchLook::classic, LookPanel::liveGlassAvailable());
  }
}

NotchController::~NotchController() {
  if (!tornDown_) tearDown();
}

NotchViewModel::HoverCourtesy NotchController::hoverCourtesy() const {
  double delay = 0.07;
  std::optional<bool> peekOnHover;
  if (defaults_) {
    if (auto d = defaults_->doubleForKey("notch.peekDelay.v1")) delay = *d;
    peekOnHover = defaults_->boolForKey("notch.peekOnHover.v1");
  }
  if (!std::isfinite(delay)) delay = 0.07;
  delay = std::round(std::clamp(delay, 0.02, 0.5) * 100) / 100;
  // Hover does not open the panel by itself here, so a stored "no peek" is honoured.
  return {delay, false, peekOnHover != false};
}

void NotchController::wireWindow() {
  auto* window = window_.get();
  std::weak_ptr<NotchViewModel> weak = vm_;
  window->onMouseEntered = [this, weak] {
    if (auto vm = weak.lock()) vm->pointerEntered(std::nullopt, hoverCourtesy());
  };
  window->onMouseExited = [weak] {
    if (auto vm = weak.lock()) vm->pointerExited();
  };
  window->onPress = [weak](platform::Point) {
    auto vm = weak.lock();
    if (!vm) return;
    if (vm->state() == NotchViewModel::PanelState::open) return;
    vm->tapClosedNotch({});
  };
  window->onKey = [weak](const KeyRouter::Key& key) {
    auto vm = weak.lock();
    if (!vm || vm->state() != NotchViewModel::PanelState::open) return false;
    return vm->handleKey(key) != KeyOutcome::unhandled;
  };
  vm_->onStateChange = [window] { window->applyState(); };
}

void NotchController::tearDown() {
  if (tornDown_) return;
  tornDown_ = true;
  vm_->cancelHoverWork();
  vm_->onStateChange = nullptr;
  if (window_) window_->close();
}

}  // namespace halvo
