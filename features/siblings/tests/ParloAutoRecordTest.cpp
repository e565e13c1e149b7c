/*
 * Drives the auto-record countdown on a hand-moved clock, with its outside calls replaced by
 * counters and lists. A test sets the time and the meeting, starts the model, then moves time or
 * calls evaluate() and reads what was posted, ended or asked. The model also reads the Parlo
 * monitor, which has no bus here and learns its state from handleBeacon() calls. Nothing waits on
 * real time, so the deadlines can be checked to a fraction of a second.
 */
#include <gtest/gtest.h>

#include "features/siblings/ParloAutoRecord.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

using Date = ParloAutoRecord::Date;
Date at(double epoch) { return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(epoch))); }
// 09:57 is 180 s before the meeting and 10:30 is 1800 s after its start, so a test that begins at
// k0957 reaches the two-minute mark after 60 s.
constexpr double k0957 = 1772445420, k1000 = 1772445600, k1030 = 1772447400;  // 2026-03-02, UTC

// The seams capture `this` and read the fields when called, so a test can change `meeting`,
// `armed` or `installed` after the model is built. The clock and loop are declared first because
// the model uses them, and members are destroyed in reverse order.
struct AutoRecord : ::testing::Test {
  platform::ManualClock clock{at(k0957)};
  platform::RunLoop loop{clock};
  std::shared_ptr<ParloRecMonitor> parlo = std::make_shared<ParloRecMonitor>();
  std::optional<ParloAutoRecord::Meeting> meeting = ParloAutoRecord::Meeting{"Design review", at(k1000), at(k1030)};
  bool armed = true, installed = true;
  int asks = 0;
  std::vector<ParloAutoRecord::Pending> posted;
  int ends = 0;
  std::shared_ptr<ParloAutoRecord> model = std::make_shared<ParloAutoRecord>(
      parlo, ParloAutoRecord::Seams{.loop = &loop,
                                    .meeting = [this] { return meeting; },
                                    .isArmed = [this] { return armed; },
                                    .isInstalled = [this] { return installed; },
                                    .requestRecord = [this] { ++asks; },
                                    .post = [this](const ParloAutoRecord::Pending& p) { posted.push_back(p); },
                                    .end = [this] { ++ends; }});
  void advance(platform::Clock::Duration d) {
    // Moving the clock runs nothing by itself; the loop has to be run for the timers now due to
    // fire.
    clock.advance(d);
    loop.runUntilIdle();
  }
  // Steps until a countdown shows; the wall time it showed at.
  std::optional<Date> untilCountdown(platform::Clock::Duration most) {
    // Looks before it steps, so a countdown already up returns the present time unmoved; otherwise
    // the time returned is at most one 100 ms step late.
    for (auto waited = 0ms; waited < most; waited += 100ms) {
      if (model->pending.peek()) return clock.wallNow();
      advance(100ms);
    }
    return std::nullopt;
  }
  const std::string key = ParloAutoRecord::meetingKey(at(k1000));
};

}  // namespace

// Follows one meeting from before its countdown to after its recording, and checks that it leads
// to one offer and one ask.
TEST_F(AutoRecord, ACountdownTwoMinutesAheadAsksParloAtItsDeadlineOnce) {
  // 2001 began 978307200 s after the Unix epoch, and 1772445600 - 978307200 = 794138400.
  EXPECT_EQ(key, "794138400");  // whole seconds since 2001
  model->start();
  const auto shown = untilCountdown(3min);
  ASSERT_TRUE(shown);
  EXPECT_GE(*shown, at(k1000 - 120));
  EXPECT_LT(*shown, at(k1000 - 118)) << "the countdown came late";
  ASSERT_EQ(posted.size(), 1u);
  // The deadline counts five seconds from the moment the countdown showed, not from the meeting's
  // start.
  EXPECT_EQ(posted[0], (ParloAutoRecord::Pending{key, "Design review", *shown + 5s}));
  // The two steps land at 4.9 s and 5.1 s, on either side of the deadline.
  advance(4900ms);
  EXPECT_EQ(asks, 0);
  advance(200ms);
  EXPECT_EQ(asks, 1);
  EXPECT_FALSE(model->pending.peek());
  EXPECT_TRUE(model->handled().contains(key));
  // Parlo records, then stops: the meeting is not offered again.
  parlo->handleBeacon(BeaconState::rollingSinceEpoch(k1000));
  advance(10s);
  parlo->handleBeacon(BeaconState::idle());
  // The meeting is still on at this point, so it is the handled key that keeps a second countdown
  // away.
  advance(1min);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(asks, 1);
}

