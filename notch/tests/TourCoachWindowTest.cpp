#include "notch/TourCoachWindow.hpp"

#include <gtest/gtest.h>

#include "kit/LoopTimeline.hpp"
#include "notch/TourSession.hpp"
#include "platform/tests/LogLines.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using platform::Rect;

TEST(TourCoachFrame, RightOfTheNotchElseLeftElseAgainstTheRightEdge) {
  struct Case {
    Rect screen, visible;
    platform::Size card;
    Rect frame;
  };
  const Case cases[] = {
      {{0, 0, 1512, 982}, {0, 0, 1512, 949}, {320, 180}, {1070, 761, 320, 180}},        // right of the notch
      {{0, 0, 1440, 900}, {0, 0, 1340, 875}, {320, 200}, {86, 667, 320, 200}},          // a dock on the right
      {{0, 0, 1000, 800}, {0, 0, 1000, 800}, {320, 100}, {668, 692, 320, 100}},         // neither side
      {{0, 0, 1292, 800}, {0, 0, 1292, 800}, {320, 100}, {960, 692, 320, 100}},         // exactly at the margin
      {{0, 0, 1292, 800}, {0, 0, 1291, 775}, {320, 100}, {12, 667, 320, 100}},          // left, exactly at it
      {{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1055}, {320, 150}, {-646, 897, 320, 150}},  // left of the main
      {{0, 0, 1511, 982}, {0, 0, 1511, 949}, {320, 180}, {1070, 761, 320, 180}},        // 1069.5 rounds up
      {{-1921, 0, 1920, 1080}, {-1921, 0, 1920, 1055}, {320, 150}, {-647, 897, 320, 150}},  // -646.5 away from zero
      {{0, 0, 1512, 982}, {0, 0, 1512, 949}, {320.2, 180.2}, {1070, 761, 321, 181}},    // sizes round up, y first
  };
  for (const auto& c : cases)
    EXPECT_EQ(TourCoachWindow::coachFrame(c.screen, c.visible, c.card), c.frame) << c.screen.minX() << " "
                                                                                 << c.visible.width();
}

struct CoachFixture : ::testing::Test {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  platform::Signal<> settings;
  std::shared_ptr<TourSession> session = std::make_shared<TourSession>();
  std::optional<CoachFrames> frames = CoachFrames{{0, 0, 1512, 982}, {0, 0, 1512, 949}};
  std::optional<double> cardHeight;  // none: the real coach card
  int looks = 0;
  // The scenes' loop clock, its timer on or off.
  bool ticking = false;
  std::shared_ptr<LoopTicker> ticker = LoopTicker::make([] { return 0.0; }, [this](double, std::function<void()>) {
    ticking = true;
    return std::function<void()>([this] { ticking = false; });
  });
  std::shared_ptr<TourCoachWindow> coach = TourCoachWindow::make(
      windows, loop, session, &settings,
      [this] {
        ++looks;
        return frames;
      },
      [this] {
        if (!cardHeight) return TourCoachWindow::makeCard(session).env(kitenv::loopTicker, ticker);
        return ui::Shape::rect().fill(ui::Color::black()).frame(TourCoachWindow::kWidth, *cardHeight);
      });
  platform::MemoryPanel& panel = *windows.panels().at(0);
};

TEST_F(CoachFixture, ShowsBesideTheNotchOnlyWhileATourStartedInThisRunRuns) {
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());  // no tour yet

  // A tour record from an earlier run does not bring the card back.
  session->save(TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::pages));
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());
  session->finish(std::nullopt, TourRecord::Ending::left, "a fresh start");

  ASSERT_TRUE(session->start("the menu bar", DisplayKind::notched));
  EXPECT_TRUE(coach->lookPending());
  EXPECT_FALSE(panel.isVisible());  // the look runs on the next turn, after the change
  loop.runUntilIdle();
  const double h = coach->measureCard();
  ASSERT_GE(h, 100);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.frame(), TourCoachWindow::coachFrame(frames->screen, frames->visible, {320, h}));
  const auto presented = panel.presentCount();
  coach->look();  // already placed: nothing moves or comes forward again
  EXPECT_EQ(panel.frame(), TourCoachWindow::coachFrame(frames->screen, frames->visible, {320, h}));

  // The screen goes: the card hides without ending the tour.
  frames.reset();
  settings.emit();
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_TRUE(session->isRunning());
  EXPECT_GE(presented, 1);

  frames = CoachFrames{{0, 0, 1440, 900}, {0, 0, 1340, 875}};
  settings.emit();
  loop.runUntilIdle();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.frame().minX(), 86);  // moved left of the notch for the dock
  session->leave("the coach card");
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());
}

