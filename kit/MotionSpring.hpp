#pragma once
// One animated number that follows its target like a damped spring, integrated by the
// program itself on a motion loop in fixed sub-steps, so its owner can read value and
// velocity every frame and retarget it at any moment without a jump.
#include <cstddef>
#include <memory>

namespace halvo {

class MotionLoop;

// Tuned like the platform's spring animations: the period of the undamped oscillation
// and the damping fraction (1 critical, below 1 overshoots, above 1 creeps).
struct SpringConfig {
  double response = 0.46;
  double damping = 0.84;
  bool operator==(const SpringConfig&) const = default;
  std::size_t hash() const;

  // The standard spring of the design, and the quick one reduced motion switches to.
  static SpringConfig standard() { return {0.46, 0.84}; }
  static SpringConfig reduced() { return {0.16, 1.0}; }
  // The kit's state spring (hover, enabled, busy, selection, dimming).
  static SpringConfig state() { return {0.3, 0.84}; }

  // The spring's answer to a step from 0 to 1 after `seconds`, integrated in steps of
  // 1/240 s. A response at or below zero takes MotionSpring's smallest response.
  double value(double seconds) const;
  // ω² and 2·damping·ω with ω = 2π / response.
  double stiffness() const;
  double friction() const;
};

class MotionSpring {
 public:
  // The smallest response a spring takes; anything below it (zero, negative, not a
  // number) is raised to it, so the derivation never divides by zero and the 1/240 s
  // sub-step still integrates a critically damped spring stably.
  static constexpr double minimumResponse = 0.05;

  MotionSpring(double value, SpringConfig config, double epsilon, bool reduceMotion = false);
  static std::shared_ptr<MotionSpring> make(double value, SpringConfig config, double epsilon,
                                            bool reduceMotion = false) {
    return std::make_shared<MotionSpring>(value, config, epsilon, reduceMotion);
  }

  double value() const { return value_; }
  double target() const { return target_; }
  double velocity() const { return velocity_; }
  double epsilon() const { return epsilon_; }
  bool isIdle() const { return idle_; }
  // How many times the target changed: a watcher that read the target in between
  // knows it is stale even when the target came back to where it was.
  unsigned long retargets() const { return retargets_; }
  const SpringConfig& config() const { return config_; }
  bool reduceMotion() const { return reduceMotion_; }
  double stiffness() const { return stiffness_; }
  double friction() const { return friction_; }
  std::shared_ptr<MotionLoop> loop() const { return loop_.lock(); }

  // New target (and optionally new tuning); value and velocity carry on.
  void animate(double to, const SpringConfig* config = nullptr);
  void animate(double to, const SpringConfig& config) { animate(to, &config); }
  void kick(double velocity);
  void jump(double to);
  void setReduceMotion(bool on);

  // For the loop and the one-shot progress: integrate dt seconds, then the rest test.
  void step(double dt);
  bool settle();

 private:
  friend class MotionLoop;
  void derive();
  void wakeLoop();

  double value_;
  double target_;
  double velocity_ = 0;
  double epsilon_;
  bool idle_ = true;
  unsigned long retargets_ = 0;
  SpringConfig config_;
  bool reduceMotion_;
  double stiffness_ = 0;
  double friction_ = 0;
  std::weak_ptr<MotionLoop> loop_;
};

}  // namespace halvo
