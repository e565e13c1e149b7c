/*
 * Turns a time within a looping scene into a pose, in design units, by easing values through fixed
 * time windows. phase() folds the running clock into the loop or falls back to the still time, and
 * its result is a time the step's pose function can take. The pose functions are stateless and
 * share progress(), so neighbouring windows have to meet at equal values or the drawing jumps.
 */
#include "notch/TourSceneMath.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/Keyframes.hpp"

namespace halvo {

// The smaller ratio wins so the whole design space fits, centred across and kept at the top. A 568
// × 112 view gives min(2, 1) = 1 and originX (568 - 284) / 2 = 142.
TourSceneMetrics TourSceneMetrics::fitting(double w, double h) {
  TourSceneMetrics m;
  m.scale = std::max(std::min(w / kWidth, h / kHeight), kLeastScale);
  // NaN passes through std::max because comparisons with it are false, so it is caught here along
  // with infinity.
  if (!std::isfinite(m.scale)) m.scale = kLeastScale;
  m.originX = (w - kWidth * m.scale) / 2;
  return m;
}

namespace TourSceneMath {

namespace {

constexpr CubicBezier kEase{0.42, 0, 0.58, 1};
// Fingers show from 0.3 s before a start to 0.9 s after it. Starts 1.5 s apart keep those windows
// from overlapping, and the last ends at 4.4, inside the 4.5 s loop.
constexpr std::array<double, 3> kSwipeStarts{0.5, 2.0, 3.5};

double lerp(double a, double b, double p) { return a + (b - a) * p; }
TourScenePoint lerp(TourScenePoint a, TourScenePoint b, double p) { return {lerp(a.x, b.x, p), lerp(a.y, b.y, p)}; }

}  // namespace

double loopLength(TourStep step) {
  switch (step) {
    case TourStep::openClose: return 4.0;
    case TourStep::pages: return 4.5;
    case TourStep::editWidget: return 5.0;
    case TourStep::shelfDrop: return 4.0;
    case TourStep::agentCard: return 1.8;
  }
  return 4.0;
}

// Each still is a telling moment: at 2.0 the hover scene is fully open (1.5) and has not begun to
// close (2.7).
double stillTime(TourStep step, bool click) {
  switch (step) {
    case TourStep::openClose: return click ? 2.25 : 2.0;
    case TourStep::pages: return 1.2;
    case TourStep::editWidget: return 3.4;
    case TourStep::shelfDrop: return 2.6;
    case TourStep::agentCard: return 0;
  }
  return 0;
}

double phase(TourStep step, bool click, std::optional<double> time) {
  if (!time) return stillTime(step, click);
  return std::fmod(*time, loopLength(step));
}

double progress(double t, double a, double b) {
  if (a < b) {
    double x = (t - a) / (b - a);
    // Written as a negated test so that NaN also becomes 0.
    if (!(x >= 0)) x = 0;
    return kEase.value(std::min(x, 1.0));
  }
  // An empty or reversed window acts as a jump from 0 to 1 at b.
  return t >= b ? 1 : 0;
}

OpenClosePose openClosePose(double t, bool click) {
  const double lead = click ? 1.25 : 1.0;
  const double leave = lead + 1.5;
  const double close = leave + 0.2;
  const TourScenePoint rest{236, 98}, notch{142, 11};
  OpenClosePose p;
  p.pointer = t < leave ? lerp(rest, notch, progress(t, 0, 1)) : lerp(notch, rest, progress(t, leave, leave + 0.7));
  p.open = t < close ? progress(t, lead, lead + 0.5) : 1 - progress(t, close, close + 0.5);
  if (click) {
    p.pointerScale = t < 1.15 ? 1 - 0.15 * progress(t, 1.05, 1.15) : 0.85 + 0.15 * progress(t, 1.15, 1.35);
    p.ripple = progress(t, 1.1, 1.7);
    p.rippleOpacity = (t > 1.1 && t < 1.7) ? 1 - p.ripple : 0;
  }
  return p;
}

PagesPose pagesPose(double t) {
  PagesPose p;
  // Summing the swipes counts pages: at t = 2.3 the first gives 1 and the second 0.5, so page is
  // 1.5.
  for (double s : kSwipeStarts) p.page += progress(t, s, s + 0.6);
  p.fingers = {186, 38};
  for (double s : kSwipeStarts) {
    if (!(s - 0.3 <= t && t <= s + 0.9)) continue;
    p.fingers = {186 - 86 * progress(t, s - 0.1, s + 0.6), 38};
    p.fingersOpacity = t < s ? progress(t, s - 0.3, s - 0.1) : 1 - progress(t, s + 0.6, s + 0.9);
    break;
  }
  return p;
}

EditPose editPose(double t) {
  EditPose p;
  p.stretch = t < 4.4 ? progress(t, 2.2, 3.0) : 1 - progress(t, 4.4, 4.8);
  // The legs join end to end; at 3.9 the stretch is 1, so x is 137 + 64 = 201, where the last leg
  // begins.
  if (t < 1.8)
    p.pointer = lerp({236, 98}, {109, 36}, progress(t, 0, 0.7));
  else if (t < 2.2)
    p.pointer = lerp({109, 36}, {137, 54}, progress(t, 1.8, 2.2));
  else if (t < 3.9)
    p.pointer = {137 + 64 * p.stretch, 54};
  else
    p.pointer = lerp({201, 54}, {236, 98}, progress(t, 3.9, 4.3));
  p.hold = progress(t, 0.8, 1.6);
  p.ringOpacity = t < 1.6 ? (t > 0.8 ? 1 : 0) : 1 - progress(t, 1.6, 1.75);
  if (t < 0.8)
    p.tileScale = 1;
  else if (t < 1.6)
    p.tileScale = 1 - 0.04 * progress(t, 0.8, 0.9);
  else if (t < 4.4)
    p.tileScale = 0.96 + 0.07 * progress(t, 1.6, 1.75);
  else
    p.tileScale = 1.03 - 0.03 * progress(t, 4.4, 4.6);
  p.handleOpacity = t < 3.9 ? progress(t, 1.6, 1.8) : 1 - progress(t, 3.9, 4.2);
  p.lifted = 1.6 <= t && t < 4.4;
  return p;
}

ShelfPose shelfPose(double t) {
  ShelfPose p;
  if (t < 1.3) {
    const double e = progress(t, 0.3, 1.3);
    // A quadratic curve whose control point lies above the top edge, which bows the path upward.
    const TourScenePoint p0{52, 86}, p1{72, -14}, p2{142, 14};
    const double a = (1 - e) * (1 - e), b = 2 * e * (1 - e), c = e * e;
    p.doc = {a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y};
  } else if (t < 3.8) {
    p.doc = {142, lerp(14, 34, progress(t, 1.3, 1.6))};
  } else {
    // The document has faded out by 3.7, so this jump back to the start is not seen.
    p.doc = {52, 86};
  }
  p.docScale = (t < 1.3 || t >= 3.8) ? 1 : 1 - 0.18 * progress(t, 1.3, 1.6);
  p.docOpacity = t < 3.8 ? 1 - progress(t, 3.4, 3.7) : progress(t, 3.8, 4.0);
  if (t < 1.6)
    p.pointer = {p.doc.x + 7, p.doc.y + 9};
  else if (t < 3.5)
    p.pointer = lerp({149, 43}, {236, 98}, progress(t, 1.6, 2.2));
  else
    p.pointer = lerp({236, 98}, {59, 95}, progress(t, 3.5, 4.0));
  p.open = t < 3.2 ? progress(t, 1.0, 1.4) : 1 - progress(t, 3.2, 3.6);
  return p;
}

AgentPose agentPose(double t) {
  AgentPose p;
  p.pulse = progress(t, 0.15, 1.05);
  p.pulseOpacity = (t > 0.15 && t < 1.05) ? 1 - p.pulse : 0;
  p.allowScale = t < 0.4 ? 1 + 0.07 * progress(t, 0.15, 0.4) : 1.07 - 0.07 * progress(t, 0.4, 0.75);
  return p;
}

}  // namespace TourSceneMath

}  // namespace halvo
