#pragma once
// A fixed pool of threads for blocking work. Work runs in the order posted, spread over
// the threads, so two items may overlap; use a SerialQueue for one-at-a-time work.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/RunLoop.hpp"

namespace halvo::platform {

class WorkerPool : public Executor {
 public:
  explicit WorkerPool(unsigned threads = defaultThreadCount());
  // Runs what is still queued (and what that posts), then joins the threads.
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The program makes one pool of this size in app/ and hands it to every service, so
  // the machine has one set of threads sized to its cores.
  static unsigned defaultThreadCount();

  void post(std::function<void()> work) override;  // any thread
  unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }
  bool isWorkerThread() const;  // true on one of this pool's threads

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace halvo::platform
