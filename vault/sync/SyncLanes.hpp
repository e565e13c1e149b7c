#pragma once
// Serial lanes: the operations on one stored step record (one key-store name) run one
// after another in the order they were asked for, those of different records side by
// side. A pass and a button on a screen may both reach one record across several
// suspensions; the lane keeps them from overlapping. A lane exists only while an
// operation of its name is queued or running. Everything runs on the engine's loop; a
// body is not the caller's child, so the caller's cancellation leaves it running.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/sync/SyncFailure.hpp"

namespace halvo {

// co_await syncLaneExecutor(): the executor the running task is on, where a body is started.
struct SyncLaneExecutorAwaiter {
  platform::Executor* executor = nullptr;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) noexcept {
    executor = h.promise().executor;
    return false;
  }
  platform::Executor* await_resume() noexcept { return executor; }
};
inline SyncLaneExecutorAwaiter syncLaneExecutor() { return {}; }

class SyncLanes {
 public:
  SyncLanes() = default;
  SyncLanes(const SyncLanes&) = delete;
  SyncLanes& operator=(const SyncLanes&) = delete;

  // Runs body once every operation queued before it in name's lane has finished; its
  // result, a failure too, goes back to this caller only, and never stops the lane.
  template <class T>
  platform::Task<platform::Result<T, SyncFailure>> run(KeyStoreName name,
                                                       platform::Task<platform::Result<T, SyncFailure>> body);

  bool isIdle(const KeyStoreName& name) const { return !lanes_.contains(name); }
  std::size_t busyLanes() const { return lanes_.size(); }

 private:
  struct Lane {
    std::deque<std::function<void()>> waiting;  // the queued operations' wake-ups, oldest first
  };
  std::unordered_map<KeyStoreName, std::shared_ptr<Lane>> lanes_;
};

template <class T>
platform::Task<platform::Result<T, SyncFailure>> SyncLanes::run(KeyStoreName name,
                                                                platform::Task<platform::Result<T, SyncFailure>> body) {
  using R = platform::Result<T, SyncFailure>;
  // Finding the lane and queueing on it happen without a suspension, so the order of
  // the calls is the order of the bodies.
  auto found = lanes_.find(name);
  if (found == lanes_.end()) {
    lanes_.emplace(name, std::make_shared<Lane>());
  } else {
    std::shared_ptr<Lane> lane = found->second;
    auto queue = [lane](platform::Completion<std::monostate> done, std::stop_token) {
      lane->waiting.push_back([done] { done(std::monostate{}); });
    };
    auto turn = platform::awaitCompletion<std::monostate>(std::move(queue));
    (void)co_await turn;
  }
  // The body runs as a task of its own: cancelling the caller does not reach the body's
  // calls, and the caller still waits for the body's result.
  platform::Executor* executor = co_await syncLaneExecutor();
  auto detached = [executor, &body](platform::Completion<R> done, std::stop_token) {
    platform::spawn(*executor, std::move(body), [done](R r) { done(std::move(r)); });
  };
  auto running = platform::awaitCompletion<R>(std::move(detached));
  R result = co_await std::move(running);
  // The lane passes to the next queued operation, or goes when none waits.
  auto mine = lanes_.find(name);
  if (mine != lanes_.end()) {
    std::shared_ptr<Lane> lane = mine->second;
    if (lane->waiting.empty()) {
      lanes_.erase(mine);
    } else {
      auto next = std::move(lane->waiting.front());
      lane->waiting.pop_front();
      next();
    }
  }
  co_return result;
}

}  // namespace halvo
