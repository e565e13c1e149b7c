// The glide: a fast app follows the springs and gets one exact placement, nothing logged;
// a slow, failing or frameless glide places the window at once and says why; late answers
// and abandoned glides never answer twice or at all.
#include "notch/SnapGlide.hpp"

#include <gtest/gtest.h>

#include "notch/tests/SnapRig.hpp"

namespace halvo {
namespace {

using halvo::test::Mac;
using platform::Rect;

struct GlideRig : ::testing::Test {
  platform::testing::LogLines log;
  std::shared_ptr<Mac> mac = std::make_shared<Mac>();
  ManualFrameDriver* driver = nullptr;
  std::shared_ptr<MotionLoop> loop;
  std::vector<Rect> steps;
  std::deque<SnapStep> stepAnswers;  // answers of the next steps; moved at once when empty
  std::vector<SnapPlacement> answers;
  int frees = 0;
  const Rect from{300, 200, 500, 400}, landing{8, 8, 708, 859};
  std::shared_ptr<SnapGlide> glide;

  GlideRig() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    loop = MotionLoop::make(std::move(d));
    mac->sys.step = [this](const SnapWindow&, Rect r, double) {
      steps.push_back(r);
      if (stepAnswers.empty()) return SnapStep{true, 0.004, std::nullopt};
      auto s = stepAnswers.front();
      stepAnswers.pop_front();
      return s;
    };
  }
  void start() {
    glide = SnapGlide::make(SnapWindow{0x400001, 77}, loop, mac, [this] { ++frees; },
                            [this](SnapPlacement p) { answers.push_back(p); }, from, landing);
  }
  // Frames of 1/60 s, the write queue and the main loop's answers drained after each.
  void run(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      driver->nowValue += 1.0 / 60;
      if (driver->running) driver->deliver();
      mac->drain();
    }
  }
  bool saidAtOnce() const { return log.mention("the window was placed at once"); }
};

TEST(SnapGlideFrame, SpringValuesRoundToWholePointsAndSizesNeverFallBelowOne) {
  const struct {
    double left, top, width, height;
    Rect frame;
  } cases[] = {
      {10.4, 500.6, 300.5, 200.4, {10, 301, 301, 200}},
      {-2.5, 0.5, 0.2, -3, {-3, 0, 1, 1}},
      {2.5, 100, 1.49, 0.5, {3, 99, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(SnapGlide::springFrame(c.left, c.top, c.width, c.height), c.frame);
}

TEST_F(GlideRig, AFastAppFollowsTheSpringsAndIsPlacedExactlyOnceWithoutALine) {
  start();
  run(2);
  ASSERT_GT(steps.size(), 5u);
  for (const auto& s : steps) {
    EXPECT_GE(s.width(), 1);
    EXPECT_GE(s.height(), 1);
  }
  EXPECT_NE(steps.front(), from);  // only frames that differ are written
  ASSERT_EQ(mac->placed.size(), 1u);
  EXPECT_EQ(mac->placed[0].second, landing);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].kind, SnapPlacement::Kind::placed);
  EXPECT_EQ(glide->phase(), SnapGlide::Phase::over);
  EXPECT_EQ(glide->frame(), landing);
  EXPECT_EQ(frees, 1);
  EXPECT_FALSE(saidAtOnce());
  glide->stop();  // stopping again gives the loop back only once
  EXPECT_EQ(frees, 1);
  EXPECT_EQ(loop->springCount(), 0u);
}

TEST_F(GlideRig, ASlowOrFailingStepPlacesTheWindowAtOnceAndSaysWhy) {
  const struct {
    bool moved;
    double took;
    const char* why;  // none: the app gave none
    std::string line;
  } cases[] = {
      {true, 0.08, nullptr, "the app took 80 ms to move its window, too slow to glide"},
      {true, 0.0505, nullptr, "the app took 51 ms to move its window, too slow to glide"},
      {false, 0.001, "its position: the app did not answer", "a step failed: its position: the app did not answer"},
      {false, 0.001, nullptr, "a step failed: the app gave no reason"},
  };
  for (const auto& c : cases) {
    steps.clear(), answers.clear(), mac->placed.clear(), frees = 0;
    SnapStep first{c.moved, c.took, std::nullopt};
    if (c.why) first.why = c.why;
    stepAnswers = {first};
    start();
    run(1);
    EXPECT_EQ(steps.size(), 1u) << c.line;  // the first step ends the glide
    ASSERT_EQ(mac->placed.size(), 1u) << c.line;
    EXPECT_EQ(mac->placed[0].second, landing);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(frees, 1);
    EXPECT_TRUE(log.mention("Halvo snapping: the window was placed at once (" + c.line + ")")) << c.line;
  }
}

TEST_F(GlideRig, WithoutFramesTheDeadlinePlacesItAndALateStepIsDropped) {
  start();
  ASSERT_EQ(mac->timers.size(), 1u);
  EXPECT_DOUBLE_EQ(mac->timers[0]->delay, 1.5);
  driver->nowValue += 1.0 / 60;
  driver->deliver();  // one step goes out to the write queue ...
  ASSERT_EQ(mac->writes.size(), 1u);
  mac->timers[0]->fire();  // ... and the deadline passes before its answer
  EXPECT_TRUE(log.mention("the window was placed at once (the glide ran past 1.5 s: its frames stopped or the app fell behind)"));
  EXPECT_EQ(glide->phase(), SnapGlide::Phase::landing);
  mac->drain();
  EXPECT_EQ(mac->placed.size(), 1u);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(glide->phase(), SnapGlide::Phase::over);
  EXPECT_TRUE(mac->timers[0]->cancelled);
}

TEST_F(GlideRig, AnAbandonedGlideNeverAnswersAndWithoutADisplayTheLandingFails) {
  start();
  run(0.1);
  glide->abandon();
  run(1);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(mac->placed.empty());
  EXPECT_EQ(frees, 1);

  mac->top.reset();
  start();
  glide->land(std::nullopt);
  mac->drain();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], SnapPlacement::failed(snapNoDisplay()));
  EXPECT_TRUE(log.mention("Halvo snapping: moving a window failed (no display to measure from)"));
}

}  // namespace
}  // namespace halvo
