#pragma once
// Timing curves, keyframe tracks and looping timings that decorative motion is built of.
#include <cstddef>
#include <vector>

#include "ui/Animation.hpp"

namespace halvo {

struct CubicBezier {
  double x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1;
  bool operator==(const CubicBezier&) const = default;
  std::size_t hash() const;
  // y at x (clamped to 0...1): Newton's method, then bisection.
  double value(double x) const;
};

struct KeyframeTrack {
  struct Stop {
    double offset = 0;
    double value = 0;
    bool operator==(const Stop&) const = default;
  };
  // Stops are kept sorted by offset.
  KeyframeTrack(std::vector<Stop> stops, CubicBezier easing);
  double value(double progress) const;
  const std::vector<Stop>& stops() const { return stops_; }

 private:
  std::vector<Stop> stops_;
  CubicBezier easing_;
};

struct LoopTiming {
  double duration = 1;  // seconds, above zero
  double delay = 0;     // a negative delay starts the loop that far ahead
  bool alternates = false;
  bool operator==(const LoopTiming&) const = default;
  // Position 0...1 at time t; odd cycles run backward when alternating.
  double phase(double t) const;
};

// A timing curve with a duration; `moves` marks motion that reduce motion replaces by
// the quick critically damped spring.
struct TimedCurve {
  CubicBezier curve;
  double duration = 0.2;  // seconds
  double delay = 0;       // seconds
  bool moves = false;
  bool operator==(const TimedCurve&) const = default;
  // 0...1 at `t` seconds since the motion began.
  double progress(double t) const;
  ui::Animation animation(bool reduceMotion) const;
};

// The timed-curve presets screens use for their short transitions, numbered as listed.
namespace TimedCurves {
const TimedCurve& preset(int number);  // 1...22
inline constexpr int count = 22;
}  // namespace TimedCurves

}  // namespace halvo
