/*
 * Checks the shared timer behind looping animations, the views that claim it, and the sampling and
 * spring arithmetic beside it. Views or holds state whether they want frames; the ticker starts
 * one timer for the first claim and stops it after the last. TestTicker replaces clock and timer,
 * so time moves when a test sets the clock and calls tick. The sampling and spring tests need no
 * ticker and check plain numbers.
 */
#include "kit/LoopTimeline.hpp"

#include <gtest/gtest.h>

#include "kit/MotionSpring.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

// A ticker whose timer the test runs: counts starts and stops.
struct TestTicker {
  double clock = 100;
  int starts = 0, stops = 0;
  // Empty while no timer runs; calling it then throws std::bad_function_call.
  std::function<void()> tick;
  // The closures keep this pointer, so a TestTicker must stay where it was built. Declared last,
  // the ticker is destroyed first, while the fields its closures use still exist.
  std::shared_ptr<LoopTicker> ticker = LoopTicker::make(
      [this] { return clock; },
      [this](double period, std::function<void()> t) -> std::function<void()> {
        EXPECT_NEAR(period, 1.0 / 30, 1e-12);
        ++starts;
        tick = std::move(t);
        return [this] {
          ++stops;
          tick = nullptr;
        };
      });
};

TEST(LoopTicker, OneTimerThatStopsWhenTheLastHoldGoes) {
  TestTicker t;
  auto a = std::make_shared<LoopHold>(t.ticker), b = std::make_shared<LoopHold>(t.ticker);
  // The claim is set before update, which is what makes the ticker look at it.
  a->wantsFrames = b->wantsFrames = true;
  t.ticker->update(a);
  t.ticker->update(b);
  EXPECT_EQ(t.starts, 1);
  // Moving the clock does not itself reach the loops; the tick after it makes now() read 101.
  t.clock = 101;
  t.tick();
  EXPECT_EQ(t.ticker->now(), 101);
  EXPECT_EQ(t.ticker->ticks(), 1);
  a->wantsFrames = false;
  t.ticker->update(a);
  EXPECT_TRUE(t.ticker->isRunning());
  b->wantsFrames = false;
  t.ticker->update(b);
  EXPECT_FALSE(t.ticker->isRunning());
  EXPECT_EQ(t.stops, 1);
  // Restarting after a rest: the first time seen is the present one.
  t.clock = 200;
  a->wantsFrames = true;
  t.ticker->update(a);
  // No tick has run since the restart, so update itself must refresh the time; otherwise the loops
  // would first see the old 101.
  EXPECT_EQ(t.ticker->now(), 200);
  EXPECT_EQ(t.starts, 2);
  // A hold released without clearing its claim stops the timer at the next tick.
  a.reset();
  t.tick();
  EXPECT_FALSE(t.ticker->isRunning());
  EXPECT_EQ(t.stops, 2);
}

struct Loops {
  std::shared_ptr<platform::Published<bool>> second = std::make_shared<platform::Published<bool>>(true);
  LoopClock::Kind kind = LoopClock::Kind::decorative;
  ui::View body(ui::Ctx&) const {
    auto loop = [](const char* label, LoopClock::Kind k) {
      // The label is captured by value because the closure is called after this lambda's
      // parameters are gone.
      return ui::View(LoopTimeline{k, true, true, [label](std::optional<double> t) {
                                     return ui::Text(t ? "running" : "resting").accessibilityLabel(label);
                                   }});
    };
    return ui::VStack({loop("a", kind), ui::If(second->get(), loop("b", kind))});
  }
};

TEST(LoopTimeline, ShownLoopsClaimTheTickerAndRestWhenRemovedOrReduced) {
  TestTicker t;
  auto second = std::make_shared<platform::Published<bool>>(true);
  ui::EnvValues env;
  env.set(kitenv::loopTicker, t.ticker);
  ui::test::Harness h(Loops{second}, {200, 100}, env);
  h.settle();
  EXPECT_EQ(h.get(ui::test::byLabel("a")).text(), "running");
  // Two loops are shown, but the second joins the timer the first one started.
  EXPECT_EQ(t.starts, 1);
  second->set(false);
  h.settle();
  EXPECT_TRUE(t.ticker->isRunning());
  h.host().setRoot(ui::EmptyView());
  h.settle();
  EXPECT_FALSE(t.ticker->isRunning());

  struct Case {
    bool reduce;
    std::optional<bool> lowPower;
    LoopClock::Kind kind;
    const char* shows;
  };
  // Reduced motion or low power alone rests a decorative loop; a progress loop runs on even under
  // both.
  const Case cases[] = {
      {true, std::nullopt, LoopClock::Kind::decorative, "resting"},
      {false, true, LoopClock::Kind::decorative, "resting"},
      {true, true, LoopClock::Kind::progress, "running"},
      {false, false, LoopClock::Kind::decorative, "running"},
  };
  for (const auto& c : cases) {
    TestTicker tc;
    ui::EnvValues e;
    e.set(kitenv::loopTicker, tc.ticker);
    e.set(ui::env::reduceMotion, c.reduce);
    e.set(kitenv::pinnedLowPower, c.lowPower);
    Loops v;
    v.kind = c.kind;
    // With loop "b" hidden, the ticker's state depends on loop "a" alone.
    v.second->set(false);
    ui::test::Harness hc(v, {200, 100}, e);
    hc.settle();
    EXPECT_EQ(hc.get(ui::test::byLabel("a")).text(), c.shows);
    EXPECT_EQ(tc.ticker->isRunning(), std::string(c.shows) == "running");
  }
}

