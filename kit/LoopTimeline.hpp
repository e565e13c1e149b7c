#pragma once
// Looping views share one observable 30 Hz clock, the LoopTicker, instead of a timer
// each. It ticks only while some shown loop holds a claim on it; loops rest when they
// are not on screen, and decorative loops also rest under reduce motion and in low-power
// mode. A LoopTimeline hands its content the clock time while it may run and none while
// it must rest.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace LoopClock {
enum class Kind { decorative, progress };
// Seconds between ticks of the shared clock.
inline constexpr double interval = 1.0 / 30;
// Samples per second of a ready-made loop animation.
inline constexpr double sampleRate = 60;

// A repeating keyframe animation of one property, for loops that run by themselves
// rather than on the ticker: linear between keyframes, forever, started `timeOffset`
// seconds into its period, at 15 to 30 frames a second.
struct Animation {
  std::string keyPath;
  std::vector<double> keyTimes;  // 0...1
  std::vector<double> values;
  double duration = 0;
  double timeOffset = 0;
  double minimumFrameRate = 15, maximumFrameRate = 30, preferredFrameRate = 30;
  // The value `t` seconds after the animation was added.
  double value(double t) const;
};

struct Samples {
  std::vector<double> keyTimes;
  std::vector<double> values;
};
// At least 8 segments; the function is never asked for the period's end itself.
Samples samples(const std::function<double(double)>& sample, double duration, double rate = sampleRate);
Animation animation(std::string keyPath, double duration, double phase, const std::function<double(double)>& sample);
}  // namespace LoopClock

class LoopHold;

class LoopTicker : public platform::Observable, public std::enable_shared_from_this<LoopTicker> {
 public:
  // Given the period and the tick action, starts a repeating timer; returns its stop.
  using StartTimer = std::function<std::function<void()>(double period, std::function<void()> tick)>;

  // The process's ticker on the main run loop; none while no main loop is set (tests
  // that host views without one time their loops from the host's own clock).
  // Process-wide on purpose: every looping animation ticks in phase, one wake a frame.
  static std::shared_ptr<LoopTicker> shared();
  static std::shared_ptr<LoopTicker> make(std::function<double()> clock, StartTimer startTimer);
  LoopTicker(std::function<double()> clock, StartTimer startTimer);

  double now() const { return now_.get(); }
  int ticks() const { return ticks_; }
  bool isRunning() const { return static_cast<bool>(stopTimer_); }

  // Adds the hold while it wants frames, else removes it; starts or stops the timer.
  void update(const std::shared_ptr<LoopHold>& hold);
  void tick();

 private:
  bool anyWants();
  platform::Published<double> now_{0};
  int ticks_ = 0;
  std::function<double()> clock_;
  StartTimer startTimer_;
  std::function<void()> stopTimer_;
  std::vector<std::weak_ptr<LoopHold>> holds_;
};

// One loop's claim on a ticker.
class LoopHold {
 public:
  explicit LoopHold(std::weak_ptr<LoopTicker> t) : ticker(std::move(t)) {}
  std::weak_ptr<LoopTicker> ticker;
  bool wantsFrames = false;
};

// The low-power state loops follow: power-profiles-daemon's "power-saver" where it runs
// (set by whoever watches it), else off.
class LowPowerMode {
 public:
  // Process-wide on purpose: the machine has one power state.
  static LowPowerMode& shared();
  bool isEnabled() const { return enabled_.get(); }
  void setEnabled(bool on) { enabled_.set(on); }

 private:
  platform::Published<bool> enabled_{false};
};

namespace kitenv {
// Stands for the low-power state of loops instead of the shared one when present.
inline const ui::EnvKey<std::optional<bool>> pinnedLowPower{"pinnedLowPower", std::nullopt};
inline const ui::EnvKey<bool> loopsVisible{"loopsVisible", true};
// The ticker loops below claim; absent: the shared one.
inline const ui::EnvKey<std::shared_ptr<LoopTicker>> loopTicker{"loopTicker", nullptr};
}  // namespace kitenv

// Sets the binding true when the view is shown and false when it is removed.
struct OnScreen {
  ui::Binding<bool> isOnScreen;
  bool operator==(const OnScreen&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

struct LoopTimeline {
  LoopClock::Kind kind = LoopClock::Kind::decorative;
  bool active = true;
  bool isVisible = true;
  // Given the loop time in seconds while running, none otherwise.
  std::function<ui::View(std::optional<double>)> content;

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
