#pragma once
// Task<T>: a C++20 coroutine for asynchronous work. A task is lazy: it starts when it is
// awaited (then it runs on its parent's executor, with its parent's stop token) or when
// spawn() starts it detached on an executor. Every awaitable here comes back on the
// executor the task runs on:
//
//   Task<platform::Result<Bytes, LoadError>> load(RunLoop& loop, Paths paths) {
//     bool slept = co_await sleepFor(loop, 200ms);
//     if (!slept) co_return std::unexpected(LoadError::cancelled);
//     auto bytes = co_await onWorker(queue, [&] { return readFile(paths.state()); });
//     co_return bytes;
//   }
//   auto stop = spawn(RunLoop::main(), load(loop, paths), [](auto result) { ... });
//   stop.request_stop();   // the sleep wakes early and returns false
//
// Run tasks on a serial executor (the loop or a SerialQueue).
// g++ 12 miscompiles some coroutines, so inside a coroutine:
//   - no aggregate or lambda temporary in an expression that holds a co_await: g++ 12
//     destroys it twice. `co_await onWorker(q, [path] { ... })` and
//     `co_await save(Options{.x = 1})` free `path` / the options twice; name them first:
//         auto read = [path] { return readFile(path); };
//         auto bytes = co_await onWorker(q, std::move(read));
//     (lambdas that capture only by reference, and plain constructor calls, are fine);
//   - never co_await inside an if condition: `if (!co_await x) co_return
//     std::unexpected(e);` crashes at the task's start. Await into a local, then branch;
//   - write coroutine bodies as named functions, not lambdas.
//
// Errors travel as values (std::expected). An exception that escapes a task is rethrown
// into the task awaiting it; one that escapes a detached task is logged and terminates,
// except an allocation failure: that ends the detached task alone (logged, its onDone not
// called), since memory running out is no bug. A task that can run out of memory catches
// std::bad_alloc where it can still answer with its own typed error.
//
// A task whose wake-up can no longer come (its loop or queue went away with the wake-up
// still queued) is destroyed, with its locals, instead of leaking; its completion
// callback is then not called.
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

template <class T = void>
class Task;

namespace detail {

// What every frame of a running chain knows. Children copy it from their parent.
struct TaskContext {
  Executor* executor = nullptr;
  std::stop_token stop;
  std::coroutine_handle<> root;  // the detached frame that owns the chain
};

// Logs what escaped a detached task; returns only for an allocation failure.
void escapedException(std::exception_ptr error) noexcept;

// One pending wake-up of a suspended chain. Whoever triggers it first schedules the
// resume on the task's executor; a trigger during set-up makes the awaiter not suspend.
// If the last reference goes without a resume, the whole chain is destroyed.
class Resumption {
 public:
  Resumption(std::coroutine_handle<> handle, const TaskContext& ctx)
      : handle_(handle), root_(ctx.root), executor_(*ctx.executor) {}
  Resumption(const Resumption&) = delete;
  Resumption& operator=(const Resumption&) = delete;
  ~Resumption() {
    if (!resumed_) root_.destroy();
  }

  // Returns false when another trigger won. `record` runs first, under the lock, so it
  // may store the outcome in the suspended frame.
  template <class F>
  static bool trigger(const std::shared_ptr<Resumption>& self, F&& record) {
    {
      std::lock_guard lock(self->mutex_);
      if (self->triggered_) return false;
      self->triggered_ = true;
      record();
      if (!self->armed_) return true;  // arm() sees it and the frame does not suspend
    }
    self->executor_.post([self] { self->resume(); });
    return true;
  }
  static bool trigger(const std::shared_ptr<Resumption>& self) {
    return trigger(self, [] {});
  }
  // Ends set-up in await_suspend. True when already triggered: continue without suspending.
  static bool arm(const std::shared_ptr<Resumption>& self) {
    std::lock_guard lock(self->mutex_);
    self->armed_ = true;
    if (self->triggered_) self->resumed_ = true;
    return self->triggered_;
  }

