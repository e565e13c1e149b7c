#pragma once
// The sync code's key store calls may block (the Secret Service over D-Bus, a keyring
// asking for its password), so they run on the key queue and their answer comes back on
// the task's executor; the loop keeps turning meanwhile. Without a queue (a store held in
// memory) they run in place.
#include <type_traits>
#include <utility>

#include "platform/Task.hpp"

namespace halvo {

template <class F>
platform::Task<std::invoke_result_t<F&>> onKeyQueue(platform::Executor* queue, F work) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    if (!queue) {
      work();
      co_return;
    }
    co_await platform::onWorker(*queue, std::move(work));
  } else {
    if (!queue) co_return work();
    auto answer = co_await platform::onWorker(*queue, std::move(work));
    co_return answer;
  }
}

}  // namespace halvo
