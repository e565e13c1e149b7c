#pragma once
// A FIFO strand on an executor (normally the worker pool): work runs one item at a time,
// in the order posted, never two at once. It is what an actor or a serial dispatch queue
// is elsewhere. Results go back to the main loop with runThenPost (or a Task).
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo::platform {

class SerialQueue : public Executor {
 public:
  // The pool is handed in: app/ makes one for the program and tests make their own.
  SerialQueue(std::string label, Executor& pool);
  // Waits for the work already posted, unless called from that work itself.
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> work) override;  // any thread
  bool isCurrent() const;                           // true inside this queue's work
  const std::string& label() const { return label_; }

  struct State;

 private:
  std::string label_;
  std::shared_ptr<State> state_;
};

// Runs work() on `queue`, then done(result) on `back` (for instance the main loop).
// A void work() gives done().
template <class Work, class Done>
void runThenPost(Executor& queue, Work work, Executor& back, Done done) {
  using R = std::invoke_result_t<Work&>;
  queue.post([work = std::move(work), &back, done = std::move(done)]() mutable {
    if constexpr (std::is_void_v<R>) {
      work();
      back.post(std::move(done));
    } else {
      // Boxed so results that only move still fit a copyable std::function.
      auto result = std::make_shared<std::optional<R>>(work());
      back.post([done = std::move(done), result]() mutable { done(std::move(**result)); });
    }
  });
}

}  // namespace halvo::platform
