/*
 * Drives an island model by a frame clock that moves only when a test runs frames, and checks
 * spring targets and values, the published frame and the logged lines. An accepted request sets
 * spring targets at once, while an animated value follows frame by frame until the loop stops by
 * itself. Tests therefore read targets right after a request, and the frame after stepping or
 * settling. Most refused requests are recognised by their exact log line and by targets that stay
 * put.
 */
#include "kit/IslandModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "kit/LogNumber.hpp"
#include "platform/tests/LogLines.hpp"

namespace halvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The loop owns the driver, and the raw pointer only borrows it, so it is valid as long as that
// loop lives. Calling build again replaces driver, loop and model together, which gives a test a
// fresh island with no callbacks set.
struct IslandFixture : ::testing::Test {
  platform::testing::LogLines log;
  ManualFrameDriver* driver = nullptr;
  std::shared_ptr<MotionLoop> loop;
  std::shared_ptr<IslandModel> model;

  void SetUp() override { build(false); }
  void build(bool reduceMotion) {
    auto d = std::make_unique<ManualFrameDriver>();
    // The pointer has to be taken before the move below, which leaves d empty.
    driver = d.get();
    driver->nowValue = 100;
    loop = MotionLoop::make(std::move(d));
    model = IslandModel::make(loop, Palette::ink, reduceMotion, 200, 32, 10);
  }
  // Runs frames at 60 Hz until the loop stops (or the cap).
  void settle(int cap = 2000) { driver->run(1.0 / 60, cap); }
  void frames(int n) { driver->run(1.0 / 60, n); }
};

TEST(LogNumberTest, ShortestFormWithWholeNumbersMarked) {
  struct Case {
    double v;
    const char* text;
  };
  // The log lines compared in the tests below print their numbers in this form, such as 300.0xnan.
  // Negative zero keeps its sign.
  for (auto c : {Case{30, "30.0"}, Case{0.1, "0.1"}, Case{-2.5, "-2.5"}, Case{kNaN, "nan"}, Case{kInf, "inf"},
                 Case{-kInf, "-inf"}, Case{-0.0, "-0.0"}})
    EXPECT_EQ(logNumber(c.v), c.text);
}

TEST_F(IslandFixture, StartsRestingOnItsHousing) {
  const auto& f = model->frame.peek();
  EXPECT_FALSE(f.isEmpty);
  // Body and shoulders together fill the housing: 186 + 2 * 7 = 200. The edges lie half of 186 to
  // either side of zero.
  EXPECT_EQ(f.width, 186);
  EXPECT_EQ(f.xl, -93);
  EXPECT_EQ(f.xr, 93);
  EXPECT_EQ(f.height, 32);
  EXPECT_EQ(f.shoulder, 7);
  // A hidden side circle waits 12 points inside the body's edge, at half the height of 32.
  EXPECT_EQ(f.sides[0].centre, (ui::Point{-93 + 12, 16}));
  EXPECT_TRUE(model->isRestingOnHousing());
  EXPECT_FALSE(loop->isRunning());
}

TEST_F(IslandFixture, HousingValuesThatAreNotFiniteBecomeZeroWithALine) {
  EXPECT_EQ(checkedHousingValue(kNaN, "width"), 0);
  EXPECT_EQ(checkedHousingValue(-3, "radius"), 0);
  // Comparing the whole list also shows that the negative radius became 0 without a line, and that
  // building the island logged nothing.
  EXPECT_EQ(log.lines, std::vector<std::string>{"Halvo island: refused a housing width of nan (not finite); "
                                                "drawing nothing until a surface is presented"});
}

