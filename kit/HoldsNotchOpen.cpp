#include "kit/HoldsNotchOpen.hpp"

namespace halvo {

using namespace ui;

namespace {
// What one modifier did to the pin: whether it holds it, and the pin before it took hold.
struct KitPinHold {
  bool held = false;
  bool before = false;
};
}  // namespace

View HoldsNotchOpen::body(Ctx& ctx, View content) const {
  auto hold = ctx.state<std::shared_ptr<KitPinHold>>("hold", std::make_shared<KitPinHold>()).get();
  const auto pin = ctx.env(kitenv::notchPin);
  auto apply = [hold, pin](bool now) {
    if (!pin || !pin->pinned || !pin->setPinned) return;
    if (now && !hold->held) {
      hold->before = pin->pinned();
      hold->held = true;
      pin->setPinned(true);
    } else if (!now && hold->held) {
      hold->held = false;
      pin->setPinned(hold->before);
    }
  };
  return content.onChange<bool>(holding, true, [apply](const bool&, const bool& now) { apply(now); })
      .onDisappear([apply] { apply(false); });
}

}  // namespace halvo
