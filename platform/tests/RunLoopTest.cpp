#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/LoopThread.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

// A loop on a manual clock that records what ran and when (ms after the start).
struct ManualLoop : ::testing::Test {
  ManualClock clock;
  RunLoop loop{clock};
  Clock::MonoTime start = clock.now();
  std::vector<std::pair<std::string, long>> seen;

  std::function<void()> mark(std::string name) {
    return [this, name] { seen.emplace_back(name, elapsed()); };
  }
  long elapsed() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
  }
  using Seen = std::vector<std::pair<std::string, long>>;
};

TEST_F(ManualLoop, TimersFireInDeadlineOrderTiesInSchedulingOrderEachAtItsTime) {
  loop.after(30ms, mark("c"));
  loop.after(10ms, mark("a1"));
  loop.after(20ms, mark("b"));
  loop.after(10ms, mark("a2"));
  loop.after(-5ms, mark("now"));  // a negative delay counts as zero
  clock.advance(25ms);
  EXPECT_EQ(seen, (Seen{{"now", 0}, {"a1", 10}, {"a2", 10}, {"b", 20}}));
  clock.advance(5ms);
  EXPECT_EQ(seen.back(), (std::pair<std::string, long>{"c", 30}));
}

TEST_F(ManualLoop, PostedWorkRunsBeforeTheClockMovesOn) {
  loop.after(20ms, mark("late"));
  loop.after(10ms, [this] {
    mark("timer")();
    loop.post(mark("posted by timer"));
  });
  loop.post(mark("posted"));
  clock.advance(30ms);
  EXPECT_EQ(seen, (Seen{{"posted", 0}, {"timer", 10}, {"posted by timer", 10}, {"late", 20}}));
}

TEST_F(ManualLoop, WorkScheduledDuringATurnWaitsForTheNextTurn) {
  // Same deadline, but made while a turn runs: it must not jump ahead of posted work.
  loop.after(10ms, [this] {
    mark("first")();
    loop.after(0ms, mark("zero delay"));
    loop.after(5ms, mark("five later"));
    loop.post(mark("post"));
  });
  clock.advance(10ms);
  EXPECT_EQ(seen, (Seen{{"first", 10}, {"post", 10}, {"zero delay", 10}}));
  clock.advance(5ms);
  EXPECT_EQ(seen.back(), (std::pair<std::string, long>{"five later", 15}));
}

TEST_F(ManualLoop, CancelBeforeFiringStopsItAndReleasesTheWork) {
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> watch = guard;
  auto item = loop.after(10ms, [this, guard] { mark("ran")(); });
  guard.reset();
  EXPECT_TRUE(item.isPending());
  item.cancel();
  EXPECT_TRUE(item.isCancelled());
  EXPECT_FALSE(item.isPending());
  EXPECT_TRUE(watch.expired());  // not kept until the deadline
  clock.advance(1s);
  EXPECT_TRUE(seen.empty());

  WorkItem empty;
  empty.cancel();
  EXPECT_FALSE(empty.isPending());
  EXPECT_FALSE(empty.isCancelled());
}

TEST_F(ManualLoop, CancelDuringFiring) {
  WorkItem second;
  loop.after(10ms, [&] {
    mark("first")();
    second.cancel();  // due at the same moment, not yet run
  });
  second = loop.after(10ms, mark("second"));

  // A repeating timer that cancels itself fires once; its work is released after it returns.
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> watch = guard;
  WorkItem self;
  self = loop.every(4ms, [&, guard] {
    mark("repeat")();
    EXPECT_TRUE(self.isPending());
    self.cancel();
    EXPECT_FALSE(watch.expired());  // still running
  });
  guard.reset();

  // A one-shot cancelled while it runs still counts as run.
  WorkItem oneShot;
  oneShot = loop.after(12ms, [&] { oneShot.cancel(); });

  clock.advance(20ms);
  EXPECT_EQ(seen, (Seen{{"repeat", 4}, {"first", 10}}));
  EXPECT_TRUE(second.isCancelled());
  EXPECT_TRUE(self.isCancelled());
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(oneShot.isCancelled());
  EXPECT_FALSE(oneShot.isPending());
}

