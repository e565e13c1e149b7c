#pragma once
// A task's wait for something a Signal tells of, instead of looking again on a timer.
#include <functional>

#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"

namespace halvo::platform {

// co_await untilSignalled(signal, holds, loop, cap): true as soon as `holds()` is true, at
// once or at an emit of `signal`; false when `cap` passes on the loop's clock first. Only
// the signal's emits wake it, and nothing of it is left once it has answered. On the
// loop's thread; the signal must outlive the wait or the cap.
Task<bool> untilSignalled(Signal<>& signal, std::function<bool()> holds, RunLoop& loop, Clock::Duration cap);

}  // namespace halvo::platform
