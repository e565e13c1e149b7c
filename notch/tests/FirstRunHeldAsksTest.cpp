// What asks for the panel while the first-run card has it: nothing is lost under the
// card, and nothing comes back while a run still owns every opening.
#include <gtest/gtest.h>

#include "notch/FirstRunHold.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;
using Ask = HeldAsk;

// Every test here plays the same round: a run owns the openings, an ask is made and lands in
// `heldAsks`, the run ends, and a turn of the loop brings the ask back. The tests differ in how
// the run ends and in what stands in the way of the replay.
struct HeldAsksTest : ::testing::Test, halvo::test::PanelFixture {
  bool running = true;  // a first run in progress: every opening shows its card
  HeldAsksTest() {
    modes->modes.set({{"home", "Home"}, {"work", "Work"}});
    // The lambda reads `running` at each call, so a test starts or ends a run by flipping the
    // flag. With nullopt an opening goes where it was asked to go.
    vm->openSurfaceProvider = [this]() -> std::optional<ShellSurface> {
      if (running) return ShellSurface::firstRun(0);
      return std::nullopt;
    };
  }
  bool cardShown() const { return vm->state() == State::open && vm->shellSurface().kind == ShellSurface::Kind::firstRun; }
  // The flag drops before the call, so that the provider has already stopped answering with the
  // card when the view model is told.
  void endRun() {
    running = false;
    firstRunEnded(*vm);
  }
  // The ending that skips `firstRunEnded`: closing the panel with no run in progress has to be
  // enough to bring the asks back.
  void closeAfterEnd() {
    running = false;
    vm->close();
  }
  // Held asks come back on a turn of the loop, not inside the call that ended the run, so tests
  // call this before looking for them.
  void turn() { loop.runUntilIdle(); }
};