 private:
  void resume() {
    resumed_ = true;
    handle_.resume();
  }
  std::coroutine_handle<> handle_;
  std::coroutine_handle<> root_;
  Executor& executor_;
  std::mutex mutex_;
  bool armed_ = false;
  bool triggered_ = false;
  bool resumed_ = false;
};

struct PromiseBase : TaskContext {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  void return_value(T v) { value.emplace(std::move(v)); }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

// The detached frame at the bottom of a chain; it frees itself when done.
struct RootTask {
  struct promise_type : TaskContext {
    RootTask get_return_object() noexcept {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { escapedException(std::current_exception()); }
  };
  std::coroutine_handle<promise_type> handle;
};

template <class T>
struct DoneOf {
  using type = std::function<void(T)>;
};
template <>
struct DoneOf<void> {
  using type = std::function<void()>;
};

template <class T>
RootTask runDetached(Task<T> task, typename DoneOf<T>::type onDone) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    if (onDone) onDone();
  } else {
    auto result = co_await std::move(task);
    if (onDone) onDone(std::move(result));
  }
}

template <class F>
constexpr bool takesStopToken = std::is_invocable_v<F&, std::stop_token>;

template <class F>
using WorkResult = std::decay_t<
    typename std::conditional_t<takesStopToken<F>, std::invoke_result<F&, std::stop_token>,
                                std::invoke_result<F&>>::type>;

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  struct Awaiter {
    Handle child;
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      const detail::TaskContext& ctx = parent.promise();
      auto& p = child.promise();
      static_cast<detail::TaskContext&>(p) = ctx;
      p.continuation = parent;
      return child;
    }
    T await_resume() {
      auto& p = child.promise();
      if (p.error) std::rethrow_exception(p.error);
      if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }
  };
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  friend struct detail::Promise<T>;
  explicit Task(Handle h) : handle_(h) {}
  Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Starts `task` detached: its first step is posted to `executor` (so this may be called
// from any thread), and onDone(result) runs there when it finishes. Returns the task's
// stop source; request_stop() cancels it (pass one in to cancel several together).
template <class T>
std::stop_source spawn(Executor& executor, Task<T> task,
                       typename detail::DoneOf<T>::type onDone = {},
                       std::stop_source stop = {}) {
  auto root = detail::runDetached<T>(std::move(task), std::move(onDone)).handle;
  auto& ctx = root.promise();
  ctx.executor = &executor;
  ctx.stop = stop.get_token();
  ctx.root = root;
  // With no room for its wake-up the task never starts: its frames go, and the caller hears.
  std::shared_ptr<detail::Resumption> wake;
  try {
    wake = std::make_shared<detail::Resumption>(root, ctx);
  } catch (...) {
    root.destroy();
    throw;
  }
  detail::Resumption::arm(wake);
  detail::Resumption::trigger(wake);  // a post that throws drops the wake-up, and with it the frames
  return stop;
}

// Starts `task` detached at once, on the calling thread, which must be the one that runs
// `executor` (or an executor that runs work in place); every step after a wait runs on
// `executor`, onDone(result) too. A task that never waits is done when this returns.
template <class T>
void startNow(Executor& executor, Task<T> task, typename detail::DoneOf<T>::type onDone = {}) {
  auto root = detail::runDetached<T>(std::move(task), std::move(onDone)).handle;
  auto& ctx = root.promise();
  ctx.executor = &executor;
  ctx.root = root;
  root.resume();
}

// co_await onWorker(executor, fn): runs fn on `worker` (the pool or a SerialQueue) and
// gives its result back on the task's executor. fn may take a std::stop_token to see
// the task's cancellation; it runs even when the task is already cancelled.
template <class F>
class WorkerAwaiter {
 public:
  using Result = detail::WorkResult<F>;
  WorkerAwaiter(Executor& worker, F fn) : worker_(worker), fn_(std::move(fn)) {}

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    const detail::TaskContext& ctx = h.promise();
    auto wake = std::make_shared<detail::Resumption>(h, ctx);
    worker_.post([this, wake, stop = ctx.stop]() mutable {
      run(stop);
      detail::Resumption::trigger(wake);
    });
    return !detail::Resumption::arm(wake);
  }
  Result await_resume() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<Result>) return std::move(*result_);
  }

 private:
  void run(const std::stop_token& stop) {
    try {
      if constexpr (detail::takesStopToken<F>) {
        if constexpr (std::is_void_v<Result>) fn_(stop);
        else result_.emplace(fn_(stop));
      } else {
        if constexpr (std::is_void_v<Result>) fn_();
        else result_.emplace(fn_());
      }
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  struct Nothing {};
  Executor& worker_;
  F fn_;
  std::optional<std::conditional_t<std::is_void_v<Result>, Nothing, Result>> result_;
  std::exception_ptr error_;
};

template <class F>
WorkerAwaiter<F> onWorker(Executor& worker, F fn) {
  return WorkerAwaiter<F>(worker, std::move(fn));
}

// co_await sleepFor(loop, d): true after `d` on the loop's clock, false as soon as the
// task is cancelled (at once when it already is).
class SleepAwaiter {
 public:
  SleepAwaiter(RunLoop& loop, Clock::Duration delay) : loop_(loop), delay_(delay) {}
  SleepAwaiter(const SleepAwaiter&) = delete;
  SleepAwaiter& operator=(const SleepAwaiter&) = delete;
  ~SleepAwaiter();

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    return suspend(h, h.promise());
  }
  bool await_resume() noexcept;

 private:
  struct OnStop {
    SleepAwaiter* self;
    void operator()() const noexcept;
  };
  bool suspend(std::coroutine_handle<> h, const detail::TaskContext& ctx);
  RunLoop& loop_;
  Clock::Duration delay_;
  WorkItem timer_;
  std::weak_ptr<detail::Resumption> wake_;
  std::optional<std::stop_callback<OnStop>> onStop_;
  bool completed_ = false;
};

