/*
 * Exercises the coordinator's posting, rotation, holds, switches, actions and promotion. The
 * fixture tests run it on FakeTimers, where the date moves and scheduled work runs only through
 * advance(), so each expectation belongs to an exact moment. Two further tests use the real run
 * loop seams with a manual clock, and the last one checks the stored keys of the switches. Log
 * lines are compared word for word, so a changed message fails here.
 */
#include <gtest/gtest.h>

#include "activity/LiveActivityCoordinator.hpp"
#include "activity/tests/FakeTimers.hpp"
#include "drop/model/DropActivity.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// Only the id is required; without a hold the activity stays until something ends it or its switch
// takes it off.
LiveActivity make(std::string id, int priority = 50, ActivityContent content = ActivityContent::Listening{},
                  bool pinned = false, std::optional<double> hold = std::nullopt) {
  return LiveActivity{std::move(id), priority, std::move(content), {}, {}, pinned, hold, false};
}

// The arrival id is fixed, so two arrivals made here differ only in their state, which decides
// whether they wait.
ActivityContent arrival(DropArrivalState::Case state) {
  DropArrival a;
  a.id = "a1";
  a.state.kind = state;
  return DropActivity{a};
}

std::vector<std::string> ids(const std::vector<LiveActivity>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.id);
  return out;
}

// A switch missing from the map counts as on, so a test names only those it turns off. Writing to
// the map or to hud tells nobody: a test must emit the signal itself to have posted activities
// checked again.
class FakeSwitches : public ActivitySwitches {
 public:
  std::map<ActivitySwitch, bool> on;
  bool hud = false;
  bool activityEnabled(ActivitySwitch s) const override {
    auto it = on.find(s);
    return it == on.end() || it->second;
  }
  bool replaceSystemHUD() const override { return hud; }
  platform::Signal<>& changeNotice() override { return changed; }
  platform::Signal<> changed;
};

struct Provider {
  int calls = 0;
};

class Coordinator : public ::testing::Test {
 protected:
  // Must stay declared before the coordinator: members are destroyed in reverse order, and the
  // coordinator's seams point at these timers.
  halvo::test::FakeTimers timers;
  std::shared_ptr<LiveActivityCoordinator> c = LiveActivityCoordinator::make(timers.seams());
};

}  // namespace

