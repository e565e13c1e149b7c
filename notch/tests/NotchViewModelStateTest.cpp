#include <gtest/gtest.h>

#include <cmath>

#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;
using Courtesy = NotchViewModel::HoverCourtesy;

struct PanelStateTest : ::testing::Test, test::PanelFixture {};

TEST_F(PanelStateTest, EnteringWhileSnappingChangesNothing) {
  vm->enterSnapMode();
  EXPECT_EQ(vm->state(), State::open);
  vm->pointerEntered(0.1, {});
  EXPECT_FALSE(vm->isMouseInside());
  vm->pointerExited();
  advance(2);
  EXPECT_EQ(vm->state(), State::open);
}

// A drag's hold counts the notch hovered and lets go only of the hover it set: a hover the
// pointer reported, before the hold or during it, outlasts the hold.
TEST_F(PanelStateTest, ADragsHoverHoldLetsGoOnlyOfItsOwnHover) {
  const struct {
    const char* what;
    bool enteredBefore, enteredDuring, exitedDuring;
    bool insideAfter;
  } cases[] = {
      {"the hold alone", false, false, false, false},
      {"a pointer resting on the notch before", true, false, false, true},
      {"a pointer that came in during the hold", false, true, false, true},
      {"a pointer that came in and left during the hold", false, true, true, false},
  };
  for (const auto& c : cases) {
    test::PanelFixture f;
    if (c.enteredBefore) f.vm->pointerEntered(std::nullopt, Courtesy{0.07, false, false});
    f.vm->holdHoverForDrag(true);
    EXPECT_TRUE(f.vm->isMouseInside.peek()) << c.what;
    if (c.enteredDuring) f.vm->pointerEntered(std::nullopt, Courtesy{0.07, false, false});
    if (c.exitedDuring) f.vm->pointerExited();
    f.vm->holdHoverForDrag(false);
    EXPECT_EQ(f.vm->isMouseInside.peek(), c.insideAfter) << c.what;
    f.vm->holdHoverForDrag(false);  // letting go again changes nothing
    EXPECT_EQ(f.vm->isMouseInside.peek(), c.insideAfter) << c.what;
  }
}

TEST_F(PanelStateTest, HoverOpenDelaysWithoutPeeking) {
  struct Case {
    double openAfter, opensAt;
  };
  for (auto c : {Case{0.05, 0.09}, Case{0.3, 0.3}}) {
    test::PanelFixture f;
    f.enter(c.openAfter, Courtesy{0.07, false, false});
    EXPECT_NEAR(f.secondsUntil(State::open), c.opensAt, 0.006) << c.openAfter;
    EXPECT_TRUE(f.vm->openedByHover);
    EXPECT_EQ(f.stateCalls, 1);
  }
}

TEST_F(PanelStateTest, PeekAfterTheDwellThenOpenAfterThePeek) {
  enter(0.3, Courtesy{0.07, false, true});
  EXPECT_NEAR(secondsUntil(State::peek), 0.07, 0.006);
  EXPECT_NEAR(secondsUntil(State::open), 0.3, 0.006);
  EXPECT_EQ(stateCalls, 2);
}

TEST_F(PanelStateTest, LeavingBeforeThePeekCancelsPeekAndOpen) {
  enter(0.3, Courtesy{0.07, false, true});
  advance(0.05);
  vm->pointerExited();
  advance(2);
  EXPECT_EQ(vm->state(), State::closed);
  EXPECT_EQ(stateCalls, 0);
}

TEST_F(PanelStateTest, EnteringAPeekingNotchOpensAfterExactlyTheOpenDelay) {
  vm->peek();
  enter(0.25, Courtesy{0.07, false, true});
  EXPECT_NEAR(secondsUntil(State::open), 0.25, 0.006);
}

TEST_F(PanelStateTest, HeldButtonDefersThePeekUntilReleased) {
  int buttons = 1;
  vm->pressedMouseButtons = [&] { return buttons; };
  enter(std::nullopt, Courtesy{0.07, false, true});
  advance(0.5);
  EXPECT_EQ(vm->state(), State::closed);
  buttons = 0;
  // The retry runs every 0.06 s, so the peek comes within one retry of the release.
  const double t = secondsUntil(State::peek);
  EXPECT_GE(t, 0);
  EXPECT_LE(t, 0.065);
}

