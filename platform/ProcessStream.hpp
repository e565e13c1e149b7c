#pragma once
// A child's standard output handed over piece by piece as it is read, and a way to stop a
// child that is no longer wanted: for a caller that shows output while it is written.
#include <chrono>
#include <functional>
#include <string_view>

#include "platform/Process.hpp"

namespace halvo::platform {

struct ProcessStreaming {
  // Called on the calling thread with each piece of standard output as it is read (both
  // pipes are still drained to their end before the run returns); pieces handed here are
  // not kept in the result.
  std::function<void(std::string_view bytes)> onStandardOutput{};
  // Asked at least every kStopPoll while the child runs; true: it is stopped as at the
  // time limit (SIGTERM, then SIGKILL after the grace).
  std::function<bool()> shouldStop{};
};

inline constexpr std::chrono::milliseconds kStopPoll{50};

ProcessOutcome runProcess(const ProcessOptions& options, const ProcessStreaming& streaming);

}  // namespace halvo::platform
