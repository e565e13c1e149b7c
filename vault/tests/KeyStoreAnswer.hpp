#pragma once
// A key store task's answer, for tests that look at a store between steps.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"

namespace halvo {

// Taken at once: the in-memory store never waits, nor does a step that awaits only it, so
// the task is done when it returns.
template <class T>
T keyAnswer(platform::Task<T> task) {
  struct InPlace final : platform::Executor {
    void post(std::function<void()> work) override { work(); }
  } inPlace;
  std::optional<T> out;
  platform::startNow(inPlace, std::move(task), [&out](T r) { out = std::move(r); });
  if (!out) throw std::logic_error("the key store task waited; use keyAnswerOn");
  return std::move(*out);
}

// From a store that answers from its own queue: the loop turns until the answer came.
template <class T>
T keyAnswerOn(platform::RunLoop& loop, platform::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  platform::spawn(loop, std::move(task), [out](T r) { *out = std::move(r); });
  loop.runUntil([out] { return out->has_value(); });
  if (!out->has_value()) throw std::logic_error("the key store did not answer");
  return std::move(**out);
}

// A test double's answer that is at hand.
template <class T>
platform::Task<T> keyAnswerReady(T answer) {
  co_return answer;
}

}  // namespace halvo
