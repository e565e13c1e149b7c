/*
 * Mirrors the focus timer into one live activity under a fixed id. sync() reads the timer, posts
 * or ends the activity, and watches for the next change, which runs sync() again. The coordinator
 * is held weakly, so once it is gone there is nothing to post to or end.
 */
#include "app/FocusActivity.hpp"

#include <chrono>

#include "notch/LiveActivity.hpp"
#include "notch/LiveActivityCoordinator.hpp"
#include "tiles/FocusTile.hpp"

namespace halvo {

namespace {
// Turns seconds, fractions included, into the clock's own ticks; what is finer than a tick is cut
// off.
Date wallAt(double seconds) {
  return Date{std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds))};
}

std::optional<TimerPhase> phaseOf(std::optional<TimerManager::Phase> p) {
  if (!p) return std::nullopt;
  switch (*p) {
    case TimerManager::Phase::work: return TimerPhase::work;
    case TimerManager::Phase::shortBreak: return TimerPhase::shortBreak;
    case TimerManager::Phase::longBreak: return TimerPhase::longBreak;
  }
  return std::nullopt;
}
}  // namespace

FocusActivity::FocusActivity(std::shared_ptr<TimerManager> timer, std::weak_ptr<LiveActivityCoordinator> activities)
    : timer_(std::move(timer)), activities_(std::move(activities)) {
  sync();
}

FocusActivity::~FocusActivity() {
  watch_.cancel();
  if (auto a = activities_.lock(); a && posted_) a->end(kID);
}

std::optional<LiveActivity> FocusActivity::of(const TimerManager& timer) {
  if (!timer.isRunning.peek()) return std::nullopt;
  const auto c = timer.countdown();
  ActivityContent::Countdown countdown;
  countdown.phase = phaseOf(c.phase);
  countdown.duration = c.duration;
  // A paused round gets no end time, since that moment moves as long as the pause lasts;
  // heldRemaining is passed on beside it.
  if (c.endsAt && !timer.isPaused.peek()) countdown.endsAt = wallAt(*c.endsAt);
  countdown.heldRemaining = c.heldRemaining;
  LiveActivity a;
  a.id = kID;
  a.priority = kPriority;
  a.content = countdown;
  return a;
}

void FocusActivity::sync() {
  // The watch is renewed on each run, before the coordinator is looked up, so later changes are
  // still followed when there is none.
  if (!timer_) return;
  // Every start, pause, resume, phase and stop passes through these.
  watch_ = platform::track(
      [this] {
        (void)timer_->isRunning.get();
        (void)timer_->isPaused.get();
        (void)timer_->pomodoroPhase.get();
        (void)timer_->completedSessions.get();
      },
      [this] { sync(); });
  auto activities = activities_.lock();
  if (!activities) return;
  if (auto a = of(*timer_)) {
    activities->post(*a);
    posted_ = true;
  } else if (posted_) {
    // Ended only if this object posted it, so a timer that never ran ends nothing.
    activities->end(kID);
    posted_ = false;
  }
}

}  // namespace halvo