TEST_F(Coordinator, RepostReplacesInPlaceAndRestartsItsHold) {
  c->post(make("a"));
  c->post(make("b", 50, ActivityContent::Listening{}, false, 5.0));
  c->post(make("c"));
  timers.advance(4);
  ASSERT_EQ(c->rotationIndex(), 1);
  timers.advance(0.5);  // b has 0.5 s of its 5 s hold spent... and is posted again
  // The id alone decides what is replaced: new content and a higher priority keep b in the middle
  // of the list and leave the rotation where it was.
  c->post(make("b", 70, ActivityContent::ReviewNudge{}, false, 5.0));
  EXPECT_EQ(ids(c->activities()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c->rotationIndex(), 1);
  EXPECT_EQ(c->activities()[1].priority, 70);
  // The first hold would have ended at 5 s. Posted again at 4.5 s, b now runs until 9.5 s: still
  // there at 9.4 s, gone at 9.6 s.
  timers.advance(4.9);
  EXPECT_EQ(c->activities().size(), 3u);  // the hold started again from its full time
  timers.advance(0.2);
  EXPECT_EQ(ids(c->activities()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(c->rotationIndex(), 0);
}

TEST_F(Coordinator, RotatesEveryFourSecondsUntilSomethingIsPinned) {
  c->post(make("a"));
  EXPECT_EQ(timers.pending(), 0);  // one activity: no rotation
  c->post(make("b"));
  EXPECT_EQ(c->rotationIndex(), 0);
  timers.advance(4);
  EXPECT_EQ(c->currentActivity()->id, "b");
  timers.advance(4);
  EXPECT_EQ(c->currentActivity()->id, "a");
  // At 12 s the rotation is on b again, index 1, so the pin below has an index to set back to 0.
  timers.advance(4);
  c->post(make("p", 10, ActivityContent::Listening{}, true));
  EXPECT_EQ(c->currentActivity()->id, "p");
  // The pin stops the repeating timer itself, not just its effect, and it shows despite the lowest
  // priority of the three.
  EXPECT_EQ(timers.pending(), 0);
  timers.advance(20);
  EXPECT_EQ(c->rotationIndex(), 0);
  EXPECT_EQ(c->currentActivity()->id, "p");
}

TEST_F(Coordinator, LiveOrderIsByPriorityThenPostingOrder) {
  c->post(make("first", 50));
  c->post(make("second", 50));
  c->post(make("urgent", 90));
  // activities() keeps the posting order while live() sorts a copy by priority; first stays ahead
  // of second because equal priorities keep their posting order.
  EXPECT_EQ(ids(ActivityPlacement::live(c->activities(), timers.now)),
            (std::vector<std::string>{"urgent", "first", "second"}));
  EXPECT_EQ(c->currentActivity()->id, "urgent");
}

TEST_F(Coordinator, WaitingArrivalsGiveWayToCallsAndTheVolume) {
  Meeting meeting{"Standup", timers.now - 60s, timers.now + 600s, std::nullopt, "blue"};
  c->post(make("drop.arrival", 80, arrival(DropArrivalState::Case::asks), true));
  c->post(make("meeting", 40, meeting));
  c->post(make("other", 30));
  // The meeting began 60 s ago and ends in 600 s, so it counts as a call. The asking arrival goes
  // behind everything, even other with priority 30, although it is pinned and has priority 80.
  EXPECT_EQ(ActivityPlacement::arrivalWait(c->activities(), timers.now), ActivityPlacement::ArrivalWait::call);
  EXPECT_EQ(ids(ActivityPlacement::live(c->activities(), timers.now)),
            (std::vector<std::string>{"meeting", "other", "drop.arrival"}));
  EXPECT_EQ(c->currentActivity()->id, "meeting");
  c->end("meeting");
  // With the call gone the arrival no longer waits, and its pin puts it in front again.
  EXPECT_EQ(c->currentActivity()->id, "drop.arrival");

  c->post(make("hud.volume", 96, ActivityContent::Volume{}));
  EXPECT_EQ(ActivityPlacement::arrivalWait(c->activities(), timers.now), ActivityPlacement::ArrivalWait::hud);
  EXPECT_EQ(c->currentActivity()->id, "hud.volume");
  // A saved arrival does not wait.
  c->post(make("drop.arrival", 80, arrival(DropArrivalState::Case::saved), true));
  // The volume is still posted with priority 96; once saved, the arrival stops waiting and its pin
  // outweighs that priority.
  EXPECT_EQ(ActivityPlacement::arrivalWait(c->activities(), timers.now), std::nullopt);
  EXPECT_EQ(c->currentActivity()->id, "drop.arrival");
  // A meeting that already ended is no call.
  Meeting past{"Old", timers.now - 600s, timers.now - 60s, std::nullopt, ""};
  // The meeting ended 60 s before the date passed in, so there is no call to wait for. The rule
  // needs only a list and a date, no coordinator.
  EXPECT_EQ(ActivityPlacement::arrivalWait({make("m", 1, past), make("d", 1, arrival(DropArrivalState::Case::new_))},
                                           timers.now),
            std::nullopt);
}

TEST_F(Coordinator, HoldsRunOnlyWhileThePointerIsAway) {
  c->post(make("flash", 50, ActivityContent::Listening{}, false, 5.0));
  timers.advance(2);
  c->pauseHolds();
  timers.advance(30);  // a long hover
  ASSERT_EQ(c->activities().size(), 1u);
  c->resumeHoldsSoon();
  timers.advance(0.5);
  // The pause has to cancel the pending resume. Otherwise the hold would run again from 0.9 s
  // after the pointer left and its last 3 s would end within the 10 s below.
  c->pauseHolds();  // back within 0.9 s: still paused
  timers.advance(10);
  ASSERT_EQ(c->activities().size(), 1u);
  c->resumeHoldsSoon();
  // The hold spent 2 of its 5 s before the first pause. After the 0.9 s delay the other 3 s run,
  // so it ends 3.9 s from here: present at 3.85 s, gone at 3.95 s.
  timers.advance(3.85);
  EXPECT_EQ(c->activities().size(), 1u);
  timers.advance(0.1);  // 0.9 s resume delay + the 3 s left
  EXPECT_TRUE(c->activities().empty());
}

TEST_F(Coordinator, ANegativeHoldEndsAtTheNextTurn) {
  c->post(make("gone", 50, ActivityContent::Listening{}, false, -1.0));
  EXPECT_EQ(c->activities().size(), 1u);
  // A delay below zero counts as 0, so the timer is due at once but runs only on the next turn;
  // post() itself does not remove the activity. advance(0) runs timers due exactly now.
  timers.advance(0);
  EXPECT_TRUE(c->activities().empty());
}

TEST_F(Coordinator, SwitchesParkAndBringBackActivities) {
  auto switches = std::make_shared<FakeSwitches>();
  switches->on[ActivitySwitch::downloads] = false;
  c->follow(switches);
  const auto download = make("download", 50, ActivityContent::Download{.name = "file.zip"});
  c->post(download);
  // Posting a refused activity again must not log again, or one that posts often would fill the
  // log.
  c->post(download);
  EXPECT_TRUE(c->activities().empty());
  ASSERT_EQ(timers.lines.size(), 1u);
  EXPECT_EQ(timers.lines[0],
            "Halvo activities: download stays off the notch (its switch in Settings > Live activities is off)");
  EXPECT_EQ(c->parked().count("download"), 1u);

  // The settings store tells its change before it stores the value: the switches are read
  // on the next turn.
  switches->changed.emit();
  switches->on[ActivitySwitch::downloads] = true;
  EXPECT_TRUE(c->activities().empty()) << "read before the next turn";
  // Moves no time: it only runs the work the signal left for the next turn, which reads the switch
  // as on and posts the parked download again.
  timers.advance(0);
  EXPECT_EQ(ids(c->activities()), (std::vector<std::string>{"download"}));
  EXPECT_EQ(timers.lines.back(),
            "Halvo activities: download came back onto the notch (its switch in Settings > Live activities is on)");

  // Switched off while posted: it leaves; one with a hold is not parked.
  c->post(make("charging", 50, ActivityContent::Charging{80, true}, false, 3.0));
  switches->on[ActivitySwitch::downloads] = false;
  switches->on[ActivitySwitch::charging] = false;
  switches->changed.emit();
  // No time passes, so charging's 3 s hold has not run out: the switch takes it off. One signal
  // covers both switches changed above.
  timers.advance(0);
  EXPECT_TRUE(c->activities().empty());
  EXPECT_EQ(c->parked().count("download"), 1u);
  EXPECT_EQ(c->parked().count("charging"), 0u);
  EXPECT_EQ(timers.lines.back(),
            "Halvo activities: charging left the notch (its switch in Settings > Live activities is off)");
}

TEST_F(Coordinator, VolumeFollowsTheHudSwitchOrItsOwn) {
  auto switches = std::make_shared<FakeSwitches>();
  switches->on[ActivitySwitch::volume] = false;
  c->follow(switches);
  c->post(make("hud.volume", 96, ActivityContent::Volume{}, false, 1.3));
  EXPECT_TRUE(c->activities().empty());
  // No signal is emitted: the next post reads the switches afresh. Replacing the system HUD lets
  // the volume in although its own switch is still off.
  switches->hud = true;
  c->post(make("hud.volume", 96, ActivityContent::Volume{}, false, 1.3));
  EXPECT_EQ(c->activities().size(), 1u);
  // Kinds without a switch always show.
  switches->on[ActivitySwitch::downloads] = false;
  c->post(make("nudge", 1, ActivityContent::ReviewNudge{}));
  EXPECT_EQ(c->activities().size(), 2u);
}

TEST_F(Coordinator, ActionsGoToTheirProviderWhileItLives) {
  auto provider = std::make_shared<Provider>();
  c->registerProvider<Provider>({"p"}, provider, [](Provider& p, const ActivityAction&, const LiveActivity&) {
    ++p.calls;
    return ActivityOutcome::acted();
  });
  const auto activity = make("p");
  c->post(activity);
  EXPECT_EQ(c->perform(ActivityAction::Plain::allow, activity), ActivityOutcome::acted());
  EXPECT_EQ(provider->calls, 1);
  // An action that was carried out logs nothing; only refusals leave a line.
  EXPECT_TRUE(timers.lines.empty());

  provider.reset();
  // The handler stays registered but holds its provider weakly, so the call finds it gone and
  // refuses instead of reaching a destroyed object.
  EXPECT_EQ(c->perform(ActivityAction::Plain::deny, activity), ActivityOutcome::refused("its provider has gone away"));
  EXPECT_EQ(timers.lines.back(), "Halvo activities: deny on p did nothing (its provider has gone away)");

  c->post(make("orphan"));
  // The orphan is on the notch, so the call gets past that check and fails only for want of a
  // handler. An equal copy made anew will do.
  EXPECT_EQ(c->perform(ActivityAction::Plain::join, make("orphan")), ActivityOutcome::refused("no provider answers it"));
  // The provider of p is gone too, yet the reason given is that the activity left: that check
  // comes before the handler is asked.
  c->end("p");
  EXPECT_EQ(c->perform(ActivityAction::Plain::allow, activity),
            ActivityOutcome::refused("the activity already left the notch"));
  EXPECT_EQ(timers.lines.back(), "Halvo activities: allow on p did nothing (the activity already left the notch)");
}

TEST_F(Coordinator, PromoteRespectsThePinnedActivity) {
  c->post(make("a", 50));
  c->post(make("b", 40));
  c->post(make("c", 30));
  timers.advance(3);
  // The promotion comes 3 s into a rotation step and starts the 4 s afresh. Without that, the old
  // tick at 4 s would move on from c after 1 s.
  EXPECT_TRUE(c->promote("c"));
  EXPECT_EQ(c->currentActivity()->id, "c");
  timers.advance(3.9);
  EXPECT_EQ(c->currentActivity()->id, "c");  // a full 4 seconds
  // The tick comes at 7 s, 4 s after the promotion, and wraps from the last place back to a.
  timers.advance(0.1);
  EXPECT_EQ(c->currentActivity()->id, "a");
  EXPECT_FALSE(c->promote("nope"));
  EXPECT_EQ(timers.lines.back(), "Halvo activities: promote nope did nothing (it is not live)");

  c->post(make("pin", 10, ActivityContent::Listening{}, true));
  // Promoting the pinned activity succeeds although it already shows; any other live one is
  // refused while the pin lasts.
  EXPECT_TRUE(c->promote("pin"));
  EXPECT_FALSE(c->promote("a"));
  EXPECT_EQ(timers.lines.back(), "Halvo activities: promote a did nothing (pin is pinned and owns the body)");
}

TEST_F(Coordinator, UrgentTabIsTheFirstInLiveOrder) {
  auto low = make("low", 10);
  low.urgentTab = NotchTab::drop;
  auto high = make("high", 90);
  high.urgentTab = NotchTab::codes;
  c->post(low);
  c->post(make("none", 95));
  // The activity with priority 95 asks for no tab, so it is passed over and low's tab counts
  // despite its priority of 10.
  EXPECT_EQ(c->urgentTab(), NotchTab::drop);
  c->post(high);
  EXPECT_EQ(c->urgentTab(), NotchTab::codes);
}

TEST_F(Coordinator, TimersDoNotKeepTheCoordinatorAlive) {
  c->post(make("a", 50, ActivityContent::Listening{}, false, 2.0));
  c->post(make("b"));
  std::weak_ptr<LiveActivityCoordinator> weak = c;
  c.reset();
  // A hold and a rotation were started by the posts above. Had either timer's work kept a shared
  // pointer, the coordinator would still be alive here.
  EXPECT_TRUE(weak.expired());
  timers.advance(10);  // fired work finds nothing
}

TEST(CoordinatorOnTheRunLoop, HoldsAndRotationRunOnTheLoopsClock) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto c = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  c->post(make("a", 50, ActivityContent::Listening{}, false, 5.0));
  c->post(make("b"));
  clock.advance(std::chrono::seconds(4));
  EXPECT_EQ(c->rotationIndex(), 1);
  // Now at 5.001 s, just past a's 5 s hold; b has none and stays.
  clock.advance(std::chrono::milliseconds(1001));
  EXPECT_EQ(ids(c->activities()), std::vector<std::string>{"b"});
}

// The coordinator's own repeating timer keeps its time: the rotation's 4-s tick is not let slip.
TEST(CoordinatorOnTheRunLoop, TheRepeatingTimerHasNoTolerance) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto seams = LiveActivityCoordinator::liveSeams(loop);
  const auto start = clock.now();
  int ticks = 0;
  auto stop = seams.repeating(4.0, [&] { ++ticks; });
  EXPECT_EQ(loop.nextTimerDeadline(), start + std::chrono::seconds(4));
  // The deadline is when the tick is due and the wake is when the loop gets up for it; both at 4 s
  // means no slack was added.
  EXPECT_EQ(loop.nextTimerWake(), start + std::chrono::seconds(4));
  clock.advance(std::chrono::seconds(8));
  EXPECT_EQ(ticks, 2);
  // The tick writes to a local by reference, so the timer is stopped while that local still
  // exists.
  stop();
}

namespace halvo {
namespace {
// Each switch keeps its setting under the key the stored defaults already hold, whatever
// the order of the one list of keys.
TEST(ActivitySwitch, EachSwitchHasItsOwnStoredKey) {
  // The expected key is built from the switch's name, so changing a name without its key, or a key
  // without its name, fails here.
  for (ActivitySwitch s : allActivitySwitches)
    EXPECT_EQ(activityKey(s), "activities." + std::string(toString(s)) + ".v1");
}
}  // namespace
}  // namespace halvo