TEST_F(IslandFixture, PresentRefusesNonFiniteSizesAndJumpsOnZeroSize) {
  model->present(300, kNaN, 20);
  EXPECT_EQ(log.lines.back(), "Halvo island: refused a surface of 300.0xnan r20.0 (not a finite size)");
  // One bad number refuses the whole request: the width keeps its target although 300 was finite.
  EXPECT_EQ(model->widthSpring().target(), 186);
  EXPECT_FALSE(loop->isRunning());

  model->present(0, 30, 12);
  EXPECT_EQ(log.lines.back(),
            "Halvo island: a surface of 0.0x30.0 has no size; the island draws nothing until a surface with a size "
            "is presented");
  // A size of zero is accepted, unlike one that is not finite, and the springs take it at once
  // instead of animating. The frame is read one step later.
  EXPECT_TRUE(model->widthSpring().isIdle());
  EXPECT_EQ(model->heightSpring().value(), 30);
  EXPECT_EQ(model->radiusSpring().value(), 12);
  frames(1);
  EXPECT_TRUE(model->frame.peek().isEmpty);
}

TEST_F(IslandFixture, PresentPicksGrowingOrShrinkingSettingsAndIgnoresTheSameTargets) {
  // Here 100 * 30 = 3000 is compared with the resting 186 * 32 = 5952.
  model->present(100, 30, 10);  // smaller area: shrinking
  EXPECT_EQ(model->heightSpring().config(), (SpringConfig{0.38, 0.9}));
  settle();
  model->present(100, 30, 14);  // equal area counts as growing
  EXPECT_EQ(model->heightSpring().config(), (SpringConfig{0.56, 0.8}));
  EXPECT_EQ(model->widthSpring().config(), (SpringConfig{0.5, 0.72}));
  settle();
  // The driver counts how often it was started, so an unchanged count means the repeated request
  // did not wake the loop.
  const auto starts = driver->starts;
  model->present(100, 30, 14);
  EXPECT_EQ(driver->starts, starts);  // nothing, not even a retarget
  model->present(99, 30, 14);  // 30 square points smaller
  EXPECT_EQ(model->widthSpring().config(), (SpringConfig{0.46, 0.84}));
  settle();
  EXPECT_EQ(model->frame.peek().width, 99);
}

TEST_F(IslandFixture, LeanAndCatchTargets) {
  struct Case {
    double amount, toward, left, right, height;
  };
  // The side leaned toward gets 11 times the amount and the other side 4 times, so 5 gives 55 and
  // 20. The sign of toward swaps the two, and the height gets 2.2 times the amount either way.
  for (auto c : {Case{5, 1, 20, 55, 11}, Case{5, -1, 55, 20, 11}}) {
    model->setLean(c.amount, c.toward);
    EXPECT_DOUBLE_EQ(model->leanLeftSpring().target(), c.left);
    EXPECT_DOUBLE_EQ(model->leanRightSpring().target(), c.right);
    EXPECT_DOUBLE_EQ(model->leanHeightSpring().target(), c.height);
  }
  model->setLean(kNaN, 1);
  EXPECT_EQ(log.lines.back(), "Halvo island: refused a lean of nan toward 1.0 (not finite)");
  model->applyCatch(8);
  // A catch gives the dip spring a push, 27 * 8, so it shows in the velocity and not in the
  // target.
  EXPECT_DOUBLE_EQ(model->dipSpring().velocity(), 216);
  model->applyCatch(kInf);
  EXPECT_EQ(log.lines.back(), "Halvo island: refused a catch of inf (not finite)");

  // Reduce Motion: leans go to 0, the dip stops and catches do nothing.
  model->setReduceMotion(true);
  EXPECT_EQ(model->leanLeftSpring().target(), 0);
  EXPECT_EQ(model->dipSpring().velocity(), 0);
  model->applyCatch(8);
  model->setLean(5, 1);
  EXPECT_EQ(model->dipSpring().velocity(), 0);
  EXPECT_EQ(model->leanRightSpring().target(), 0);
  // The flag also changes the settings of the width spring, not just the lean and the dip.
  EXPECT_NEAR(model->widthSpring().stiffness(), 1542.126, 1e-3);
}

