/*
 * Feeds a motion loop hand-timed frames and checks when it wakes, what step it passes on and when
 * it stops. The fixture's tests set the driver's time and deliver frames one by one or in a batch,
 * while two others put a display-link driver on a run loop under a manual clock. Adding a job or
 * retargeting an attached spring wakes the loop, and work queued for after the frame follows the
 * renders. The closing tests check the timing curve on its own.
 */
#include "kit/MotionLoop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/DisplayLink.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

struct LoopFixture : ::testing::Test {
  // Borrowed pointer: SetUp hands the driver itself to the loop, so this is taken before the move
  // and must not be used once the loop is gone.
  ManualFrameDriver* driver = nullptr;
  std::shared_ptr<MotionLoop> loop;

  void SetUp() override {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    driver->nowValue = 10;
    loop = MotionLoop::make(std::move(d));
  }
  // Sets the time before delivering, so the frame sees t; the other order would run it at the
  // previous time. Going backwards is allowed, and the step test relies on it.
  void frameAt(double t) {
    driver->nowValue = t;
    driver->deliver();
  }
};

TEST_F(LoopFixture, EmptyLoopStartsOnWakeAndStopsAfterOneIdleFrame) {
  loop->wake();
  EXPECT_TRUE(loop->isRunning());
  EXPECT_EQ(driver->starts, 1);
  frameAt(10.016);
  EXPECT_FALSE(loop->isRunning());
  EXPECT_FALSE(driver->running);
  EXPECT_EQ(driver->stops, 1);
}

TEST_F(LoopFixture, FrameStepIsMeasuredFromTheWakeClampedAndNeverNegative) {
  std::vector<double> steps;
  loop->addJob([&](double, double dt) {
    steps.push_back(dt);
    return steps.size() < 3;
  });
  frameAt(10.016);  // first frame: time since the wake
  frameAt(12.016);  // two seconds later: capped
  frameAt(11.0);    // older than the last frame: zero
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_NEAR(steps[0], 0.016, 1e-9);
  EXPECT_DOUBLE_EQ(steps[1], 0.05);
  EXPECT_DOUBLE_EQ(steps[2], 0.0);
  EXPECT_FALSE(loop->isRunning());
}

TEST_F(LoopFixture, JobsAddedOrCancelledDuringAFrame) {
  std::vector<std::string> order;
  // Captured by reference while still null and filled below, before the first frame, so the first
  // job cancels a real handle.
  std::shared_ptr<MotionJob> victim;
  loop->addJob([&](double, double) {
    order.push_back("first");
    loop->addJob([&](double, double) {
      order.push_back("added");
      return false;
    });
    loop->cancel(victim);
    return false;
  });
  // Returns true, so it would keep the loop running if the cancel came too late. It must not run
  // even in the frame that cancels it.
  victim = loop->addJob([&](double, double) {
    order.push_back("victim");
    return true;
  });
  frameAt(10.016);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "added"}));
  EXPECT_EQ(loop->jobCount(), 0u);
  // Adding a job woke the loop for one more frame; the cancelled one does not keep it.
  frameAt(10.032);
  EXPECT_EQ(order.size(), 2u);
  EXPECT_FALSE(loop->isRunning());
}

TEST_F(LoopFixture, WakeInsideARenderKeepsOneMoreFrame) {
  int draws = 0;
  auto render = loop->addRender([&](double) {
    // Only the first draw wakes. That request must outlast its own frame: frame one ends with the
    // loop running, frame two draws without waking and stops it.
    if (++draws == 1) loop->wake();
  });
  loop->wake();
  frameAt(10.016);
  EXPECT_TRUE(loop->isRunning());
  frameAt(10.032);
  EXPECT_FALSE(loop->isRunning());
  EXPECT_EQ(draws, 2);
}

TEST_F(LoopFixture, RendersWithAGoneOwnerAreDroppedUnownedOnesStay) {
  auto owner = std::make_shared<int>(1);
  int owned = 0, unowned = 0;
  // The loop gets only a weak reference, so resetting owner below expires it and the second frame
  // skips this render: owned stays at 1 while unowned reaches 2.
  loop->addRender(std::weak_ptr<const void>(owner), [&](double) { ++owned; });
  auto plain = loop->addRender([&](double) { ++unowned; });
  loop->wake();
  frameAt(10.016);
  owner.reset();
  loop->wake();
  frameAt(10.032);
  EXPECT_EQ(owned, 1);
  EXPECT_EQ(unowned, 2);
  EXPECT_EQ(loop->renderCount(), 1u);
  loop->removeRender(plain);
  EXPECT_EQ(loop->renderCount(), 0u);
}

