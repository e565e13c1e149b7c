#include "platform/Task.hpp"

#include <new>
#include <string>

#include "platform/Log.hpp"

namespace halvo::platform {

namespace detail {

void escapedException(std::exception_ptr error) noexcept {
  // The rethrow comes first: with memory gone, even the text of the line could fail.
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    try {
      Log::fault("Task", "a detached task ran out of memory and stopped");
    } catch (...) {
    }
    return;
  } catch (const std::exception& e) {
    Log::fault("Task", "exception escaped a detached task (" + std::string(e.what()) + ")");
  } catch (...) {
    Log::fault("Task", "exception escaped a detached task (unknown exception)");
  }
  std::terminate();
}

}  // namespace detail

SleepAwaiter::~SleepAwaiter() {
  onStop_.reset();
  timer_.cancel();
}

bool SleepAwaiter::suspend(std::coroutine_handle<> h, const detail::TaskContext& ctx) {
  if (ctx.stop.stop_requested()) return false;
  auto wake = std::make_shared<detail::Resumption>(h, ctx);
  wake_ = wake;
  timer_ = loop_.after(delay_, [this, wake] {
    detail::Resumption::trigger(wake, [this] { completed_ = true; });
  });
  // Runs at once, on this thread, when a stop is requested in the meantime.
  onStop_.emplace(ctx.stop, OnStop{this});
  return !detail::Resumption::arm(wake);
}

void SleepAwaiter::OnStop::operator()() const noexcept {
  // The timer is cancelled before the resume is posted: once posted, the frame (and this
  // awaiter) may be gone.
  auto* awaiter = self;
  if (auto wake = awaiter->wake_.lock()) {
    detail::Resumption::trigger(wake, [awaiter] { awaiter->timer_.cancel(); });
  }
}

bool SleepAwaiter::await_resume() noexcept {
  onStop_.reset();
  timer_.cancel();
  return completed_;
}

}  // namespace halvo::platform
