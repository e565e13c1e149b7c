/*
 * Keeps a hand-driven clock as one monotonic time plus a wall time anchored to a monotonic
 * instant, so moving the first moves both. advance() hops between the deadlines of the attached
 * drivers and lets each run at its own time, while setWall() only moves the calendar's anchor. The
 * mutex guards the times and the driver list; fireDue and wallChanged are called after it is
 * released.
 */
#include "platform/Clock.hpp"

#include <algorithm>

namespace halvo::platform {

using namespace std::chrono;

ManualClock::ManualClock() : ManualClock(WallTime(sys_days(year{2026} / January / 1))) {}

ManualClock::ManualClock(WallTime wallStart)
    : mono_(MonoTime(seconds(1000))), wallAtMono_(wallStart), monoAtWall_(mono_) {}

Clock::MonoTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

Clock::WallTime ManualClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return wallAtMono_ + duration_cast<system_clock::duration>(mono_ - monoAtWall_);
}

void ManualClock::setWall(WallTime wall) {
  std::vector<Driver*> all;
  {
    std::lock_guard lock(mutex_);
    wallAtMono_ = wall;
    monoAtWall_ = mono_;
    all = drivers_;
  }
  for (Driver* drv : all) drv->wallChanged();
}

void ManualClock::attach(Driver& driver) {
  std::lock_guard lock(mutex_);
  drivers_.push_back(&driver);
}

void ManualClock::detach(Driver& driver) {
  std::lock_guard lock(mutex_);
  std::erase(drivers_, &driver);
}

void ManualClock::step(MonoTime to) {
  std::lock_guard lock(mutex_);
  // The time never goes back: a deadline already past, say 990 s when the clock reads 1000 s,
  // leaves it at 1000 s and the driver still fires.
  mono_ = std::max(mono_, to);
}

void ManualClock::advance(Duration d) {
  const MonoTime target = now() + std::max(d, Duration::zero());
  for (;;) {
    Driver* next = nullptr;
    std::optional<MonoTime> when;
    {
      std::lock_guard lock(mutex_);
      for (Driver* drv : drivers_) {
        auto dl = drv->nextDeadline();
        if (dl && *dl <= target && (!when || *dl < *when)) {
          when = dl;
          next = drv;
        }
      }
    }
    if (!next) break;
    step(*when);
    next->fireDue();
  }
  step(target);
  // Work that is due exactly now (zero delays posted by the last timers) runs too.
  std::vector<Driver*> all;
  {
    std::lock_guard lock(mutex_);
    all = drivers_;
  }
  for (Driver* drv : all) {
    auto dl = drv->nextDeadline();
    if (dl && *dl <= target) drv->fireDue();
  }
}

}  // namespace halvo::platform
