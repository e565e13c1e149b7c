/*
 * Exercises coroutine tasks together with the executors that run them: a run loop, serial queues
 * and a worker pool. Small coroutines do the awaiting and hand what they saw to a completion
 * lambda, while the test body drives the loop itself and then checks what was captured. Tests on
 * the manual clock move time by hand, so hour-long sleeps cost nothing; those that use real worker
 * threads wait in runUntil until a result lands. Further parts cover allocation failures, tasks
 * whose executor goes away and callback-style completions.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Task.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Result.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

// Member order matters: the loop is built on the clock, and destruction runs backwards, so the
// pool goes first, while the loop its work may post to still exists.
struct Tasks : ::testing::Test {
  ManualClock clock;
  RunLoop loop{clock};
  WorkerPool pool{3};
};

// ---- resuming on the executor

struct Threads {
  std::thread::id before, worker, after;
};

// The pool is held by reference in the coroutine's frame, so it must outlive the task, not just
// this call.
Task<Threads> hopToWorker(WorkerPool& pool) {
  Threads t;
  t.before = std::this_thread::get_id();
  t.worker = co_await onWorker(pool, [] { return std::this_thread::get_id(); });
  t.after = std::this_thread::get_id();
  co_return t;
}

TEST_F(Tasks, ResumeOnTheLoopAfterWorkOnAWorker) {
  std::optional<Threads> got;
  spawn(loop, hopToWorker(pool), [&](Threads t) { got = t; });
  // Running until idle would not do here: the loop may have nothing queued while the worker is
  // still busy.
  ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got->before, std::this_thread::get_id());
  EXPECT_NE(got->worker, std::this_thread::get_id());
  EXPECT_EQ(got->after, std::this_thread::get_id());
}

Task<int> answersAtOnce() { co_return 7; }

// Started at once, a task runs on the calling thread until it waits; what follows the
// wait runs on the executor it was started with, its result handed over there.
TEST_F(Tasks, StartNowRunsInPlaceUntilItWaitsThenGoesOnOnTheExecutor) {
  std::optional<int> quick;
  // The loop is not run at all in this half, so a task that was merely posted would leave quick
  // empty.
  startNow(loop, answersAtOnce(), [&](int v) { quick = v; });
  EXPECT_EQ(quick, 7);  // nothing waited: done before startNow returned

  std::optional<Threads> got;
  bool heardOnLoop = false;
  // The driver thread writes got and heardOnLoop, and this thread reads them only after the join,
  // so they need no lock.
  std::thread driver([&] {
    RunLoop other;
    startNow(other, hopToWorker(pool), [&](Threads t) {
      got = t;
      heardOnLoop = other.isLoopThread();
      // Without this quit, run would go on waiting and the join below would never return.
      other.quit();
    });
    other.run();
  });
  driver.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->before, got->after);  // back on the thread that drives its executor
  EXPECT_NE(got->worker, got->before);
  EXPECT_TRUE(heardOnLoop);
}

// Checks the queue at three points: at the start, after a worker's answer and after a loop timer.
// One miss makes the result false.
Task<bool> staysOnQueue(RunLoop& loop, SerialQueue& queue, WorkerPool& pool) {
  bool ok = queue.isCurrent();
  co_await onWorker(pool, [] {});
  ok = ok && queue.isCurrent();
  (void)co_await sleepFor(loop, 0ms);  // the timer fires on the loop's thread
  co_return ok && queue.isCurrent();
}

TEST(TaskOnQueue, ATaskStartedOnASerialQueueComesBackToIt) {
  RunLoop loop;
  WorkerPool pool(2);
  SerialQueue queue("test", pool);
  // -1 means no answer yet. A false answer arrives as 0, which ends the wait and fails the check
  // below instead of keeping the loop waiting.
  std::atomic<int> result{-1};
  // The result arrives on the queue's thread; the post wakes the loop to see it.
  spawn(queue, staysOnQueue(loop, queue, pool), [&](bool onQueue) {
    // onQueue is captured by value because the completion's parameter is gone by the time the loop
    // runs this.
    loop.post([&, onQueue] { result = onQueue; });
  });
  ASSERT_TRUE(loop.runUntil([&] { return result != -1; }));
  EXPECT_EQ(result, 1);
}

// An executor in front of another that cannot take the next `failing` posts, as one with
// no memory left for them.
struct TaskTestRefusingPool final : Executor {
  explicit TaskTestRefusingPool(Executor& to) : inner(to) {}
  void post(std::function<void()> work) override {
    // The count drops before the throw, so failing = 1 refuses exactly one post and the next goes
    // through.
    if (failing > 0) {
      --failing;
      throw std::bad_alloc();
    }
    inner.post(std::move(work));
  }
  Executor& inner;
  int failing = 0;
};

// A post whose drain finds no room fails alone; one that comes after it still runs, and so
// does the rest of a long queue whose next batch could not be posted.
TEST(TaskOnQueue, APostWithNoRoomForItsDrainFailsAloneAndTheQueueGoesOn) {
  RunLoop loop;
  // The loop stands in for the pool, so the queue's work runs on this thread and only inside
  // runUntilIdle. That makes the moment of each refusal predictable and lets ran be a plain int.
  TaskTestRefusingPool pool(loop);
  // A queue that stays stuck would wait for good in its destructor: it is let go only once
  // its work ran.
  auto* queue = new SerialQueue("test", pool);
  int ran = 0;
  pool.failing = 1;
  // Adding 1000 makes a wrongly kept post visible: ran would be 1001 below instead of 1.
  EXPECT_THROW(queue->post([&] { ran += 1000; }), std::bad_alloc);
  queue->post([&] { ++ran; });
  loop.runUntilIdle();
  EXPECT_EQ(ran, 1);
  // The first of these posts gets its drain accepted, since failing is still 0. There must be more
  // of them than one batch holds, or the refusal set below would never be used. The total is 1 +
  // 100 = 101.
  for (int i = 0; i < 100; ++i) queue->post([&] { ++ran; });
  pool.failing = 1;  // the second batch's post
  loop.runUntilIdle();
  EXPECT_EQ(ran, 101);
  if (ran == 101) delete queue;
}

// ---- sleeping on the clock

Task<bool> sleepAndRecord(RunLoop& loop, Clock::Duration d, std::optional<Clock::MonoTime>& wokeAt) {
  // The value is true when the whole time passed and false when a stop request cut the sleep
  // short.
  bool full = co_await sleepFor(loop, d);
  wokeAt = loop.clock().now();
  co_return full;
}

TEST_F(Tasks, SleepEndsExactlyWhenTheClockPassesItsDeadline) {
  const auto start = clock.now();
  std::optional<Clock::MonoTime> wokeAt;
  std::optional<bool> full;
  spawn(loop, sleepAndRecord(loop, 250ms, wokeAt), [&](bool f) { full = f; });
  // Takes the task to its sleep before time moves, so that the deadline counts from start.
  loop.runUntilIdle();
  clock.advance(250ms - 1ns);
  EXPECT_FALSE(wokeAt);
  // No loop call follows: advancing the clock is itself enough to fire the timer and resume the
  // task.
  clock.advance(1ns);
  ASSERT_TRUE(wokeAt);
  EXPECT_EQ(*wokeAt, start + 250ms);
  EXPECT_EQ(full, true);
}

TEST_F(Tasks, CancellingWakesASleepEarlyAndReleasesItsTimer) {
  std::optional<Clock::MonoTime> wokeAt;
  std::optional<bool> full;
  auto stop = spawn(loop, sleepAndRecord(loop, 1h, wokeAt), [&](bool f) { full = f; });
  clock.advance(1s);
  EXPECT_FALSE(full);
  stop.request_stop();
  loop.runUntilIdle();
  EXPECT_EQ(full, false);
  // The clock has not moved since the stop request, so the sleep ended at that moment and not at
  // its one-hour deadline.
  EXPECT_EQ(*wokeAt, clock.now());
  clock.advance(2h);  // the sleep's timer is gone, nothing fires twice
  EXPECT_EQ(full, false);
}

TEST_F(Tasks, SleepInAnAlreadyCancelledTaskReturnsAtOnce) {
  std::stop_source stop;
  stop.request_stop();
  std::optional<Clock::MonoTime> wokeAt;
  std::optional<bool> full;
  // Passing in a stop source that is already stopped means the token is set before the task's
  // first step. The clock stays still, so a sleep that ignored it would leave full empty.
  spawn(loop, sleepAndRecord(loop, 1h, wokeAt), [&](bool f) { full = f; }, stop);
  loop.runUntilIdle();
  EXPECT_EQ(full, false);
}

TEST_F(Tasks, CancelFromAnotherThreadWhileTheLoopWaits) {
  std::optional<Clock::MonoTime> wokeAt;
  std::optional<bool> full;
  auto stop = spawn(loop, sleepAndRecord(loop, 1h, wokeAt), [&](bool f) { full = f; });
  loop.runUntilIdle();
  // The copy shares its stop state with the original. The lambda is mutable so that request_stop
  // can be called on the captured copy.
  std::thread canceller([stop]() mutable { stop.request_stop(); });
  // Nobody advances the manual clock here, so only the other thread's stop request can end this
  // wait, and it has to wake the loop to do so.
  EXPECT_TRUE(loop.runUntil([&] { return full.has_value(); }));
  canceller.join();
  EXPECT_EQ(full, false);
}

// ---- nesting, values and errors

enum class Failure { tooSmall, cancelled };

// The stop is looked at before the number, so a cancelled leaf reports cancelled even for a
// negative n.
Task<halvo::platform::Result<int, Failure>> leaf(RunLoop& loop, int n) {
  bool slept = co_await sleepFor(loop, 10ms);
  if (!slept) co_return std::unexpected(Failure::cancelled);
  if (n < 0) co_return std::unexpected(Failure::tooSmall);
  co_return n * 2;
}

// Two sleeps in a row: for 5 the first leaf gives 10, the second 20, and the result is 21 after 20
// ms. For -1 the first leaf fails and the second never starts.
Task<halvo::platform::Result<int, Failure>> middle(RunLoop& loop, int n) {
  auto a = co_await leaf(loop, n);
  if (!a) co_return a;
  auto b = co_await leaf(loop, *a);
  if (!b) co_return std::unexpected(b.error());
  co_return *b + 1;
}

Task<std::string> top(RunLoop& loop, int n) {
  auto r = co_await middle(loop, n);
  if (r) co_return std::to_string(*r);
  co_return r.error() == Failure::tooSmall ? std::string("too small") : std::string("cancelled");
}

TEST_F(Tasks, NestedTasksPassValuesAndErrorsUp) {
  struct Case {
    int input;
    bool cancelAt15ms;
    std::string expected;
  } cases[] = {{5, false, "21"}, {-1, false, "too small"}, {5, true, "cancelled"}};
  for (const auto& c : cases) {
    std::optional<std::string> got;
    auto stop = spawn(loop, top(loop, c.input), [&](std::string s) { got = std::move(s); });
    // The first leaf's sleep ends at 10 ms and the second's at 20 ms, so at 15 ms the task is
    // inside the second leaf. The last 5 ms let an uncancelled case finish.
    clock.advance(15ms);
    if (c.cancelAt15ms) stop.request_stop();  // reaches the inner sleep through the chain
    loop.runUntilIdle();
    clock.advance(5ms);
    EXPECT_EQ(got, c.expected) << c.input;
  }
}

// 1 means the exception arrived with its text intact, 2 that the text changed, 0 that nothing was
// thrown.
Task<int> throwsOnWorker(WorkerPool& pool) {
  try {
    co_await onWorker(pool, []() -> int { throw std::runtime_error("disk gone"); });
  } catch (const std::runtime_error& e) {
    co_return std::string(e.what()) == "disk gone" ? 1 : 2;
  }
  co_return 0;
}

Task<void> throwsDirectly() {
  throw std::logic_error("bug");
  // Never reached, but its presence makes this function a coroutine, so the exception goes through
  // the task instead of straight out of the call.
  co_return;
}

Task<int> catchesChild() {
  try {
    co_await throwsDirectly();
  } catch (const std::logic_error&) {
    co_return 7;
  }
  co_return 0;
}

TEST_F(Tasks, ExceptionsReachTheAwaitingTask) {
  std::optional<int> fromWorker, fromChild;
  spawn(loop, throwsOnWorker(pool), [&](int v) { fromWorker = v; });
  spawn(loop, catchesChild(), [&](int v) { fromChild = v; });
  ASSERT_TRUE(loop.runUntil([&] { return fromWorker && fromChild; }));
  EXPECT_EQ(fromWorker, 1);
  EXPECT_EQ(fromChild, 7);
}

TEST(TaskDeathTest, AnExceptionEscapingADetachedTaskTerminates) {
  // The threadsafe style starts the test binary afresh for the child process instead of relying on
  // a bare fork, which matters once threads are about.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ManualClock clock;
        RunLoop loop(clock);
        spawn(loop, throwsDirectly());
        loop.runUntilIdle();
      },
      "exception escaped a detached task \\(bug\\)");
}

// Out of memory on the worker, under a child task: the allocation failure climbs to the root.
Task<int> runsOutOfMemoryOnWorker(WorkerPool& pool, std::shared_ptr<int> held) {
  // Throws the exception by hand, so no memory is really short here. held sits in this coroutine's
  // frame, which lets its use count show whether the frame was freed.
  co_await onWorker(pool, []() -> int { throw std::bad_alloc(); });
  co_return *held;
}
Task<int> awaitsOutOfMemory(WorkerPool& pool, std::shared_ptr<int> held) {
  co_return co_await runsOutOfMemoryOnWorker(pool, std::move(held));
}

TEST_F(Tasks, AnAllocationFailureEndsItsDetachedTaskAloneAndTheProgramGoesOn) {
  std::vector<std::string> faults;
  auto sink = Log::addSink([&](LogLevel level, std::string_view line) {
    if (level == LogLevel::fault) faults.emplace_back(line);
  });
  auto held = std::make_shared<int>(1);
  bool failedDone = false;
  std::optional<int> other;
  spawn(loop, awaitsOutOfMemory(pool, held), [&](int) { failedDone = true; });
  spawn(loop, hopToWorker(pool), [&](Threads) { other = 2; });
  // The first condition shows that another task on the same loop and pool still finishes; the
  // second that only the test's own reference is left.
  ASSERT_TRUE(loop.runUntil([&] { return other && held.use_count() == 1; }));
  // Gives a completion posted by mistake the chance to run before failedDone is checked.
  loop.runUntilIdle();
  EXPECT_FALSE(failedDone) << "a task that stopped has no result to give";
  EXPECT_EQ(held.use_count(), 1) << "the stopped chain's frames are freed";
  // One line for the whole chain, although the failure passed through a child and its parent.
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("a detached task ran out of memory and stopped"), std::string::npos) << faults[0];
}

// Takes every small block the heap has left, under a cap on the address space, so the next
// allocation of any size fails as on a machine out of memory. The blocks are never freed.
bool exhaustTaskTestHeap() {
  std::size_t pages = 0;
  // The first number in statm is the size of the process's address space in pages.
  std::ifstream("/proc/self/statm") >> pages;
  rlimit cap{};
  // Leaves 1 MiB above the present size: 5000 pages of 4096 bytes give 20480000 + 1048576 =
  // 21528576. The hard limit drops too, and an ordinary process cannot raise it again, so call
  // this only in a process that is about to end.
  cap.rlim_cur = cap.rlim_max =
      static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (std::size_t{1} << 20));
  if (::setrlimit(RLIMIT_AS, &cap) != 0) return false;
  void* chain = nullptr;
  // The nothrow form returns null when memory runs out, which ends the loop. Each block stores the
  // address of the one before it, and a null chain at the end means that not even one block was
  // had.
  while (void* block = ::operator new(sizeof(void*) * 2, std::nothrow)) {
    *static_cast<void**>(block) = chain;
    chain = block;
  }
  return chain != nullptr;
}

// Out of memory for real: what escaped is told without asking for memory first, and the
// program goes on.
TEST(TaskDeathTest, AnAllocationFailureWithTheHeapExhaustedStillEndsOnlyItsTask) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live under a cap on the address space";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exception is made before the heap is emptied, since making it may need memory. Exit code 4
  // means the heap could not be exhausted, 0 that the report returned. _Exit skips destructors and
  // exit handlers, which might allocate.
  EXPECT_EXIT(
      {
        const auto escaped = std::make_exception_ptr(std::bad_alloc());
        if (!exhaustTaskTestHeap()) std::_Exit(4);
        detail::escapedException(escaped);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- yielding, stop tokens, worker cancellation

Task<void> yieldTwice(std::vector<std::string>& log) {
  log.push_back("task 1");
  co_await yieldTurn();
  log.push_back("task 2");
  co_await yieldTurn();
  log.push_back("task 3");
}

TEST_F(Tasks, YieldLetsOtherWorkRun) {
  std::vector<std::string> log;
  spawn(loop, yieldTwice(log));
  loop.post([&] { log.push_back("other 1"); });
  loop.runUntilIdle();
  // The task's first step was posted before "other 1"; each yield goes behind the queue.
  EXPECT_EQ(log, (std::vector<std::string>{"task 1", "other 1", "task 2", "task 3"}));
}

Task<bool> workerSeesStop(RunLoop& loop, WorkerPool& pool, bool& started) {
  co_return co_await onWorker(pool, [&](std::stop_token stop) {
    // started is set on the loop's thread, not the worker's, so the plain bool has no race, and
    // the post wakes the waiting loop.
    loop.post([&] { started = true; });
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is never true, so only a stop or the 30 seconds end the wait. wait_for then
    // returns false either way, and stop_requested tells the two apart.
    return cv.wait_for(lock, stop, 30s, [] { return false; }) || stop.stop_requested();
  });
}

TEST_F(Tasks, WorkOnAWorkerMayWatchTheTasksStopToken) {
  bool started = false;
  std::optional<bool> sawStop;
  auto stop = spawn(loop, workerSeesStop(loop, pool, started), [&](bool s) { sawStop = s; });
  // The stop must come while the work is already running on the worker; requested sooner, it could
  // take effect before the work began.
  ASSERT_TRUE(loop.runUntil([&] { return started; }));
  stop.request_stop();
  ASSERT_TRUE(loop.runUntil([&] { return sawStop.has_value(); }));
  EXPECT_TRUE(*sawStop);
}

Task<bool> readsToken() {
  auto token = co_await currentStopToken();
  // A default-made token reports that no stop is possible, so this tells a token tied to a real
  // stop source from an empty one.
  co_return token.stop_possible() && !token.stop_requested();
}

TEST_F(Tasks, CurrentStopTokenIsTheTasks) {
  std::optional<bool> ok;
  auto stop = spawn(loop, readsToken(), [&](bool v) { ok = v; });
  loop.runUntilIdle();
  EXPECT_EQ(ok, true);
}

// ---- abandoned tasks

Task<void> holdWhileSleeping(RunLoop& loop, std::shared_ptr<int> guard) {
  (void)co_await sleepFor(loop, 1h);
  *guard = 1;
}

TEST(TaskLifetime, ATaskWhoseLoopGoesAwayIsDestroyedNotLeaked) {
  ManualClock clock;
  auto guard = std::make_shared<int>(0);
  // The weak pointer does not keep the int alive, so its expiry shows that every frame holding a
  // copy of guard was destroyed.
  std::weak_ptr<int> watch = guard;
  bool done = false;
  {
    RunLoop loop(clock);
    spawn(loop, holdWhileSleeping(loop, guard), [&] { done = true; });
    loop.runUntilIdle();  // now asleep on the loop's timer
    {
      RunLoop other(clock);
      // This loop is never run, so the task is dropped with its first step still queued.
      spawn(other, holdWhileSleeping(other, guard));  // never started
    }
    guard.reset();
    // With the test's reference gone and the other loop destroyed, the sleeping task's frame is
    // what still owns the int.
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(done);
}

Task<int> blockedOnPool(Executor& pool, std::shared_ptr<int> guard) {
  // The lambda's copy of guard is a second owner beside the parameter, so both the work and the
  // frame must go before the count falls back.
  auto read = [guard] { return *guard; };
  int value = co_await onWorker(pool, std::move(read));
  co_return value;
}

TEST(TaskLifetime, WorkerCapturesAreReleasedOnceTheTaskIsDone) {
  RunLoop loop;
  WorkerPool pool(1);
  auto guard = std::make_shared<int>(4);
  std::optional<int> got;
  spawn(loop, blockedOnPool(pool, guard), [&](int v) { got = v; });
  ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got, 4);
  EXPECT_EQ(guard.use_count(), 1);
}

TEST(TaskLifetime, ATaskWaitingOnAPoolThatGoesAwayIsDestroyed) {
  ManualClock clock;
  RunLoop loop(clock);
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> watch = guard;
  std::optional<int> got;
  {
    // Stands for a queue torn down with the work still in it.
    struct Dropping : Executor {
      void post(std::function<void()>) override {}
    } dropping;
    spawn(loop, blockedOnPool(dropping, guard), [&](int v) { got = v; });
    // Runs the task up to its wait. The executor discards the work handed to it, and with it the
    // only way to resume the task.
    loop.runUntilIdle();
  }
  guard.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(got);
}

// ---- serial queues and the worker pool

TEST(SerialQueue, RunsInPostedOrderOneAtATime) {
  WorkerPool pool(4);
  constexpr int posters = 4, perPoster = 500;
  // One list per poster, because the posters' items interleave freely and only the order within
  // each poster is fixed.
  std::vector<std::vector<int>> order(posters);
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0}, notCurrent{0}, count{0};
  {
    SerialQueue queue("order", pool);
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < perPoster; ++i) {
          queue.post([&, p, i] {
            // exchange returns the old value, so true here means another item had entered and not
            // yet left.
            if (inside.exchange(true)) ++overlaps;
            if (!queue.isCurrent()) ++notCurrent;
            order[p].push_back(i);  // unsynchronised on purpose: the queue must serialise
            ++count;
            inside = false;
          });
        }
      });
    }
    // All posters must be done before the queue's scope closes, or one could post to a destroyed
    // queue.
    for (auto& t : threads) t.join();
    EXPECT_FALSE(queue.isCurrent());
  }  // waits for what was posted
  EXPECT_EQ(count, posters * perPoster);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(notCurrent, 0);
  for (auto& o : order) EXPECT_TRUE(std::is_sorted(o.begin(), o.end()));
}

TEST(SerialQueue, RunThenPostBringsTheResultBackToTheLoop) {
  RunLoop loop;
  WorkerPool pool(1);
  SerialQueue queue("store", pool);
  std::unique_ptr<int> got;
  bool voidDone = false;
  std::thread::id workedOn;
  // The result is a unique_ptr, so every step from the queue to the loop has to move it; a copy
  // would not compile.
  runThenPost(
      queue,
      [&] {
        workedOn = std::this_thread::get_id();
        return std::make_unique<int>(42);
      },
      loop, [&](std::unique_ptr<int> v) {
        EXPECT_TRUE(loop.isLoopThread());
        got = std::move(v);
      });
  // Work without a result takes a completion without a parameter.
  runThenPost(queue, [] {}, loop, [&] { voidDone = true; });
  ASSERT_TRUE(loop.runUntil([&] { return got && voidDone; }));
  EXPECT_EQ(*got, 42);
  EXPECT_NE(workedOn, std::this_thread::get_id());
}

TEST(WorkerPool, DestroyingRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(2);
    // A hundred items for two workers leave a backlog when the scope closes. The destructor has to
    // work through it before ran is read.
    for (int i = 0; i < 100; ++i) pool.post([&] {
      EXPECT_TRUE(pool.isWorkerThread());
      ++ran;
    });
    EXPECT_FALSE(pool.isWorkerThread());
  }
  EXPECT_EQ(ran, 100);
}

}  // namespace

namespace {

// ---- callback-style work

// Stands for a client that answers on its own thread, or never.
struct FakeClient {
  // Holds the completions unanswered. A task waiting on one lives as long as some copy of its
  // completion does.
  std::vector<Completion<halvo::platform::Result<std::string, Failure>>> waiting;
  void send(Completion<halvo::platform::Result<std::string, Failure>> done) { waiting.push_back(std::move(done)); }
};

Task<halvo::platform::Result<std::string, Failure>> request(FakeClient& client, std::shared_ptr<int> guard) {
  auto start = [&client](Completion<halvo::platform::Result<std::string, Failure>> done, std::stop_token stop) {
    // Answers from inside start, before the task has suspended, and never reaches the client.
    if (stop.stop_requested()) return done(std::unexpected(Failure::cancelled));
    client.send(std::move(done));
  };
  auto reply = co_await awaitCompletion<halvo::platform::Result<std::string, Failure>>(std::move(start));
  (void)guard;
  co_return reply;
}

TEST_F(Tasks, CompletionsResumeTheTaskOnItsLoopOnce) {
  FakeClient client;
  std::optional<halvo::platform::Result<std::string, Failure>> got;
  std::thread::id resumedOn;
  spawn(loop, request(client, std::make_shared<int>()), [&](auto r) {
    resumedOn = std::this_thread::get_id();
    got = std::move(r);
  });
  // Takes the task to its wait, which is what puts its completion into the client's list.
  loop.runUntilIdle();
  ASSERT_EQ(client.waiting.size(), 1u);
  // A copy answers the same wait as the original. It also outlives the clear below, so the late
  // call still has something to call.
  auto done = client.waiting[0];
  std::thread answer([done] {
    done(std::string("first"));
    done(std::string("second"));  // ignored
  });
  ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }));
  answer.join();
  EXPECT_EQ(*got, std::string("first"));
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
  client.waiting.clear();
  done(std::string("late"));  // after the task finished: harmless
}

TEST_F(Tasks, ACompletionCalledDuringStartDoesNotSuspend) {
  FakeClient client;
  std::stop_source stop;
  stop.request_stop();
  std::optional<halvo::platform::Result<std::string, Failure>> got;
  // The stop was requested beforehand, so start answers by itself; the result arrives although the
  // client never replies.
  spawn(loop, request(client, std::make_shared<int>()), [&](auto r) { got = std::move(r); }, stop);
  loop.runUntilIdle();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::unexpected(Failure::cancelled));
}

TEST_F(Tasks, DroppingEveryCompletionDestroysTheWaitingTask) {
  FakeClient client;
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> watch = guard;
  bool done = false;
  spawn(loop, request(client, guard), [&](auto) { done = true; });
  // Drops the test's reference, leaving the int to the task, so watch follows the life of the
  // task's frame.
  guard.reset();
  loop.runUntilIdle();
  EXPECT_FALSE(watch.expired());
  // Destroys the last completion. The task goes with it at once, since the loop is not run again
  // before the check.
  client.waiting.clear();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(done);
}

}  // namespace
