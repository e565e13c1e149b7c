#pragma once
// Whether one of the program's menus is tracking, wherever it opened: the notches, the
// settings window and the shelf's menus each say when theirs begins and ends, and every
// notch holds itself open while any one is up. Main loop only.
#include "platform/CannotHappen.hpp"
#include "platform/Signal.hpp"

namespace halvo {

class MenuTracking {
 public:
  MenuTracking() = default;
  MenuTracking(const MenuTracking&) = delete;
  MenuTracking& operator=(const MenuTracking&) = delete;

  // Two menus overlap for a moment (one opens as the click that opened it closes the
  // other), so the program tracks until the last one ends.
  void began() {
    if (++open_ == 1) changed_.emit();
  }
  void ended() {
    if (open_ == 0) platform::cannotHappen("a menu ended tracking that never began");
    if (--open_ == 0) changed_.emit();
  }
  bool tracking() const { return open_ > 0; }
  // After `tracking` changed.
  platform::Signal<>& changed() { return changed_; }

 private:
  int open_ = 0;
  platform::Signal<> changed_;
};

}  // namespace halvo
