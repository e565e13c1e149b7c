// The prompter on a manual clock: its speed, the wheel that pauses it, the follow step
// with a scripted voice, the strip's window heights, and what closing it turns off.
#include "features/assistant/PrompterPresenter.hpp"

#include <gtest/gtest.h>

#include "features/assistant/SpeechFollower.hpp"
#include "features/tests/SpeechFakes.hpp"
#include "platform/Clock.hpp"

namespace halvo {
namespace {

// The presenter runs on a clock that moves only through advance(), so every distance is exact to
// the tick. shown collects the height of each window opened and hidden counts the closings.
struct Strip : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<double> shown;
  int hidden = 0;
  PrompterPresenter p{loop, {[this](double h) { shown.push_back(h); }, [this] { ++hidden; }}};

  void advance(double seconds) {
    // The clock has to move before the loop runs, because timers become due by the clock's time.
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  // Points moved over `seconds` on a 1,000-point range.
  double pointsIn(double seconds) {
    // scroll is a fraction from 0 to 1, so the difference is multiplied by range() to get points.
    const double before = p.scroll.peek();
    advance(seconds);
    return (p.scroll.peek() - before) * p.range();
  }
};

TEST_F(Strip, AutoScrollMovesTenPlus110TimesTheSpeedPointsASecond) {
  // The range is the content less the viewport: 1260 - 260 = 1000 points. At speed 0.5 the script
  // moves 10 + 110 * 0.5 = 65 points a second, which is 0.065 of scroll.
  p.contentHeight = 1260;
  p.viewportHeight = 260;
  p.present("A long script");
  EXPECT_EQ(shown, (std::vector<double>{260}));
  EXPECT_TRUE(p.isPresenting.peek());
  struct Case {
    double speed, pointsPerSecond;
  };
  for (const auto& c : {Case{0.5, 65}, Case{0, 10}, Case{1, 120}}) {
    p.speed.set(c.speed);
    EXPECT_NEAR(pointsIn(1.0), c.pointsPerSecond, 0.5) << "speed " << c.speed;
  }
  // A wheel notch pauses it and moves 12 points back; a trackpad delta moves its own points.
  const double at = p.scroll.peek();
  p.wheel(1, false);
  EXPECT_FALSE(p.running.peek());
  EXPECT_NEAR((at - p.scroll.peek()) * p.range(), 12, 1e-9);
  EXPECT_NEAR(pointsIn(1.0), 0, 1e-9) << "paused";
  p.wheel(-30, true);
  // Measured from before the first notch: 12 points back, then 30 ahead, leaves 18. A positive
  // delta moves back and a negative one ahead.
  EXPECT_NEAR((p.scroll.peek() - at) * p.range(), 18, 1e-9);
  p.toggleRunning();
  EXPECT_GT(pointsIn(0.5), 30);
  p.dismiss();
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(p.isPresenting.peek());
  EXPECT_NEAR(pointsIn(1.0), 0, 1e-9) << "no timer once closed";
}

TEST_F(Strip, AShortScriptEndsAtOnceAndFollowingMovesAQuarterOfTheWay) {
  p.present("Hi");
  // The extra 0.1 ms makes sure the tick at 1/30 s is due despite rounding. One tick at 65 points
  // a second is about 2.2 points, more than the one-point range, so scroll stops at its limit of
  // 1.
  advance(1.0 / 30 + 1e-4);
  EXPECT_EQ(p.scroll.peek(), 1) << "a one-point range ends within one tick at 0.5";
  p.contentHeight = 1000;
  p.viewportHeight = 200;
  p.setVoiceFollow(true);
  // Turning the follow on counts as progress 0, and each step covers a quarter of what is left: 1
  // + (0 - 1) * 0.25 = 0.75. Progress 0.35 then gives 0.75 - 0.1 = 0.65.
  EXPECT_DOUBLE_EQ(p.scroll.peek(), 0.75) << "the follower restarts at the first word";
  p.followProgress(0.35);
  EXPECT_DOUBLE_EQ(p.scroll.peek(), 0.75 + (0.35 - 0.75) * 0.25);
  const double held = p.scroll.peek();
  EXPECT_NEAR(pointsIn(1.0), 0, 1e-9) << "no timer while following";
  p.setVoiceFollow(false);
  p.followProgress(1);
  EXPECT_EQ(p.scroll.peek(), held) << "progress is ignored once following is off";
  EXPECT_GT(pointsIn(1.0), 60);
  // The ask strip is taller, takes no wheel and runs no timer.
  p.presentAsk();
  EXPECT_EQ(shown.back(), 360);
  const double s = p.scroll.peek();
  p.wheel(5, false);
  EXPECT_EQ(p.scroll.peek(), s);
  EXPECT_NEAR(pointsIn(1.0), 0, 1e-9);
}

TEST_F(Strip, TheVoiceMovesTheScriptAQuarterOfTheWayAtEachWordHeard) {
  speechtest::SpeechDesk desk;
  auto m = std::make_unique<speechtest::SilentMicrophone>();
  // The follower takes ownership of the microphone, so this plain pointer is good only while
  // p.follower is alive.
  auto* mic = m.get();
  p.follower = std::make_shared<SpeechFollower>(loop, desk.inputs(), std::move(m));
  p.contentHeight = 1200;
  p.viewportHeight = 200;
  p.present("one two three four five six seven eight");
  advance(1);
  p.setVoiceFollow(true);
  loop.runUntilIdle();
  ASSERT_TRUE(mic->running);
  // Read after the follow is on, since switching it on may itself move the script. Four of the
  // eight words heard make the progress 0.5.
  const double start = p.scroll.peek();
  desk.recognizer->hear("one two three four");
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(p.scroll.peek(), start + (0.5 - start) * 0.25);
  EXPECT_NEAR(pointsIn(1.0), 0, 1e-9) << "no timer while following";

  // Closing stops listening; the next script starts the follower at its top again.
  p.dismiss(true);
  EXPECT_FALSE(mic->running);
  p.present("a fresh script to read");
  loop.runUntilIdle();
  EXPECT_TRUE(mic->running) << "voice follow is kept across presentations";
  // The count of matched words starts from zero, so words heard in the first script do not carry
  // into the second.
  EXPECT_EQ(p.follower->matchedCount(), 0u);
  p.setVoiceFollow(false);
  EXPECT_FALSE(mic->running);
  EXPECT_GT(pointsIn(1.0), 60) << "the timer runs again";
}

// closeMic runs only when the ask strip is up and dismiss() is given true; either one alone leaves
// it uncalled. The three cases share one presenter, so the counter is reset for each.
TEST_F(Strip, EndingTheAskStripTurnsTheMicOffButEndingAScriptDoesNot) {
  int micsClosed = 0;
  p.closeMic = [&] { ++micsClosed; };
  struct Case {
    const char* what;
    bool ask, closingMic;
    int closed;
  };
  const Case cases[] = {
      {"End on the ask strip", true, true, 1},
      {"the ask strip gives way", true, false, 0},
      {"End on a script", false, true, 0},
  };
  for (const auto& c : cases) {
    micsClosed = 0;
    if (c.ask)
      p.presentAsk();
    else
      p.present("A script");
    p.dismiss(c.closingMic);
    EXPECT_EQ(micsClosed, c.closed) << c.what;
    EXPECT_FALSE(p.isPresenting.peek());
  }
}

}  // namespace
}  // namespace halvo
