#pragma once
// Blanking of secrets while the notch is captured for feedback: the one shield of the
// process says when a capture is under way, and a blanked view draws a placeholder in
// its content's place meanwhile. Every screen that shows a code or a password reaches
// it here, below them all.
#include <memory>

#include "platform/Observation.hpp"
#include "ui/Views.hpp"

namespace halvo {

class CaptureShield : public platform::Observable {
 public:
  platform::Published<bool> active{false};
  static std::shared_ptr<CaptureShield> shared();
};

struct CaptureBlanked {
  std::shared_ptr<CaptureShield> shield;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// The content blanked by the shared shield.
ui::View captureBlanked(const ui::View& content);

}  // namespace halvo
