/*
 * Checks what the closed notch shows for a mix of music and posted activities. Most cases post to
 * a coordinator and then ask closedLayout() with a music state and side choices; some music styles
 * are asked straight from ClosedLayout::music(). The fake clock is never advanced, so no rotation
 * or hold changes the result between a post and its check.
 */
#include <gtest/gtest.h>

#include "activity/ClosedLayout.hpp"
#include "activity/LiveActivityCoordinator.hpp"
#include "activity/tests/FakeTimers.hpp"
#include "drop/model/DropActivity.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using Side = ClosedLayout::Side;
using Wings = ClosedLayout::Wings;
using Prefs = MusicSidesPrefs;

namespace {
LiveActivity closedActivity(std::string id, int priority,
                            ActivityContent content = ActivityContent::Listening{}, bool pinned = false) {
  // Values go in by position, so they must keep the field order of LiveActivity. The empty hold
  // means that nothing posted here runs out.
  return LiveActivity{std::move(id), priority, std::move(content), {}, {}, pinned, std::nullopt, false};
}
}  // namespace

TEST(ClosedLayout, MusicAloneByStyle) {
  halvo::test::FakeTimers timers;
  auto c = LiveActivityCoordinator::make(timers.seams());
  auto bubbles = c->closedLayout(MusicPresence::playing, {Prefs::Style::bubbles, Prefs::Left::artAndRing, Prefs::Right::none});
  EXPECT_EQ(bubbles.wings.kind, Wings::Kind::housing);
  ASSERT_TRUE(bubbles.left);
  EXPECT_EQ(bubbles.left->kind, Side::Kind::musicArt);
  EXPECT_TRUE(bubbles.left->ring);
  EXPECT_FALSE(bubbles.right);
  EXPECT_FALSE(bubbles.hiddenMusic);

  auto hidden = c->closedLayout(MusicPresence::paused, {Prefs::Style::hidden, Prefs::Left::art, Prefs::Right::equaliser});
  EXPECT_EQ(hidden.wings.kind, Wings::Kind::housing);
  EXPECT_FALSE(hidden.left || hidden.right);
  EXPECT_TRUE(hidden.hiddenMusic);
  // Without music there is nothing to hide, so the flag stays false even in the hidden style.
  EXPECT_FALSE(c->closedLayout(MusicPresence::none, {Prefs::Style::hidden}).hiddenMusic);

  EXPECT_EQ(ClosedLayout::music({Prefs::Style::wings}).wings.kind, Wings::Kind::music);
  // Minimal overrides both side choices: art with a ring on the left and none on the right still
  // give an empty left and an equaliser on the right.
  auto minimal = ClosedLayout::music({Prefs::Style::minimal, Prefs::Left::artAndRing, Prefs::Right::none});
  EXPECT_FALSE(minimal.left);
  EXPECT_EQ(minimal.right->kind, Side::Kind::musicEqualiser);
  EXPECT_EQ(ClosedLayout::music({Prefs::Style::bubbles, Prefs::Left::art, Prefs::Right::playPause}).right->kind,
            Side::Kind::musicPlayPause);
}

TEST(ClosedLayout, ActivitiesTakeTheWingsAndTheRightCircle) {
  halvo::test::FakeTimers timers;
  auto c = LiveActivityCoordinator::make(timers.seams());
  c->post(closedActivity("timer", 50));
  auto one = c->closedLayout(MusicPresence::playing, {Prefs::Style::wings});
  EXPECT_EQ(one.wings.kind, Wings::Kind::activity);
  EXPECT_EQ(one.wings.activity->id, "timer");
  EXPECT_FALSE(one.left);
  EXPECT_EQ(one.right->kind, Side::Kind::music);
  // The hidden style also keeps music out of the right circle that the wings style gives it beside
  // an activity.
  EXPECT_FALSE(c->closedLayout(MusicPresence::playing, {Prefs::Style::hidden}).right);

  c->post(closedActivity("other", 40));
  auto two = c->closedLayout(MusicPresence::none, {});
  EXPECT_EQ(two.right->activity->id, "other");

  Meeting meeting{"Standup", timers.now - 60s, timers.now + 600s, std::nullopt, ""};
  DropArrival asks;
  asks.state.kind = DropArrivalState::Case::asks;
  c->post(closedActivity("meeting", 95, meeting));
  // Priority 5 is below timer (50) and other (40), yet the arrival waiting on the call gets the
  // right circle ahead of both.
  c->post(closedActivity("drop.arrival", 5, DropActivity{asks}));
  auto call = c->closedLayout(MusicPresence::none, {});
  EXPECT_EQ(call.wings.activity->id, "meeting");
  EXPECT_EQ(call.right->activity->id, "drop.arrival");
}
