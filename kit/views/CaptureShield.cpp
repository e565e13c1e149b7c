#include "kit/views/CaptureShield.hpp"

#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

// The one shared shield every notch blanks under while a feedback capture runs.
std::shared_ptr<CaptureShield> CaptureShield::shared() {
  static const auto shield = std::make_shared<CaptureShield>();
  return shield;
}

View CaptureBlanked::body(Ctx&, View content) const {
  if (!shield || !shield->active.get()) return content;
  return content.opacity(0).overlay(View(Shape::capsule().fill(Palette::wash12)).accessibilityHidden());
}

View captureBlanked(const View& content) { return content.modifier(CaptureBlanked{CaptureShield::shared()}); }

}  // namespace halvo
