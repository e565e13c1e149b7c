// The view behind a prompt card: the keyboard falling back to the panel gives the notch
// the keys once, on the next turn, unless focus moved on; presses in other programs reach
// a live card only while the view is in its panel; the probe answers false once it is gone.
#include "notch/agents/CardKeyboard.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace halvo {
namespace {

// Stands in for the panel and the turn loop around a card's view. The view gets functions that
// read these flags when called, so a test can change a flag after make() and the view sees the new
// value. Work posted for the next turn waits in the queue until nextTurn() runs it, and the
// counters record what came back. The functions capture this object's address, so it must stay in
// place and outlive their use.
struct PanelStub {
  bool key = true, editing = false, live = true;
  std::deque<std::function<void()>> turns;
  int handBacks = 0, clicks = 0;

  CardKeyboardView::Window window() {
    return {[this] { return key; }, [this] { return editing; }, [this](std::function<void()> w) { turns.push_back(std::move(w)); }};
  }
  std::shared_ptr<CardKeyboardView> make(bool watches = true) {
    auto v = std::make_shared<CardKeyboardView>(watches);
    v->isLive = [this] { return live; };
    v->handBack = [this] { ++handBacks; };
    v->clickedOutside = [this] { ++clicks; };
    // The callbacks are in place before the view enters its window, so whatever the move sets off
    // finds them ready.
    v->movedToWindow(window());
    return v;
  }
  void nextTurn() {
    // The queue is moved out before it runs. Work that posts more work then lands in the emptied
    // queue for the following turn, and the loop never walks a container that is being added to.
    auto now = std::move(turns);
    turns.clear();
    for (auto& w : now) w();
  }
};

TEST(CardKeyboardTest, FocusFallingBackHandsTheKeyboardBackOnTheNextTurn) {
  struct Case {
    const char* what;
    std::function<void(PanelStub&)> before;   // the state when focus changes
    std::function<void(PanelStub&)> meantime;  // before the next turn
    int handBacks;
  };
  auto none = [](PanelStub&) {};
  // The same conditions are broken at two moments: before the focus change, and between it and the
  // next turn. The second group passes only if the view looks again when its turn comes, as the
  // state at the focus change was still good.
  const Case cases[] = {
      {"fell back to the panel of a live card", none, none, 1},
      {"a field still edits", [](PanelStub& p) { p.editing = true; }, none, 0},
      {"the panel lost the keyboard", [](PanelStub& p) { p.key = false; }, none, 0},
      {"focus moved on to a field meanwhile", none, [](PanelStub& p) { p.editing = true; }, 0},
      {"the panel lost the keyboard meanwhile", none, [](PanelStub& p) { p.key = false; }, 0},
      {"the card stopped being the open surface", none, [](PanelStub& p) { p.live = false; }, 0},
  };
  for (const auto& c : cases) {
    PanelStub p;
    auto view = p.make();
    c.before(p);
    view->focusChanged();
    EXPECT_EQ(p.handBacks, 0) << c.what << ": never at once";
    c.meantime(p);
    p.nextTurn();
    EXPECT_EQ(p.handBacks, c.handBacks) << c.what;
    // A second turn would show work that had queued itself again.
    p.nextTurn();
    EXPECT_EQ(p.handBacks, c.handBacks) << c.what << ": once";
  }
}

TEST(CardKeyboardTest, AViewGoneOrOutOfItsPanelHandsNothingBack) {
  PanelStub p;
  auto view = p.make();
  view->focusChanged();
  // This drops the test's reference while the hand-back is still queued. The queued work must
  // neither keep the view alive nor reach into it afterwards.
  view.reset();
  p.nextTurn();
  EXPECT_EQ(p.handBacks, 0) << "the view went before the turn";

  auto out = p.make();
  out->movedToWindow(std::nullopt);
  out->focusChanged();
  p.nextTurn();
  EXPECT_EQ(p.handBacks, 0);
}

TEST(CardKeyboardTest, PressesElsewhereReachOnlyALiveCardInItsPanel) {
  PanelStub p;
  auto view = p.make();
  view->clickedElsewhere();
  EXPECT_EQ(p.clicks, 1);
  p.live = false;
  view->clickedElsewhere();
  EXPECT_EQ(p.clicks, 1) << "a peeking card closes nothing";
  p.live = true;
  view->movedToWindow(std::nullopt);
  EXPECT_FALSE(view->watchesClicks()) << "leaving the panel stops the watch at once";
  view->clickedElsewhere();
  EXPECT_EQ(p.clicks, 1);
  // This view is live and in its panel like the first one, so the constructor's flag alone keeps
  // the press from counting.
  auto test = p.make(false);
  EXPECT_FALSE(test->watchesClicks()) << "only a live program watches other programs";
  test->clickedElsewhere();
  EXPECT_EQ(p.clicks, 1);
}

TEST(CardKeyboardTest, TheProbeAnswersFalseOnceTheViewIsGone) {
  PanelStub p;
  CardKeyboardProbe probe;
  EXPECT_FALSE(probe.isEditingText()) << "no view yet";
  auto view = p.make();
  // The probe does not keep the view alive. That is why the reset at the end of this test really
  // ends the view and turns the answer false while text is still being edited.
  probe.view = view;
  EXPECT_FALSE(probe.isEditingText());
  p.editing = true;
  EXPECT_TRUE(probe.isEditingText());
  view->movedToWindow(std::nullopt);
  EXPECT_FALSE(probe.isEditingText()) << "out of its panel";
  view->movedToWindow(p.window());
  EXPECT_TRUE(probe.isEditingText());
  view.reset();
  EXPECT_FALSE(probe.isEditingText()) << "the probe outlives the view";
}

}  // namespace
}  // namespace halvo
