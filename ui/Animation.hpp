#pragma once
// Animations and transactions. A change made inside withAnimation (or under an
// .animation(a, value) whose value changed) moves every animatable property from what is
// on screen towards its new value; a spring retargeted in flight keeps its velocity.
#include <functional>
#include <optional>

namespace halvo::ui {

struct Animation {
  enum class Kind { spring, curve };
  Kind kind = Kind::spring;
  // Spring: mass, stiffness, damping; initialVelocity is relative to the change.
  double mass = 1, stiffness = 0, damping = 0, initialVelocity = 0;
  // Curve: cubic bezier control points and duration (linear = 0,0,1,1).
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1, duration = 0;
  double delay = 0;
  bool operator==(const Animation&) const = default;

  // response in seconds, damping fraction (1 = critical; above 1 over-damped).
  static Animation spring(double response = 0.55, double dampingFraction = 0.825, double delay = 0);
  static Animation interpolatingSpring(double mass, double stiffness, double damping,
                                       double initialVelocity = 0);
  static Animation curve(double x1, double y1, double x2, double y2, double duration);
  static Animation linear(double duration);
  static Animation easeOut(double duration) { return curve(0, 0, 0.58, 1, duration); }
  static Animation easeIn(double duration) { return curve(0.42, 0, 1, 1, duration); }
  Animation delayed(double d) const {
    Animation a = *this;
    a.delay = d;
    return a;
  }
};

// The animation state of one scalar: where it shows, how fast it moves, where it goes.
struct AnimatedScalar {
  double value = 0;     // presented
  double velocity = 0;  // units per second
  double target = 0;
  bool active = false;

  void jump(double to);
  // Starts towards `to` from the presented value and velocity, at time `now` (seconds).
  void retarget(double to, const Animation& a, double now);
  // Moves to time `now`; returns whether still running.
  bool step(double now);

 private:
  Animation anim_;
  double start_ = 0;   // time the animation began (delay included)
  double from_ = 0;    // value at start
  double v0_ = 0;      // velocity at start
};

// What the next writes animate with: nullopt means no animation; `disabled` forces jumps
// even where an .animation modifier would animate.
struct Transaction {
  std::optional<Animation> animation;
  bool disablesAnimations = false;
};

// The transaction open on this thread (the host reads it when something is written).
const Transaction* currentTransaction();

void withAnimation(std::optional<Animation> a, const std::function<void()>& body);
void withTransaction(Transaction t, const std::function<void()>& body);
inline void withoutAnimation(const std::function<void()>& body) {
  withTransaction(Transaction{std::nullopt, true}, body);
}

}  // namespace halvo::ui