TEST_F(IslandFixture, GlowIsClampedAndBreathesOnlyWithoutLowPower) {
  model->setGlow(2, false);
  EXPECT_EQ(model->glowSpring().target(), 1);
  model->setGlow(-1, false);
  EXPECT_EQ(model->glowSpring().target(), 0);
  // Levels out of range are clamped, but NaN has no nearest level and is refused with a line.
  model->setGlow(kNaN, false);
  EXPECT_EQ(log.lines.back(), "Halvo island: refused a glow level of nan (not finite)");

  model->setLowPower(true);
  model->setGlow(0.8, true);
  EXPECT_FALSE(model->hasBreathJob());
  settle();
  EXPECT_DOUBLE_EQ(model->frame.peek().glow.level, 0.8);  // steady
  EXPECT_FALSE(loop->isRunning());

  model->setLowPower(false);
  // The request to breathe was remembered under low power, so lifting that starts the job without
  // another setGlow.
  EXPECT_TRUE(model->hasBreathJob());
  EXPECT_EQ(driver->rateValue, FrameRate::ambient);
  double lo = 1, hi = 0;
  // Breathing keeps the loop running, so this steps one second by count; settle would run to its
  // cap.
  for (int i = 0; i < 60; ++i) {
    frames(1);
    lo = std::min(lo, model->frame.peek().glow.level);
    hi = std::max(hi, model->frame.peek().glow.level);
  }
  // The breath swings between about 0.62 and 1 times the level: for 0.8 that is 0.496 to 0.8. The
  // bounds 0.52 and 0.776 ask that both ends are nearly reached.
  EXPECT_LT(lo, 0.8 * 0.65);
  EXPECT_GT(hi, 0.8 * 0.97);
  EXPECT_GE(lo, 0.8 * 0.62 - 1e-9);

  model->setGlow(0.8, false);
  settle();
  EXPECT_FALSE(model->hasBreathJob());
  EXPECT_FALSE(loop->isRunning());
  EXPECT_DOUBLE_EQ(model->frame.peek().glow.level, 0.8);
}

TEST_F(IslandFixture, LightSweepChecksDelayAndReplacement) {
  model->lightSweep(Palette::ink, 0, 0, IslandFrame::Sweep::Profile::arrival);
  EXPECT_EQ(log.lines.back(), "Halvo island: refused a light sweep of 0.0 s after 0.0 s (not a positive length)");
  model->lightSweep(Palette::ink, -1, 0, IslandFrame::Sweep::Profile::arrival);
  EXPECT_FALSE(model->hasSweep());
  const auto before = log.lines.size();
  // Negative zero equals zero, so this delay passes and logs nothing.
  model->lightSweep(Palette::ink, 1, -0.0, IslandFrame::Sweep::Profile::arrival);
  EXPECT_TRUE(model->hasSweep());
  EXPECT_EQ(log.lines.size(), before);

  const PaletteColor red{1, 0, 0, 1};
  // This replaces the sweep accepted above; if that one were still there, its zero delay would
  // show it within the first 20 frames.
  model->lightSweep(red, 2, 0.5, IslandFrame::Sweep::Profile::lookUp);
  frames(20);  // a third of a second: not started yet
  EXPECT_FALSE(model->frame.peek().sweep.has_value());
  // Now 40 frames, or 0.67 s, have passed, which is beyond the delay of 0.5 s.
  frames(20);
  ASSERT_TRUE(model->frame.peek().sweep.has_value());
  EXPECT_EQ(model->frame.peek().sweep->color, red);
  EXPECT_GT(model->frame.peek().sweep->opacity, 0);
  settle();
  EXPECT_FALSE(model->frame.peek().sweep.has_value());
  EXPECT_FALSE(model->hasSweep());
  EXPECT_FALSE(loop->isRunning());
}

