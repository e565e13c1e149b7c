/*
 * Shows a faint capsule over the content while the shield is active; the content keeps its place
 * in the layout, merely turned fully transparent.
 */
#include "kit/views/CaptureShield.hpp"

#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

View CaptureBlanked::body(Ctx& ctx, View content) const {
  const auto shield = ctx.env(kitenv::captureShield);
  if (!shield || !shield->active.get()) return content;
  return content.opacity(0).overlay(View(Shape::capsule().fill(Palette::wash12)).accessibilityHidden());
}

View captureBlanked(const View& content) { return content.modifier(CaptureBlanked{}); }

}  // namespace halvo
