#include "platform/SerialQueue.hpp"

namespace halvo::platform {

struct SerialQueue::State : std::enable_shared_from_this<State> {
  explicit State(Executor& p) : pool(p) {}
  Executor& pool;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::function<void()>> queue;
  bool scheduled = false;  // a drain is posted to the pool or running

  void drain();
};

namespace {
thread_local const SerialQueue::State* currentQueue = nullptr;
// Bounded batches let other queues on the same pool have a turn.
constexpr int batchSize = 64;
}  // namespace

void SerialQueue::State::drain() {
  const auto* outer = currentQueue;
  currentQueue = this;
  for (;;) {
    for (int i = 0; i < batchSize; ++i) {
      std::function<void()> item;
      {
        std::lock_guard lock(mutex);
        if (queue.empty()) {
          scheduled = false;
          idle.notify_all();
          currentQueue = outer;
          return;
        }
        item = std::move(queue.front());
        queue.pop_front();
      }
      item();
    }
    try {
      pool.post([self = shared_from_this()] { self->drain(); });
      break;
    } catch (...) {
      // No memory to yield with: the next batch runs here rather than leave the queue
      // marked scheduled with nothing to drain it.
    }
  }
  currentQueue = outer;
}

SerialQueue::SerialQueue(std::string label, Executor& pool)
    : label_(std::move(label)), state_(std::make_shared<State>(pool)) {}

SerialQueue::~SerialQueue() {
  if (isCurrent()) return;  // the running drain keeps the state alive
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return !state_->scheduled; });
}

void SerialQueue::post(std::function<void()> work) {
  bool schedule;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(work));
    schedule = !std::exchange(state_->scheduled, true);
  }
  if (!schedule) return;
  try {
    state_->pool.post([self = state_] { self->drain(); });
  } catch (...) {
    // No drain could be posted: this post fails alone. Its work is the queue's first (the
    // queue was empty, nothing drains it); work posted behind it meanwhile was accepted,
    // and runs here, in order, since no drain will come for it.
    std::unique_lock lock(state_->mutex);
    state_->queue.pop_front();
    if (state_->queue.empty()) {
      state_->scheduled = false;
      state_->idle.notify_all();
    } else {
      lock.unlock();
      state_->drain();
    }
    throw;
  }
}

bool SerialQueue::isCurrent() const { return currentQueue == state_.get(); }

}  // namespace halvo::platform