TEST_F(ManualLoop, RepeatingTimersKeepTheirGridAndInterleaveWithDelays) {
  auto tick = loop.every(10ms, mark("tick"));
  loop.after(25ms, mark("once"));
  loop.after(10ms, mark("same time, made later"));
  clock.advance(35ms);
  EXPECT_EQ(seen, (Seen{{"tick", 10}, {"same time, made later", 10}, {"tick", 20}, {"once", 25}, {"tick", 30}}));
  seen.clear();
  clock.advance(5ms);
  clock.advance(10ms);
  EXPECT_EQ(seen, (Seen{{"tick", 40}, {"tick", 50}}));
  tick.cancel();
  clock.advance(1s);
  EXPECT_EQ(seen.size(), 2u);
}

// A tolerant timer lets a loop that waits on its timers alone sleep past its deadline by
// the tolerance (an earlier timer still ends the wait), keeps its grid, and under a manual
// clock fires at its deadline. The tolerance is held within the interval.
TEST_F(ManualLoop, ATolerantTimerLetsTheWaitRunOnByItsToleranceAndKeepsItsGrid) {
  auto pass = loop.every(30s, 5s, mark("pass"));
  EXPECT_EQ(loop.nextTimerDeadline(), start + 30s);
  EXPECT_EQ(loop.nextTimerWake(), start + 35s);
  auto once = loop.after(32s, mark("once"));
  EXPECT_EQ(loop.nextTimerWake(), start + 32s) << "a strict timer inside the tolerance ends the wait";
  auto strict = loop.every(40s, mark("strict"));
  EXPECT_EQ(loop.nextTimerWake(), start + 32s);
  once.cancel();
  EXPECT_EQ(loop.nextTimerWake(), start + 35s);
  clock.advance(31s);
  EXPECT_EQ(seen, (Seen{{"pass", 30'000}}));
  EXPECT_EQ(loop.nextTimerDeadline(), start + 40s);
  EXPECT_EQ(loop.nextTimerWake(), start + 40s) << "the strict timer at 40 s comes before 60 + 5";
  strict.cancel();
  EXPECT_EQ(loop.nextTimerWake(), start + 65s) << "the next pass on the 30-s grid, plus its tolerance";
  pass.cancel();
  EXPECT_EQ(loop.nextTimerWake(), std::nullopt);
  auto wide = loop.every(2s, 1h, [] {});
  EXPECT_EQ(loop.nextTimerWake(), start + 31s + 4s) << "a tolerance is at most the interval";
  wide.cancel();
}

// What an idle check reads: the next deadline follows scheduling, firing and cancelling,
// and the count of firings moves once per firing, a repeating timer's each time.
TEST_F(ManualLoop, TheNextDeadlineAndTheFiringsFollowTheTimers) {
  EXPECT_EQ(loop.nextTimerDeadline(), std::nullopt);
  auto tick = loop.every(10ms, [] {});
  auto once = loop.after(5ms, [] {});
  EXPECT_EQ(loop.nextTimerDeadline(), start + 5ms);
  once.cancel();
  EXPECT_EQ(loop.nextTimerDeadline(), start + 10ms) << "a cancelled delay is no deadline";
  loop.post([] {});
  loop.runUntilIdle();
  EXPECT_EQ(loop.timerFirings(), 0u) << "posted work is no timer firing";
  clock.advance(35ms);
  EXPECT_EQ(loop.timerFirings(), 3u);
  EXPECT_EQ(loop.nextTimerDeadline(), start + 40ms);
  tick.cancel();
  EXPECT_EQ(loop.nextTimerDeadline(), std::nullopt);
  clock.advance(1s);
  EXPECT_EQ(loop.timerFirings(), 3u);
}

TEST_F(ManualLoop, LoopsSharingAClockFireInDeadlineOrderAcrossLoops) {
  RunLoop other(clock);
  other.after(15ms, mark("other 15"));
  loop.after(20ms, mark("main 20"));
  loop.after(10ms, mark("main 10"));
  other.after(5ms, [&] { other.after(10ms, mark("other 5+10")); });
  clock.advance(30ms);
  EXPECT_EQ(seen, (Seen{{"main 10", 10}, {"other 15", 15}, {"other 5+10", 15}, {"main 20", 20}}));
}

TEST(RunLoop, WorkItemsAndWatchesOutliveTheirLoop) {
  ManualClock clock;
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> watch = guard;
  WorkItem item;
  FdWatch fdWatch;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    RunLoop loop(clock);
    item = loop.after(10ms, [guard] {});
    loop.post([guard] {});
    fdWatch = loop.watch(fds[0], FdEvent::readable, [guard](unsigned) {});
    guard.reset();
  }
  EXPECT_TRUE(watch.expired());  // pending work is dropped with the loop
  EXPECT_FALSE(item.isPending());
  item.cancel();
  EXPECT_FALSE(fdWatch.isActive());
  fdWatch.reset();
  clock.advance(1s);
  close(fds[0]);
  close(fds[1]);
}

// A loop kept while threads may still post to it: closing drops what it holds and what
// comes later, on the poster's own thread, and it never runs again.
TEST(RunLoop, AClosedLoopDropsItsWorkAndEveryLaterPost) {
  RunLoop loop;
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> held = guard;
  int ran = 0;
  loop.post([guard, &ran] { ++ran; });
  auto timer = loop.after(0ms, [guard, &ran] { ++ran; });
  guard.reset();
  loop.close();
  EXPECT_TRUE(held.expired());
  EXPECT_FALSE(timer.isPending());
  auto late = std::make_shared<int>(0);
  std::weak_ptr<int> lateHeld = late;
  std::thread poster([&loop, late = std::move(late), &ran]() mutable {
    loop.post([late = std::move(late), &ran] { ++ran; });
  });
  poster.join();
  EXPECT_TRUE(lateHeld.expired()) << "a post to a closed loop is dropped at once";
  loop.runUntilIdle();
  EXPECT_EQ(ran, 0);
}

TEST(RunLoop, PostsFromManyThreadsAllRunInOrderPerThread) {
  RunLoop loop;
  constexpr int threads = 8, perThread = 2000;
  std::vector<std::vector<int>> got(threads);
  int total = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) loop.post([&, t, i] {
        EXPECT_TRUE(loop.isLoopThread());
        got[t].push_back(i);
        ++total;
      });
    });
  }
  EXPECT_TRUE(loop.runUntil([&] { return total == threads * perThread; }));
  for (auto& p : posters) p.join();
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(got[t].size(), static_cast<size_t>(perThread));
    EXPECT_TRUE(std::is_sorted(got[t].begin(), got[t].end())) << "thread " << t;
  }
}

