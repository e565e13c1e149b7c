#include "notch/TourCoachWindow.hpp"

#include <gtest/gtest.h>

#include "notch/TourSession.hpp"
#include "platform/tests/LogLines.hpp"
#include "ui/PanelHost.hpp"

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
  std::shared_ptr<TourCoachWindow> coach =
      TourCoachWindow::make(windows, loop, session, &settings, [this] { return frames; });
  platform::MemoryPanel& panel = *windows.panels().at(0);
};

TEST_F(CoachFixture, ShowsBesideTheNotchOnlyWhileATourStartedInThisRunRuns) {
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());  // no tour yet
  EXPECT_EQ(panel.frame(), (Rect{0, 0, 320, 120}));

  // A tour record from an earlier run does not bring the card back.
  session->save(TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::pages));
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());

  session->start("the menu bar", DisplayKind::notched);
  EXPECT_TRUE(coach->lookPending());
  EXPECT_FALSE(panel.isVisible());  // the look runs on the next turn, after the change
  loop.runUntilIdle();
  const double h = coach->measureCard();
  ASSERT_GE(h, 100);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.frame(), TourCoachWindow::coachFrame(frames->screen, frames->visible, {320, h}));
  EXPECT_GE(panel.presentCount(), 1);

  // The screen goes: the card hides without ending the tour.
  frames.reset();
  settings.emit();
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_TRUE(session->isRunning());

  frames = CoachFrames{{0, 0, 1440, 900}, {0, 0, 1340, 875}};
  settings.emit();
  loop.runUntilIdle();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.frame().minX(), 86);  // moved left of the notch for the dock
  session->save(TourRecord::at(TourRecord::Status::finished, TourRecord::Kind::onRequest, TourStep::pages));
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());
}

TEST_F(CoachFixture, ACardWithoutRoomEndsTheTourWithOneLine) {
  session->start("the menu bar", DisplayKind::notched);
  loop.runUntilIdle();
  ASSERT_TRUE(panel.isVisible());
  const double h = coach->measureCard();
  frames = CoachFrames{{0, 0, 1000, 140}, {0, 0, 1000, 100}};  // 80 pt of room
  session->save(TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::shelfDrop));
  loop.runUntilIdle();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(session->isRunning());
  EXPECT_EQ(log.lines, std::vector<std::string>{"Halvo tour: the coach card cannot show whole (it measured 320 by " +
                                                std::to_string(static_cast<int>(h)) +
                                                " pt with 80 pt of room); the tour ends at step 4"});
}

TEST_F(CoachFixture, ABurstOfChangesGivesOneLookAndAGoneWindowNone) {
  session->start("the menu bar", DisplayKind::notched);
  loop.runUntilIdle();
  const auto renders = coach->host().renders();
  int looks = 0;
  // Count looks by the frames they ask for.
  auto counted = TourCoachWindow::make(windows, loop, session, &settings, [&] {
    ++looks;
    return frames;
  });
  looks = 0;
  for (int i = 0; i < 5; ++i) settings.emit();
  session->save(TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::pages));
  loop.runUntilIdle();
  EXPECT_EQ(looks, 1);
  EXPECT_GT(coach->host().renders(), renders);  // the card shows the new step

  settings.emit();
  EXPECT_TRUE(counted->lookPending());
  counted.reset();  // the queued look finds the window gone
  loop.runUntilIdle();
  EXPECT_EQ(looks, 1);
}

TEST(TourWiringTest, LooksAgainAfterTheScreensChange) {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  auto main = platform::MemoryScreens::notchedBuiltIn();
  main.visibleFrame = main.frame;
  platform::MemoryScreens screens({main});
  auto session = std::make_shared<TourSession>();
  TourWiring wiring(windows, loop, screens, session, nullptr);
  session->start("the menu bar", DisplayKind::notched);
  loop.runUntilIdle();
  auto& panel = *windows.panels().at(0);
  ASSERT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.frame().minX(), 1070);

  auto wide = platform::MemoryScreens::external(0);
  wide.visibleFrame = wide.frame;
  screens.set({wide});
  clock.advance(std::chrono::milliseconds(1400));
  EXPECT_EQ(panel.frame().minX(), 1070);
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(panel.frame().minX(), 960 + 314);
}

}  // namespace
}  // namespace halvo
