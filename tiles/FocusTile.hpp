#pragma once
// The timer module's tile: the shared focus timer as a ring that fills as time passes and a
// clock, with one-tap start (a Pomodoro cycle at 25 minutes, else a countdown), pause,
// resume and reset. The timer here is the least form the tile needs until the focus
// timer's own service exists: its state, start, pause, resume and stop, on a clock.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

class TimerManager : public platform::Observable {
 public:
  enum class Phase { work, shortBreak, longBreak };
  struct Countdown {
    std::optional<Phase> phase;
    double duration = 0;
    std::optional<double> endsAt;  // seconds on the timer's clock; none while paused
    double heldRemaining = 0;
  };
  // Seconds on a clock the caller gives (tests drive it).
  explicit TimerManager(std::function<double()> now) : now_(std::move(now)) {}

  platform::Published<bool> isRunning{false}, isPaused{false};
  platform::Published<std::optional<Phase>> pomodoroPhase;
  platform::Published<int> completedSessions{0};
  platform::Published<std::vector<std::string>> focusTargets;
  platform::Published<std::set<std::string>> completedTargets;
  double duration = 0;
  std::optional<double> endDate;
  std::optional<double> pausedRemaining;

  Countdown countdown() const { return {pomodoroPhase.peek(), duration, endDate, pausedRemaining.value_or(0)}; }
  double remainingFraction(double at) const;
  void start(double seconds);
  void pause();
  void resume();
  void stop();
  double now() const { return now_(); }
  static std::vector<std::string> normalizedTargets(const std::vector<std::string>& targets, std::size_t limit);

 private:
  std::function<double()> now_;
};

namespace FocusFace {
struct Reading {
  bool running = false, paused = false;
  double remaining = 0, fraction = 0;
  bool closing = false;
  std::string value, stateLine, pillTitle;
  bool operator==(const Reading&) const = default;
};
std::string nextStepLine(std::optional<TimerManager::Phase> phase, int completedSessions);
}  // namespace FocusFace

struct FocusTile {
  struct Pomodoro {
    bool operator==(const Pomodoro&) const = default;
  };
  using Plan = std::variant<std::monostate, Pomodoro, double>;  // nothing, a cycle, a countdown's seconds

  TileSize size;
  TimerManager* timer = nullptr;
  ui::View body(ui::Ctx& ctx) const;

  static FocusFace::Reading reading(const TimerManager& timer, const std::string& length, double at);
  static std::string valueText(bool running, double remaining, const std::string& length);
  static std::string helpText(const FocusFace::Reading& r, const std::string& length);
  static Plan plan(const std::string& length);
  static void toggle(TimerManager& timer, const std::string& length);
};

}  // namespace halvo