inline SleepAwaiter sleepFor(RunLoop& loop, Clock::Duration delay) {
  return SleepAwaiter(loop, delay);
}

// co_await yieldTurn(): lets the executor run what else is waiting, then goes on.
struct YieldAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    auto wake = std::make_shared<detail::Resumption>(h, h.promise());
    detail::Resumption::arm(wake);
    detail::Resumption::trigger(wake);
  }
  void await_resume() const noexcept {}
};
inline YieldAwaiter yieldTurn() { return {}; }

// co_await currentStopToken(): the running task's stop token.
struct StopTokenAwaiter {
  std::stop_token token;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) noexcept {
    token = h.promise().stop;
    return false;
  }
  std::stop_token await_resume() noexcept { return std::move(token); }
};
inline StopTokenAwaiter currentStopToken() { return {}; }

// Bridges callback-style work (a request, a child process, a reply from the display
// server) into a task:
//
//   auto reply = co_await awaitCompletion<Reply>([&](Completion<Reply> done, std::stop_token) {
//     client.send(request, [done](Reply r) { done(std::move(r)); });
//   });
//
// start(done, stopToken) runs at once on the task's executor. The task goes on, on its
// executor, once done(value) is called (from any thread; later calls are ignored). If
// every copy of `done` is dropped uncalled, the waiting task is destroyed. Watch the
// stop token (std::stop_callback) to abort the work and complete with an error value.
template <class T>
class Completion {
 public:
  template <class U = T>
    requires(!std::is_void_v<U>)
  void operator()(U value) const {
    auto* slot = slot_;
    detail::Resumption::trigger(wake_, [&] { slot->emplace(std::move(value)); });
  }
  void operator()() const
    requires std::is_void_v<T>
  {
    detail::Resumption::trigger(wake_);
  }

 private:
  struct Nothing {};
  using Slot = std::optional<std::conditional_t<std::is_void_v<T>, Nothing, T>>;
  template <class, class>
  friend class CompletionAwaiter;
  Completion(std::shared_ptr<detail::Resumption> wake, Slot* slot) : wake_(std::move(wake)), slot_(slot) {}
  std::shared_ptr<detail::Resumption> wake_;
  Slot* slot_;
};

template <class T, class Start>
class CompletionAwaiter {
 public:
  explicit CompletionAwaiter(Start start) : start_(std::move(start)) {}
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    const detail::TaskContext& ctx = h.promise();
    auto wake = std::make_shared<detail::Resumption>(h, ctx);
    start_(Completion<T>(wake, &value_), ctx.stop);
    return !detail::Resumption::arm(wake);
  }
  T await_resume() {
    if constexpr (!std::is_void_v<T>) return std::move(*value_);
  }

 private:
  Start start_;
  typename Completion<T>::Slot value_;
};

template <class T, class Start>
CompletionAwaiter<T, Start> awaitCompletion(Start start) {
  return CompletionAwaiter<T, Start>(std::move(start));
}

}  // namespace halvo::platform
