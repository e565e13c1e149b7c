/*
 * Checks how a spring turns its tuning into motion and when it counts as at rest. Without a loop,
 * a test itself calls step, which integrates value and velocity, and then settle, which decides
 * whether the motion is over and puts the value on the target. The last test leaves that to a
 * motion loop with hand-delivered frames.
 */
#include "kit/MotionSpring.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/MotionLoop.hpp"

namespace halvo {
namespace {

TEST(MotionSpringTest, DerivesStiffnessAndFrictionFromTheTuning) {
  // Stiffness is (2π / response) squared and friction is 2 × damping × 2π / response. Here 2π /
  // 0.46 is 13.659, giving 186.571 and 22.947; the reduced-motion numbers match response 0.16 with
  // damping 1.
  MotionSpring s(0, SpringConfig{0.46, 0.84}, 0.01);
  EXPECT_NEAR(s.stiffness(), 186.571, 1e-3);
  EXPECT_NEAR(s.friction(), 22.947, 1e-3);
  s.setReduceMotion(true);
  EXPECT_NEAR(s.stiffness(), 1542.126, 1e-3);
  EXPECT_NEAR(s.friction(), 78.540, 1e-3);
}

TEST(MotionSpringTest, ResponseOfZeroOrLessIsRaisedToTheSmallestResponse) {
  const MotionSpring smallest(0, SpringConfig{MotionSpring::minimumResponse, 1}, 0.01);
  // NaN fails every ordered comparison, so a plain less-than check against the minimum would let
  // it through.
  for (double response : {0.0, -1.0, double(NAN)}) {
    MotionSpring s(0, SpringConfig{response, 1}, 0.01);
    EXPECT_TRUE(std::isfinite(s.stiffness())) << response;
    EXPECT_DOUBLE_EQ(s.stiffness(), smallest.stiffness()) << response;
    s.animate(1);
    for (int i = 0; i < 100 && !s.isIdle(); ++i) {
      s.step(1.0 / 60);
      s.settle();
    }
    EXPECT_DOUBLE_EQ(s.value(), 1) << response;
  }
}

TEST(MotionSpringTest, RestTestUsesStrictBoundsWithEightTimesEpsilonForVelocity) {
  struct Case {
    double velocity;
    bool rests;
  };
  // With epsilon 0.0008 the velocity bound is 0.0064: 0.005 rests, 0.007 does not, and -0.0064
  // sits on the bound, showing that it is strict and applies to the magnitude. The distance to the
  // target, 0.0005, is within epsilon in each case.
  for (auto c : {Case{0.005, true}, Case{0.007, false}, Case{-0.0064, false}}) {
    MotionSpring s(0, SpringConfig::standard(), 0.0008);
    s.animate(0.0005);
    s.kick(c.velocity);
    EXPECT_EQ(s.settle(), c.rests) << c.velocity;
    if (c.rests) {
      EXPECT_EQ(s.value(), 0.0005);
      EXPECT_EQ(s.velocity(), 0);
    }
  }
}

TEST(MotionSpringTest, TinyStepIntegratesNothing) {
  MotionSpring s(0, SpringConfig::standard(), 0.01);
  s.animate(10);
  s.step(0.0000001);
  EXPECT_EQ(s.value(), 0);
  EXPECT_EQ(s.velocity(), 0);
  EXPECT_FALSE(s.settle());
}

TEST(MotionSpringTest, UnderdampedOvershootsReducedMotionDoesNot) {
  for (bool reduced : {false, true}) {
    MotionSpring s(0, SpringConfig::standard(), 0.001, reduced);
    s.animate(1);
    double peak = 0;
    for (int i = 0; i < 600 && !s.isIdle(); ++i) {
      s.step(1.0 / 60);
      s.settle();
      peak = std::max(peak, s.value());
    }
    EXPECT_TRUE(s.isIdle());
    EXPECT_EQ(s.value(), 1);
    if (reduced)
      EXPECT_LE(peak, 1.0);
    else
      EXPECT_GT(peak, 1.001);
  }
}

TEST(MotionSpringTest, RetargetKickAndJumpOnALoop) {
  auto d = std::make_unique<ManualFrameDriver>();
  auto* driver = d.get();
  auto loop = MotionLoop::make(std::move(d));
  auto s = MotionSpring::make(0, SpringConfig::standard(), 0.01);
  loop->add(s);

  // Same target while idle: stays idle, no wake, but a new tuning is kept.
  const SpringConfig slow{1.0, 1.0};
  s->animate(0, slow);
  EXPECT_TRUE(s->isIdle());
  EXPECT_EQ(driver->starts, 0);
  EXPECT_EQ(s->config(), slow);
  EXPECT_NEAR(s->stiffness(), std::pow(2 * M_PI, 2), 1e-9);

  // A kick swings out and comes back exactly onto the unchanged target.
  s->kick(5);
  EXPECT_EQ(driver->starts, 1);
  double furthest = 0;
  // The loop stops the driver once the spring rests, which ends this while.
  while (driver->running) {
    driver->run(1.0 / 60, 1);
    furthest = std::max(furthest, s->value());
  }
  EXPECT_GT(furthest, 0.1);
  EXPECT_EQ(s->value(), 0);
  EXPECT_EQ(s->velocity(), 0);

  // Mid-flight: retarget keeps velocity; jump stops dead.
  s->animate(10);
  driver->run(1.0 / 60, 3);
  const double v = s->velocity();
  s->animate(20);
  // No frame runs between the two reads, so the velocities must match exactly.
  EXPECT_EQ(s->velocity(), v);
  s->jump(7);
  EXPECT_TRUE(s->isIdle());
  EXPECT_EQ(s->value(), 7);
  EXPECT_EQ(s->velocity(), 0);
}

}  // namespace
}  // namespace halvo