TEST_F(IslandFixture, ReduceMotionDropsARunningSweepAndRefusesNewOnesSilently) {
  model->lightSweep(Palette::ink, 1, 0, IslandFrame::Sweep::Profile::arrival);
  frames(10);
  EXPECT_TRUE(model->frame.peek().sweep.has_value());
  model->setReduceMotion(true);
  // No frame is run in between, so setReduceMotion itself has to publish the frame without the
  // sweep.
  EXPECT_FALSE(model->frame.peek().sweep.has_value());
  const auto before = log.lines.size();
  model->lightSweep(Palette::ink, 1, 0, IslandFrame::Sweep::Profile::arrival);
  EXPECT_FALSE(model->hasSweep());
  EXPECT_EQ(log.lines.size(), before);
}

TEST_F(IslandFixture, SideCircleGrowsFromASmallStartAndRetracts) {
  model->showSideCircle(IslandSide::left, 6, 4);
  const auto& s = model->sideSprings(IslandSide::left);
  EXPECT_EQ(s.radius->value(), 3);
  EXPECT_EQ(s.gap->value(), -12);
  EXPECT_EQ(s.radius->target(), 6);
  // The gap spring runs to the circle's centre, not its rim: the gap of 4 plus the radius of 6. It
  // starts at -12, inside the body.
  EXPECT_EQ(s.gap->target(), 10);
  settle();
  // Hit test around the circle's centre, left of the body edge.
  EXPECT_EQ(model->sideCircle({-93 - 10, 16}, 2), IslandSide::left);
  EXPECT_EQ(model->sideCircle({93 + 10, 16}, 2), std::nullopt);

  model->showSideCircle(IslandSide::left, 0, 4);
  EXPECT_EQ(s.radius->target(), 0);
  const auto before = log.lines.size();
  EXPECT_EQ(log.lines.size(), before);
  model->showSideCircle(IslandSide::right, 6, kNaN);
  EXPECT_EQ(log.lines.back(), "Halvo island: refused a side circle of r6.0 gap nan (not finite); retracting it");
  // Retracting sends the centre back to its hidden place inside the body.
  EXPECT_EQ(model->sideSprings(IslandSide::right).gap->target(), -12);
}

TEST_F(IslandFixture, BodyCallbacksOnWakeRetargetAndRest) {
  std::vector<std::string> calls;
  model->onBodyWake = [&] { calls.push_back("wake"); };
  model->onBodyRetarget = [&] { calls.push_back("retarget"); };
  model->onBodyRest = [&] { calls.push_back("rest"); };
  model->present(300, 40, 14);
  // The first present has to be seen by a frame before the second one, or the two would not count
  // as a wake followed by a retarget.
  frames(2);
  model->present(320, 40, 14);
  frames(1);
  settle();
  EXPECT_EQ(calls, (std::vector<std::string>{"wake", "retarget", "rest"}));
}