// The scene loops only while its card is on screen: a card hidden with its screen gone
// (the tour still running) draws no frames.
TEST_F(CoachFixture, AHiddenCardsSceneHoldsNoLoopClock) {
  ASSERT_TRUE(session->start("the menu bar", DisplayKind::notched));
  loop.runUntilIdle();
  ASSERT_TRUE(panel.isVisible());
  EXPECT_TRUE(ticking);
  frames.reset();
  settings.emit();
  loop.runUntilIdle();
  ASSERT_FALSE(panel.isVisible());
  ASSERT_TRUE(session->isRunning());
  EXPECT_FALSE(ticking);
  frames = CoachFrames{{0, 0, 1512, 982}, {0, 0, 1512, 949}};
  settings.emit();
  loop.runUntilIdle();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_TRUE(ticking);
}

// The panel hosts one card for its whole life: a done step's beat that is still showing
// when the panel hides is there again when it comes back.
TEST_F(CoachFixture, TheCardKeepsItsStateAcrossAHide) {
  auto showsDone = [this] {
    for (const auto& n : coach->host().host().allNodes())
      if (n.label() == "Done") return true;
    return false;
  };
  ASSERT_TRUE(session->start("the menu bar", DisplayKind::notched));
  loop.runUntilIdle();
  ASSERT_TRUE(panel.isVisible());
  session->notchOpened();
  session->notchClosed();  // step 1 done: its beat shows
  loop.runUntilIdle();
  coach->host().host().update();
  ASSERT_TRUE(showsDone());
  frames.reset();
  settings.emit();
  loop.runUntilIdle();
  ASSERT_FALSE(panel.isVisible());
  frames = CoachFrames{{0, 0, 1512, 982}, {0, 0, 1512, 949}};
  settings.emit();
  loop.runUntilIdle();
  coach->host().host().update();
  ASSERT_TRUE(panel.isVisible());
  EXPECT_TRUE(showsDone()) << "the card came back fresh and lost its beat";
}

// Dragging the sample row always starts a drag; one whose file could not be offered
// carries nothing.
TEST_F(CoachFixture, TheSampleRowDragsEvenWhenItsFileCannotBeOffered) {
  platform::MemoryDragSource drags;
  coach->setDragSource(&drags, nullptr);
  ASSERT_TRUE(coach->host().host().onDragOut);
  std::optional<bool> ended;
  coach->host().host().onDragOut(ui::DropPayload{}, [&](bool accepted) { ended = accepted; });
  EXPECT_TRUE(drags.isDragging()) << "an empty payload started no drag";
  EXPECT_TRUE(drags.lastURLs.empty());
  drags.finish(false);
  EXPECT_EQ(ended, std::optional(false));
}

TEST_F(CoachFixture, ACardThatCannotShowWholeEndsTheTourWithItsMeasurements) {
  struct Case {
    double visibleHeight, card;
    bool shows;
    const char* reason;
  };
  const Case cases[] = {
      {400, 500, false, "it measured 320 by 500 pt with 380 pt of room"},
      {400, 380, true, nullptr},  // exactly the room
      {400, 100, true, nullptr},  // the least card
      {400, 99, false, "it measured 320 by 99 pt with 380 pt of room"},
  };
  for (const auto& c : cases) {
    log.lines.clear();
    frames = CoachFrames{{0, 0, 1512, c.visibleHeight + 33}, {0, 0, 1512, c.visibleHeight}};
    cardHeight = c.card;
    ASSERT_TRUE(session->start("the menu bar", DisplayKind::notched));
    loop.runUntilIdle();
    EXPECT_EQ(panel.isVisible(), c.shows) << c.card;
    EXPECT_EQ(session->isRunning(), c.shows) << c.card;
    if (c.reason) {
      std::string line = "Halvo tour: the coach card cannot show whole (";
      line += c.reason;
      line += "); the tour ends at step 1";
      ASSERT_FALSE(log.lines.empty());
      EXPECT_EQ(log.lines[1], line);
      EXPECT_TRUE(log.lines.back().ends_with(": the coach card could not show whole")) << log.lines.back();
    } else {
      EXPECT_EQ(panel.frame().height(), c.card);
      EXPECT_EQ(panel.frame().maxY(), c.visibleHeight - 8);
      session->leave("the coach card");
    }
    loop.runUntilIdle();
  }
}

TEST_F(CoachFixture, ABurstOfChangesGivesOneLookAndAGoneWindowNone) {
  ASSERT_TRUE(session->start("the menu bar", DisplayKind::notched));
  loop.runUntilIdle();
  const auto renders = coach->host().renders();
  looks = 0;
  for (int i = 0; i < 5; ++i) settings.emit();
  session->pageTurned();
  session->notchOpened();
  session->notchClosed();  // step 1 done: the card shows step 2
  loop.runUntilIdle();
  EXPECT_EQ(looks, 1);
  EXPECT_GT(coach->host().renders(), renders);

  settings.emit();
  EXPECT_TRUE(coach->lookPending());
  coach.reset();  // the queued look finds the window gone
  loop.runUntilIdle();
  EXPECT_EQ(looks, 1);
}

}  // namespace
}  // namespace halvo
