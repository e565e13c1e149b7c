#include "platform/SignalWait.hpp"

#include <memory>

namespace halvo::platform {

namespace {

// The cap's work owns the wait; the signal's slot reaches it while it lasts.
struct SignalWaitState {
  Subscription changes;
  WorkItem cap;
};

}  // namespace

Task<bool> untilSignalled(Signal<>& signal, std::function<bool()> holds, RunLoop& loop, Clock::Duration cap) {
  if (holds()) co_return true;
  auto start = [&signal, &holds, &loop, cap](Completion<bool> done, std::stop_token) {
    auto wait = std::make_shared<SignalWaitState>();
    std::weak_ptr<SignalWaitState> weak = wait;
    wait->changes = signal.connect([weak, holds, done] {
      if (!holds()) return;
      done(true);
      if (auto w = weak.lock()) w->cap.cancel();
    });
    wait->cap = loop.after(cap, [wait, done] { done(false); });
  };
  co_return co_await awaitCompletion<bool>(std::move(start));
}

}  // namespace halvo::platform
