// The devices tile in the launched program, with BlueZ stood in on a private system bus:
// the batteries start with the program; opening the stage shows the connected accessories' levels (one kept by BlueZ, one read
// from the GATT Battery Service), the low one in amber; the levels BlueZ then reports
// move the tile without another look (a GATT level as it comes, a kept one at the next
// report), one falling low is told on the closed notch, and the
// accessories seen are remembered in the program's memory file.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/tests/BlueZStandIn.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class DevicesLaunch : public test::LaunchSuite {};

TEST_F(DevicesLaunch, TheStagesDevicesTileShowsBlueZsLevelsAndFollowsThem) {
  platform::testing::PrivateBusDaemon systemBus;
  if (!systemBus.why().empty()) GTEST_SKIP() << systemBus.why();
  test::BlueZStandIn bluez(systemBus.address(), {{"AA:BB:CC:DD:EE:01", "MX Keys", 77, false},
                                                 {"AA:BB:CC:DD:EE:02", "Mouse", 9, true}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return bluez.owned(); }, kChange)) << "the stand-in never owned org.bluez";

  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::bluetooth, {2, 1}}, {NotchTab::timer, {1, 1}}}))}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path, {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}}}));
  // The batteries start with the program: BlueZ is read before any screen shows them.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch));
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return bluez.treeAsks() >= 1; }, kChange)) << "BlueZ was never asked";

  ASSERT_TRUE(openOnHomeStage(island));
  // The 2 × 1 tile is the stage's first seat, 358 × 84 from its top-left corner.
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  const auto amber = [](unsigned rgb) {
    return ((rgb >> 16) & 0xFF) > 180 && ((rgb >> 8) & 0xFF) > 110 && ((rgb >> 8) & 0xFF) < 200 && (rgb & 0xFF) < 110;
  };
  const auto amberCount = [&] { return countIn(stageX, stageX + 358, stageY, stageY + 84, amber); };
  // Light text of a level that is not low.
  const auto light = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200; };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return amberCount() >= 20; }, kChange)) << "the low mouse never showed in amber";
  EXPECT_GE(bluez.reads(), 1) << "the GATT level was never read";
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("devices-tile-bluez", 260);
  const int lightBefore = countIn(stageX, stageX + 358, stageY, stageY + 84, light);

  // The mouse is charged: BlueZ says so and the amber goes.
  bluez.setLevel(1, 64);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return amberCount() == 0; }, kChange)) << "the new level never reached the tile";
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("devices-tile-bluez-charged", 260);
  EXPECT_GT(countIn(stageX, stageX + 358, stageY, stageY + 84, light), lightBefore) << "the charged level is not drawn in ink";

  // The keyboard runs low, reported through Battery1. A level BlueZ keeps on the device is
  // the once-a-minute report's, which its link coming back reads again at once.
  bluez.setLevel(0, 12);
  bluez.setConnected(0, false);
  DesktopDriver::waitFor([] { return false; }, 800ms);
  bluez.setConnected(0, true);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return amberCount() >= 20; }, kChange)) << "the keyboard's low level never showed";
  desk->screenshot("devices-tile-bluez-keyboard-low", 260);

  // The dock's Bluetooth module: the paired devices listed with their levels, the low
  // keyboard's in amber.
  int bottom = 60;
  while (bottom < desk->height() && desk->darkAt(stageX - 3, bottom)) ++bottom;
  desk->clickAt(stageX + 58, bottom - 25);
  const auto amberOnScreen = [&] { return countIn(stageX, stageX + 724, stageY, bottom - 40, amber); };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return bluez.treeAsks() >= 3 && amberOnScreen() >= 20; }, kChange))
      << "the Bluetooth screen never listed the low keyboard";
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("devices-bluetooth-screen", 260, "devices");

  // With the panel closed, the mouse running low is told on the closed notch.
  desk->clickAt(640, 600);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the panel never closed";
  DesktopDriver::waitFor([] { return false; }, 600ms);
  bluez.setLevel(1, 15);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.closed(); }, kChange)) << "no low notice on the closed notch";
  DesktopDriver::waitFor([] { return false; }, 700ms);
  desk->screenshot("devices-low-notice", 120);

  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
  // The accessories seen are remembered in the program's memory file.
  std::ifstream memory(platform::Paths(home.path).applicationSupport() / "device-memory.json");
  const std::string saved((std::istreambuf_iterator<char>(memory)), {});
  EXPECT_NE(saved.find("\"name\": \"Mouse\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"name\": \"MX Keys\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"level\": 15"), std::string::npos) << "the mouse's last level: " << saved;
}

// From a fresh home: an LE accessory whose link comes up is told on the closed notch.
TEST_F(DevicesLaunch, AnAccessoryConnectingIsToldOnTheClosedNotch) {
  platform::testing::PrivateBusDaemon systemBus;
  if (!systemBus.why().empty()) GTEST_SKIP() << systemBus.why();
  // Its level kept by BlueZ in Battery1, as BlueZ does for most input devices.
  test::BlueZStandIn bluez(systemBus.address(), {{"F0:0D:12:34:56:78", "Travel Mouse", 64, false}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return bluez.owned(); }, kChange)) << "the stand-in never owned org.bluez";
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path, {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return bluez.treeAsks() >= 1; }, kChange)) << "BlueZ was never asked";
  DesktopDriver::waitFor([] { return false; }, 800ms);
  const auto winged = [&] {
    auto [l, r] = edges();
    return r - l > 260;
  };
  EXPECT_FALSE(winged()) << "a device already there when the program starts is no connect";

  bluez.setConnected(0, false);
  DesktopDriver::waitFor([] { return false; }, 800ms);
  bluez.setConnected(0, true);
  const bool told = DesktopDriver::waitFor(winged, kChange);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("devices-connect-notice", 120, "devices");
  EXPECT_TRUE(told) << "no connect notice on the closed notch\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  const auto [l, r] = edges();
  EXPECT_TRUE(anyIn(r - (r - l - 200) / 2, r, 4, 26, [](unsigned rgb) { return ((rgb >> 8) & 0xFF) > 180; }))
      << "no level drawn in the right wing";
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
