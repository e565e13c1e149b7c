/*
 * Drives a snap session through a held window drag and checks its phase, its notice, its log lines
 * and the placements it asks of a fake system. The usual path is a press, a drag to the notch, the
 * hold timer firing, a drag over a tile and a release; a drain of the write queue then carries out
 * the move. Each case starts from a fresh rig, with no timers or placements yet. The gliding cases
 * lend the session a loop turned by hand, so a window travels over several frames instead of
 * landing in one write.
 */
#include "notch/SnapSession.hpp"

#include <gtest/gtest.h>

#include "notch/NoticeHolder.hpp"
#include "notch/SnapGlide.hpp"
#include "notch/SnapPicker.hpp"
#include "notch/tests/SnapRig.hpp"

namespace halvo {
namespace {

using platform::Point;
using platform::Rect;
using Phase = SnapSession::Phase;

using namespace ::halvo::test;

// Inherits the rig so that a body can name session, mac, glass and panel directly. Cases that loop
// over a table build a local Rig for each row instead, so one row's state cannot reach the next.
struct SnapSessionTest : ::testing::Test, Rig {};

TEST_F(SnapSessionTest, AWindowHeldAtTheNotchOpensTheLayoutsAndLandsOnTheOneLetGoOn) {
  dragToNotch();
  ASSERT_EQ(session->phase(), Phase::holding);
  ASSERT_EQ(mac->timers.size(), 1u);
  EXPECT_DOUBLE_EQ(mac->timers[0]->delay, 0.35);
  session->drag({atNotch().x + 5, atNotch().y});  // wiggling in the zone keeps the running hold
  EXPECT_EQ(mac->timers.size(), 1u);

  mac->timers[0]->fire();
  EXPECT_EQ(session->phase(), Phase::picking);
  EXPECT_TRUE(panel.vm->snapMode.peek());
  EXPECT_EQ(panel.vm->state(), NotchViewModel::PanelState::open);
  EXPECT_EQ(session->windowTitle.peek(), "notes.txt");
  EXPECT_EQ(session->notice.peek(), std::nullopt);
  EXPECT_FALSE(SnapPicker::isOpening(panel.vm.get()));

  // Three drags make two ticks: Right half lights, then Left half, and the last point is 2 further
  // along in the tile already lit. A tick goes with a change of layout, not with a move.
  session->drag(overTile(snap::Zone::rightHalf));
  session->drag(overTile(snap::Zone::leftHalf));
  session->drag({overTile(snap::Zone::leftHalf).x + 2, overTile(snap::Zone::leftHalf).y});
  EXPECT_EQ(panel.vm->snapHoveredZone.peek(), snap::Zone::leftHalf);
  EXPECT_EQ(mac->ticks, 2);  // one per newly lit layout
  // The preview is compared with the same landing frame as the placement further down, so what the
  // glass promises and where the window goes must agree.
  EXPECT_EQ(glass->shownTo, landing(snap::Zone::leftHalf));
  EXPECT_EQ(glass->shownFrom, (Rect{320, 220, 500, 400}));

  session->release();
  EXPECT_TRUE(logged("Halvo snapping: the layouts closed (let go on Left half)"));
  EXPECT_EQ(session->phase(), Phase::idle);
  EXPECT_FALSE(panel.vm->snapMode.peek());
  EXPECT_EQ(panel.vm->state(), NotchViewModel::PanelState::closed);
  EXPECT_TRUE(mac->placed.empty());  // the move runs on the write queue
  mac->drain();
  ASSERT_EQ(mac->placed.size(), 1u);
  EXPECT_EQ(mac->placed[0].first, (SnapWindow{0x400001, 77}));
  EXPECT_EQ(mac->placed[0].second, landing(snap::Zone::leftHalf));
  EXPECT_FALSE(logged("did not open again"));
}

// Points are y-up, so maxY is the top edge and the zone hangs down from it. Both limits are open:
// 32.9 below the notch and 379 from the middle are in, 33 and 380 are out. The top edge itself
// still counts.
TEST_F(SnapSessionTest, TheNotchZoneEndsStrictlyBelowTheNotchAndBesideTheMiddle) {
  const Rect s = g().screenFrame;
  const double h = g().notchHeight;
  struct Case {
    const char* what;
    Point p;
    bool in;
  } cases[] = {
      {"the top edge", {s.midX(), s.maxY()}, true},
      {"32.9 below the notch", {s.midX(), s.maxY() - h - 32.9}, true},
      {"33 below the notch", {s.midX(), s.maxY() - h - 33}, false},
      {"379 beside the middle", {s.midX() + 379, s.maxY() - 5}, true},
      {"380 beside the middle", {s.midX() - 380, s.maxY() - 5}, false},
      {"above the screen", {s.midX(), s.maxY() + 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SnapSession::inNotchZone(c.p, s, h), c.in);
  }
}

TEST_F(SnapSessionTest, APressThatDoesNotMoveItsWindowNeverHolds) {
  session->press({400, 580});
  mac->under.reset();
  // The distances from the press are sqrt(25 + 25) = 7.07 here, sqrt(25 + 36) = 7.81 for the next
  // point and 28.3 for (420, 600), so the third drag is the first to pass 8.
  session->drag({405, 585});  // 7 points: no window is looked for
  // With a window now there to be found, the next check fails if the lookup comes before the 8
  // points are passed.
  mac->under = SnapWindow{9, 9};
  session->drag({405, 586});
  EXPECT_FALSE(session->currentDrag()->window);  // still within 8 points
  session->drag({420, 600});
  EXPECT_TRUE(session->currentDrag()->window);
  mac->frame = Rect{302, 198, 500, 400};  // a scroll bar or a selection: within 4 points
  session->drag(atNotch());
  session->drag(atNotch());
  EXPECT_EQ(session->phase(), Phase::dragging);
  EXPECT_TRUE(mac->timers.empty());
}

TEST_F(SnapSessionTest, LeavingTheZoneOrLettingGoBeforeTheHoldOpensNothing) {
  dragToNotch();
  // Kept so that its block can be run by hand at the end. That call goes past the cancelled flag,
  // so the session has to judge a late timer by its own state.
  auto first = mac->timers.back();
  session->drag({400, 400});
  EXPECT_EQ(session->phase(), Phase::dragging);
  EXPECT_TRUE(first->cancelled);
  session->drag(atNotch());
  ASSERT_EQ(mac->timers.size(), 2u);
  session->release();
  EXPECT_TRUE(mac->timers.back()->cancelled);
  EXPECT_EQ(session->phase(), Phase::idle);
  EXPECT_FALSE(logged("the layouts closed"));  // nothing was showing
  EXPECT_FALSE(panel.vm->snapMode.peek());

  // A stale timer that fires anyway opens nothing.
  first->block();
  EXPECT_EQ(session->phase(), Phase::idle);
  EXPECT_FALSE(panel.vm->snapMode.peek());
}

// The button is read at the moment the hold fires. No release reaches the session here, so without
// that reading the layouts would open with nothing held and no release to come that could close
// them.
TEST_F(SnapSessionTest, AHoldThatFiresAfterALostReleaseClosesWithItsLine) {
  dragToNotch();
  mac->button = false;
  mac->timers.back()->fire();
  EXPECT_EQ(session->phase(), Phase::idle);
  EXPECT_FALSE(panel.vm->snapMode.peek());
  EXPECT_TRUE(logged("Halvo snapping: the layouts did not open (the button was already up; its release was never seen)"));
}

// With trusted off, the title band under the press decides in place of a window seen to move. No
// band means no hold; with a band the usual timer runs, and the picker opens on a notice.
TEST_F(SnapSessionTest, WithoutAccessibilityOnlyATitleBandPressOpensThePickerOnItsNotice) {
  mac->trusted = false;
  mac->band.reset();  // the press was on a window's content
  dragToNotch();
  EXPECT_EQ(session->phase(), Phase::dragging);
  EXPECT_TRUE(mac->timers.empty());

  mac->band = snap::WindowFrame{};
  mac->band->app = "Editor";
  dragToNotch();
  ASSERT_EQ(session->phase(), Phase::holding);
  mac->timers.back()->fire();
  EXPECT_EQ(session->phase(), Phase::picking);
  EXPECT_EQ(session->notice.peek(), SnapNotice::needsAccessibility());
  EXPECT_EQ(session->windowTitle.peek(), "Editor");
  EXPECT_EQ(mac->asks, 1);
  EXPECT_TRUE(logged("Halvo snapping: a window was held at the notch without Accessibility; the notch says so"));

  // A release with a notice up goes from picking to notice instead of idle. Otherwise the message
  // would go away as the hand lets go, before its action could be pressed.
  session->release();  // the picker stays on its notice
  EXPECT_EQ(session->phase(), Phase::notice);
  session->act();
  EXPECT_EQ(session->phase(), Phase::idle);
  EXPECT_EQ(mac->prompts, 1);
  EXPECT_EQ(mac->watches, 1);
  EXPECT_EQ(mac->panes, 1);
  EXPECT_EQ(mac->asked, 1) << "the permission guide hears of the ask";
  EXPECT_TRUE(logged("Halvo snapping: the layouts closed (its action opened Accessibility)"));
}

// The answer to a placement arrives with the drain, when the notch has already closed, so a
// refusal has to open it again. The notice carries the zone along with the failure, and act()
// sends the window to Fill again without a new drag.
TEST_F(SnapSessionTest, AFailedPlacementReopensOnItsNoticeAndTheRetryLandsOnce) {
  const SurfaceFailure refused{"snapping", "moving Editor's window failed", "it said no",
                               "Editor didn't let Halvo move that window."};
  mac->placements = {SnapPlacement::failed(refused), SnapPlacement::placed()};
  holdUntilPicking();
  session->drag(overTile(snap::Zone::maximize));
  session->release();
  mac->drain();
  EXPECT_TRUE(logged("Halvo snapping: the layouts closed (let go on Fill)"));
  EXPECT_TRUE(logged("Halvo snapping: the notch opens again to say the window was not placed"));
  EXPECT_EQ(session->phase(), Phase::notice);
  EXPECT_EQ(session->notice.peek(), SnapNotice::failedOn(refused, snap::Zone::maximize));
  EXPECT_EQ(session->windowTitle.peek(), "notes.txt");
  EXPECT_TRUE(panel.vm->snapMode.peek());

  session->act();
  session->act();  // a second press while the first retry is out does nothing
  // Counted before the drain, while the retry is still queued; two entries would move the window
  // twice.
  EXPECT_EQ(mac->writes.size(), 1u);
  mac->drain();
  // mac->placed records attempts, the refused one included, so one failure and one retry make 2.
  EXPECT_EQ(mac->placed.size(), 2u);
  EXPECT_EQ(mac->placed[1].second, landing(snap::Zone::maximize));
  EXPECT_EQ(session->phase(), Phase::idle);
  EXPECT_TRUE(logged("Halvo snapping: the layouts closed (the window went to Fill)"));
  EXPECT_FALSE(panel.vm->snapMode.peek());
}

// Each row slips an event in between the release and the drain, while the answer is still out. The
// answer is the same in all rows; what happened meanwhile sends it to the log and not to the
// notch.
TEST_F(SnapSessionTest, LateAnswersAreOnlyLogged) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> meanwhile;
    const char* line;
  } cases[] = {
      {"the hand pressed again", [](Rig& t) { t.session->press({10, 10}); },
       "(the hand had moved on to something else)"},
      {"the notch opened on something else", [](Rig& t) { t.panel.vm->open(std::nullopt); },
       "(the notch was open on something else)"},
      {"the notch went away", [](Rig& t) { t.target->vm.reset(); }, "(its display went away)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig t;
    t.mac->placements = {SnapPlacement::needsAccessibility()};
    t.holdUntilPicking();
    t.session->drag(t.overTile(snap::Zone::center));
    t.session->release();
    c.meanwhile(t);
    t.mac->drain();
    EXPECT_TRUE(t.logged(std::string("Halvo snapping: the notch did not open again to say the window was not placed ") + c.line));
    EXPECT_NE(t.session->phase(), Phase::notice);
  }
}

// Without a display there is no landing frame, so the failure comes before a placement is asked
// for. It still returns to the notch as a notice, like a refusal.
TEST_F(SnapSessionTest, PlacingWithoutADisplayFailsWithItsSentence) {
  mac->top.reset();
  holdUntilPicking();
  session->drag(overTile(snap::Zone::leftThird));
  session->release();
  mac->drain();
  EXPECT_TRUE(logged("Halvo snapping: moving a window failed (no display to measure from)"));
  ASSERT_TRUE(session->notice.peek());
  EXPECT_EQ(session->notice.peek()->failure->sentence, "Halvo couldn't find the display to put that window on.");
  EXPECT_TRUE(mac->placed.empty());
}

// Three ways out of picking on one session, so each new hold also shows that the exit before it
// left the session ready to start again.
TEST_F(SnapSessionTest, ThePickerClosesWhenTheNotchClosesOrSnappingIsSwitchedOff) {
  holdUntilPicking();
  session->drag({0, 0});  // off the tiles
  session->release();
  EXPECT_TRUE(logged("Halvo snapping: the layouts closed (let go off the layouts)"));

  holdUntilPicking();
  mac->snapping = false;
  // The switch was flipped without a call to the session, which notices it on this drag.
  session->drag(overTile(snap::Zone::center));
  EXPECT_EQ(session->phase(), Phase::idle);
  EXPECT_TRUE(logged("Halvo snapping: the layouts closed (window snapping was switched off)"));

  mac->snapping = true;
  holdUntilPicking();
  panel.vm->leaveSnapMode();  // someone else closed the notch
  mac->drain();
  EXPECT_EQ(session->phase(), Phase::idle);
  EXPECT_TRUE(logged("Halvo snapping: the layouts closed (the notch closed)"));
}

TEST_F(SnapSessionTest, PlacingAtOnceSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(Mac&, Rect)> set;
    const char* why;
  } cases[] = {
      {"reduce motion", [](Mac& m, Rect) { m.reduced = true; }, "Reduce Motion is on"},
      {"already there", [](Mac& m, Rect to) { m.sys.frameOf = [to](const SnapWindow&) { return std::optional(to); }; },
       "it is already there"},
      {"fixed size", [](Mac& m, Rect) { m.sys.isResizable = [](const SnapWindow&) { return false; }; },
       "the window keeps its size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig t;
    t.holdUntilPicking();
    t.session->drag(t.overTile(snap::Zone::rightHalf));
    // Changed between the last drag and the release, so the picker opens and lights as usual and
    // the release is what meets the new condition.
    c.set(*t.mac, t.landing(snap::Zone::rightHalf));
    t.session->release();
    t.mac->drain();
    EXPECT_TRUE(t.logged(std::string("Halvo snapping: placing the window at once (") + c.why + ")"));
    // Even a window that is already in place gets its one write.
    EXPECT_EQ(t.mac->placed.size(), 1u);
  }
}

// With a loop to glide on, a let go glides; the hand can take the window back by its
// title band, and a second window let go lands the first at once.
struct GlidingSession : SnapSessionTest {
  // Not owned: the loop lent by the glass takes the driver over, and this pointer is good for as
  // long as that loop lives.
  ManualFrameDriver* driver = nullptr;
  GlidingSession() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    glass->lends = MotionLoop::make(std::move(d));
    mac->sys.step = [](const SnapWindow&, Rect, double) { return SnapStep{true, 0.002, std::nullopt}; };
  }
  // Moves time on by n sixtieths of a second: 3 frames are 0.05 s and leave a glide under way, 120
  // are 2 s and let it land. The queue is drained even when the driver has stopped, so a write
  // queued by the last frame still goes out.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      driver->nowValue += 1.0 / 60;
      if (driver->running) driver->deliver();
      mac->drain();
    }
  }
  // Returns without a drain, so the glide has begun but its window has not been placed.
  void letGoOn(snap::Zone z) {
    holdUntilPicking();
    session->drag(overTile(z));
    session->release();
  }
};

