#pragma once
// Time for the whole program comes from a Clock, so tests can drive it.
// SystemClock is the real one; ManualClock moves only when a test advances it, and
// then fires whatever is due on the loops attached to it, in deadline order.
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace halvo::platform {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using MonoTime = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual MonoTime now() const = 0;       // monotonic, for timers and intervals
  virtual WallTime wallNow() const = 0;   // calendar time, for stamps and dates
  virtual bool isManual() const { return false; }
};

class SystemClock final : public Clock {
 public:
  MonoTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

class ManualClock final : public Clock {
 public:
  // Something with deadlines on this clock: a run loop's timers.
  class Driver {
   public:
    virtual ~Driver() = default;
    virtual std::optional<MonoTime> nextDeadline() const = 0;
    // Runs everything due at the clock's current time (and work it posts).
    virtual void fireDue() = 0;
    // Calendar time jumped (setWall): runs what is now due on the calendar.
    virtual void wallChanged() {}
  };

  // Monotonic time starts at 1000 s; wall time at 2026-01-01T00:00:00Z unless given.
  ManualClock();
  explicit ManualClock(WallTime wallStart);

  MonoTime now() const override;
  WallTime wallNow() const override;
  bool isManual() const override { return true; }

  // Moves both times forward by d, stopping at each attached driver's deadline on the
  // way (earliest first) so timers see the time they were due at.
  void advance(Duration d);
  // Jumps calendar time only, as when the user changes the system clock (or the machine
  // slept), then fires the calendar deadlines the jump reached.
  void setWall(WallTime wall);

  void attach(Driver& driver);
  void detach(Driver& driver);

 private:
  void step(MonoTime to);
  mutable std::recursive_mutex mutex_;
  MonoTime mono_;
  WallTime wallAtMono_;
  MonoTime monoAtWall_;
  std::vector<Driver*> drivers_;
};

// Seconds between 1970-01-01 and 2001-01-01 (UTC): the files that count dates from 2001.
inline constexpr double kSecondsFrom1970To2001 = 978307200;

}  // namespace halvo::platform