TEST_F(LoopFixture, AfterFrameWorkRunsAfterRendersIncludingWorkItQueues) {
  std::vector<std::string> order;
  loop->addRender([&](double) { order.push_back("render"); });
  loop->addJob([&](double, double) {
    loop->runAfterFrame([&] {
      order.push_back("after1");
      // Queued while after1 is itself running, yet it still runs in the same frame instead of
      // waiting for another.
      loop->runAfterFrame([&] { order.push_back("after2"); });
    });
    return false;
  });
  frameAt(10.016);
  EXPECT_EQ(order, (std::vector<std::string>{"render", "after1", "after2"}));
  bool ranNow = false;
  loop->runAfterFrame([&] { ranNow = true; });
  EXPECT_TRUE(ranNow);  // outside a frame it runs at once
}

TEST_F(LoopFixture, AmbientRateOnlyWhileAmbientJobsRunAndNoSpringMoves) {
  auto spring = MotionSpring::make(0, SpringConfig::standard(), 0.01);
  loop->add(spring);
  EXPECT_FALSE(loop->isRunning());  // an idle spring does not wake the loop
  loop->addJob([](double, double) { return true; }, FrameRate::ambient);
  EXPECT_EQ(driver->rateValue, FrameRate::ambient);
  frameAt(10.5);
  EXPECT_EQ(driver->rateValue, FrameRate::ambient);
  // Retargeting the spring after a long ambient pause: full rate, and the next frame's
  // step is measured from the wake, not from the last ambient frame.
  driver->nowValue = 10.52;
  spring->animate(100);
  EXPECT_EQ(driver->rateValue, FrameRate::full);
  // From the wake at 10.52 the step is 0.01 s; from the ambient frame at 10.5 it would be 0.03 s.
  frameAt(10.53);
  EXPECT_GT(spring->value(), 0);
  EXPECT_LT(spring->velocity(), 100 * 1000 * 0.011);
}

TEST_F(LoopFixture, MovingSpringWithNoJobRunsAtFullRateUntilItRests) {
  auto spring = MotionSpring::make(0, SpringConfig::standard(), 0.01);
  loop->add(spring);
  spring->animate(50);
  EXPECT_TRUE(loop->isRunning());
  EXPECT_EQ(driver->rateValue, FrameRate::full);
  // At most 600 frames, ten simulated seconds. Coming to rest puts the value on the target, hence
  // the 50 expected below.
  driver->run(1.0 / 60, 600);
  EXPECT_FALSE(loop->isRunning());
  EXPECT_TRUE(spring->isIdle());
  EXPECT_DOUBLE_EQ(spring->value(), 50);
}

TEST_F(LoopFixture, ReleasedSpringIsForgottenAndRemoveClearsItsLoop) {
  auto a = MotionSpring::make(0, SpringConfig::standard(), 0.01);
  auto b = MotionSpring::make(0, SpringConfig::standard(), 0.01);
  loop->add(a);
  loop->add(b);
  loop->add(a);  // registering twice keeps one entry
  EXPECT_EQ(loop->springCount(), 2u);
  a->animate(1);
  // Drops the last reference in mid-motion. The loop does not keep the spring alive, and the next
  // frame prunes its entry, leaving only b, which is idle, so the loop stops.
  a.reset();
  frameAt(10.016);
  EXPECT_EQ(loop->springCount(), 1u);
  loop->remove(b);
  EXPECT_EQ(b->loop(), nullptr);
  b->animate(5);  // no loop: nothing wakes
  EXPECT_FALSE(loop->isRunning());
}

TEST_F(LoopFixture, ProgressWithReducedMotionAtStartCompletesSynchronously) {
  std::vector<double> applied;
  bool done = false;
  // Reduced motion is already on, so the progress callback gets a single 1.0 and the completion
  // runs before the call returns, with no job or frame.
  loop->animateProgress(0.4, 0.8, [] { return true; }, [&](double p) { applied.push_back(p); }, [&] { done = true; });
  EXPECT_EQ(applied, std::vector<double>{1.0});
  EXPECT_TRUE(done);
  EXPECT_FALSE(loop->isRunning());
  EXPECT_EQ(loop->jobCount(), 0u);
}

TEST_F(LoopFixture, ProgressEndsExactlyOnOneAndCompletesAfterTheRenders) {
  std::vector<std::string> order;
  double lastApplied = -1;
  bool reduce = false;
  int frames = 0;
  loop->addRender([&](double) {
    // Collapses consecutive renders into one entry. If the completion ran before the last frame's
    // renders, another render would follow it and the list would not end in "done".
    if (order.empty() || order.back() != "render") order.push_back("render");
  });
  loop->animateProgress(
      0.46, 0.84, [&] { return reduce; }, [&](double p) { lastApplied = p; },
      [&] { order.push_back("done"); });
  while (loop->isRunning() && frames < 1000) {
    if (++frames == 5) reduce = true;  // turning reduced motion on mid-way still lands
    frameAt(10 + frames / 60.0);
  }
  EXPECT_DOUBLE_EQ(lastApplied, 1.0);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.back(), "done");
  EXPECT_EQ(order[order.size() - 2], "render");
  EXPECT_LT(frames, 60);  // the 0.16 s critically damped spring after the switch
}

