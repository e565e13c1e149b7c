/*
 * Checks the entrance that focusIn gives a view, and the look FocusOutEffect gives one, by reading
 * opacity, scale, blur and position in a Harness whose clock moves by hand. Most tests share Row,
 * fixed at index 3 and the growing change, so its normal delay is 0.138 s. Each test settles the
 * harness before its first reading, which catches the row at its starting look. Expected values
 * along the way come from onSpring, which runs a single AnimatedScalar with no view around it.
 */
#include "kit/FocusIn.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/Observation.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::Harness;

TEST(FocusInTest, StaggerDelays) {
  EXPECT_NEAR(FocusIn::delay(3, FocusIn::Change::growing), 0.138, 1e-12);
  // A negative index is held at zero delay rather than giving a negative one.
  EXPECT_EQ(FocusIn::delay(-2, FocusIn::Change::first), 0);
  // Index 0 still waits when shrinking, so the delay is not simply proportional to the index.
  EXPECT_NEAR(FocusIn::delay(0, FocusIn::Change::shrinking), 0.03, 1e-12);
}

struct Row {
  std::shared_ptr<platform::Published<int>> data;
  View body(Ctx&) const {
    return focusIn(View(Text("row " + std::to_string(data->get()))).id("row"), 3, FocusIn::Change::growing);
  }
};

TEST(FocusInTest, EntersAfterItsDelayAndStaysSettled) {
  auto data = std::make_shared<platform::Published<int>>(1);
  Harness h(Row{data}, {200, 60});
  h.settle();
  // Looked up again on each call, so readings after the data changes come from the rebuilt row.
  auto row = [&] { return h.get(test::byTextContaining("row")); };
  const double restY = 30 - row().frame().size.height / 2;
  EXPECT_EQ(row().opacity(), 0);
  EXPECT_NEAR(row().scale(), 0.965, 1e-9);
  h.advance(0.1);  // still inside the 0.138 s delay
  EXPECT_EQ(row().opacity(), 0);
  h.advance(1.5);
  EXPECT_NEAR(row().opacity(), 1, 1e-6);
  EXPECT_NEAR(row().scale(), 1, 1e-6);
  EXPECT_NEAR(row().frame().origin.y, restY, 0.01);
  // New data rebuilds the row without replaying the entrance.
  data->set(2);
  h.settle();
  EXPECT_EQ(row().text(), "row 2");
  EXPECT_NEAR(row().opacity(), 1, 1e-6);
}

// Where a spring from `from` to `to`, started at time 0, shows at `t`.
double onSpring(Animation a, double from, double to, double t) {
  AnimatedScalar s;
  s.jump(from);
  // The spring starts at time 0 and carries its own delay: with 0.138, a reading at 0.1 still
  // gives `from`.
  s.retarget(to, a, 0);
  s.step(t);
  return s.value;
}

TEST(FocusInTest, EachPropertyFollowsItsOwnSpring) {
  struct Case {
    bool reduce;
    double delay;
    Animation opacity, blur, scale;
    double blurFrom;
  };
  const auto quick = Animation::spring(0.16, 1.0);
  const Case cases[] = {
      {false, 0.138, Animation::spring(0.113, 1.2, 0.138), Animation::spring(0.085, 2.7, 0.138),
       Animation::spring(0.46, 0.84, 0.138), 9},
      {true, 0, quick, quick, quick, 0},
  };
  for (const Case& c : cases) {
    auto data = std::make_shared<platform::Published<int>>(1);
    EnvValues env;
    env.set(env::reduceMotion, c.reduce);
    Harness h(Row{data}, {200, 60}, env);
    h.settle();
    auto row = [&] { return h.get(test::byTextContaining("row")); };
    double at = 0;
    // Frames at 60 per second add up to readings at 0.1, 0.15, 0.2, 0.3, 0.4, 0.6 and 1 s; the
    // first falls inside the 0.138 s delay.
    for (int frames : {6, 3, 3, 6, 6, 12, 24}) {
      h.advance(frames / 60.0);
      at += frames / 60.0;
      SCOPED_TRACE(testing::Message() << "reduce " << c.reduce << ", " << at << " s after it appeared");
      EXPECT_NEAR(row().opacity(), onSpring(c.opacity, 0, 1, at), 1e-3);
      // Looser than the opacity check because blur runs over 9 units, not 1.
      EXPECT_NEAR(row().blur(), onSpring(c.blur, c.blurFrom, 0, at), 1e-2);
      EXPECT_NEAR(row().scale(), onSpring(c.scale, 0.965, 1, at), 1e-4);
    }
  }
  // The three really part: a tenth of a second into the entrance the fade is nearly done
  // while the settle is not halfway.
  EXPECT_GT(onSpring(Animation::spring(0.113, 1.2), 0, 1, 0.1), 0.9);
  EXPECT_LT(onSpring(Animation::spring(0.46, 0.84), 0, 1, 0.1), 0.5);
}

TEST(FocusInTest, ReducedMotionDropsTheDelayButKeepsTheShape) {
  auto data = std::make_shared<platform::Published<int>>(1);
  EnvValues env;
  env.set(env::reduceMotion, true);
  Harness h(Row{data}, {200, 60}, env);
  h.settle();
  auto row = h.get(test::byTextContaining("row"));
  EXPECT_NEAR(row.scale(), 0.965, 1e-9);  // still starts scaled
  h.advance(0.05);
  EXPECT_GT(h.get(test::byTextContaining("row")).opacity(), 0.05);  // no 0.138 s wait
}

TEST(FocusInTest, AHoldTimeShowsTheContentAtOnce) {
  struct Case {
    double ago;
    bool immediate;
  };
  // A hold 0.3 s old skips the entrance and one 0.7 s old does not; a time 2 s ahead also counts
  // as held.
  for (Case c : {Case{0.3, true}, Case{0.7, false}, Case{-2, true}}) {
    auto data = std::make_shared<platform::Published<int>>(1);
    // Starts empty because the held time is taken from the harness's own clock; the environment
    // must be set before the row first appears.
    Harness h(EmptyView(), {200, 60});
    EnvValues env;
    env.set(kitenv::focusInHeldAt, std::optional(h.clock().wallNow() - std::chrono::milliseconds(static_cast<int>(c.ago * 1000))));
    h.host().setEnvironment(env);
    h.host().setRoot(Row{data});
    h.settle();
    EXPECT_EQ(h.get(test::byTextContaining("row")).opacity(), c.immediate ? 1 : 0) << c.ago;
  }
}

TEST(FocusOutTest, RemovedLook) {
  Harness h(View(Text("x")).modifier(FocusOutEffect{true, true}), {50, 50});
  h.settle();
  auto x = h.get(test::byText("x"));
  EXPECT_EQ(x.opacity(), 0);
  EXPECT_NEAR(x.scale(), 0.965, 1e-9);
}

}  // namespace
}  // namespace halvo
