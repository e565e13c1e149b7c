// The device cards in the launched program: on Home's expanded panel the battery tile's
// title opens the battery card, which on a machine without a battery says so.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class DeviceCardsLaunch : public test::LaunchSuite {};

TEST_F(DeviceCardsLaunch, TheBatteryTileOpensTheBatteryCard) {
  home.setDefaults({{"mode.manual", "home"}, {Settings::openOnHoverKey, false}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
  ASSERT_TRUE(openOnHomeStage(island));
  desk->moveTo(island.midX(), 100);
  // The expanded panel is 760 wide.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::abs(panelWidthAt(8) - 760) < 14; }, kChange))
      << "the expanded panel did not come (" << panelWidthAt(8) << " wide)";
  rest(600ms);
  desk->screenshot("battery-card-stage", 420);
  // The battery tile is the first of the second row; its title zooms its module open.
  const int mid = desk->width() / 2;
  desk->clickAt(mid - 316, 151);
  desk->moveTo(mid, 100);
  // The no-battery outline, centred above the card's title (between the stage's rows
  // nothing that light is drawn).
  auto outline = [&] {
    for (int y = 119; y < 135; ++y)
      for (int x = mid - 14; x < mid + 14; ++x)
        if ((desk->pixelAt(x, y) & 0xFF) > 0x50) return true;
    return false;
  };
  EXPECT_TRUE(DesktopDriver::waitFor(outline, kChange)) << "the battery card drew no battery outline";
  rest(600ms);
  desk->screenshot("battery-card", 420);

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