TEST_F(LoopFixture, AWakeOfARunningLoopOnlySetsTheRateEvenWhenItsDriverWasStoppedElsewhere) {
  loop->addJob([](double, double) { return true; }, FrameRate::ambient);
  frameAt(10.016);
  EXPECT_EQ(driver->rateValue, FrameRate::ambient);
  driver->stop();  // not the loop's doing
  auto spring = MotionSpring::make(0, SpringConfig::standard(), 0.01);
  loop->add(spring);
  // The loop still counts itself as running, so this wake raises the rate to full without a second
  // start. With the driver stopped no frame arrives, and the spring stays at 0.
  spring->animate(1);
  EXPECT_TRUE(loop->isRunning());
  EXPECT_FALSE(driver->running);
  EXPECT_EQ(driver->starts, 1);
  EXPECT_EQ(driver->rateValue, FrameRate::full);
  EXPECT_DOUBLE_EQ(spring->value(), 0);
}

TEST(DisplayLinkDriverTest, DeliversFramesOnTheRunLoopAndPausesWhenIdle) {
  platform::ManualClock clock;
  // Locals are destroyed in reverse order, so the loop and its driver go before the run loop and
  // clock they were built on; keep the declarations in this order.
  platform::RunLoop runLoop(clock);
  auto d = std::make_unique<DisplayLinkDriver>(runLoop, 60);
  auto* driver = d.get();
  auto loop = MotionLoop::make(std::move(d));
  auto spring = MotionSpring::make(0, SpringConfig::standard(), 0.01);
  loop->add(spring);
  spring->animate(10);
  EXPECT_TRUE(driver->isRunning());
  clock.advance(std::chrono::seconds(3));
  EXPECT_TRUE(spring->isIdle());
  EXPECT_DOUBLE_EQ(spring->value(), 10);
  EXPECT_FALSE(driver->isRunning());
  EXPECT_TRUE(driver->link()->isPaused());
}

TEST(DisplayLinkDriverTest, AfterInvalidateNoFramesComeAndTheClockStillAnswers) {
  platform::ManualClock clock;
  platform::RunLoop runLoop(clock);
  auto d = std::make_unique<DisplayLinkDriver>(runLoop, 60);
  auto* driver = d.get();
  auto loop = MotionLoop::make(std::move(d));
  auto spring = MotionSpring::make(0, SpringConfig::standard(), 0.01);
  loop->add(spring);
  clock.advance(std::chrono::seconds(5));
  const double before = driver->now();
  EXPECT_GT(before, 0);

  driver->invalidate();
  EXPECT_EQ(driver->link(), nullptr);
  EXPECT_FALSE(driver->isRunning());
  EXPECT_DOUBLE_EQ(driver->now(), before);
  clock.advance(std::chrono::seconds(2));
  EXPECT_DOUBLE_EQ(driver->now(), before + 2);

  // A retarget and a progress still wake the loop, whose start only marks the driver
  // running: the spring stays where it was and the completion never runs.
  double applied = -1;
  bool done = false;
  spring->animate(20);
  loop->animateProgress(0.3, 1.0, {}, [&](double p) { applied = p; }, [&] { done = true; });
  EXPECT_TRUE(loop->isRunning());
  EXPECT_TRUE(driver->isRunning());
  clock.advance(std::chrono::seconds(3));
  // Three seconds were enough to finish a spring in the previous test, so an unmoved value here
  // means no frames came. The spring is not idle because its target is now 20.
  EXPECT_DOUBLE_EQ(spring->value(), 0);
  EXPECT_FALSE(spring->isIdle());
  EXPECT_DOUBLE_EQ(applied, -1);
  EXPECT_FALSE(done);
}

TEST(TimingCurveTest, EaseInOutAndEnds) {
  EXPECT_NEAR(timingCurve(0.5, 0.42, 0, 0.58, 1), 0.5, 1e-6);
  for (double x : {-1.0, 0.0}) EXPECT_EQ(timingCurve(x, 0.42, 0, 0.58, 1), 0);
  for (double x : {1.0, 3.0}) EXPECT_EQ(timingCurve(x, 0.42, 0, 0.58, 1), 1);
  // A steep ease-out is above the diagonal and monotone.
  double prev = 0;
  for (int i = 1; i < 20; ++i) {
    const double y = timingCurve(i / 20.0, 0.2, 0.9, 0.3, 1);
    EXPECT_GT(y, i / 20.0);
    EXPECT_GE(y, prev);
    prev = y;
  }
}

// At x = 0.001 the starting t gives X = 1e-9 with a slope of 3e-6, so the first Newton step is
// about 333. The right answer is the cube root, 0.1.
TEST(TimingCurveTest, FlatStartFallsBackToBisection) {
  // X(t) = t^3 and Y(t) = t: Newton from t = x overshoots far out of [0, 1] for small x.
  for (double x : {0.001, 0.008, 0.3, 0.9}) EXPECT_NEAR(timingCurve(x, 0, 1.0 / 3, 0, 2.0 / 3), std::cbrt(x), 1e-6) << x;
}

}  // namespace
}  // namespace halvo
