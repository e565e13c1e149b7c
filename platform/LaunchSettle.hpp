#pragma once
// Work for the moment the launch has settled: its first frame drawn and its own delays
// over, so that the idle program that follows is not disturbed by it.
#include <chrono>
#include <functional>

#include "platform/RunLoop.hpp"

namespace halvo::app {

class LaunchSettle {
 public:
  // The first look, after the first frame (drawn well within it).
  static constexpr std::chrono::milliseconds kFirstLook{500};
  // Settled: no timer of the loop is due sooner than this (the launch's own delays are all
  // shorter, the idle program's longer).
  static constexpr std::chrono::seconds kQuiet{5};
  // Settled or not, the work runs this long after the launch.
  static constexpr std::chrono::seconds kAtMost{10};

  // Looks from now on, on `loop`; `work` runs once, on it.
  LaunchSettle(platform::RunLoop& loop, std::function<void()> work);
  ~LaunchSettle();
  LaunchSettle(const LaunchSettle&) = delete;
  LaunchSettle& operator=(const LaunchSettle&) = delete;

 private:
  void look();

  platform::RunLoop& loop_;
  std::function<void()> work_;
  platform::Clock::MonoTime latest_;
  platform::WorkItem next_;
};

}  // namespace halvo::app