TEST_F(GlidingSession, ALetGoGlidesAndLandsOnceGivingTheLoopBack) {
  letGoOn(snap::Zone::leftHalf);
  ASSERT_TRUE(session->glide());
  // The loop is borrowed from the glass and has to go back: one hold here is matched by one
  // release after the landing.
  EXPECT_EQ(glass->holds, 1);
  frames(120);
  ASSERT_EQ(mac->placed.size(), 1u);
  EXPECT_EQ(mac->placed[0].second, landing(snap::Zone::leftHalf));
  EXPECT_EQ(glass->releases, 1);
  EXPECT_FALSE(session->glide());  // dropped once over
  EXPECT_FALSE(logged("placed at once"));
}

TEST_F(GlidingSession, APressOnTheGlidingTitleBandStopsItWhereTheHandHasIt) {
  letGoOn(snap::Zone::leftHalf);
  frames(3);
  auto glide = session->glide();
  ASSERT_TRUE(glide);
  // The frame is y-up, so the title band lies just under maxY: a press 60 below that edge misses
  // it and one 10 below hits it.
  const Rect f = glide->frame();
  session->press({f.midX(), f.maxY() - 60});  // below the title band: the glide runs on
  EXPECT_EQ(session->glide(), glide);
  session->press({f.midX(), f.maxY() - 10});
  EXPECT_TRUE(logged("Halvo snapping: the glide stopped (the hand took the window back); the window stays where the hand has it"));
  EXPECT_FALSE(session->glide());
  // Two more seconds of frames would bring out a leftover final placement, which would pull the
  // window out of the hand.
  frames(120);
  EXPECT_TRUE(mac->placed.empty());
  EXPECT_EQ(glass->releases, 1);
}

