// The paired devices over a private system bus with BlueZ stood in: their rows in the
// connected, last-seen and other sections, a device that goes moving to "Last seen", the
// rings of the readings, and two refused connects told as two failures.
#include <gtest/gtest.h>

#include "app/tests/BlueZStandIn.hpp"
#include "devices/BatteryRing.hpp"
#include "devices/BluetoothManager.hpp"
#include "devices/DeviceList.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

TEST(BluetoothDevicesOnTheBus, RowsRingsAndRefusedConnects) {
  platform::testing::PrivateBusDaemon systemBus;
  if (!systemBus.why().empty()) GTEST_SKIP() << systemBus.why();
  test::BlueZStandIn bluez(systemBus.address(), {{"AA:BB:CC:DD:EE:01", "Desk Keys", 77, false, true},
                                                 {"AA:BB:CC:DD:EE:02", "Buds", 80, false, true},
                                                 {"AA:BB:CC:DD:EE:03", "Pen", 40, true, false}});
  platform::RunLoop loop;
  // The stand-in runs on its own thread: a tick wakes the waits below to look at it.
  auto tick = loop.every(20ms, [] {});
  auto bus = platform::DBus::connectAddress(loop, systemBus.address());
  ASSERT_TRUE(bus);
  ASSERT_TRUE(loop.runUntil([&] { return bluez.owned(); }, 10s));
  auto manager = BluetoothManager::make({bus->get(), &loop, [](const std::string&) {}});
  std::vector<BluetoothManager::Failure> failures;
  auto told = manager->failed.connect([&](const BluetoothManager::Failure& f) { failures.push_back(f); });
  manager->start();
  ASSERT_TRUE(loop.runUntil([&] { return manager->devices.get().size() == 3; }, 10s));

  // The batteries' readings: the buds with their sides and case.
  DeviceBatteryManager::Device buds;
  buds.address = "AABBCCDDEE02";
  buds.name = "Buds";
  buds.kind = DeviceBatteryManager::Kind::airpods;
  buds.left = 80;
  buds.right = 75;
  buds.caseLevel = 60;
  DeviceBatteryManager::Device keys;
  keys.address = "AABBCCDDEE01";
  keys.name = "Desk Keys";
  keys.kind = DeviceBatteryManager::Kind::keyboard;
  keys.single = 12;
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::vector<DeviceMemory::Entry> memory{{"AABBCCDDEE01", "Desk Keys", 12, "keyboard", now - 10min}};

  auto s = DeviceList::sections(DeviceList::rows(manager->devices.get(), {buds, keys}), memory);
  ASSERT_EQ(s.connected.size(), 2u);
  EXPECT_EQ(s.connected[0].name, "Buds");
  EXPECT_EQ(s.connected[0].batteryDetail, "L 80 \u00b7 R 75 \u00b7 Case 60");
  EXPECT_EQ(s.connected[1].name, "Desk Keys");
  EXPECT_TRUE(s.lastSeen.empty()) << "a connected device is not last seen";
  ASSERT_EQ(s.others.size(), 1u);
  EXPECT_EQ(s.others[0].name, "Pen");
  EXPECT_EQ(DeviceList::statusText(s.others[0]), "Not connected") << "an LE link cannot be connected from here";

  std::vector<std::string> rings;
  for (const auto& r : BatteryRing::all({50, false, false}, {buds, keys})) rings.push_back(r.id);
  EXPECT_EQ(rings, (std::vector<std::string>{"mac", "AABBCCDDEE01", "AABBCCDDEE02.buds", "AABBCCDDEE02.case"}))
      << "the low keyboard right after the computer";

  // The keyboard goes: BlueZ says so, and the list follows within its 0.4 s.
  bluez.setConnected(0, false);
  const auto keysGone = [&] {
    for (const auto& d : manager->devices.get())
      if (d.name == "Desk Keys") return !d.connected;
    return false;
  };
  ASSERT_TRUE(loop.runUntil(keysGone, 10s)) << "the link's end was never read";
  s = DeviceList::sections(DeviceList::rows(manager->devices.get(), {buds}), memory);
  ASSERT_EQ(s.lastSeen.size(), 1u);
  EXPECT_EQ(s.lastSeen[0].entry.name, "Desk Keys");
  ASSERT_TRUE(s.lastSeen[0].toggle) << "last seen, and a click connects it";
  EXPECT_EQ(s.others.size(), 1u);

  // Two refused connects are two failures.
  bluez.refuseToggles(true);
  manager->toggle(*s.lastSeen[0].toggle);
  ASSERT_TRUE(loop.runUntil([&] { return failures.size() == 1; }, 10s));
  manager->toggle(*s.lastSeen[0].toggle);
  ASSERT_TRUE(loop.runUntil([&] { return failures.size() == 2; }, 10s));
  EXPECT_EQ(failures[1].sentence, "Desk Keys didn't connect. Is it on and in range?");
  EXPECT_EQ(failures[1].why, "org.bluez.Error.Failed");
  bluez.refuseToggles(false);
  manager->toggle(*s.lastSeen[0].toggle);
  ASSERT_TRUE(loop.runUntil([&] { return bluez.toggles() == 3; }, 10s));
  EXPECT_EQ(failures.size(), 2u) << "a success is no failure";
  manager->stop();
}

}  // namespace
}  // namespace halvo
