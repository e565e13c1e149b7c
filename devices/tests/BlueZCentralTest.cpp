// The battery reader over BlueZ's object tree on an in-memory system bus: connected
// devices with a GATT Battery Service are read and followed through notifications, a
// device whose level BlueZ keeps itself is read from Battery1, a disconnect or an adapter
// switched off is heard, and without BlueZ nothing is asked.
#include "devices/BlueZCentral.hpp"

#include <gtest/gtest.h>

#include "devices/BLEBatteryReader.hpp"
#include "devices/tests/BlueZTestTree.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using platform::DBusArgs;
using platform::DBusError;
using platform::DBusMessage;
using platform::DBusObjectPath;
using platform::DBusValue;
using platform::Result;
using namespace bluez_test;

// The clock, loop and bus are each built from the member before, so their order of declaration
// matters. A test calls serveTree() first and start() second; leaving serveTree() out is how a
// system without BlueZ is played.
class BlueZCentralTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop};
  std::shared_ptr<BLEBatteryReader> reader = BLEBatteryReader::make();
  std::shared_ptr<BlueZCentral> central;
  int reads = 0;

  static constexpr const char* kb = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";
  static constexpr const char* mouse = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02";
  static constexpr const char* level = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02/service0010/char0011";

  // Installs the answers but sends nothing. It has to run before start(), which asks for the tree
  // while the loop runs.
  void serveTree(bool powered = true) {
    const std::vector<ObjectOut> objects{
        {"/org/bluez/hci0", {{"org.bluez.Adapter1", {{"Powered", DBusValue(powered)}}}}},
        // A keyboard whose level BlueZ keeps itself.
        {kb,
         {{"org.bluez.Device1",
           {{"Address", "AA:BB:CC:DD:EE:01"}, {"Name", "MX Keys"}, {"Connected", DBusValue(true)}, {"UUIDs", strings({full("1812")})}}},
          {"org.bluez.Battery1", {{"Percentage", DBusValue(std::uint8_t(77))}}}}},
        // A mouse with its Battery Service as GATT objects.
        {mouse,
         {{"org.bluez.Device1",
           {{"Address", "AA:BB:CC:DD:EE:02"}, {"Alias", "Mouse"}, {"Connected", DBusValue(true)}, {"UUIDs", strings({full("180f")})}}}}},
        {"/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02/service0010", {{"org.bluez.GattService1", {{"UUID", full("180f")}}}}},
        {level, {{"org.bluez.GattCharacteristic1", {{"UUID", full("2a19")}, {"Flags", strings({"read", "notify"})}}}}},
        // Paired but not connected: never touched.
        {"/org/bluez/hci0/dev_AA_BB_CC_DD_EE_03",
         {{"org.bluez.Device1", {{"Address", "AA:BB:CC:DD:EE:03"}, {"Name", "Old"}, {"Connected", DBusValue(false)},
                                 {"UUIDs", strings({full("180f")})}}}}},
    };
    const DBusValue answer = tree(objects);
    // The answer is captured by value because the handler is called long after this function has
    // returned.
    bus.handle("org.bluez", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
               [answer](const DBusMessage&) { return Result<DBusArgs, DBusError>(DBusArgs{answer}); });
    // Every read answers 55, and the path check fails the test if some other characteristic is
    // asked. The counter lets a test tell a fresh read from a remembered level.
    bus.handle("org.bluez", "org.bluez.GattCharacteristic1", "ReadValue", [this](const DBusMessage& m) {
      ++reads;
      EXPECT_EQ(m.path, level);
      return Result<DBusArgs, DBusError>(DBusArgs{byteArray({55})});
    });
    bus.handle("org.bluez", "org.bluez.GattCharacteristic1", "StartNotify",
               [](const DBusMessage&) { return Result<DBusArgs, DBusError>(DBusArgs{}); });
  }
  // The reader gets its central before the loop runs, so it is attached by the time the bus
  // answers and the first state and levels arrive.
  void start() {
    central = BlueZCentral::make(bus, loop);
    reader->setCentral(central);
    loop.runUntilIdle();
  }
  // The three arguments follow the standard PropertiesChanged signal: the interface, the changed
  // values and the names of invalidated ones, left empty here. The loop is drained before
  // returning, so the effect can be asserted on the next line.
  void changed(const std::string& path, const std::string& iface, std::vector<std::pair<std::string, DBusValue>> props) {
    bus.deliver(DBusMessage{.sender = "org.bluez", .path = path, .interface = "org.freedesktop.DBus.Properties",
                            .member = "PropertiesChanged", .args = {DBusValue(iface), DBusValue::dictionary(std::move(props)), strings({})}});
    loop.runUntilIdle();
  }
  // An empty result means there is no reading for the device at all, which differs from a reading
  // that holds the value for an unknown level.
  std::optional<std::int64_t> levelOf(const std::string& id) const {
    auto it = reader->readings().find(id);
    return it == reader->readings().end() ? std::nullopt : std::optional(it->second.level);
  }
  // Counts over the bus's whole record of calls, so a result of 0 means the method was not called
  // at any point in the test.
  int callsTo(const std::string& member) const {
    int n = 0;
    for (const auto& c : bus.calls()) n += c.member == member ? 1 : 0;
    return n;
  }
};

