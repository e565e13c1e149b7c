/*
 * Runs a pass repeatedly on one run loop, sleeping between passes for as long as the last one
 * asked. start spawns loopBody, which alternates the pass with waitOut; a wait ends by its timer,
 * by poke or by stop. Core holds the state they share, and its generation number, raised by start
 * and stop, tells an old loop to end. A loop started after a stop waits for the previous one to
 * finish before its first pass.
 */
#include "vault/sync/SyncScheduler.hpp"

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <utility>
#include <vector>

namespace halvo {

namespace {

struct LoopTask {
  std::stop_source stop;
  bool finished = false;
  std::vector<std::function<void()>> onFinish;
  void finish() {
    // Set first, so an afterFinish that comes later returns at once. The list is emptied before
    // the wakes run, since a wake may resume code that reaches this object again.
    finished = true;
    auto waiting = std::exchange(onFinish, {});
    for (auto& wake : waiting) wake();
  }
};

// Shared by Core, the timer and the waiting loop. The id lets a late wake-up recognize its own
// wait, and the generation ties the wait to the loop that began it.
struct Wait {
  std::uint64_t generation = 0;
  std::uint64_t id = 0;
  std::optional<platform::Completion<void>> continuation;
  std::stop_source timer;
  std::optional<std::stop_callback<std::function<void()>>> onCancel;
};

}  // namespace

struct SyncScheduler::Core {
  Core(platform::RunLoop& l, SyncSleeper s) : loop(l), sleeper(std::move(s)) {}
  platform::RunLoop& loop;
  SyncSleeper sleeper;
  std::uint64_t generation = 0;
  std::shared_ptr<LoopTask> running;
  std::shared_ptr<LoopTask> retiring;
  std::shared_ptr<Wait> wait;
  std::uint64_t lastWaitId = 0;
  bool pokedDuringCycle = false;
  std::int64_t waitsStarted = 0, waitsEnded = 0, cyclesRun = 0;

