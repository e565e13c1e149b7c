/*
 * Checks that the live glass flag is set only when glass is both chosen and available, and that
 * applying the same look again adds no log line.
 */
#include "notch/LookPanel.hpp"

#include <gtest/gtest.h>

#include "platform/tests/LogLines.hpp"

namespace halvo {
namespace {

TEST(LookPanelTest, GlassIsUnavailableAndEachLookIsLoggedOnce) {
  platform::testing::LogLines log;
  // The look is state shared beyond this test, so it is reset before the first apply and again at
  // the end.
  LookPanel::resetForTesting();
  LookPanel::applyLook(NotchLook::glass, LookPanel::liveGlassAvailable());
  EXPECT_FALSE(LookPanel::liveGlass());
  LookPanel::applyLook(NotchLook::glass, LookPanel::liveGlassAvailable());
  LookPanel::applyLook(NotchLook::classic, false);
  LookPanel::applyLook(NotchLook::classic, false);
  // Four applies leave two lines, one for each change of look.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Halvo Look: Liquid Glass off: this desktop has no live glass, showing Classic",
                           "Halvo Look: Classic"}));
  // Where a material exists the flag follows the look.
  LookPanel::applyLook(NotchLook::glass, true);
  EXPECT_TRUE(LookPanel::liveGlass());
  EXPECT_EQ(log.lines.back(), "Halvo Look: Liquid Glass on (live lensing)");
  LookPanel::applyLook(NotchLook::classic, true);
  EXPECT_FALSE(LookPanel::liveGlass());
  LookPanel::resetForTesting();
}

}  // namespace
}  // namespace halvo