TEST_F(GlidingSession, ASecondWindowLetGoLandsTheFirstAtOnce) {
  letGoOn(snap::Zone::leftHalf);
  frames(3);
  // The next press finds this window, so the second let-go is of another window while the first
  // still glides.
  mac->under = SnapWindow{0x500001, 88};
  letGoOn(snap::Zone::rightHalf);
  EXPECT_TRUE(logged("Halvo snapping: the window was placed at once (another window was let go on the layouts)"));
  frames(120);
  ASSERT_EQ(mac->placed.size(), 2u);
  EXPECT_EQ(mac->placed[0], (std::pair{SnapWindow{0x400001, 77}, landing(snap::Zone::leftHalf)}));
  EXPECT_EQ(mac->placed[1], (std::pair{SnapWindow{0x500001, 88}, landing(snap::Zone::rightHalf)}));
}

// The first glide, landed at once by a second let-go, still answers how its window was placed.
TEST_F(GlidingSession, AGlideLandedAtOnceStillAnswersItsPlacement) {
  // The one queued answer goes to the first placement made, which is the first window's.
  mac->placements.push_back(SnapPlacement::gone());
  letGoOn(snap::Zone::leftHalf);
  frames(3);
  mac->under = SnapWindow{0x500001, 88};
  letGoOn(snap::Zone::rightHalf);
  frames(120);
  ASSERT_EQ(mac->placed.size(), 2u);
  EXPECT_TRUE(logged("Halvo snapping: placing the window failed (it closed while it was held)"));
}

}  // namespace
}  // namespace halvo
