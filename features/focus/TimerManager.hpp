#pragma once
// The one focus timer: a Pomodoro cycle (four 25-minute rounds, a 5-minute break after each
// of the first three, a 15-minute rest after the fourth, then a fresh cycle) or a free
// countdown, with up to five focus targets. A chime ends each part. Every start, new part,
// pause and resume goes out as the closed notch's countdown; a stop ends it.
//
// Times are wall-clock seconds since 1970 (what the faces count against); the pending end
// of a part waits on the loop's monotonic timers, and is re-armed from the wall-clock end
// when the machine wakes, so a part that ended during sleep ends at wake, once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class TimerManager : public platform::Observable {
 public:
  enum class Phase { work, shortBreak, longBreak };
  static constexpr double kWorkSeconds = 1500, kShortBreakSeconds = 300, kLongBreakSeconds = 900;
  static constexpr int kRoundsPerCycle = 4;
  static constexpr std::size_t kTargetLimit = 5;

  // What the closed notch is given: the part, its length, its wall-clock end (none while
  // paused) and the seconds held while paused.
  struct Countdown {
    std::optional<Phase> phase;
    double duration = 0;
    std::optional<double> endsAt;
    double heldRemaining = 0;
    bool operator==(const Countdown&) const = default;
  };

  // Where the countdown goes; app/ converts it into the notch's live activity.
  struct Outlet {
    std::function<void(const Countdown&)> post;
    std::function<void()> end;
  };

  struct Sources {
    std::function<double()> now;         // wall-clock seconds; required
    platform::RunLoop* loop = nullptr;   // where a part's end waits; none: parts end only by wake()
    std::function<void()> chime{};       // the end of a part, live app only; none: silent
  };

  // A timer with no loop and no chime: parts end only when a surface stops or skips.
  explicit TimerManager(std::function<double()> now);
  explicit TimerManager(Sources sources);
  ~TimerManager() override;
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  platform::Published<bool> isRunning{false}, isPaused{false};
  platform::Published<std::optional<Phase>> pomodoroPhase;
  platform::Published<int> completedSessions{0};
  platform::Published<std::vector<std::string>> focusTargets;
  platform::Published<std::set<std::string>> completedTargets;
  double duration = 0;                    // the current run's length; a stop keeps it
  std::optional<double> endDate;          // wall clock; none while paused or idle
  std::optional<double> pausedRemaining;  // held while paused

  // Sends every later start, part, pause and resume there, and the stop's end.
  void setOutlet(Outlet outlet);

  // Starts a run of that length; the cycle state and targets are the caller's to set first.
  void start(double seconds);
  // Starts the part that follows `from`.
  void advance(Phase from);
  void pause();
  void resume();
  void stop();
  void toggleTarget(const std::string& target);

  // The surfaces' two ways to start: the cycle state set, the targets cleaned, then start.
  void startCycle(const std::vector<std::string>& targets);
  void startCountdown(double seconds, const std::vector<std::string>& targets);
  // The next part of a cycle at once, without a chime (a skipped round counts as done).
  // Nothing outside a cycle.
  void skip();

  // The machine woke: a part whose wall-clock end passed ends now; else its end is re-armed
  // for the time truly left.
  void wake();

  // The closed notch's controls: none means done, a text the reason nothing was done.
  // `action` is the control's log name ("pause", "resume", "stop", ...).
  std::optional<std::string> handle(std::string_view action);

  Countdown countdown() const;
  // The share of the run still to go at `at`, 0...1.
  double fractionLeft(double at) const;
  double now() const { return sources_.now(); }
  int chimes() const { return chimes_; }
  bool hasPendingEnd() const { return completion_.isPending(); }

  // Shared wording and formatting.
  // Rounds up to a whole second: "25:00" at a start, "0:01" in the last second, "1:30:00".
  static std::string format(double seconds);
  static double seconds(int hours, int minutes, int seconds);
  static std::string statusTitle(bool running, bool paused, std::optional<Phase> phase, int completed);
  static std::string nextPartLine(std::optional<Phase> phase, int completed);
  static std::vector<std::string> adding(const std::string& typed, const std::vector<std::string>& list);
  static std::vector<std::string> toggling(const std::string& target, const std::vector<std::string>& list);
  static std::vector<std::string> cleaned(const std::vector<std::string>& list, std::size_t limit);

 private:
  void postActivity();
  void scheduleCompletion();
  void phaseEnded();
  double remainingNow() const;

  Sources sources_;
  Outlet outlet_;
  platform::WorkItem completion_;
  int chimes_ = 0;
  std::shared_ptr<TimerManager*> life_;
};

}  // namespace halvo