TEST_F(AutoRecord, CancelAndItsRefusals) {
  // The wall time is one minute into the meeting, so start() has to offer it without the loop
  // running.
  clock.setWall(at(k1000 + 60));  // already running: a countdown at once
  model->start();
  ASSERT_TRUE(model->pending.peek());
  // Each row fails one check: no key at all, the right key with an unknown action, and a valid
  // action with another meeting's key.
  struct Case {
    const char* action;
    std::optional<std::string> shownKey, refusal;
  } refused[] = {
      {"cancel", std::nullopt, "it is not the auto-record countdown"},
      {"dismiss", "794138400", "the auto-record countdown has no dismiss"},
      {"cancel", "794000000", "the countdown it showed already gave way to another meeting's"},
  };
  for (const auto& c : refused) EXPECT_EQ(model->handleAction(c.action, c.shownKey), c.refusal) << c.action;
  EXPECT_TRUE(model->pending.peek()) << "a refused action changed the countdown";

  EXPECT_EQ(model->handleAction("cancel", key), std::nullopt);
  EXPECT_FALSE(model->pending.peek());
  EXPECT_GE(ends, 1);
  // The same key that just worked is now refused, since the first cancel took the countdown away.
  EXPECT_EQ(model->handleAction("cancel", key), "no countdown is running");
  // A minute covers the old five-second deadline many times over, so an ask left behind would
  // show.
  advance(1min);
  EXPECT_EQ(asks, 0);
  EXPECT_EQ(posted.size(), 1u) << "a cancelled meeting was offered again";
}

TEST_F(AutoRecord, ASwitchedMeetingWithdrawsAndReoffersInOnePass) {
  clock.setWall(at(k1000));
  model->start();
  ASSERT_TRUE(model->pending.peek());
  // A start 30 s later gives the new meeting a key of its own, which is how the model tells the
  // two apart.
  meeting = ParloAutoRecord::Meeting{"Standup", at(k1000 + 30), at(k1030)};
  const int endsBefore = ends;
  model->evaluate();
  ASSERT_TRUE(model->pending.peek());
  EXPECT_EQ(model->pending.peek()->title, "Standup");
  EXPECT_GT(ends, endsBefore);
  // A handled key is not offered again, so a meeting that was merely replaced must stay out of the
  // set.
  EXPECT_FALSE(model->handled().contains(key)) << "a withdrawn meeting counted as handled";
}

TEST_F(AutoRecord, ParloRecordingDuringTheCountdownHandlesItsMeeting) {
  clock.setWall(at(k1000));
  model->start();
  // This only changes the monitor's state; the evaluate() after it is what makes the test
  // independent of when the model next looks.
  parlo->handleBeacon(BeaconState::rollingSinceEpoch(k1000));
  model->evaluate();
  EXPECT_FALSE(model->pending.peek());
  EXPECT_TRUE(model->handled().contains(key));
  // Ten seconds pass the countdown's deadline, so an ask that survived would be counted.
  advance(10s);
  EXPECT_EQ(asks, 0);
}

TEST_F(AutoRecord, HandledKeysArePrunedPastEightAndSixHours) {
  clock.setWall(at(k1000));
  // With no meeting, evaluate() has nothing to offer and adds no key that would upset the counts.
  meeting.reset();
  const auto old = ParloAutoRecord::meetingKey(at(k1000 - 7 * 3600));
  model->markHandled(old);
  model->markHandled("not a number");
  // These seven run from 10:00 back to 09:00, all within six hours; with the seven-hour-old key
  // and the unreadable one they make nine, one past the limit.
  for (int i = 0; i < 7; ++i) model->markHandled(ParloAutoRecord::meetingKey(at(k1000 - i * 600)));
  ASSERT_EQ(model->handled().size(), 9u);
  model->evaluate();
  EXPECT_EQ(model->handled().size(), 8u);
  EXPECT_FALSE(model->handled().contains(old));
  // A key that is not a number carries no time to judge its age by, and it is kept.
  EXPECT_TRUE(model->handled().contains("not a number"));
  model->evaluate();
  EXPECT_EQ(model->handled().size(), 8u) << "pruned at eight keys";
}

TEST_F(AutoRecord, OffItArmsNoTimerAndOffersNothing) {
  armed = false;
  clock.setWall(at(k1000));
  model->start();
  EXPECT_FALSE(model->isEvaluating());
  EXPECT_FALSE(model->pending.peek());
  armed = true;
  // Flipping the flag tells the model nothing; this call makes it read the setting again, and it
  // offers the running meeting at once.
  model->settingChanged();
  EXPECT_TRUE(model->isEvaluating());
  EXPECT_TRUE(model->pending.peek());
  ASSERT_TRUE(loop.nextTimerDeadline());
  // The gap between a timer's deadline and its wake is the lateness it allows.
  EXPECT_EQ(*loop.nextTimerWake() - *loop.nextTimerDeadline(), std::chrono::milliseconds(500))
      << "the evaluation may come half a second late";
  model->stop();
  EXPECT_FALSE(model->isEvaluating());
  EXPECT_FALSE(model->pending.peek());
}

// The arm reads as every stored switch does: a Boolean, or a number that is exactly 0 or 1;
// anything else leaves it off.
TEST(AutoRecordSetting, ASwitchArmsAsEveryStoredSwitchReads) {
  auto defaults = platform::UserDefaults::inMemory();
  // Nothing is stored yet, and a missing value reads as off.
  EXPECT_FALSE(ParloAutoRecord::armedSetting(*defaults));
  for (const auto& [value, on] : std::vector<std::pair<platform::PlistValue, bool>>{
           {true, true},
           {false, false},
           {std::int64_t(1), true},
           {std::int64_t(0), false},
           {std::int64_t(2), false},
           {"true", false},
           {1.0, true}}) {
    defaults->set(ParloAutoRecord::kSettingKey, value);
    EXPECT_EQ(ParloAutoRecord::armedSetting(*defaults), on);
  }
}
