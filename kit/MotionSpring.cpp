/*
 * Integrates a damped spring towards a target that can change at any time. animate, kick and jump
 * alter the state and wake the attached loop, which then calls step and settle in each frame until
 * the spring is idle. SpringConfig::value runs the same integration on its own, with no loop or
 * rest test.
 */
#include "kit/MotionSpring.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/Hashing.hpp"
#include "kit/MotionLoop.hpp"

namespace halvo {

namespace {
constexpr double kSubStep = 1.0 / 240.0;
constexpr double kTinyStep = 0.0000001;
// 2π / 0.16 s: the reduced-motion spring, critically damped.
constexpr double kReducedOmega = 12.5 * std::numbers::pi;
}  // namespace

MotionSpring::MotionSpring(double value, SpringConfig config, double epsilon, bool reduceMotion)
    : value_(value), target_(value), epsilon_(epsilon), config_(config), reduceMotion_(reduceMotion) {
  derive();
}

// Must follow any change of config_ or reduceMotion_. Response 0.5 and damping 0.84 give ω ≈
// 12.57, stiffness ≈ 157.9 and friction ≈ 21.1.
void MotionSpring::derive() {
  if (reduceMotion_) {
    stiffness_ = kReducedOmega * kReducedOmega;
    friction_ = kReducedOmega * 2;
    return;
  }
  double response = config_.response;
  if (!(response > minimumResponse)) response = minimumResponse;
  const double omega = 2 * std::numbers::pi / response;
  stiffness_ = omega * omega;
  friction_ = omega * 2 * config_.damping;
}

void MotionSpring::wakeLoop() {
  if (auto loop = loop_.lock()) loop->wake();
}

void MotionSpring::animate(double to, const SpringConfig* config) {
  if (config) {
    config_ = *config;
    derive();
  }
  // New tuning is kept even when a resting spring is already at the target.
  if (to == target_ && idle_) return;
  if (to != target_) ++retargets_;
  target_ = to;
  idle_ = false;
  wakeLoop();
}

void MotionSpring::kick(double velocity) {
  velocity_ += velocity;
  idle_ = false;
  wakeLoop();
}

void MotionSpring::jump(double to) {
  if (idle_ && value_ == to && target_ == to) return;
  if (to != target_) ++retargets_;
  value_ = target_ = to;
  velocity_ = 0;
  idle_ = true;
  // The spring is idle, but the loop still needs a frame to show the new value.
  wakeLoop();
}

void MotionSpring::setReduceMotion(bool on) {
  if (on == reduceMotion_) return;
  reduceMotion_ = on;
  derive();
}

void MotionSpring::step(double dt) {
  if (!(dt > kTinyStep)) return;
  double remaining = dt;
  do {
    const double h = std::min(remaining, kSubStep);
    const double a = -stiffness_ * (value_ - target_) - friction_ * velocity_;
    // Velocity first, then position from the new velocity; the other order would feed energy into
    // the oscillation.
    velocity_ += h * a;
    value_ += h * velocity_;
    remaining -= h;
  } while (remaining > kTinyStep);
}

bool MotionSpring::settle() {
  // Both tests matter: an overshooting spring crosses its target at speed. Epsilon 0.0008 allows a
  // velocity below 0.0064.
  if (std::abs(value_ - target_) < epsilon_ && std::abs(velocity_) < 8 * epsilon_) {
    value_ = target_;
    velocity_ = 0;
    idle_ = true;
  }
  return idle_;
}

namespace {
double usableResponse(double r) { return r > MotionSpring::minimumResponse ? r : MotionSpring::minimumResponse; }
}  // namespace

double SpringConfig::stiffness() const {
  const double w = 2 * std::numbers::pi / usableResponse(response);
  return w * w;
}

double SpringConfig::friction() const { return 2 * damping * (2 * std::numbers::pi / usableResponse(response)); }

std::size_t SpringConfig::hash() const { return hashMixed(0, {response, damping}); }

double SpringConfig::value(double t) const {
  if (!(t > 1e-9)) return 0;
  const double w = 2 * std::numbers::pi / usableResponse(response);
  double x = 0, v = 0, left = t;
  while (left > 1e-9) {
    const double dt = std::min(left, 1.0 / 240);
    v += (-w * w * (x - 1) - 2 * damping * w * v) * dt;
    x += v * dt;
    left -= dt;
  }
  return x;
}

}  // namespace halvo