TEST_F(BlueZCentralTest, ConnectedDevicesAreReadFromGattOrFromBlueZsOwnLevel) {
  serveTree();
  start();
  // The keyboard lists no Battery Service, so its 77 can only come from Battery1. The mouse's 55
  // can only come from ReadValue, as it has no Battery1.
  EXPECT_EQ(central->state(), BluetoothCentral::State::poweredOn);
  EXPECT_EQ(levelOf("AA:BB:CC:DD:EE:01"), 77);
  EXPECT_EQ(levelOf("AA:BB:CC:DD:EE:02"), 55);
  // The mouse's object carries an Alias and no Name, so this also covers the name being taken from
  // the alias.
  EXPECT_EQ(reader->readings().at("AA:BB:CC:DD:EE:02").name, "Mouse");
  EXPECT_EQ(levelOf("AA:BB:CC:DD:EE:03"), std::nullopt);
  // The lookup by name ignores case: the device is called "MX Keys".
  EXPECT_EQ(reader->level("mx keys"), 77);
  EXPECT_EQ(callsTo("StartNotify"), 1);
  EXPECT_EQ(callsTo("Connect"), 0) << "the system's connections are used as they are";
  // Both kinds of change arrive without a scan.
  changed(kb, "org.bluez.Battery1", {{"Percentage", DBusValue::variant(std::uint8_t(70))}});
  EXPECT_EQ(levelOf("AA:BB:CC:DD:EE:01"), 70);
  // A percentage past a byte is no level, not the byte it wraps to (300 → 44).
  changed(kb, "org.bluez.Battery1", {{"Percentage", DBusValue::variant(std::uint32_t(300))}});
  // 255 is what the reader holds for an unknown level. The reading itself stays, so the device is
  // still listed with its name and address.
  EXPECT_EQ(levelOf("AA:BB:CC:DD:EE:01"), 255);
  EXPECT_EQ(reader->readings().at("AA:BB:CC:DD:EE:01").address, "AA:BB:CC:DD:EE:01") << "the link's address rides along";
  changed(kb, "org.bluez.Battery1", {{"Percentage", DBusValue::variant(std::uint8_t(70))}});
  changed(level, "org.bluez.GattCharacteristic1", {{"Value", DBusValue::variant(byteArray({50}))}});
  EXPECT_EQ(levelOf("AA:BB:CC:DD:EE:02"), 50);
  // A rescan reads the GATT level again.
  const int before = reads;
  reader->scan();
  loop.runUntilIdle();
  EXPECT_EQ(reads, before + 1);
}

TEST_F(BlueZCentralTest, ADisconnectAndAnAdapterSwitchedOffAreHeard) {
  serveTree();
  start();
  // A device that disconnects loses its reading entirely, so no stale level stays on show.
  changed(mouse, "org.bluez.Device1", {{"Connected", DBusValue::variant(false)}});
  EXPECT_EQ(levelOf("AA:BB:CC:DD:EE:02"), std::nullopt);
  changed("/org/bluez/hci0", "org.bluez.Adapter1", {{"Powered", DBusValue::variant(false)}});
  EXPECT_EQ(central->state(), BluetoothCentral::State::poweredOff);
  // The count of all calls is compared and not one method's, so a scan that asked for the tree
  // would be caught too.
  const auto asked = bus.calls().size();
  reader->scan();
  loop.runUntilIdle();
  EXPECT_EQ(bus.calls().size(), asked) << "a scan while off asks nothing";
  reader->stop();
  EXPECT_EQ(callsTo("Disconnect"), 0) << "stopping never drops the system's links";
}

TEST_F(BlueZCentralTest, WithoutBlueZNothingIsAsked) {
  int updates = 0;
  // The callback is set before start(), so an update sent during start-up would be counted as
  // well.
  reader->onUpdate = [&] { ++updates; };
  start();
  // With no handlers nobody answers for the tree, and the central must settle in a definite state
  // of its own instead of waiting.
  EXPECT_EQ(central->state(), BluetoothCentral::State::unsupported);
  EXPECT_TRUE(reader->readings().empty());
  EXPECT_EQ(updates, 0);
}

// An identifier on the Bluetooth base UUID is cut to its four digits, whatever the case of its
// letters. One outside that base is kept whole, since shortening it would lose what tells it
// apart. Both come out in upper case, so they can be compared as text.
TEST_F(BlueZCentralTest, ShortIdentifiers) {
  EXPECT_EQ(BlueZCentral::shortID("0000180f-0000-1000-8000-00805f9b34fb"), "180F");
  EXPECT_EQ(BlueZCentral::shortID("00002a19-0000-1000-8000-00805F9B34FB"), "2A19");
  EXPECT_EQ(BlueZCentral::shortID("6e400001-b5a3-f393-e0a9-e50e24dcca9e"), "6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
  EXPECT_EQ(BlueZCentral::shortID("180f"), "180F");
}

}  // namespace
}  // namespace halvo
