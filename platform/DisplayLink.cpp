/*
 * Drives onFrame from a repeating run loop timer. Each setter that changes something goes through
 * reschedule, which replaces the timer or, while paused or invalidated, leaves none.
 */
#include "platform/DisplayLink.hpp"

#include <algorithm>
#include <chrono>

namespace halvo::platform {

// A rate of 1 or less, or NaN, fails the comparison and becomes 60.
DisplayLink::DisplayLink(RunLoop& loop, double refreshRate) : loop_(loop), refresh_(refreshRate > 1 ? refreshRate : 60) {}

DisplayLink::~DisplayLink() { timer_.cancel(); }

void DisplayLink::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  reschedule();
}

void DisplayLink::setRefreshRate(double hz) {
  hz = hz > 1 ? hz : 60;
  if (hz == refresh_) return;
  refresh_ = hz;
  reschedule();
}

void DisplayLink::setReduced(bool reduced) {
  if (reduced == reduced_) return;
  reduced_ = reduced;
  reschedule();
}

double DisplayLink::framesPerSecond() const {
  if (!reduced_) return refresh_;
  // A 144 Hz screen drops to 30, while a 24 Hz screen keeps its 24.
  return std::min(refresh_, std::clamp(30.0, 15.0, 30.0));
}

double DisplayLink::now() const {
  return std::chrono::duration<double>(loop_.clock().now().time_since_epoch()).count();
}

void DisplayLink::invalidate() {
  valid_ = false;
  paused_ = true;
  timer_.cancel();
}

void DisplayLink::reschedule() {
  // The old timer must go first, or two would tick side by side.
  timer_.cancel();
  timer_ = {};
  if (paused_ || !valid_) return;
  auto interval = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(1.0 / framesPerSecond()));
  timer_ = loop_.every(interval, [this] {
    if (onFrame) onFrame(now());
  });
}

}  // namespace halvo::platform
