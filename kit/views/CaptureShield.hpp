#pragma once
// Blanking of secrets while the notch is captured for feedback: the shield the app makes
// for the process says when a capture is under way, and a blanked view draws a
// placeholder in its content's place meanwhile. Every screen that shows a code or a
// password reaches it here, below them all, through its environment.
#include <memory>

#include "platform/Observation.hpp"
#include "ui/Views.hpp"

namespace halvo {

class CaptureShield : public platform::Observable {
 public:
  platform::Published<bool> active{false};
};

namespace kitenv {
// The shield the views below blank under; none: nothing is blanked.
inline const ui::EnvKey<std::shared_ptr<CaptureShield>> captureShield{"captureShield", nullptr};
}  // namespace kitenv

// Blanks its content while the environment's shield is up.
struct CaptureBlanked {
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// The content blanked by the environment's shield.
ui::View captureBlanked(const ui::View& content);

}  // namespace halvo
