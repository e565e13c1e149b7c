/*
 * Lays the looping equaliser over a still drawing. body gathers the conditions for looping into
 * runs, passes them down, and hides the still drawing once the layers report through layersLive
 * that they are live.
 */
#include "kit/EqualiserLayerView.hpp"
#include "kit/LoopTimeline.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

View EqualiserView::body(Ctx& ctx) const {
  const Equaliser::Metrics m = Equaliser::Metrics::of(size);
  const auto& pinned = ctx.env(kitenv::pinnedLowPower);
  // A pinned value takes precedence over the device's own setting.
  const bool lowPower = pinned ? *pinned : LowPowerMode::shared().isEnabled();
  const bool reduce = ctx.env(env::reduceMotion);
  const bool runs = isPlaying && isVisible && ctx.env(kitenv::loopsVisible) && !reduce && !lowPower;
  const bool layers = ctx.env(kitenv::loopLayers);
  auto layersLive = ctx.state<bool>("layersLive", false);

  // This matches the layers' holding pose while playing and their resting pose otherwise.
  const auto still = EqualiserMotion::frame(EqualiserMotion::holdTime, isPlaying);
  std::vector<View> stack{equaliserDrawing(style, m, still, tint).opacity(layers && layersLive.get() ? 0 : 1).id("still")};
  if (layers) {
    EqualiserLayerView::State state{style, m, tint, isPlaying, runs, reduce};
    stack.push_back(EqualiserLayers{state, [layersLive](bool live) { layersLive.set(live); }});
  }
  // These repeat the numbers of quickSpring and poseSpring in the layers and should change with
  // them.
  const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
  return ZStack(std::move(stack)).frame(m.width(style), m.height).animation(spring, isPlaying).accessibilityHidden();
}

}  // namespace halvo