TEST_F(HeldAsksTest, EachAskUnderTheCardComesOnceTheRunEnds) {
  struct Case {
    const char* name;
    std::function<void(NotchViewModel&)> ask;
    // Takes the fixture, not the view model, because ending a run also flips `running`.
    std::function<void(HeldAsksTest&)> ending;
    std::function<bool(NotchViewModel&)> came;
  };
  const std::vector<Case> cases = {
      {"a screen, then Not now closes the panel",
       [](NotchViewModel& v) { (void)v.openTab(WidgetKind::codes); }, [](HeldAsksTest& t) { t.endRun(); t.vm->close(); },
       [](NotchViewModel& v) { return v.state() == State::open && v.screen() == WidgetKind::codes; }},
      {"a tab, then Build my Home leaves the panel open",
       [](NotchViewModel& v) { v.open(NotchTab::weather); }, [](HeldAsksTest& t) { t.endRun(); },
       [](NotchViewModel& v) { return v.state() == State::open && v.screen() == WidgetKind::weather; }},
      {"a peek, then the panel closes with nothing telling it",
       [](NotchViewModel& v) { v.peek(); }, [](HeldAsksTest& t) { t.closeAfterEnd(); },
       [](NotchViewModel& v) { return v.state() == State::peek; }},
      {"a new page",
       [](NotchViewModel& v) { v.openNewPage("work"); }, [](HeldAsksTest& t) { t.endRun(); t.vm->close(); },
       [](NotchViewModel& v) { return v.state() == State::open && v.pageID.peek() == "work" && v.arranging(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    running = true;
    vm->open(std::nullopt);
    ASSERT_TRUE(cardShown());
    c.ask(*vm);
    EXPECT_TRUE(cardShown()) << "the card gave way to the ask";
    EXPECT_EQ(vm->screen(), std::nullopt);
    // The view model is shared by all cases, so exactly one ask here also shows that the round
    // before left none behind.
    ASSERT_EQ(heldAsks(*vm).size(), 1u);
    c.ending(*this);
    turn();
    EXPECT_TRUE(c.came(*vm));
    EXPECT_TRUE(heldAsks(*vm).empty());
    EXPECT_TRUE(log.mention("Halvo first run: 1 opening asked for while the card was up come now"));
    // The new page case ends in arranging; that and the open panel are undone so that the next
    // case starts from a closed notch.
    vm->setArranging(false);
    vm->close();
    turn();
  }
}

TEST_F(HeldAsksTest, ACardPutAwayKeepsItsAsksUntilTheRunEnds) {
  // A join request at launch meets a closed notch: the card takes the opening, the screen waits.
  vm->open(std::nullopt);
  vm->close();
  vm->open(std::nullopt, false);
  (void)vm->openTab(WidgetKind::codes);
  vm->close();  // Escape: the run goes on and comes back on the next open
  // The loop turns with the run still on, so the close alone must neither replay the ask nor drop
  // it.
  turn();
  EXPECT_EQ(vm->state(), State::closed);
  ASSERT_EQ(heldAsks(*vm).size(), 1u);
  vm->open(std::nullopt);
  EXPECT_TRUE(cardShown());
  endRun();
  vm->close();
  turn();
  EXPECT_EQ(vm->screen(), WidgetKind::codes);
}

TEST_F(HeldAsksTest, AClosedPanelAskedForATabOpensOnTheCardAndTheTabWaits) {
  vm->open(NotchTab::developer, true);
  EXPECT_TRUE(cardShown());
  EXPECT_TRUE(vm->openedByHover);
  // The ask keeps how it was made as well as its tab: `byHover` is the second argument of `open`.
  ASSERT_EQ(heldAsks(*vm), (std::vector<Ask>{{.kind = Ask::Kind::open, .tab = NotchTab::developer, .byHover = true}}));
  endRun();
  turn();
  EXPECT_EQ(vm->tab(), NotchTab::developer);
}

TEST_F(HeldAsksTest, RepeatsFoldAndTheOldestGoBeyondTheLimit) {
  vm->open(std::nullopt);
  (void)vm->openTab(WidgetKind::codes);
  (void)vm->openTab(WidgetKind::codes);
  EXPECT_EQ(heldAsks(*vm).size(), 1u);
  const std::vector<WidgetKind> kinds = {WidgetKind::weather, WidgetKind::calendar, WidgetKind::shelf,
                                         WidgetKind::drop,    WidgetKind::passwords, WidgetKind::cloud,
                                         WidgetKind::codes,   WidgetKind::calendar};
  // The codes ask held before this loop is the oldest, so weather at the front shows that codes
  // gave up that place.
  for (auto k : kinds) (void)vm->openTab(k);
  ASSERT_EQ(heldAsks(*vm).size(), kHeldAsksLimit);
  EXPECT_EQ(heldAsks(*vm).front().screen, WidgetKind::weather);
  // The last one asked is where the panel ends up.
  endRun();
  turn();
  EXPECT_EQ(vm->screen(), WidgetKind::calendar);
}

TEST_F(HeldAsksTest, WhatWasHeldWaitsForThePointerToLeaveTheCardItAnswered) {
  vm->open(std::nullopt);
  vm->isMouseInside.set(true);
  (void)vm->openTab(WidgetKind::codes);
  endRun();
  vm->close();  // Not now, the pointer still on it
  turn();
  // Time passing is not enough while the pointer is inside: 0.25 s later the panel is still closed
  // and the ask still waits.
  advance(0.25);
  turn();
  EXPECT_EQ(vm->state(), State::closed) << "opened under a pointer whose leaving would close it";
  vm->pointerExited();
  advance(0.1);
  turn();
  EXPECT_EQ(vm->screen(), WidgetKind::codes);
  EXPECT_EQ(vm->state(), State::open);

  // A pointer that never leaves holds it 3 s at most.
  vm->close();
  vm->isMouseInside.set(true);
  running = true;
  vm->open(std::nullopt);
  (void)vm->openTab(WidgetKind::weather);
  endRun();
  vm->close();
  // 31 steps of 0.1 s make 3.1 s, just past the 3 s limit. The loop turns after each step, and the
  // pointer stays inside throughout.
  for (int i = 0; i < 31; ++i) {
    advance(0.1);
    turn();
  }
  EXPECT_EQ(vm->screen(), WidgetKind::weather);
}

TEST_F(HeldAsksTest, ARunStartedBeforeTheReplayHoldsThemOn) {
  vm->open(std::nullopt);
  (void)vm->openTab(WidgetKind::codes);
  endRun();
  running = true;  // Set up Halvo again before the loop turned
  turn();
  // Whether a run is on counts when the loop turns, not only when the end was announced, and the
  // ask stays held for the next end.
  EXPECT_EQ(heldAsks(*vm).size(), 1u);
  EXPECT_EQ(vm->screen(), std::nullopt);
}

TEST_F(HeldAsksTest, WithoutARunNothingIsHeld) {
  running = false;
  vm->open(std::nullopt);
  EXPECT_EQ(vm->openTab(WidgetKind::codes), OpenWidgetOutcome::screen);
  vm->close();
  // Peeked from a closed panel, so with no card in the way it takes effect at once.
  vm->peek();
  EXPECT_EQ(vm->state(), State::peek);
  EXPECT_TRUE(heldAsks(*vm).empty());
}

}  // namespace
}  // namespace halvo
