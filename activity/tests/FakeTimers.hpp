/*
 * Implements the coordinator's seams over an ordered map of timers and a settable date. Scheduling
 * goes through add(), advance() takes out what is due and moves the date along, and a cancel only
 * marks its timer, which advance() drops later. The seams hold this object's address, so it must
 * outlive the coordinator that uses them.
 */
#pragma once
// Timers on a hand-driven clock for coordinator tests: nothing runs until advance().
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "activity/LiveActivityCoordinator.hpp"

namespace halvo::test {

class FakeTimers {
 public:
  Date now = Date(std::chrono::seconds(1'800'000'000));
  std::vector<std::string> lines;

  LiveActivityCoordinator::Seams seams() {
    return {
        [this](double delay, std::function<void()> work) { return add(std::max(delay, 0.0), 0, std::move(work)); },
        [this] { return now; },
        [this](const std::string& line) { lines.push_back(line); },
        [this](double interval, std::function<void()> tick) { return add(interval, interval, std::move(tick)); },
    };
  }

  void advance(double seconds) {
    const Date target = now + toDuration(seconds);
    for (;;) {
      auto it = timers_.begin();
      if (it == timers_.end() || it->first.first > target) break;
      auto timer = it->second;
      // The entry leaves the map before its work runs, so the work can add timers; a new one due
      // by the target still runs in this call.
      timers_.erase(it);
      now = std::max(now, timer->due);
      if (timer->cancelled) continue;
      if (timer->interval > 0) {
        // Queued again before the tick runs, so a tick can cancel its own timer. With a 4 s
        // interval, advance(8) ticks at 4 s and at 8 s.
        timer->due = timer->due + toDuration(timer->interval);
        timers_.emplace(std::make_pair(timer->due, seq_++), timer);
      }
      timer->fn();
    }
    now = target;
  }

  // Cancelled timers stay in the map until their due date, so they are left out of the count.
  int pending() const {
    int n = 0;
    for (const auto& [k, t] : timers_) n += t->cancelled ? 0 : 1;
    return n;
  }

 private:
  struct Timer {
    Date due;
    double interval;
    std::function<void()> fn;
    bool cancelled = false;
  };
  static Date::duration toDuration(double s) {
    return std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(s));
  }
  std::function<void()> add(double delay, double interval, std::function<void()> fn) {
    auto t = std::make_shared<Timer>(Timer{now + toDuration(delay), interval, std::move(fn)});
    timers_.emplace(std::make_pair(t->due, seq_++), t);
    return [t] { t->cancelled = true; };
  }
  // The sequence number keeps timers with equal due dates apart and runs them in the order they
  // were added.
  std::map<std::pair<Date, long>, std::shared_ptr<Timer>> timers_;
  long seq_ = 0;
};

}  // namespace halvo::test