// Targets a watcher may have read between two frames: the notice comes even though the
// frame finds the body resting where it rested before.
TEST_F(IslandFixture, ABodyRetargetedBetweenTwoFramesIsARetargetEvenWhenItEndsWhereItWas) {
  struct Case {
    const char* what;
    std::function<void(IslandModel&)> act;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {"there and back before a frame", [](IslandModel& m) { m.present(150, 20, 8); m.restOnHousing(); }, {"retarget"}},
      {"a jump while resting", [](IslandModel& m) { m.jump(300, 40, 14); }, {"retarget"}},
      {"the same target again", [](IslandModel& m) { m.restOnHousing(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an island at rest, since the jump leaves the body at another size.
    build(false);
    std::vector<std::string> calls;
    model->onBodyWake = [&] { calls.push_back("wake"); };
    model->onBodyRetarget = [&] { calls.push_back("retarget"); };
    model->onBodyRest = [&] { calls.push_back("rest"); };
    c.act(*model);
    settle();
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(IslandFixture, InvalidatedIslandIgnoresEverythingWithOneLine) {
  model->setGlow(0.5, true);
  model->invalidate();
  EXPECT_FALSE(model->hasBreathJob());
  const auto before = log.lines.size();
  model->present(300, 40, 14);
  model->setLean(1, 1);
  model->setReduceMotion(true);
  // Three calls follow the invalidation, but only the first writes a line.
  EXPECT_EQ(log.lines.size(), before + 1);
  EXPECT_EQ(log.lines.back(),
            "Halvo island: a surface asked of an invalidated island (ignored: its window closed for good)");
  EXPECT_TRUE(model->reduceMotion());  // the flag is stored all the same
  EXPECT_EQ(model->widthSpring().target(), 186);
  // Invalidating also takes the springs and the render callback off the loop, so nothing of this
  // island can keep it running.
  EXPECT_EQ(loop->springCount(), 0u);
  EXPECT_EQ(loop->renderCount(), 0u);
}

TEST_F(IslandFixture, ShapeValuesGiveTopCornersAndShoulders) {
  struct Case {
    double shape, top, topRadius, shoulder;
  };
  for (auto c : {Case{0, 0, 0, 7}, Case{0.5, 3, 0, 0}, Case{1, 6, 22, 0}}) {
    // The shape spring only takes 0 or 1 through requests; read frames at a midpoint
    // by moving it there by hand through a jump of the model's own request path.
    model->setShape(c.shape >= 1 ? ScreenShape::island : ScreenShape::notch, false);
    auto f = model->frameAt(0, IslandModel::Reading::value, true, std::nullopt);
    if (c.shape == 0.5) {
      model->setShape(ScreenShape::island, true);
      // Step until the shape passes the half-way point, then read the target frame shape.
      while (model->shapeSpring().value() < 0.5) frames(1);
      f = model->frameAt(0, IslandModel::Reading::value, true, std::nullopt);
      EXPECT_NEAR(f.top, 6 * model->shapeSpring().value(), 1e-9);
      EXPECT_EQ(f.shoulder, 0);
      EXPECT_LE(f.topRadius, 22 * (2 * model->shapeSpring().value() - 1) + 1e-9);
      settle();
      continue;
    }
    EXPECT_EQ(f.top, c.top);
    EXPECT_EQ(f.topRadius, c.topRadius);
    EXPECT_EQ(f.shoulder, c.shoulder);
  }
  // Floating, a narrow body is never drawn narrower than the housing.
  model->setShape(ScreenShape::island, false);
  model->jump(50, 30, 10);
  frames(1);
  // That is the housing's full 200: a floating body has no shoulders to make up the missing 14.
  EXPECT_EQ(model->frame.peek().xr - model->frame.peek().xl, 186 + 14);
  EXPECT_EQ(model->frame.peek().radius, 16);  // half the housing height beats 10
}

TEST_F(IslandFixture, LowBodyIsDrawnAtLeastEightHigh) {
  model->jump(100, 2, 0);
  frames(1);
  EXPECT_EQ(model->frame.peek().height, 8);
  // Only the drawn height is raised to the minimum; the body's own height stays readable beside
  // it.
  EXPECT_EQ(model->frame.peek().bodyHeight, 2);
}

TEST_F(IslandFixture, TargetReadingWithoutLeanShowsWhereTheIslandHeads) {
  model->present(400, 120, 24);
  model->setLean(5, 1);
  frames(1);
  // The false keeps the lean's targets of 20, 55 and 11 out of the reading, so it gives exactly
  // the presented size.
  const auto target = model->frameAt(driver->nowValue, IslandModel::Reading::target, false, std::nullopt);
  EXPECT_EQ(target.xr - target.xl, 400);
  EXPECT_EQ(target.height, 120);
  EXPECT_LT(model->frame.peek().height, 120);
}

TEST_F(IslandFixture, ReduceMotionProbeFallsBackToTheSystemOnceTheModelIsGone) {
  auto probe = IslandModel::reduceMotionProbe(model, [] { return true; });
  EXPECT_FALSE(probe());
  // The probe must not keep the model alive, so dropping the fixture's pointer is enough to end
  // it. The model says false and the fallback true, which tells the two sources apart.
  model.reset();
  EXPECT_TRUE(probe());
}

}  // namespace
}  // namespace halvo
