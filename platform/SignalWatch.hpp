#pragma once
// Turns process signals into calls on a run loop. The handler only writes the signal's
// number to a pipe the loop watches, so nothing else runs inside the signal handler.
// Signals are not blocked, so child processes inherit an ordinary signal mask.
// One watch per signal at a time; the previous handlers come back when it goes.
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/RunLoop.hpp"

namespace halvo::platform {

class SignalWatch {
 public:
  SignalWatch(RunLoop& loop, std::initializer_list<int> signals, std::function<void(int)> onSignal);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  struct Saved;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::vector<std::unique_ptr<Saved>> saved_;
  std::function<void(int)> onSignal_;
  FdWatch watch_;
};

}  // namespace halvo::platform