  // Resumes the wait's loop once, whoever comes first; its timer is cancelled.
  static bool release(Wait& wait) {
    // Emptied before it is called, so a second release, even one made from the resumed loop, finds
    // nothing and returns false.
    auto continuation = std::exchange(wait.continuation, std::nullopt);
    if (!continuation) return false;
    wait.timer.request_stop();
    (*continuation)();
    return true;
  }
  // A timer or cancellation that arrives after its wait was replaced does nothing.
  void releaseWait(std::uint64_t id) {
    if (wait && wait->id == id) release(*wait);
  }
};

namespace {

using Core = SyncScheduler::Core;

platform::Task<bool> loopSleep(platform::RunLoop& loop, std::int64_t ms) {
  // A negative wait becomes 0 and a long one is cut to the maximum.
  const std::int64_t held = std::clamp<std::int64_t>(ms, 0, kSyncSchedulerMaxWaitMs);
  const bool slept = co_await platform::sleepFor(loop, std::chrono::milliseconds(held));
  co_return slept;
}

// A timer whose task goes without ending (its loop went away with its wake-up queued)
// lets its wait go too, so the loop waiting in it goes with its frames.
struct SchedulerTimerEnd {
  std::shared_ptr<Wait> wait;
  bool ended = false;
  explicit SchedulerTimerEnd(std::shared_ptr<Wait> w) : wait(std::move(w)) {}
  SchedulerTimerEnd(const SchedulerTimerEnd&) = delete;
  SchedulerTimerEnd& operator=(const SchedulerTimerEnd&) = delete;
  ~SchedulerTimerEnd() {
    if (!ended) wait->continuation.reset();
  }
};

platform::Task<void> timerBody(std::shared_ptr<Core> core, std::shared_ptr<Wait> wait, std::int64_t ms) {
  // Lives in the coroutine's frame, so a task destroyed in its sleep runs the destructor with
  // ended still false.
  SchedulerTimerEnd end(wait);
  auto sleeping = core->sleeper(ms);
  const bool slept = co_await std::move(sleeping);
  // A failed sleep, a cancelled one too, does nothing.
  if (slept) core->releaseWait(wait->id);
  end.ended = true;
}

platform::Task<void> waitOut(std::shared_ptr<Core> core, std::int64_t ms, std::uint64_t generation) {
  auto wait = std::make_shared<Wait>();
  wait->id = ++core->lastWaitId;
  wait->generation = generation;
  ++core->waitsStarted;
  auto start = [core, wait, ms](platform::Completion<void> done, std::stop_token stop) {
    wait->continuation.emplace(std::move(done));
    // Set before the timer is spawned, because releaseWait finds a wait only through this pointer.
    core->wait = wait;
    platform::spawn(core->loop, timerBody(core, wait, ms), {}, wait->timer);
    if (stop.stop_requested()) {
      core->releaseWait(wait->id);
      return;
    }
    // Weak, because Core holds the wait and the wait holds this callback; a strong pointer would
    // close a cycle. A stop callback runs on the thread that requests the stop, so the release is
    // posted to the loop.
    std::weak_ptr<Core> weak = core;
    const std::uint64_t id = wait->id;
    std::function<void()> onCancel = [weak, id] {
      if (auto alive = weak.lock()) alive->loop.post([weak, id] {
          if (auto c = weak.lock()) c->releaseWait(id);
        });
    };
    wait->onCancel.emplace(stop, std::move(onCancel));
  };
  co_await platform::awaitCompletion<void>(std::move(start));
  wait->onCancel.reset();
  ++core->waitsEnded;
  // poke or stop may have cleared the pointer already, and a wait that isn't this one must stay.
  if (core->wait == wait) core->wait.reset();
}

platform::Task<void> afterFinish(std::shared_ptr<LoopTask> retiring) {
  auto start = [retiring](platform::Completion<void> done, std::stop_token) {
    if (retiring->finished) return done();
    retiring->onFinish.push_back([done] { done(); });
  };
  co_await platform::awaitCompletion<void>(std::move(start));
}

platform::Task<void> loopBody(std::shared_ptr<Core> core, std::shared_ptr<LoopTask> self,
                              std::shared_ptr<LoopTask> retiring, std::uint64_t generation, SyncScheduler::Pass pass) {
  if (retiring && !retiring->finished) co_await afterFinish(retiring);
  retiring.reset();
  const std::stop_token stop = self->stop.get_token();
  while (core->generation == generation && !stop.stop_requested()) {
    // Cleared before the pass, so a poke that arrives while it runs is still seen afterwards and
    // the next pass follows without a wait.
    core->pokedDuringCycle = false;
    ++core->cyclesRun;
    std::optional<std::int64_t> next = co_await pass();
    // Checked again because stop may have been called while the pass was suspended.
    if (!next || core->generation != generation || stop.stop_requested()) break;
    if (core->pokedDuringCycle) continue;
    co_await waitOut(core, *next, generation);
  }
}

}  // namespace

SyncSleeper syncLoopSleeper(platform::RunLoop& loop) {
  // The loop is captured by reference and must outlive the sleeper.
  return [&loop](std::int64_t ms) { return loopSleep(loop, ms); };
}

SyncScheduler::SyncScheduler(platform::RunLoop& loop, SyncSleeper sleeper)
    : core_(std::make_shared<Core>(loop, std::move(sleeper))) {}

// Not stopped: the loop ends before its next pass, when the pass finds its owner gone; a
// pending wait runs out first.
SyncScheduler::~SyncScheduler() = default;

void SyncScheduler::start(Pass pass) {
  if (core_->running) return;
  // A first start gives 1, a stop 2 and the next start 3, so the loop of generation 1 no longer
  // matches and ends after its current pass.
  const std::uint64_t generation = ++core_->generation;
  auto retiring = std::exchange(core_->retiring, nullptr);
  core_->pokedDuringCycle = false;
  auto task = std::make_shared<LoopTask>();
  core_->running = task;
  platform::spawn(core_->loop, loopBody(core_, task, std::move(retiring), generation, std::move(pass)),
                  [task] { task->finish(); }, task->stop);
}

void SyncScheduler::poke() {
  if (!core_->running) return;
  // Wakes a loop that is waiting. If a pass is running, or the wait was already released, the flag
  // below records the poke instead.
  if (core_->wait && core_->wait->generation == core_->generation && Core::release(*core_->wait)) {
    core_->wait.reset();
    return;
  }
  core_->pokedDuringCycle = true;
}

void SyncScheduler::stop() {
  if (!core_->running) return;
  // Raised before the wait is released, so a loop that resumes at once already finds its
  // generation out of date and runs no further pass.
  ++core_->generation;
  core_->retiring = std::exchange(core_->running, nullptr);
  core_->pokedDuringCycle = false;
  core_->retiring->stop.request_stop();
  if (auto wait = std::exchange(core_->wait, nullptr)) Core::release(*wait);
}

bool SyncScheduler::isRunning() const { return core_->running != nullptr; }
std::int64_t SyncScheduler::cyclesRun() const { return core_->cyclesRun; }
std::int64_t SyncScheduler::waitsStarted() const { return core_->waitsStarted; }
std::int64_t SyncScheduler::waitsEnded() const { return core_->waitsEnded; }

}  // namespace halvo
