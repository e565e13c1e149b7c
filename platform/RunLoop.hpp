#pragma once
// The main-thread loop: posted work from any thread, one-shot delays and repeating
// timers on a Clock, file-descriptor watches, quit. Built on epoll and an eventfd.
//
// One turn runs the work posted before the turn began (in order), then the timers due
// at the turn's time (deadline order, ties in scheduling order). Work posted or timers
// scheduled during a turn wait for the next one, so nothing starves the rest.
//
// With a ManualClock the loop attaches itself to the clock: `clock.advance(d)` stops at
// each deadline on the way and fires what is due there, so every timer sees the time it
// was due at. Drive such a loop from the thread that owns it.
//
// A loop must outlive every thread and queue that may still post to it. Work still
// queued when it is destroyed is dropped (destroyed, not run).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/Clock.hpp"

namespace halvo::platform {

namespace detail {
struct LoopCore;
struct TimerState;
}  // namespace detail

// Copyable handle to a posted delay or timer. The default one is empty.
class WorkItem {
 public:
  WorkItem() = default;
  // Stops the work from running (again). Any thread. Harmless when already run,
  // already cancelled, or the loop is gone. The work's function is released at once
  // unless it is running right now, then right after it returns.
  void cancel();
  // True when cancel() stopped it before it ran (for a timer: before its last firing).
  bool isCancelled() const;
  // True while it is still to run: a delay not yet fired, a timer not cancelled.
  bool isPending() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class RunLoop;
  explicit WorkItem(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TimerState> state_;
};

// Anything that runs posted work: the run loop, the worker pool, a serial queue.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(std::function<void()> work) = 0;  // any thread
};

namespace FdEvent {
constexpr unsigned readable = 1, writable = 2, error = 4;
}

// RAII watch on a file descriptor; destroying it removes the watch. Use it on the loop's
// thread. It does not own the descriptor: close the fd only after the watch is gone.
class FdWatch {
 public:
  FdWatch() = default;
  FdWatch(FdWatch&& other) noexcept;
  FdWatch& operator=(FdWatch&& other) noexcept;
  FdWatch(const FdWatch&) = delete;
  FdWatch& operator=(const FdWatch&) = delete;
  ~FdWatch();

  void reset();
  bool isActive() const;
  // Changes the events asked for (FdEvent bits; error is always reported).
  void setEvents(unsigned events);

 private:
  friend class RunLoop;
  FdWatch(std::weak_ptr<detail::LoopCore> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
  std::weak_ptr<detail::LoopCore> core_;
  std::uint64_t id_ = 0;
};

class RunLoop : public Executor {
 public:
  // On the system's clock, a clock of the loop's own.
  RunLoop();
  explicit RunLoop(Clock& clock);
  ~RunLoop() override;
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The process's main loop (set with setMain at start; aborts when there is none).
  static RunLoop& main();
  static void setMain(RunLoop* loop);
  static bool hasMain();

  Clock& clock() const { return clock_; }

  void post(std::function<void()> work) override;  // thread-safe
  // One-shot after `delay` (negative counts as zero). Thread-safe.
  WorkItem after(Clock::Duration delay, std::function<void()> work);
  // The same with a tolerance (0 up to the delay): it may run that much late, so that a
  // loop woken for something else serves it too. A ManualClock runs it at its deadline.
  WorkItem after(Clock::Duration delay, Clock::Duration tolerance, std::function<void()> work);
  // Repeating every `interval` (must be > 0), first firing one interval from now.
  // Firings keep to the original grid; missed ones under a real clock are skipped.
  WorkItem every(Clock::Duration interval, std::function<void()> work);
  // The same with a tolerance (0 up to the interval): each firing may come that much late,
  // so that a loop woken for something else then serves it too, and waking for it alone
  // waits until its deadline plus the tolerance. The grid stays the interval's. A
  // ManualClock fires it at its deadline.
  WorkItem every(Clock::Duration interval, Clock::Duration tolerance, std::function<void()> work);
  // One-shot at the calendar moment `when` (the clock's wall time), for what is due on the
  // calendar: time asleep counts, and setting the system clock moves it. One already past
  // runs at the next turn. Runs after the turn's other timers. Thread-safe. On a real clock
  // a CLOCK_REALTIME timerfd wakes the loop; a ManualClock fires it when advance() or
  // setWall() reaches it.
  WorkItem atWall(Clock::WallTime when, std::function<void()> work);
  // Calls onReady(FdEvent bits) on the loop while the fd is ready (level-triggered).
  // A hang-up is reported as error, plus readable when readable was asked for, so a
  // reader sees end of file. Returns an inactive watch (and logs) when epoll refuses.
  [[nodiscard]] FdWatch watch(int fd, unsigned events, std::function<void(unsigned)> onReady);
  // The same, for a reader that may take input off the fd into a buffer of its own (Xlib
  // does, on each round trip): before each wait that could block, `buffered` is asked, and
  // when it holds onReady(readable) runs at once.
  [[nodiscard]] FdWatch watch(int fd, unsigned events, std::function<void(unsigned)> onReady,
                              std::function<bool()> buffered);

  void run();   // until quit(); a quit() before run() makes it return after one turn
  void quit();  // any thread
  // Drops the work still queued (destroyed, not run) and every later post, as the destructor
  // does: for a loop that stays while threads that may still post to it live on.
  void close();

  // Tests: runs posted work, due timers and ready fds until none is left, never blocking.
  void runUntilIdle();
  // Tests: runs the loop, blocking in epoll while nothing is to do, until done() holds
  // (checked after each turn) or `cap` of real time passed. Returns done().
  // For waiting on work posted from other threads without sleeping a fixed time: what
  // done() looks at must change on the loop (by a post), or nothing wakes the wait.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds cap = std::chrono::seconds(20));

  // True on the thread that drives the loop (the one that made it, or last ran it).
  bool isLoopThread() const;

  // When the earliest timer is due; none when no timer is scheduled. Any thread.
  std::optional<Clock::MonoTime> nextTimerDeadline() const;
  // The latest a loop waiting on its timers alone sleeps to: the earliest deadline plus
  // tolerance over every timer. Any thread.
  std::optional<Clock::MonoTime> nextTimerWake() const;
  // Timer firings run so far (each firing of a repeating one counts). For tests that check
  // an idle program wakes for nothing.
  std::uint64_t timerFirings() const;

 private:
  class ClockDriver;
  bool loop(const std::function<bool()>* done, std::chrono::steady_clock::time_point cap);
  // Blocks in epoll up to `wait` (forever when empty), then runs one turn.
  bool turn(std::optional<Clock::Duration> wait);
  bool runPosts();
  bool runDueTimers();
  bool runDueWallTimers();
  // Whether a calendar timer is due at the clock's wall time.
  bool wallTimerDue() const;
  bool serveBuffered();
  // Whether a watch's reader holds input it took off its fd (nothing is served).
  bool anyBuffered() const;
  std::optional<Clock::Duration> waitTime(std::chrono::steady_clock::time_point cap) const;
  void claimThread();
  // Inserts a timer (interval zero: one-shot) due at `deadline`.
  WorkItem schedule(Clock::Duration interval, Clock::MonoTime deadline, std::function<void()> work,
                    Clock::Duration tolerance = Clock::Duration::zero());

  SystemClock systemClock_;
  Clock& clock_;
  std::shared_ptr<detail::LoopCore> core_;
  std::unique_ptr<ClockDriver> driver_;
  std::atomic<std::thread::id> thread_;
};

}  // namespace halvo::platform
