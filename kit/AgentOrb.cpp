/*
 * Draws a round gradient emblem and turns it with loop time. body hands a closure to LoopTimeline;
 * for a given time, pose turns time and motion into an angle and a scale, face builds the layers
 * for that angle, and the scale is applied to the finished stack. pose and face keep no changing
 * state, so equal inputs give equal results.
 */
#include "kit/AgentOrb.hpp"

#include <cmath>

#include "kit/LoopTimeline.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
// Subtracting the floor keeps negative times in range too: -0.25 gives 0.75.
double frac(double x) { return x - std::floor(x); }
}  // namespace

// The track begins and ends at 1.0, so the pulse repeats without a jump.
const KeyframeTrack& AgentOrb::waitingPulse() {
  static const KeyframeTrack track({{0, 1.0}, {0.5, 1.12}, {1, 1.0}}, CubicBezier{0.42, 0, 0.58, 1});
  return track;
}

AgentOrb::Pose AgentOrb::pose(std::optional<double> t, Motion motion) {
  // With no usable time the orb takes the default pose, angle 0 and scale 1.
  if (!t || !std::isfinite(*t)) return {};
  switch (motion) {
    case Motion::still: return {};
    case Motion::idle: return {frac(*t / 7) * 360, 1};
    // Turn and pulse have separate periods: at 1.1 s the angle is about 56.6 degrees and the scale
    // is at its peak, 1.12.
    case Motion::waiting: return {frac(*t / 7) * 360, waitingPulse().value(frac(*t / 2.2))};
    case Motion::working: return {frac(*t / 1.5) * 360, 1};
    case Motion::calm: return {frac(*t / 16) * 360, 1};
  }
  return {};
}

View AgentOrb::face(Palette::Agent agent, double angle, double size) {
  auto ramp = Palette::agentGradient(agent);
  // The list ends on the colour it began with, so no seam shows where the sweep closes.
  AngularGradient swirl{Gradient::of({ramp[0], ramp[1], ramp[2], ramp[3], ramp[1], ramp[0]}), UnitPoint::center(),
                        Angle::degrees(-90), Angle::degrees(270)};
  // hypot(0.68, 0.74) is the distance from the centre (0.32, 0.26) to the far corner of a unit
  // square.
  RadialGradient highlight{Gradient::of({Palette::orbWhite70, Palette::orbWhite70.opacity(0)}), UnitPoint{0.32, 0.26}, 0,
                           size * 0.44 * std::hypot(0.68, 0.74)};
  RadialGradient shade{Gradient::of({Palette::orbBlack34, Palette::orbBlack34.opacity(0)}), UnitPoint{0.72, 0.82}, 0,
                       size * 0.58 * std::hypot(0.72, 0.82)};
  // The swirl is 1.8 times as wide as the orb, more than a square's diagonal ratio of 1.42, so its
  // turning corners stay outside the clip circle.
  View stack = ZStack({
                          Shape::circle().fill(ramp[1]),
                          Shape::rect()
                              .fill(swirl)
                              .frame(size * 1.8, size * 1.8)
                              .rotationEffect(Angle::degrees(angle))
                              .blur(2.4),
                          Shape::rect().fill(highlight),
                          Shape::rect().fill(shade),
                      })
                   .frame(size, size)
                   .clipShape(Shape::circle());
  View glow = Shape::circle().inset(3).fill(Palette::swatch(agent)).frame(size, size).blur(7);
  return ZStack({glow, stack});
}

View AgentOrb::body(Ctx&) const {
  const auto a = agent;
  const auto m = motion;
  const double s = size;
  return View(LoopTimeline{LoopClock::Kind::decorative, motion != Motion::still, isVisible,
                           [a, m, s](std::optional<double> t) {
                             Pose p = pose(t, m);
                             return face(a, p.angle, s).scaleEffect(p.scale);
                           }})
      .frame(size, size)
      .accessibilityHidden();
}

}  // namespace halvo
