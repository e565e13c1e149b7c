#pragma once
// Keeps the open notch pinned while a screen's condition holds (a permission prompt is up,
// an import runs), and gives the pin back as it found it: a pin the user had set stays.
#include <functional>
#include <memory>

#include "ui/View.hpp"

namespace halvo {

// The open notch's pin, as the notch's window hands it to the views it shows.
struct NotchPin {
  std::function<bool()> pinned;
  std::function<void(bool)> setPinned;
};

namespace kitenv {
// None: no notch to pin (the modifier then does nothing).
inline const ui::EnvKey<std::shared_ptr<const NotchPin>> notchPin{"notchPin", nullptr};
}  // namespace kitenv

// What one modifier did to the pin: whether it holds it, and the pin before it took hold.
struct NotchPinHold {
  bool held = false;
  bool before = false;
  bool operator==(const NotchPinHold&) const = default;
  // The condition's new value (and its first one when the view is first shown).
  void follow(bool holding, const NotchPin& pin);
  // The view went away.
  void release(const NotchPin& pin);
};

struct HoldsNotchOpen {
  bool holding = false;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  bool operator==(const HoldsNotchOpen&) const = default;
};

}  // namespace halvo
