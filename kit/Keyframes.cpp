/*
 * Computes eased motion over time. CubicBezier maps a time fraction to an eased fraction;
 * KeyframeTrack applies it between neighbouring stops, and TimedCurve applies it across one
 * duration or hands its control points to the UI's animation. LoopTiming separately folds endless
 * time into a repeating position.
 */
#include "kit/Keyframes.hpp"

#include <algorithm>
#include <cmath>

#include "kit/Hashing.hpp"

namespace halvo {

std::size_t CubicBezier::hash() const { return hashMixed(0, {x1, y1, x2, y2}); }

// The curve gives x and y for a parameter t, so t is first solved for the wanted x and then put
// into y. A NaN input counts as 0.
double CubicBezier::value(double x) const {
  x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
  auto bez = [](double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  auto slope = [&](double t) {
    const double u = 1 - t;
    return 3 * u * u * x1 + 6 * u * t * (x2 - x1) + 3 * t * t * (1 - x2);
  };
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double err = bez(t, x1, x2) - x;
    if (std::abs(err) < 1e-7) return bez(t, y1, y2);
    const double d = slope(t);
    // Dividing by a slope this small would throw t far off.
    if (std::abs(d) < 1e-6) break;
    t -= err / d;
  }
  // Newton wandered off or stalled on a flat stretch: halve the bracket, from x again.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    const double at = bez(t, x1, x2);
    if (std::abs(at - x) < 1e-9) break;
    // For control points with x in 0...1, x rises with t, so a low result means the answer lies
    // above t.
    if (at < x)
      lo = t;
    else
      hi = t;
    t = (lo + hi) / 2;
  }
  return bez(t, y1, y2);
}

KeyframeTrack::KeyframeTrack(std::vector<Stop> stops, CubicBezier easing)
    : stops_(std::move(stops)), easing_(easing) {
  // Stable, so two stops at one offset keep their given order and make a jump from the first value
  // to the second.
  std::stable_sort(stops_.begin(), stops_.end(), [](const Stop& a, const Stop& b) { return a.offset < b.offset; });
}

double KeyframeTrack::value(double p) const {
  if (stops_.empty()) return 0;
  p = std::clamp(p, 0.0, 1.0);
  if (p <= stops_.front().offset) return stops_.front().value;
  if (p >= stops_.back().offset) return stops_.back().value;
  // p lies strictly between the first and last offsets here, so the stop found has one before it.
  auto end = std::find_if(stops_.begin(), stops_.end(), [p](const Stop& s) { return s.offset >= p; });
  const Stop& b = *end;
  const Stop& a = *(end - 1);
  const double span = b.offset - a.offset;
  const double local = span > 0 ? (p - a.offset) / span : 1;
  return a.value + (b.value - a.value) * easing_.value(local);
}

double LoopTiming::phase(double t) const {
  const double u = (t - delay) / duration;
  // Floor, not truncation, keeps times before the delay in range: u = -0.25 gives k = -1 and p =
  // 0.75.
  const double k = std::floor(u);
  double p = u - k;
  // With a duration of 2 and no delay, t = 2.5 gives k = 1 and p = 0.25, turned round to 0.75.
  if (alternates && std::fmod(std::abs(k), 2.0) == 1.0) p = 1 - p;
  return p;
}

double TimedCurve::progress(double t) const {
  // Without a duration the motion is a step at the delay.
  const double local = duration > 0 ? (t - delay) / duration : (t >= delay ? 1 : 0);
  if (!(local > 0)) return 0;
  if (local >= 1) return 1;
  return curve.value(local);
}

ui::Animation TimedCurve::animation(bool reduceMotion) const {
  // The replacement spring starts at once, without the delay.
  if (reduceMotion && moves) return ui::Animation::spring(0.16, 1.0);
  return ui::Animation::curve(curve.x1, curve.y1, curve.x2, curve.y2, duration).delayed(delay);
}

const TimedCurve& TimedCurves::preset(int number) {
  static const TimedCurve table[count] = {
      {{0.42, 0, 1, 1}, 0.18, 0, true},        {{0.3, 0.1, 0.3, 1}, 1.5, 0.42, true},
      {{0.45, 0, 0.2, 1}, 0.58, 0, true},      {{0.2, 0.6, 0.4, 1}, 0.17, 0, true},
      {{0.25, 0.1, 0.25, 1}, 0.3, 0, true},    {{0.42, 0, 1, 1}, 0.13, 0, true},
      {{0.25, 0.1, 0.25, 1}, 0.15, 0, false},  {{0.25, 0.1, 0.25, 1}, 0.2, 0, false},
      {{0.3, 1.35, 0.45, 1}, 0.3, 0, false},   {{0, 0, 1, 1}, 0.25, 0, false},
      {{0.25, 0.1, 0.25, 1}, 0.3, 0, false},   {{0.25, 0.1, 0.25, 1}, 0.25, 0, false},
      {{0.3, 1.35, 0.45, 1}, 0.3, 0, false},   {{0.42, 0, 1, 1}, 0.18, 0, true},
      {{0.25, 0.1, 0.25, 1}, 0.15, 0, false},  {{0.25, 0.1, 0.25, 1}, 0.2, 0, false},
      {{0.25, 0.1, 0.25, 1}, 0.15, 0, false},  {{0.3, 1.35, 0.45, 1}, 0.25, 0, false},
      {{0, 0, 1, 1}, 0.3, 0, false},           {{0, 0, 1, 1}, 0.42, 0, true},
      {{0.25, 0.1, 0.25, 1}, 0.15, 0, true},   {{0.2, 0.6, 0.4, 1}, 0.17, 0, true},
  };
  // Out-of-range numbers take the nearest end: 0 gives preset 1, 30 gives preset 22.
  return table[std::clamp(number, 1, count) - 1];
}

}  // namespace halvo