TEST(RunLoop, TimerAddedFromAnotherThreadWakesABlockedLoop) {
  ManualClock clock;
  RunLoop loop(clock);
  bool fired = false;
  std::thread other([&] { loop.after(0ms, [&] { fired = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return fired; }));
  other.join();
}

// A calendar deadline follows the wall clock, not the loop's monotonic time: a jump forward
// past it (a sleep, the clock set on) fires it at once, a jump back puts it off by as much.
TEST_F(ManualLoop, ACalendarDeadlineFollowsTheWallClock) {
  struct Case {
    const char* what;
    std::chrono::hours jump;      // the wall clock's jump after one hour
    std::chrono::hours firesAfter;  // the wait after the jump until it fires
  };
  const Case cases[] = {
      {"no jump", std::chrono::hours(0), std::chrono::hours(2)},
      {"set forward past it", std::chrono::hours(5), std::chrono::hours(0)},
      {"set forward, not yet past", std::chrono::hours(1), std::chrono::hours(1)},
      {"set back", -std::chrono::hours(4), std::chrono::hours(6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto due = clock.wallNow() + std::chrono::hours(3);
    bool fired = false;
    auto item = loop.atWall(due, [&] {
      fired = true;
      EXPECT_GE(clock.wallNow(), due) << "never before its moment";
    });
    clock.advance(std::chrono::hours(1));
    clock.setWall(clock.wallNow() + c.jump);
    if (c.firesAfter > std::chrono::hours(0)) {
      clock.advance(c.firesAfter - 1s);
      EXPECT_FALSE(fired) << "one second short";
      EXPECT_TRUE(item.isPending());
      clock.advance(1s);
    }
    EXPECT_TRUE(fired);
    if (c.firesAfter > std::chrono::hours(0)) {
      EXPECT_EQ(clock.wallNow(), due) << "at its moment";
    }
    EXPECT_FALSE(item.isPending());
  }
}

TEST_F(ManualLoop, CalendarDeadlinesRunInOrderAndCancelLikeDelays) {
  const auto wall0 = clock.wallNow();
  auto dropped = loop.atWall(wall0 + 20ms, mark("cancelled"));
  loop.atWall(wall0 + 30ms, mark("wall 30"));
  loop.atWall(wall0 - 1h, mark("already past"));
  loop.after(10ms, mark("delay 10"));
  dropped.cancel();
  EXPECT_TRUE(dropped.isCancelled());
  loop.runUntilIdle();
  EXPECT_EQ(seen, (Seen{{"already past", 0}}));
  clock.advance(1s);
  EXPECT_EQ(seen, (Seen{{"already past", 0}, {"delay 10", 10}, {"wall 30", 30}}));
  EXPECT_EQ(loop.timerFirings(), 3u);

  // A closed loop takes none.
  loop.close();
  EXPECT_TRUE(loop.atWall(wall0, mark("after close")).isCancelled());
}

// On the system clock the deadline waits on a CLOCK_REALTIME timerfd: one already past wakes
// a loop blocked with nothing else to do, and one far off neither runs nor keeps it awake.
TEST(RunLoop, ACalendarDeadlineWakesABlockedLoopOnTheSystemClock) {
  RunLoop loop;
  bool far = false;
  auto later = loop.atWall(std::chrono::system_clock::now() + 24h, [&] { far = true; });
  loop.runUntilIdle();
  EXPECT_FALSE(far);
  EXPECT_EQ(loop.timerFirings(), 0u);

  std::atomic<bool> fired{false};
  std::thread other;
  // Set once the loop waits in epoll with no deadline of its own clock to end the wait.
  loop.post([&] {
    other = std::thread([&] { loop.atWall(std::chrono::system_clock::now() - 1s, [&] { fired = true; }); });
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.runUntil([&] { return fired.load(); }, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "woken by its timer, not by the end of the wait";
  other.join();
  EXPECT_FALSE(far);
  later.cancel();
  EXPECT_TRUE(later.isCancelled());
}

TEST(RunLoop, QuitFromAnotherThreadEndsRun) {
  RunLoop loop;
  std::thread quitter;
  bool ranAfterStart = false;
  // Started from inside run(), so the quit lands while the loop is running or blocked.
  loop.post([&] {
    ranAfterStart = true;
    quitter = std::thread([&] { loop.quit(); });
  });
  loop.run();
  quitter.join();
  EXPECT_TRUE(ranAfterStart);

  // A quit that comes before run() is not lost, and run() can be entered again.
  loop.quit();
  loop.run();
  int n = 0;
  loop.post([&] {
    ++n;
    loop.quit();
  });
  loop.run();
  EXPECT_EQ(n, 1);
}

TEST(RunLoop, MainLoopIsTheOneSet) {
  EXPECT_FALSE(RunLoop::hasMain());
  {
    RunLoop loop;
    RunLoop::setMain(&loop);
    EXPECT_EQ(&RunLoop::main(), &loop);
  }
  EXPECT_FALSE(RunLoop::hasMain());  // a destroyed loop does not stay main
}

struct Pipe {
  int fds[2]{-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    closeWriter();
    if (fds[0] >= 0) close(fds[0]);
  }
  void closeWriter() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  void write(std::string_view s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
};

TEST(RunLoop, FdWatchReportsReadableDataThenEndOfFile) {
  ManualClock clock;
  RunLoop loop(clock);
  Pipe p;
  std::string data;
  std::vector<unsigned> events;
  auto watch = loop.watch(p.fds[0], FdEvent::readable, [&](unsigned ev) {
    events.push_back(ev);
    char buf[64];
    auto n = read(p.fds[0], buf, sizeof buf);
    if (n > 0) data.append(buf, static_cast<size_t>(n));
  });
  ASSERT_TRUE(watch.isActive());
  loop.runUntilIdle();
  EXPECT_TRUE(events.empty());
  p.write("hello");
  loop.runUntilIdle();
  EXPECT_EQ(data, "hello");
  ASSERT_EQ(events.size(), 1u);  // drained, so it stops reporting
  EXPECT_EQ(events[0], FdEvent::readable);

  p.closeWriter();
  // Level-triggered: end of file keeps reporting until the watch goes.
  events.clear();
  auto seenEof = [&] { return !events.empty(); };
  ASSERT_TRUE(loop.runUntil(seenEof));
  EXPECT_EQ(events[0], FdEvent::readable | FdEvent::error);
  watch.reset();
  events.clear();
  loop.runUntilIdle();
  EXPECT_TRUE(events.empty());
}

// A reader that takes input off its fd during some other call (as Xlib reads events while
// it waits for a reply) leaves the fd empty and the input in its own buffer: the loop must
// still hand it over instead of blocking until something else happens.
TEST(RunLoop, InputAReaderAlreadyBufferedIsServedBeforeTheLoopBlocks) {
  ManualClock clock;
  RunLoop loop(clock);
  Pipe p;
  std::string held, delivered;
  const auto readAll = [&] {
    char buf[64];
    for (ssize_t n; (n = read(p.fds[0], buf, sizeof buf)) > 0;) held.append(buf, static_cast<size_t>(n));
  };
  ASSERT_EQ(fcntl(p.fds[0], F_SETFL, O_NONBLOCK), 0);
  auto watch = loop.watch(
      p.fds[0], FdEvent::readable,
      [&](unsigned) {
        readAll();
        delivered += held;
        held.clear();
      },
      [&] { return !held.empty(); });
  loop.post([&] {
    p.write("click");
    readAll();  // the round trip
  });
  EXPECT_TRUE(loop.runUntil([&] { return delivered == "click"; }, 3s)) << "held: " << held;
  EXPECT_TRUE(held.empty());
}

// Input a reader already took off its fd comes before a timer that fell due meanwhile: a
// slow frame's round trip (in a post or in a timer of its own) reads the next wheel notch
// while the wheel's pause timer falls due.
TEST(RunLoop, InputAReaderAlreadyBufferedIsServedBeforeTimersDueMeanwhile) {
  for (const bool frameIsATimer : {false, true}) {
    SCOPED_TRACE(frameIsATimer ? "the round trip in a timer" : "the round trip in a post");
    ManualClock clock;
    RunLoop loop(clock);
    Pipe p;
    std::string held, order;
    ASSERT_EQ(fcntl(p.fds[0], F_SETFL, O_NONBLOCK), 0);
    const auto readAll = [&] {
      char buf[64];
      for (ssize_t n; (n = read(p.fds[0], buf, sizeof buf)) > 0;) held.append(buf, static_cast<size_t>(n));
    };
    auto watch = loop.watch(
        p.fds[0], FdEvent::readable,
        [&](unsigned) {
          readAll();
          if (!held.empty()) order += held + ";";
          held.clear();
        },
        [&] { return !held.empty(); });
    const auto frame = [&] {
      p.write("notch");
      readAll();  // the frame's round trip
    };
    loop.post([&] {
      if (frameIsATimer) (void)loop.after(0s, frame);
      else frame();
      (void)loop.after(0s, [&] { order += "pause;"; });
    });
    loop.runUntilIdle();
    EXPECT_EQ(order, "notch;pause;");
  }
}

TEST(RunLoop, FdWatchMayRemoveItselfOrAnotherFromItsCallback) {
  ManualClock clock;
  RunLoop loop(clock);
  Pipe a, b;
  int callsA = 0, callsB = 0;
  FdWatch watchA, watchB;
  watchA = loop.watch(a.fds[0], FdEvent::readable, [&](unsigned) {
    ++callsA;
    watchA.reset();
    watchB.reset();
  });
  watchB = loop.watch(b.fds[0], FdEvent::readable, [&](unsigned) {
    ++callsB;
    watchA.reset();
    watchB.reset();
  });
  a.write("x");
  b.write("y");
  loop.runUntilIdle();
  EXPECT_EQ(callsA + callsB, 1);  // the first to run removed both
  EXPECT_FALSE(watchA.isActive());
  EXPECT_FALSE(watchB.isActive());
}

TEST(RunLoop, FdWatchEventsCanChangeAndBadFdsAreRefused) {
  ManualClock clock;
  RunLoop loop(clock);
  Pipe p;
  std::vector<unsigned> events;
  FdWatch watch;
  // A pipe's write end stays writable: the callback stops asking, or the loop never idles.
  watch = loop.watch(p.fds[1], 0, [&](unsigned ev) {
    events.push_back(ev);
    watch.setEvents(0);
  });
  loop.runUntilIdle();
  EXPECT_TRUE(events.empty());  // nothing asked for yet
  watch.setEvents(FdEvent::writable);
  loop.runUntilIdle();
  EXPECT_EQ(events, std::vector<unsigned>{FdEvent::writable});
  loop.runUntilIdle();
  EXPECT_EQ(events.size(), 1u);

  auto twice = loop.watch(p.fds[1], FdEvent::writable, [](unsigned) {});
  EXPECT_FALSE(twice.isActive());
  auto bad = loop.watch(-1, FdEvent::readable, [](unsigned) {});
  EXPECT_FALSE(bad.isActive());
}

// A lane's posts, timers and watches run on its own thread, one after another, while the
// caller's thread is busy; going, it stops its loop and joins.
TEST(LoopThread, RunsItsWorkOnItsOwnThreadWhileTheCallerWaits) {
  std::promise<std::thread::id> posted, timed, watched;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  {
    LoopThread lane("halvo.test.lane");
    FdWatch watch;
    lane.loop().post([&] {
      posted.set_value(std::this_thread::get_id());
      watch = lane.loop().watch(fds[0], FdEvent::readable, [&, once = true](unsigned) mutable {
        char c;
        while (::read(fds[0], &c, 1) > 0) {
        }
        if (std::exchange(once, false)) watched.set_value(std::this_thread::get_id());
      });
    });
    auto timer = lane.loop().after(std::chrono::milliseconds(1), [&] { timed.set_value(std::this_thread::get_id()); });
    const auto postedOn = posted.get_future().get();
    EXPECT_NE(postedOn, std::this_thread::get_id());
    EXPECT_EQ(timed.get_future().get(), postedOn);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_EQ(watched.get_future().get(), postedOn);
    std::promise<void> gone;
    lane.loop().post([&] { watch.reset(); gone.set_value(); });
    gone.get_future().get();
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
