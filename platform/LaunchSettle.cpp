#include "platform/LaunchSettle.hpp"

#include <algorithm>
#include <utility>

namespace halvo::app {

LaunchSettle::LaunchSettle(platform::RunLoop& loop, std::function<void()> work)
    : loop_(loop), work_(std::move(work)), latest_(loop.clock().now() + kAtMost) {
  next_ = loop_.after(kFirstLook, [this] { look(); });
}

LaunchSettle::~LaunchSettle() { next_.cancel(); }

void LaunchSettle::look() {
  const auto now = loop_.clock().now();
  const auto due = loop_.nextTimerDeadline();
  if (now >= latest_ || !due || *due - now >= kQuiet) {
    if (auto work = std::exchange(work_, nullptr)) work();
    return;
  }
  // Looked at again just after the launch's next delay: its timer is older, so it fires
  // first in the same turn.
  next_ = loop_.after(std::min(*due, latest_) - now, [this] { look(); });
}

}  // namespace halvo::app
