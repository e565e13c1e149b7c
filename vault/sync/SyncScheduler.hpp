#pragma once
// The sync engine's pass loop: runs a pass, waits for the delay the pass asks for, and
// runs the next. Passes never overlap; a poke during a pass gives one more pass right
// after it; a poke during a wait ends the wait; stop releases a wait at once; a start
// after a stop begins its first pass only once the stopped loop has finished. All of
// its state lives on the run loop it is made with (the main loop in the application);
// its waits go through the sleeper it is made with. Its owner going away does not stop
// it: a pending wait runs out, and the pass closure, finding its owner gone, ends the loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"

namespace halvo {

// Longest wait between passes, in milliseconds.
inline constexpr std::int64_t kSyncSchedulerMaxWaitMs = 9'223'372'036'854;

// Waits the given milliseconds; false when the waiting task is cancelled.
using SyncSleeper = std::function<platform::Task<bool>(std::int64_t ms)>;

// Sleeps on the loop's clock, the milliseconds held to 0 ... kSyncSchedulerMaxWaitMs.
SyncSleeper syncLoopSleeper(platform::RunLoop& loop);

class SyncScheduler {
 public:
  // One pass; the delay in milliseconds before the next, or none when the engine is gone.
  using Pass = std::function<platform::Task<std::optional<std::int64_t>>()>;

  SyncScheduler(platform::RunLoop& loop, SyncSleeper sleeper);
  ~SyncScheduler();
  SyncScheduler(const SyncScheduler&) = delete;
  SyncScheduler& operator=(const SyncScheduler&) = delete;

  void start(Pass pass);  // nothing when a loop runs
  void poke();            // nothing when no loop runs
  void stop();            // nothing when no loop runs

  bool isRunning() const;
  std::int64_t cyclesRun() const;
  std::int64_t waitsStarted() const;
  std::int64_t waitsEnded() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace halvo
