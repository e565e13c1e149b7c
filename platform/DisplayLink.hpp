#pragma once
// Frames for an animated surface, on the run loop: ticks at the refresh rate of the
// panel's screen while unpaused, or at a reduced 15-30 frames a second when asked.
#include <functional>

#include "platform/RunLoop.hpp"

namespace halvo::platform {

class DisplayLink {
 public:
  DisplayLink(RunLoop& loop, double refreshRate);
  ~DisplayLink();
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  // Called once per frame with the frame's time (seconds on the loop's clock).
  std::function<void(double time)> onFrame;

  void setPaused(bool paused);
  bool isPaused() const { return paused_; }
  // The screen's refresh rate, e.g. when the panel moved to another screen.
  void setRefreshRate(double hz);
  // Reduced: a preferred 30 frames a second, kept within 15-30 and never above the
  // screen's own rate.
  void setReduced(bool reduced);
  double framesPerSecond() const;
  double now() const;
  // Stops for good; later unpausing does nothing.
  void invalidate();

 private:
  void reschedule();
  RunLoop& loop_;
  double refresh_;
  bool paused_ = true, reduced_ = false, valid_ = true;
  WorkItem timer_;
};

}  // namespace halvo::platform
