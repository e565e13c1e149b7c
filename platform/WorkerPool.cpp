/*
 * Runs posted work on threads that share one queue, one mutex and one condition variable. Posting
 * appends and wakes one thread, which takes the front item and runs it unlocked. Destruction sets
 * the stop flag, wakes them all and joins; a thread leaves only when it finds the queue empty.
 */
#include "platform/WorkerPool.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/Log.hpp"
#include "platform/CannotHappen.hpp"

namespace halvo::platform {

namespace {
thread_local const WorkerPool* currentPool = nullptr;
}

unsigned WorkerPool::defaultThreadCount() {
  // hardware_concurrency may return 0 when the count is unknown, which becomes 2; 16 cores give 8.
  return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

WorkerPool::WorkerPool(unsigned threads) {
  threads = std::max(threads, 1u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  if (isWorkerThread()) {
    cannotHappen("WorkerPool: pool destroyed from its own thread");
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  ready_.notify_one();
}

bool WorkerPool::isWorkerThread() const { return currentPool == this; }

void WorkerPool::work() {
  currentPool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing is left
    auto item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    item();
    // Destroys the captures while unlocked, since a destructor among them may post and would
    // deadlock on the mutex.
    item = nullptr;
    lock.lock();
  }
}

}  // namespace halvo::platform
