// The Batteries screen over in-memory feeds: the rings with this computer's first and
// its health figures (a condition that needs service in red), the connected devices with
// a low one in red; a desktop with nothing shows the way to the settings and the hint; a
// refused Bluetooth says so with its privacy link. Pictures under artifacts/controls/.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/Harness.hpp"
#include "widgets/system/BatteriesScreen.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using Device = DeviceBatteryManager::Device;

std::string picture(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  auto base = std::filesystem::path(dir && *dir ? dir : std::filesystem::temp_directory_path().c_str()) / "controls";
  std::filesystem::create_directories(base);
  return (base / (name + ".png")).string();
}

struct Batteries : testing::WidgetsFixture {
  std::unique_ptr<test::Harness> shown;
  void show(const std::string& name) {
    shown = std::make_unique<test::Harness>(View(BatteriesScreen{feeds, seams}).background(Color{0, 0, 0, 1}), Size{480, 380});
    for (int i = 0; i < 3; ++i) shown->settle();
    shown->advance(0.6);
    ASSERT_TRUE(shown->writePNG(picture(name)));
  }
  bool showsText(const std::string& t) const { return shown->exists(test::byText(t)); }
};

TEST_F(Batteries, RingsThisMacAndTheConnectedDevices) {
  feeds->power->batteryPercent = 64;
  feeds->power->isCharging = false;
  BatteryInfo info;
  info.hasBattery = true;
  info.healthPercent = 78;
  info.cycleCount = 912;
  info.condition = "Service recommended";
  info.timeRemaining = "3h 10m";
  seams->readHealth = [info] { return info; };
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  Device mouse;
  mouse.address = "AA:01";
  mouse.name = "MX Master";
  mouse.single = 12;
  Device keys;
  keys.address = "AA:02";
  keys.name = "Keyboard";
  keys.single = 80;
  keys.charge = DeviceBatteryManager::ChargeState::charging;
  feeds->deviceBattery->devices = std::vector<Device>{mouse, keys};
  show("batteries-screen");
  for (const char* text : {"This Mac", "On battery", "3h 10m left", "Health", "78%", "Cycles", "912", "Condition",
                           "Service recommended", "Devices", "Connected", "MX Master", "12%", "Charging"})
    EXPECT_TRUE(showsText(text)) << text;
}

TEST_F(Batteries, NothingHereAndARefusedBluetoothSayWhereToGo) {
  feeds->power->batteryPercent = std::nullopt;
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  show("batteries-screen-empty");
  EXPECT_TRUE(showsText("Nothing connected, and no battery here."));
  EXPECT_TRUE(showsText("No battery on this Mac. Battery health is only available on notebooks."));
  EXPECT_TRUE(showsText("Paired Bluetooth devices and wireless mice and keyboards show here with their battery."));

  std::vector<PermissionKind> asked;
  seams->bluetoothAnswer = [] { return DeviceBatteryManager::BluetoothAnswer::refused; };
  seams->openPrivacy = [&](PermissionKind k) {
    asked.push_back(k);
    return true;
  };
  show("batteries-screen-needs-permission");
  EXPECT_FALSE(showsText("Paired Bluetooth devices and wireless mice and keyboards show here with their battery."));
  EXPECT_TRUE(showsText("Halvo can't see your Bluetooth devices."));
  shown->tap(test::byText("Open Privacy Settings"));
  EXPECT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), PermissionKind::bluetooth);
}

}  // namespace
}  // namespace halvo
