// The notch capture on the manual clock: five seconds counted down with the settings
// window out of the way, the shield up exactly while the frame is taken, the frame
// attached as the notch's picture, and every way it can end without a picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "feedback/FeedbackModel.hpp"
#include "feedback/FeedbackNotchCapture.hpp"
#include "feedback/tests/FeedbackFixtures.hpp"
#include "kit/views/CaptureShield.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

// Fixture that plays the app around the capture: each seam only notes its call in a field, and
// time moves only when a test advances the clock, so a test can stop between any two steps and
// look.
class FeedbackNotchCaptureTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  // The loop is built on the clock, so the clock has to stay declared above it.
  platform::RunLoop loop{clock};
  std::vector<std::string> lines;
  std::shared_ptr<CaptureShield> shield = std::make_shared<CaptureShield>();
  // When false, showCountdown answers false, which is how the capture learns that there is no
  // screen.
  bool screen = true;
  std::vector<int> shown;  // the seconds the countdown showed
  bool countdownUp = false;
  int asides = 0, backs = 0;
  bool shieldAtCapture = false;
  // Stored instead of called, so the test decides when the frame arrives, what it holds, or that
  // it comes too late.
  std::function<void(std::optional<platform::Bytes>)> pending;  // the frame asked for
  std::shared_ptr<FeedbackModel> model;

  void SetUp() override {
    FeedbackEnvironment env;
    env.log = [this](const std::string& l) { lines.push_back(l); };
    env.loop = &loop;
    env.zone = "UTC";
    env.draftSaveDelay = 0ms;
    model = std::make_shared<FeedbackModel>(std::move(env));
  }

  // The seams hold a pointer to this fixture, so the capture must not outlive it. The tests keep
  // it in a local, which goes before the fixture does.
  std::unique_ptr<FeedbackNotchCapture> make() {
    FeedbackNotchCapture::Seams s;
    s.loop = &loop;
    s.shield = shield;
    s.showCountdown = [this](int left) {
      if (!screen) return false;
      shown.push_back(left);
      countdownUp = true;
      return true;
    };
    s.hideCountdown = [this] { countdownUp = false; };
    s.stepAside = [this] { ++asides; };
    s.stepBack = [this] { ++backs; };
    s.captureFrame = [this](std::function<void(std::optional<platform::Bytes>)> done) {
      // Read at the moment of the request, because the shield is lowered again once the frame is
      // delivered.
      shieldAtCapture = shield->active.peek();
      pending = std::move(done);
    };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    return std::make_unique<FeedbackNotchCapture>(std::move(s));
  }
  void seconds(int n) {
    // The loop is drained after each single second, so the work due at that second runs before the
    // clock moves on and every number gets recorded.
    for (int i = 0; i < n; ++i) {
      clock.advance(1s);
      loop.runUntilIdle();
    }
  }
};

TEST_F(FeedbackNotchCaptureTest, FiveSecondsWithSettingsAsideThenTheNotchsOwnFrameIsThePicture) {
  auto capture = make();
  capture->start(model);
  EXPECT_EQ(lines.back(), "Halvo Feedback: notch capture in 5 seconds (Settings steps aside)");
  EXPECT_EQ(asides, 1);
  EXPECT_TRUE(capture->busy());

  capture->start(model);
  EXPECT_EQ(asides, 1) << "a second start while counting does nothing";
  EXPECT_EQ(shown, std::vector<int>{5});

  seconds(4);
  // The 5 was shown by start itself, before any time passed. Four seconds add 4, 3, 2 and 1, and
  // the fifth asks for the frame instead of showing 0.
  EXPECT_EQ(shown, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_FALSE(pending) << "nothing is taken before the five seconds are up";
  EXPECT_FALSE(shield->active.peek());
  seconds(1);
  ASSERT_TRUE(pending);
  EXPECT_TRUE(shieldAtCapture) << "codes and passwords are blanked in the frame taken";
  EXPECT_FALSE(countdownUp) << "the countdown is gone before the frame";
  // The settings window stays aside until the frame is delivered, even though the countdown is
  // already gone.
  EXPECT_EQ(backs, 0);

  pending(halvo::test::pngOf(120, 32));
  EXPECT_FALSE(shield->active.peek());
  EXPECT_EQ(backs, 1) << "the settings window comes back";
  EXPECT_FALSE(capture->busy());
  ASSERT_TRUE(model->picture.peek());
  // The five seconds counted down stay within the minute 0.00, and the zone set in SetUp keeps the
  // name the same on every machine.
  EXPECT_EQ(model->picture.peek()->name, "Notch 1 Jan at 0.00.png");
  EXPECT_EQ(model->picture.peek()->pixelWidth, 120);
  EXPECT_FALSE(model->pictureProblem.peek());
}

TEST_F(FeedbackNotchCaptureTest, WithoutAScreenOrAFrameNothingIsAttachedAndNothingStaysBlanked) {
  // The countdown is refused here, so asides staying at 0 shows that the settings window moves
  // only once the countdown could be shown.
  screen = false;
  auto capture = make();
  capture->start(model);
  EXPECT_EQ(lines.back(), "Halvo Feedback: notch capture not started (no screen to capture)");
  EXPECT_FALSE(capture->busy());
  EXPECT_EQ(asides, 0) << "the settings window stays where it is";

  screen = true;
  struct Case {
    const char* what;
    bool answers;  // the notch answers with no frame; else it never answers
  };
  // Both cases use the same capture, so this also checks that one which ended without a picture
  // can start again.
  for (const auto c : {Case{"no notch on screen", true}, Case{"a frame that never comes", false}}) {
    lines.clear();
    // Cleared so that the assertion below sees a new request and not the callback left from the
    // case before.
    pending = nullptr;
    capture->start(model);
    seconds(5);
    ASSERT_TRUE(pending) << c.what;
    EXPECT_TRUE(shield->active.peek()) << c.what;
    if (c.answers) {
      pending(std::nullopt);
    } else {
      clock.advance(FeedbackNotchCapture::kFrameWait);
      loop.runUntilIdle();
      pending(halvo::test::pngOf(10, 10));  // too late: the capture has ended
    }
    EXPECT_FALSE(shield->active.peek()) << c.what;
    EXPECT_FALSE(capture->busy()) << c.what;
    EXPECT_FALSE(model->picture.peek()) << c.what;
    EXPECT_EQ(lines.back(), "Halvo Feedback: notch capture came back empty (no notch was on screen)") << c.what;
  }
  // One step back for each of the two captures that started. The refused start stepped aside for
  // nothing and so adds none.
  EXPECT_EQ(backs, 2);
}

TEST_F(FeedbackNotchCaptureTest, ACaptureCutShortByQuittingLeavesNothingBlanked) {
  auto capture = make();
  capture->start(model);
  seconds(5);
  ASSERT_TRUE(shield->active.peek());
  // The frame is still outstanding here and its callback is never run, so the destructor has to
  // lower the shield. The fixture shares ownership of the shield and can still read it afterwards.
  capture.reset();
  EXPECT_FALSE(shield->active.peek());
}

}  // namespace
}  // namespace halvo
