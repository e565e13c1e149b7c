#include "app/TestPanels.hpp"

#include <gtest/gtest.h>

using namespace halvo;
using namespace halvo::platform;
using namespace std::chrono_literals;

TEST(TestPanels, OneIslandAtTheTopOfEachScreenThatWidensUnderThePointer) {
  ManualClock clock;
  RunLoop loop(clock);
  MemoryScreens screens({MemoryScreens::notchedBuiltIn(), MemoryScreens::external()});
  MemoryWindowSystem windows;
  app::TestPanels panels(screens, windows, loop);
  loop.runUntilIdle();

  auto all = windows.panels();
  ASSERT_EQ(all.size(), 2u);
  for (auto* p : all) {
    EXPECT_TRUE(p->isVisible());
    EXPECT_GE(p->presentCount(), 1);
  }
  // Centred on the top edge of the external screen (1512 + 960 = mid x 2472).
  EXPECT_EQ(all[1]->frame(), (Rect{2472 - 200, 1080 - 120, 400, 120}));

  MemoryPanel& p = *all[0];
  EXPECT_FALSE(p.takesClick({10, 10}));   // beside the island: through to what is below
  EXPECT_TRUE(p.takesClick({200, 10}));
  double closedWidth = p.inputRegion().at(0).width();
  PointerEvent over;
  over.phase = PointerPhase::entered;
  over.location = {200, 10};
  p.onPointer(over);
  over.phase = PointerPhase::moved;
  p.onPointer(over);
  clock.advance(1s);
  EXPECT_GT(p.inputRegion().at(0).width(), closedWidth + 100);
  // The island's pixels are drawn: opaque at its centre, clear in the panel's corner.
  auto size = p.lastFrameSize();
  auto px = [&](int x, int y) { return p.lastFrame()[std::size_t(y) * std::size_t(size.width) + x]; };
  EXPECT_EQ(px(200, 5) >> 24, 0xFFu);
  EXPECT_EQ(px(2, 110) >> 24, 0u);

  // A screen going away takes its panel along.
  screens.set({MemoryScreens::external(0)});
  EXPECT_EQ(windows.panels().size(), 1u);
}
