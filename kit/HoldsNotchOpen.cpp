/*
 * Pins the notch while a condition holds and puts the earlier pin back afterwards, both when the
 * condition ends and when the view disappears.
 */
#include "kit/HoldsNotchOpen.hpp"

namespace halvo {

using namespace ui;

void NotchPinHold::follow(bool holding, const NotchPin& pin) {
  if (!pin.pinned || !pin.setPinned) return;
  if (holding && !held) {
    // Read the pin before setting it, or before would record the hold's own true and the notch
    // would stay pinned afterwards.
    before = pin.pinned();
    held = true;
    pin.setPinned(true);
  } else if (!holding && held) {
    held = false;
    pin.setPinned(before);
  }
}

void NotchPinHold::release(const NotchPin& pin) {
  if (!held || !pin.setPinned) return;
  held = false;
  pin.setPinned(before);
}

View HoldsNotchOpen::body(Ctx& ctx, View content) const {
  auto hold = ctx.state<std::shared_ptr<NotchPinHold>>("hold", std::make_shared<NotchPinHold>()).get();
  const auto pin = ctx.env(kitenv::notchPin);
  return content
      .onChange<bool>(holding, true,
                      [hold, pin](const bool&, const bool& now) {
                        if (pin) hold->follow(now, *pin);
                      })
      .onDisappear([hold, pin] {
        if (pin) hold->release(*pin);
      });
}

}  // namespace halvo
