#include "kit/LoopTimeline.hpp"

#include "ui/Views.hpp"

namespace halvo {

LowPowerMode& LowPowerMode::shared() {
  static LowPowerMode mode;
  return mode;
}

ui::View LoopTimeline::body(ui::Ctx& ctx) const {
  bool running = active && isVisible && ctx.env(kitenv::loopsVisible);
  if (running && kind == LoopClock::Kind::decorative) {
    const auto& pinned = ctx.env(kitenv::pinnedLowPower);
    bool lowPower = pinned ? *pinned : LowPowerMode::shared().isEnabled();
    running = !ctx.env(ui::env::reduceMotion) && !lowPower;
  }
  if (!running) return content(std::nullopt);
  auto fn = content;
  return ui::TimelineView(ui::TimelineSchedule::animation(30), [fn](double now) { return fn(now); });
}

}  // namespace halvo
