#pragma once
// A run loop driven by a thread of its own: a serial lane whose posted work, timers and fd
// watches run off the main thread, one at a time, so a busy main loop delays none of them.
// Destroying it quits the loop and joins the thread; work still queued then is dropped.
#include <pthread.h>

#include <string>
#include <thread>

#include "platform/RunLoop.hpp"

namespace halvo::platform {

class LoopThread {
 public:
  // The label names the thread (its first 15 bytes, as the system keeps them).
  explicit LoopThread(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] {
      const std::string name = label_.substr(0, 15);
      (void)pthread_setname_np(pthread_self(), name.c_str());  // a name is only for the debugger
      loop_.run();
    });
  }
  ~LoopThread() {
    loop_.quit();
    thread_.join();
  }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  RunLoop& loop() { return loop_; }
  const std::string& label() const { return label_; }

 private:
  std::string label_;
  RunLoop loop_;
  std::thread thread_;
};

}  // namespace halvo::platform
