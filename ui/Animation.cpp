/*
 * Builds animation descriptions, moves a scalar along them over time, and keeps the per-thread
 * stack of transactions. A retarget records the start value, velocity and time, and each later
 * step computes the position afresh from that record, so uneven frame times add up no error.
 * Springs are solved in closed form, curves by inverting a bezier. The caller supplies the clock,
 * in the same seconds for retarget and step.
 */
#include "ui/Animation.hpp"

#include <cmath>
#include <vector>

namespace halvo::ui {

Animation Animation::spring(double response, double dampingFraction, double delay) {
  Animation a;
  a.kind = Kind::spring;
  // The undamped period becomes an angular frequency: a response of 0.5 gives w about 12.57 and
  // stiffness about 158, and a fraction of 0.8 then gives damping about 20.1.
  double w = 2 * M_PI / std::max(response, 1e-3);
  a.mass = 1;
  a.stiffness = w * w;
  a.damping = 2 * dampingFraction * w;
  a.delay = delay;
  return a;
}

Animation Animation::interpolatingSpring(double mass, double stiffness, double damping, double initialVelocity) {
  Animation a;
  a.kind = Kind::spring;
  a.mass = mass;
  a.stiffness = stiffness;
  a.damping = damping;
  a.initialVelocity = initialVelocity;
  return a;
}

Animation Animation::curve(double x1, double y1, double x2, double y2, double duration) {
  Animation a;
  a.kind = Kind::curve;
  a.x1 = x1;
  a.y1 = y1;
  a.x2 = x2;
  a.y2 = y2;
  a.duration = duration;
  return a;
}

Animation Animation::linear(double duration) { return curve(0, 0, 1, 1, duration); }

namespace {

// One coordinate of a cubic whose ends are fixed at 0 and 1; x and y both go through it.
double bez(double t, double p1, double p2) {
  double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
double bezDeriv(double t, double p1, double p2) {
  double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}
// Curve parameter for a progress in time.
double solveT(double x, double x1, double x2) {
  // Newton's method, starting from x itself; it stops on a flat slope or before leaving 0 to 1.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    double d = bezDeriv(t, x1, x2);
    if (std::abs(d) < 1e-6) break;
    double next = t - (bez(t, x1, x2) - x) / d;
    if (next < 0 || next > 1) break;
    t = next;
  }
  double lo = 0, hi = 1;
  // Where Newton stopped short, bisection finishes. It relies on x rising with t, which x1 and x2
  // within 0 to 1 ensure.
  if (std::abs(bez(t, x1, x2) - x) > 1e-6) {
    t = x;
    for (int i = 0; i < 40; ++i) {
      double v = bez(t, x1, x2);
      if (std::abs(v - x) < 1e-7) break;
      (v < x ? lo : hi) = t;
      t = (lo + hi) / 2;
    }
  }
  return t;
}

// Displacement and velocity of a damped spring t seconds after release.
void springAt(const Animation& a, double x0, double v0, double t, double& x, double& v) {
  double m = std::max(a.mass, 1e-6);
  double w0 = std::sqrt(std::max(a.stiffness, 0.0) / m);
  double zeta = a.damping / (2 * std::sqrt(std::max(a.stiffness * m, 1e-12)));
  // Without stiffness there is no motion to solve, so step lands on the target once the delay is
  // over.
  if (w0 <= 0) {
    x = 0;
    v = 0;
    return;
  }
  // Near critical damping the other two branches would divide by almost zero.
  if (std::abs(zeta - 1) < 1e-6) {
    double A = x0, B = v0 + w0 * x0;
    double e = std::exp(-w0 * t);
    x = (A + B * t) * e;
    v = (B - w0 * (A + B * t)) * e;
  } else if (zeta < 1) {
    double wd = w0 * std::sqrt(1 - zeta * zeta);
    double al = zeta * w0;
    double A = x0, B = (v0 + al * x0) / wd;
    double e = std::exp(-al * t), c = std::cos(wd * t), s = std::sin(wd * t);
    x = e * (A * c + B * s);
    v = e * ((-al * A + wd * B) * c + (-al * B - wd * A) * s);
  } else {
    double r = std::sqrt(zeta * zeta - 1);
    double r1 = -w0 * (zeta - r), r2 = -w0 * (zeta + r);
    double C1 = (v0 - r2 * x0) / (r1 - r2), C2 = x0 - C1;
    double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    x = C1 * e1 + C2 * e2;
    v = C1 * r1 * e1 + C2 * r2 * e2;
  }
}

}  // namespace

void AnimatedScalar::jump(double to) {
  value = target = to;
  velocity = 0;
  active = false;
}

void AnimatedScalar::retarget(double to, const Animation& a, double now) {
  // Only a value at rest is skipped; one in flight restarts even for the same target.
  if (!active && to == value) {
    jump(to);
    return;
  }
  anim_ = a;
  target = to;
  from_ = value;
  v0_ = velocity;
  // Relative to the distance: 2 on a move from 10 to 60 adds 100 units per second.
  if (a.kind == Animation::Kind::spring) v0_ += a.initialVelocity * (to - from_);
  start_ = now + a.delay;
  active = true;
  // Avoids a division by zero duration in step; the delay is dropped too.
  if (a.kind == Animation::Kind::curve && a.duration <= 0) jump(to);
}

bool AnimatedScalar::step(double now) {
  if (!active) return false;
  if (now < start_) {
    // Delayed: hold where it is, keeping the velocity it had for the handoff.
    value = from_;
    return true;
  }
  double t = now - start_;
  if (anim_.kind == Animation::Kind::spring) {
    double x, v;
    springAt(anim_, from_ - target, v0_, t, x, v);
    value = target + x;
    velocity = v;
    // Both position and speed must be small, since a spring crossing its target is still fast. A
    // 500 unit move ends within 0.5 units.
    double scale = std::max(1.0, std::abs(from_ - target));
    if (std::abs(x) < 1e-3 * scale && std::abs(v) < 1e-2 * scale) jump(target);
  } else {
    double p = t / anim_.duration;
    if (p >= 1) {
      jump(target);
    } else {
      double tt = solveT(p, anim_.x1, anim_.x2);
      double y = bez(tt, anim_.y1, anim_.y2);
      double dx = bezDeriv(tt, anim_.x1, anim_.x2);
      double dy = bezDeriv(tt, anim_.y1, anim_.y2);
      value = from_ + (target - from_) * y;
      // Slope of progress over time, kept so that a spring taking over midway continues at this
      // speed.
      velocity = std::abs(dx) > 1e-9 ? (target - from_) * (dy / dx) / anim_.duration : 0;
    }
  }
  return active;
}

namespace {
thread_local std::vector<Transaction> transactions;
}

// The innermost transaction wins. The pointer is into the vector, so don't hold it across a push
// or pop.
const Transaction* currentTransaction() { return transactions.empty() ? nullptr : &transactions.back(); }

void withTransaction(Transaction t, const std::function<void()>& body) {
  transactions.push_back(std::move(t));
  // Pops even when body throws.
  struct Pop {
    ~Pop() { transactions.pop_back(); }
  } pop;
  body();
}

void withAnimation(std::optional<Animation> a, const std::function<void()>& body) {
  withTransaction(Transaction{a, !a.has_value()}, body);
}

}  // namespace halvo::ui
