/*
 * Carries the timer's countdown to the coordinator as one live activity, and the notch's actions
 * back to the timer by their log names. The constructor sets the outlet first, then registers the
 * provider, then posts a run already going; the destructor empties the outlet before it ends the
 * activity. The coordinator is held weakly throughout, so once it is gone posts and ends do
 * nothing.
 */
#include "features/focus/FocusActivity.hpp"

#include <chrono>

#include "activity/LiveActivity.hpp"
#include "activity/LiveActivityCoordinator.hpp"
#include "features/focus/TimerManager.hpp"

namespace halvo {

namespace {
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

LiveActivity activityOf(const TimerManager::Countdown& c) {
  ActivityContent::Countdown countdown;
  countdown.phase = phaseOf(c.phase);
  countdown.duration = c.duration;
  // A paused countdown has no end, so the field stays empty and heldRemaining carries the time
  // instead.
  if (c.endsAt) countdown.endsAt = wallAt(*c.endsAt);
  countdown.heldRemaining = c.heldRemaining;
  LiveActivity a;
  a.id = FocusActivity::kID;
  a.priority = FocusActivity::kPriority;
  a.content = countdown;
  return a;
}
}  // namespace

FocusActivity::FocusActivity(std::shared_ptr<TimerManager> timer, std::weak_ptr<LiveActivityCoordinator> activities)
    : timer_(std::move(timer)), activities_(std::move(activities)) {
  // A null timer leaves the bridge idle; the destructor and wake() check for it too.
  if (!timer_) return;
  auto weak = activities_;
  // The callbacks capture the weak pointer rather than the bridge, so they never reach into a
  // destroyed one.
  timer_->setOutlet({[weak](const TimerManager::Countdown& c) {
                       if (auto a = weak.lock()) a->post(activityOf(c));
                     },
                     [weak] {
                       if (auto a = weak.lock()) a->end(kID);
                     }});
  if (auto a = activities_.lock()) {
    a->registerProvider<TimerManager>({kID}, timer_, [](TimerManager& t, const ActivityAction& action, const LiveActivity&) {
      const auto refusal = t.handle(action.logName());
      return refusal ? ActivityOutcome::refused(*refusal) : ActivityOutcome::acted();
    });
    // A run already going when the bridge comes shows at once.
    if (timer_->isRunning.peek()) a->post(of(*timer_));
  }
}

FocusActivity::~FocusActivity() {
  if (!timer_) return;
  // The timer is shared and may outlive the bridge, so it must lose these callbacks first.
  // isRunning stays true during a pause, so a held run is taken off the notch as well.
  timer_->setOutlet({});
  if (auto a = activities_.lock(); a && timer_->isRunning.peek()) a->end(kID);
}

void FocusActivity::wake() {
  if (timer_) timer_->wake();
}

LiveActivity FocusActivity::of(const TimerManager& timer) { return activityOf(timer.countdown()); }

}  // namespace halvo