TEST_F(PanelStateTest, PassingThroughAndHoverHoldsAreRetried) {
  bool passing = true;
  vm->pointerPassingThrough = [&] { return passing; };
  enter(0.1, Courtesy{0.07, false, false});
  advance(1);
  EXPECT_EQ(vm->state(), State::closed);
  passing = false;
  EXPECT_LE(secondsUntil(State::open), 0.065);
}

TEST_F(PanelStateTest, CloseDelaysAfterLeaving) {
  struct Case {
    const char* what;
    bool open, activity;
    double delay;
  };
  for (auto c : {Case{"peek", false, false, 0.22}, Case{"open", true, false, 0.7}, Case{"activity", true, true, 0.9}}) {
    test::PanelFixture f;
    if (c.activity) f.vm->setActivityShowing(true);
    if (c.open)
      f.vm->open(std::nullopt);
    else
      f.vm->peek();
    f.vm->pointerEntered(std::nullopt, {});
    f.vm->pointerExited();
    EXPECT_NEAR(f.secondsUntil(State::closed), c.delay, 0.006) << c.what;
  }
}

TEST_F(PanelStateTest, ReEnteringCancelsThePendingClose) {
  vm->open(std::nullopt);
  vm->pointerExited();
  advance(0.5);
  vm->pointerEntered(std::nullopt, {});
  advance(2);
  EXPECT_EQ(vm->state(), State::open);
}

TEST_F(PanelStateTest, PinOrMenuHoldsUntilTheMenuCloses) {
  vm->open(std::nullopt);
  vm->pinnedOpen.set(true);
  vm->pointerExited();
  advance(3);
  EXPECT_EQ(vm->state(), State::open);

  vm->pinnedOpen.set(false);
  vm->setMenuOpen(true);
  vm->pointerEntered(std::nullopt, {});
  vm->pointerExited();
  advance(3);
  EXPECT_EQ(vm->state(), State::open);
  vm->setMenuOpen(false);
  EXPECT_NEAR(secondsUntil(State::closed), 0.7, 0.006);
}

TEST_F(PanelStateTest, HoldsRetryTheCloseEveryFourTenths) {
  bool typing = true;
  vm->typingInPanel = [&] { return typing; };
  vm->open(std::nullopt);
  vm->pointerExited();
  advance(2);
  EXPECT_EQ(vm->state(), State::open);
  typing = false;
  const double t = secondsUntil(State::closed);
  EXPECT_GE(t, 0);
  EXPECT_LE(t, 0.405);

  // A card that holds the panel does the same.
  vm->open(std::nullopt);
  vm->setReviewCard(true);
  vm->pointerExited();
  advance(2);
  EXPECT_EQ(vm->state(), State::open);
  EXPECT_TRUE(vm->holdsOpen());
}

TEST_F(PanelStateTest, CloseOnAClosedPanelResetsWithoutAStateChange) {
  vm->pinnedOpen.set(true);
  vm->openedForAQuestion = true;
  vm->liveStageHeight.set(120.0);
  vm->setScreen(WidgetKind::weather);
  const auto changes = vm->stateChanges();
  vm->close();
  EXPECT_FALSE(vm->pinnedOpen());
  EXPECT_FALSE(vm->openedForAQuestion);
  EXPECT_FALSE(vm->liveStageHeight().has_value());
  EXPECT_FALSE(vm->screen().has_value());
  EXPECT_EQ(stateCalls, 0);
  EXPECT_EQ(vm->stateChanges(), changes);
}

TEST_F(PanelStateTest, PageMenuOutlivesTheCloseByFortyFiveHundredths) {
  vm->open(std::nullopt);
  vm->pageMenuOpen.set(true);
  vm->close();
  advance(0.44);
  EXPECT_TRUE(vm->pageMenuOpen());
  advance(0.02);
  EXPECT_FALSE(vm->pageMenuOpen());

  // A snapping drag that opens the panel meanwhile keeps it open.
  vm->open(std::nullopt);
  vm->pageMenuOpen.set(true);
  vm->close();
  advance(0.2);
  vm->enterSnapMode();
  advance(1);
  EXPECT_TRUE(vm->pageMenuOpen());
}

TEST_F(PanelStateTest, LeavingSnapModeClosesWithoutClearingPins) {
  vm->pinnedOpen.set(true);
  vm->enterSnapMode();
  vm->leaveSnapMode();
  EXPECT_EQ(vm->state(), State::closed);
  EXPECT_TRUE(vm->pinnedOpen());
  EXPECT_EQ(stateCalls, 2);
  EXPECT_EQ(vm->stateChanges(), 2);
}