TEST(LoopClock, SamplesAndTheRepeatingAnimation) {
  std::vector<double> asked;
  auto record = [&](double t) {
    asked.push_back(t);
    return t;
  };
  // There are 60 steps a second plus the end point, so 0.5 s gives 31 key times. Short periods
  // keep at least 8 steps: 0.1 s would give 7 key times but gets 9, as does a zero period.
  const struct {
    double duration;
    std::size_t keyTimes;
  } cases[] = {{0.1, 9}, {1.0, 61}, {0.5, 31}, {0.0, 9}};
  for (const auto& c : cases) {
    asked.clear();
    const auto s = LoopClock::samples(record, c.duration);
    ASSERT_EQ(s.keyTimes.size(), c.keyTimes) << c.duration;
    EXPECT_DOUBLE_EQ(s.keyTimes.front(), 0);
    EXPECT_DOUBLE_EQ(s.keyTimes.back(), 1);
    // Never the period's end itself: the last value is taken just below it.
    if (c.duration > 0) {
      EXPECT_LT(asked.back(), c.duration);
      EXPECT_NEAR(asked.back(), c.duration, 1e-12);
    }
  }
  // A phase past the period starts at the phase modulo the period; the sign is kept.
  const auto a = LoopClock::animation("opacity", 2.0, 5.5, [](double t) { return t; });
  EXPECT_EQ(a.keyPath, "opacity");
  EXPECT_DOUBLE_EQ(a.timeOffset, 1.5);
  EXPECT_DOUBLE_EQ(LoopClock::animation("x", 2.0, -0.5, [](double t) { return t; }).timeOffset, -0.5);
  EXPECT_NEAR(a.value(0), 1.5, 1e-9);
  EXPECT_NEAR(a.value(0.25), 1.75, 1e-9);
  EXPECT_NEAR(a.value(0.75), 0.25, 1e-9);  // wrapped into the next period
  EXPECT_DOUBLE_EQ(a.maximumFrameRate, 30);
  EXPECT_DOUBLE_EQ(a.minimumFrameRate, 15);
}

TEST(SpringConfig, StepResponseAndDerivedConstants) {
  // Stiffness is (2π/response)² and friction 2·damping·2π/response: 2π/0.46 is 13.659, giving
  // 186.57 and 22.95.
  EXPECT_NEAR((SpringConfig{0.46, 0.84}).stiffness(), 186.570972, 1e-6);
  EXPECT_NEAR((SpringConfig{0.46, 0.84}).friction(), 22.947285, 1e-6);
  EXPECT_NEAR((SpringConfig{0.16, 1.0}).stiffness(), 1542.125688, 1e-6);
  EXPECT_NEAR((SpringConfig{0.16, 1.0}).friction(), 78.539816, 1e-6);
  const SpringConfig critical{0.5, 1};
  EXPECT_EQ(critical.value(0), 0);
  EXPECT_NEAR(critical.value(0.25), 0.824, 0.01);
  // The closed formula's remainder here is about 3e-26, too small for a double near 1, so the
  // strict comparison needs value() itself to stay short of 1.
  EXPECT_LT(critical.value(5), 1.0);
  double peak = 0;
  // At half damping the overshoot is 1 + exp(−π·0.5/√0.75), about 1.163, which lies within the
  // tolerance.
  for (double t = 0; t < 2; t += 0.01) peak = std::max(peak, SpringConfig{0.5, 0.5}.value(t));
  EXPECT_NEAR(peak, 1.158, 0.01);
  // A response at or below zero takes the smallest response instead of dividing by zero.
  for (double r : {0.0, -1.0, double(NAN)}) {
    const double v = SpringConfig{r, 1}.value(0.5);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(v, (SpringConfig{MotionSpring::minimumResponse, 1}).value(0.5));
  }
}

}  // namespace
}  // namespace halvo