TEST_F(PanelStateTest, ActivityWithoutHoverOpenShowsItsDetailButNeverOpens) {
  vm->setActivityShowing(true);
  vm->setActivityHasDetail(true);
  int leaves = 0;
  vm->onActivityLeave = [&] { ++leaves; };
  enter(0.1, {});
  advance(0.44);
  EXPECT_FALSE(vm->activityDetailOpen());
  advance(0.02);
  EXPECT_TRUE(vm->activityDetailOpen());
  advance(2);
  EXPECT_EQ(vm->state(), State::closed);
  // Leaving: the close work in the closed state tells the activity and drops the detail.
  vm->pointerExited();
  advance(0.95);
  EXPECT_EQ(leaves, 1);
  EXPECT_FALSE(vm->activityDetailOpen());
  // The activity going away drops a detail too.
  enter(0.1, {});
  advance(0.5);
  EXPECT_TRUE(vm->activityDetailOpen());
  vm->setActivityShowing(false);
  EXPECT_FALSE(vm->activityDetailOpen());
}

// What the hover does by what shows on the closed notch, on a notch that opens from idle:
// nothing shows, it peeks, then opens; an activity that does not open on hover peeks and
// stays peeking however long the pointer rests, its buttons in reach; one that opens on
// hover opens without a peek.
TEST_F(PanelStateTest, AnActivityPeeksUnderARestingPointerAndOpensOnlyWhenItSaysSo) {
  const struct {
    const char* what;
    bool activity, hoverOpens;
    double peeksAt, opensAt;  // seconds after entering; -1: not within 3 s
  } cases[] = {
      {"nothing showing", false, false, 0.07, 0.3},
      {"an activity that does not open on hover", true, false, 0.07, -1},
      {"an activity that opens on hover", true, true, -1, 0.3},
  };
  for (const auto& c : cases) {
    test::PanelFixture f;
    f.vm->activityHoverOpens.set(c.hoverOpens);
    f.vm->setActivityShowing(c.activity);
    f.enter(0.3, Courtesy{0.07, true, true});
    double peeksAt = -1, opensAt = -1;
    for (double t = 0; t <= 3; t += 0.005) {
      if (peeksAt < 0 && f.vm->state() == State::peek) peeksAt = std::round(t * 1000) / 1000;
      if (opensAt < 0 && f.vm->state() == State::open) opensAt = std::round(t * 1000) / 1000;
      f.advance(0.005);
    }
    EXPECT_NEAR(peeksAt, c.peeksAt, 0.006) << c.what;
    EXPECT_NEAR(opensAt, c.opensAt, 0.006) << c.what;
  }
  // Left and entered again while it peeks, the activity's peek still opens nothing, and it
  // goes as an activity's does once the pointer leaves.
  test::PanelFixture f;
  f.vm->setActivityShowing(true);
  f.enter(0.3, Courtesy{0.07, true, true});
  f.advance(0.1);
  f.vm->pointerExited();
  f.advance(0.5);
  f.enter(0.3, Courtesy{0.07, true, true});
  f.advance(3);
  EXPECT_EQ(f.vm->state(), State::peek);
  f.vm->pointerExited();
  EXPECT_NEAR(f.secondsUntil(State::closed), 0.9, 0.006);
  // An open already on its way when such an activity comes finds it there and opens nothing.
  test::PanelFixture g;
  g.enter(0.3, Courtesy{0.07, true, true});
  g.advance(0.1);
  g.vm->setActivityShowing(true);
  g.advance(3);
  EXPECT_EQ(g.vm->state(), State::peek);
}

TEST_F(PanelStateTest, ClosingDropsNowPlayingOverlaysAndCountsChanges) {
  vm->open(NotchTab::nowPlaying);
  vm->nowPlayingLyrics.set(true);
  vm->close();
  EXPECT_FALSE(vm->nowPlayingLyrics());
  EXPECT_EQ(vm->stateChanges(), 2);
}

TEST_F(PanelStateTest, WorkDoesNothingOnceTheModelIsGone) {
  enter(0.1, {});
  std::weak_ptr<NotchViewModel> weak = vm;
  const auto linesBefore = log.lines.size();
  vm.reset();
  // The waiting open holds the model weakly: it is gone at once, and when the open is
  // due it finds nothing to open and says nothing.
  EXPECT_TRUE(weak.expired());
  advance(1);
  EXPECT_EQ(stateCalls, 0);
  EXPECT_EQ(log.lines.size(), linesBefore);
}

}  // namespace
}  // namespace halvo
