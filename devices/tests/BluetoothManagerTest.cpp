// The paired Bluetooth devices from BlueZ's tree, the refreshes after links change and
// on the timer, and the connect and disconnect toggles with each failure told.
#include "devices/BluetoothManager.hpp"

#include <gtest/gtest.h>

#include "devices/tests/BlueZTestTree.hpp"
#include "platform/InMemoryDBus.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using namespace bluez_test;
using BT = BluetoothManager::BTDevice;
using Kind = DeviceBatteryManager::Kind;
using Props = std::vector<std::pair<std::string, DBusValue>>;

ObjectOut device(const std::string& path, Props props) { return {path, {{"org.bluez.Device1", std::move(props)}}}; }
// The order of the properties is relied on: a test reaches Paired by its index, 2. The Class
// property is what makes the device count as classic and not as an LE link, and an empty icon
// leaves the property out altogether.
Props classic(const std::string& address, const std::string& alias, bool connected, std::string icon = "") {
  Props p{{"Address", DBusValue(address)}, {"Alias", DBusValue(alias)}, {"Paired", DBusValue(true)},
          {"Connected", DBusValue(connected)}, {"Class", DBusValue(std::uint32_t{0x2540})}};
  if (!icon.empty()) p.push_back({"Icon", DBusValue(icon)});
  return p;
}

TEST(BluetoothDevices, AreThePairedOnesOfTheTreeConnectedFirstThenByName) {
  // This device has a Name but neither an Alias nor a Class, so the list must fall back to the
  // name and mark the link as LE.
  Props le{{"Address", DBusValue("11:22:33:44:55:66")}, {"Name", DBusValue("zeta pen")}, {"Paired", DBusValue(true)},
           {"Connected", DBusValue(true)}};
  Props unpaired = classic("AA:AA:AA:AA:AA:AA", "Stranger", true);
  // Index 2 is Paired in the list that classic() builds. Being connected is not enough to be
  // listed.
  unpaired[2].second = DBusValue(false);
  // The text "yes" in place of a boolean does not count as paired, so dev_5 is left out. The copy
  // made below has a real true at index 3 and is listed in spite of its other wrong types.
  Props wrongTypes{{"Address", DBusValue(std::uint32_t{7})}, {"Alias", DBusValue(std::uint32_t{1})},
                   {"Name", DBusValue("  Desk Mouse \n")}, {"Paired", DBusValue("yes")}};
  Props wrongTypesPaired = wrongTypes;
  wrongTypesPaired[3].second = DBusValue(true);
  const auto list = BluetoothManager::parseManagedObjects(tree({
      {"/org/bluez/hci0", {{"org.bluez.Adapter1", {{"Powered", DBusValue(true)}}}}},
      device("/org/bluez/hci0/dev_1", classic("aa:bb:cc:dd:ee:ff", "Alpha", false, "input-keyboard")),
      device("/org/bluez/hci0/dev_2", classic("01:02:03:04:05:06", "beta", false, "audio-headset")),
      device("/org/bluez/hci0/dev_3", le),
      device("/org/bluez/hci0/dev_4", unpaired),
      device("/org/bluez/hci0/dev_5", wrongTypes),
      device("/org/bluez/hci0/dev_6", wrongTypesPaired),
      // The same device under a second adapter, connected there: once, connected.
      device("/org/bluez/hci1/dev_1", classic("AA:BB:CC:DD:EE:FF", "Alpha", true, "input-keyboard")),
  }));
  // Eight objects go in. The adapter, the unpaired dev_4 and dev_5 fall out, and the two entries
  // for one address become one, which leaves four.
  ASSERT_EQ(list.size(), 4u);
  // The first adapter's copy gave the address in lower case and as not connected. Matching on the
  // normalized address joins the two, and the connected state wins.
  EXPECT_EQ(list[0], (BT{"AABBCCDDEEFF", "Alpha", "AA:BB:CC:DD:EE:FF", Kind::keyboard, true, false}));
  EXPECT_EQ(list[1], (BT{"112233445566", "zeta pen", "11:22:33:44:55:66", Kind::generic, true, true}))
      << "no Class: an LE link";
  EXPECT_EQ(list[2], (BT{"010203040506", "beta", "01:02:03:04:05:06", Kind::headphones, false, false}));
  // The key is what remains of "Desk Mouse" when only hex digits are kept, D, E and E. That
  // happens because the name stands in for the address and is normalized like one.
  EXPECT_EQ(list[3], (BT{"DEE", "Desk Mouse", "Desk Mouse", Kind::generic, false, true}))
      << "a wrong-typed address and alias: the name stands in";
}

TEST(BluetoothDevices, KeysAndNamesFromOddInput) {
  // Separators are dropped and the hex digits upper-cased, so addresses written in different
  // styles give the same key.
  EXPECT_EQ(BluetoothManager::normalizedAddress("aa:bb:cc:dd:ee:ff"), "AABBCCDDEEFF");
  EXPECT_EQ(BluetoothManager::normalizedAddress("Pix Hum"), "PIX HUM") << "no hex digits: the text itself";
  EXPECT_EQ(BluetoothManager::normalizedAddress("\u00fc\u00e7g\u00fcn"), "\u00dc\u00c7G\u00dcN") << "upper-cased past ASCII";
  std::string huge(300, 'x');
  // Three bytes are replaced by three, so the text stays 300 bytes long. The character covers
  // bytes 246 to 248, so a cut inside it would leave broken UTF-8.
  huge.replace(246, 3, "\xE2\x80\xB9");  // a three-byte character across the limit
  const auto list = BluetoothManager::parseManagedObjects(
      tree({device("/d1", classic("AA:BB:CC:DD:EE:01", huge, false)),
            device("/d2", classic("AA:BB:CC:DD:EE:02", "bell\x07\ttab", false))}));
  ASSERT_EQ(list.size(), 2u);
  // "bell" sorts before the run of x, so the long alias is second. Control characters inside a
  // name are kept as well; just the ends are trimmed.
  EXPECT_EQ(list[1].name, huge) << "a long alias is kept whole";
  EXPECT_EQ(list[0].name, "bell\x07\ttab");
  EXPECT_TRUE(BluetoothManager::parseManagedObjects(DBusValue("not a tree")).empty());

  // Accented names sit among their letters, not after Z.
  const auto sorted = BluetoothManager::parseManagedObjects(tree({device("/s1", classic("AA:00:00:00:00:01", "Zed", false)),
                                                                  device("/s2", classic("AA:00:00:00:00:02", "eve", false)),
                                                                  device("/s3", classic("AA:00:00:00:00:03", "\u00C9mile", false))}));
  std::vector<std::string> names;
  for (const auto& d : sorted) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"\u00C9mile", "eve", "Zed"}));
}

// An alias is trimmed of white space past ASCII, in the device list and the batteries' report.
TEST(BluetoothDevices, NamesAreTrimmedOfUnicodeWhiteSpace) {
  for (const std::string ws : {"\u00A0", "\u0085", "\u2028", "\u3000"}) {
    SCOPED_TRACE(::testing::PrintToString(ws));
    // The first device is connected and the second is not, which fixes their places in the list
    // and leaves only the first in the battery report.
    const auto objects = tree({device("/d1", classic("AA:BB:CC:DD:EE:01", ws + "Desk Mouse" + ws, true)),
                               device("/d2", classic("", ws + "Lamp" + ws, false))});
    const auto list = BluetoothManager::parseManagedObjects(objects);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Desk Mouse");
    EXPECT_EQ(list[1].name, "Lamp");
    EXPECT_EQ(list[1].address, "Lamp") << "no address: the trimmed name";
    const auto report = BluetoothManager::batteryReport(objects);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].name, "Desk Mouse");
  }
}

TEST(BluetoothDevices, TheConnectedOnesAreTheBatteriesReport) {
  // The alias has spaces at both ends, so the report must trim names in the same way as the device
  // list.
  Props mouse = classic("AA:BB:CC:DD:EE:01", " Desk Mouse ", true, "input-mouse");
  const auto report = BluetoothManager::batteryReport(tree({
      {"/d1", {{"org.bluez.Device1", mouse}, {"org.bluez.Battery1", {{"Percentage", DBusValue(std::uint8_t{64})}}}}},
      {"/d2", {{"org.bluez.Device1", classic("AA:BB:CC:DD:EE:02", "Keys", true)},
               {"org.bluez.Battery1", {{"Percentage", DBusValue(std::uint8_t{200})}}}}},
      device("/d3", classic("AA:BB:CC:DD:EE:03", "Away", false)),
  }));
  ASSERT_EQ(report.size(), 2u) << "only the connected ones";
  EXPECT_EQ(report[0].name, "Desk Mouse");
  // The report carries the normalized address without colons, the same form as the key in the
  // device list.
  EXPECT_EQ(report[0].address, "AABBCCDDEE01");
  EXPECT_EQ(report[0].kind, Kind::mouse);
  EXPECT_EQ(report[0].symbol, "computermouse.fill");
  EXPECT_EQ(report[0].single, 64);
  // The level is dropped but the device stays in the report. Clamping 200 to 100 would show a full
  // battery that nobody measured.
  EXPECT_EQ(report[1].single, std::nullopt) << "a percentage past 100 is no level";
}

TEST(BluetoothDevices, AFailureSaysWhatAndWhy) {
  // The shared failure a surface shows and logs, not a look-alike of it.
  const SurfaceFailure f = BluetoothManager::toggleFailure("Desk \u203aMouse", true, "org.bluez.Error.Failed");
  EXPECT_EQ(f.what, "connecting \u2039Desk >Mouse\u203a failed");
  EXPECT_EQ(f.why, "org.bluez.Error.Failed");
  EXPECT_EQ(f.logLine(), "Halvo Bluetooth: connecting \u2039Desk >Mouse\u203a failed (org.bluez.Error.Failed)");
  EXPECT_EQ(f.sentence, "Desk \u203aMouse didn't connect. Is it on and in range?");
  // Only a failed connect asks whether the device is on and in range.
  EXPECT_EQ(BluetoothManager::toggleFailure("Buds", false, "x").sentence, "Buds didn't disconnect.");
}

// Plays BlueZ for a manager on a hand-driven clock. The tree in objects is what a refresh reads,
// while the Connected properties set on the bus are what a toggle consults. The two are separate,
// so a test can make them disagree.
struct BluetoothWatch : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop};
  std::vector<ObjectOut> objects{device("/org/bluez/hci0/dev_K", classic("AA:BB:CC:DD:EE:01", "Keys", false)),
                                 device("/org/bluez/hci0/dev_B", classic("AA:BB:CC:DD:EE:02", "Buds", true))};
  int reads = 0;
  std::vector<std::string> log;
  std::vector<BluetoothManager::Failure> failures;
  // Looked at when the call is answered and not when the toggle is made, so it has to keep its
  // value until the loop has run.
  std::optional<std::string> refuse;  // the error name Connect and Disconnect answer with
  std::shared_ptr<BluetoothManager> manager;
  platform::Subscription told;

  BluetoothWatch() {
    // The tree is built anew for each call, so a change to objects would show at the next read.
    // The counter is how the tests see that a refresh took place.
    bus.handle("org.bluez", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", [this](const platform::DBusMessage&) {
      ++reads;
      return platform::DBusArgs{tree(objects)};
    });
    for (const char* member : {"Connect", "Disconnect"})
      bus.handle("org.bluez", "org.bluez.Device1", member,
                 [this](const platform::DBusMessage&) -> platform::Result<platform::DBusArgs, platform::DBusError> {
                   if (refuse) return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, *refuse, "refused"});
                   return platform::DBusArgs{};
                 });
    // These must match the connected flags in objects at the start, otherwise a toggle would go
    // the other way from what the list suggests.
    bus.setProperty("org.bluez", "/org/bluez/hci0/dev_K", "org.bluez.Device1", "Connected", DBusValue(false));
    bus.setProperty("org.bluez", "/org/bluez/hci0/dev_B", "org.bluez.Device1", "Connected", DBusValue(true));
    manager = BluetoothManager::make({&bus, &loop, [this](const std::string& l) { log.push_back(l); }});
    // The subscription is kept in a member so that it lasts for the whole test; one test clears it
    // on purpose.
    told = manager->failed.connect([this](const BluetoothManager::Failure& f) { failures.push_back(f); });
  }
  // Advancing the clock runs nothing by itself. The loop has to be drained afterwards for timers
  // that are now due to fire and for their replies to arrive.
  void pass(platform::Clock::Duration d) {
    clock.advance(d);
    loop.runUntilIdle();
  }
  // The signal comes from the unique name :1.9, as on a real bus, so a test first has to make that
  // name the owner of org.bluez.
  void link(const std::string& path, bool connected) {
    bus.deliver({.sender = ":1.9", .path = path,
                 .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged",
                 .args = {DBusValue("org.bluez.Device1"), DBusValue::dictionary({{"Connected", DBusValue(connected)}}),
                          DBusValue::array("s", {})}});
    loop.runUntilIdle();
  }
  // Filtered by interface, so reads of properties and of the tree do not appear; what remains is
  // the connects and disconnects in the order they were sent.
  std::vector<std::string> members() const {
    std::vector<std::string> out;
    for (const auto& c : bus.calls())
      if (c.interface == "org.bluez.Device1") out.push_back(c.member + " " + c.path);
    return out;
  }
};

TEST_F(BluetoothWatch, ReadsAtStartEvery30SecondsAndShortlyAfterALinkChanges) {
  bus.setNameOwner("org.bluez", ":1.9");
  manager->start();
  // The second start must not add a timer or a second read: the count of 1 and the single read
  // after 30 seconds both depend on it.
  manager->start();
  loop.runUntilIdle();
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(manager->devices.get().size(), 2u);
  EXPECT_EQ(manager->devices.get()[0].name, "Buds");
  // The deadline is when the refresh is due and the wake is the latest moment it may run. The 5
  // seconds between them let the loop group it with other work.
  EXPECT_EQ(loop.nextTimerDeadline(), clock.now() + 30s);
  EXPECT_EQ(loop.nextTimerWake(), clock.now() + 35s) << "a refresh may come 5 s late";
  pass(30s);
  EXPECT_EQ(reads, 2) << "one timer however often it is started";
  link("/org/bluez/hci0/dev_K", true);
  // One millisecond short of the delay, so the next step shows that the read falls at exactly 1
  // second and not earlier.
  pass(999ms);
  EXPECT_EQ(reads, 2);
  pass(1ms);
  EXPECT_EQ(reads, 3) << "a link up is read 1 s later";
  link("/org/bluez/hci0/dev_K", false);
  pass(400ms);
  EXPECT_EQ(reads, 4) << "a link gone is read 0.4 s later";
  // A name or a pairing that changes, or a device that appears, waits for the timer.
  bus.deliver({.sender = ":1.9", .path = "/org/bluez/hci0/dev_K",
               .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged",
               .args = {DBusValue("org.bluez.Device1"), DBusValue::dictionary({{"Alias", DBusValue("Desk keys")}, {"Paired", DBusValue(true)}}),
                        DBusValue::array("s", {})}});
  bus.deliver({.sender = ":1.9", .path = "/", .interface = "org.freedesktop.DBus.ObjectManager", .member = "InterfacesAdded",
               .args = {DBusValue(platform::DBusObjectPath{"/org/bluez/hci0/dev_N"}), DBusValue::dictionary({})}});
  // Two seconds is longer than either link delay, and the clock is still well short of the next
  // 30-second read, so any read seen here would have come from these signals.
  pass(2s);
  EXPECT_EQ(reads, 4) << "only a link's change reads early";

  // Compared as a difference because the bus may hold matches that do not belong to the link
  // watch.
  const auto matches = bus.matchCount();
  manager->stop();
  EXPECT_EQ(bus.matchCount(), matches - 1) << "stop drops its match";
  link("/org/bluez/hci0/dev_K", true);
  // Long enough to cover both the link's 1-second delay and two rounds of the timer, so neither
  // may have survived the stop.
  pass(60s);
  EXPECT_EQ(reads, 4) << "nothing reads a stopped manager";
  manager->start();
  loop.runUntilIdle();
  EXPECT_EQ(reads, 5);
  // The manager is running again at this point, so its match is back. Destroying it without a stop
  // has to release the match all the same.
  manager.reset();
  EXPECT_EQ(bus.matchCount(), matches - 1) << "and so does its end";
}

TEST_F(BluetoothWatch, EveryRefusedConnectIsToldAndTheLastFailureStays) {
  manager->start();
  loop.runUntilIdle();
  // Connected devices come first, so Buds is at 0 and Keys at 1. The name is asserted because the
  // toggles below depend on it.
  const auto keys = manager->devices.get()[1];
  ASSERT_EQ(keys.name, "Keys");
  refuse = "org.bluez.Error.Failed";
  manager->toggle(keys);
  loop.runUntilIdle();
  manager->toggle(keys);
  loop.runUntilIdle();
  ASSERT_EQ(failures.size(), 2u) << "the same failure twice is two events";
  EXPECT_EQ(failures[0].sentence, "Keys didn't connect. Is it on and in range?");
  // lastFailure is a value that holds the latest failure, while failed is an event sent for each
  // one. The second identical failure would be lost to someone watching the value alone.
  EXPECT_EQ(manager->lastFailure.get(), failures[1]);
  EXPECT_EQ(log.back(), "Halvo Bluetooth: connecting \u2039Keys\u203a failed (org.bluez.Error.Failed)");
  // One read at start and one after each of the two failures makes 3, with no time passed on the
  // clock.
  EXPECT_EQ(reads, 3) << "a failure reads again at once";

  refuse.reset();
  manager->toggle(keys);
  loop.runUntilIdle();
  EXPECT_EQ(manager->lastFailure.get(), failures[1]) << "a success leaves the last failure as it was";
  pass(400ms);
  EXPECT_EQ(reads, 4) << "a success reads again 0.4 s later";
  // The success is a Connect as well, since the bus still says Connected is false: the fake's
  // reply does not change that property.
  EXPECT_EQ(members(), (std::vector<std::string>{"Connect /org/bluez/hci0/dev_K", "Connect /org/bluez/hci0/dev_K",
                                                 "Connect /org/bluez/hci0/dev_K"}));
}

// Two toggles of one device under way at once each have their answer: neither is dropped.
TEST_F(BluetoothWatch, TwoTogglesOfOneDeviceAtOnceAreBothAnswered) {
  manager->start();
  loop.runUntilIdle();
  const auto keys = manager->devices.get()[1];
  refuse = "org.bluez.Error.Failed";
  manager->toggle(keys);
  // The loop has not run since the first toggle, so both are waiting for their replies at the same
  // time.
  manager->toggle(keys);  // before the first one's replies
  loop.runUntilIdle();
  EXPECT_EQ(failures.size(), 2u) << "the first toggle's answer was dropped";
  EXPECT_EQ(members(), (std::vector<std::string>{"Connect /org/bluez/hci0/dev_K", "Connect /org/bluez/hci0/dev_K"}));
}

// A screen closed while its toggle is under way still has the failure said, and lets the
// manager go once the replies have run.
TEST_F(BluetoothWatch, AToggleOutlivesItsScreenUntilItsRepliesHaveRun) {
  manager->start();
  loop.runUntilIdle();
  const auto keys = manager->devices.get()[1];
  refuse = "org.bluez.Error.Failed";
  manager->toggle(keys);
  // A weak pointer watches the manager without keeping it alive. The listener and the test's own
  // pointer are then dropped while the toggle is still waiting, so from there only the toggle
  // itself can hold the manager.
  std::weak_ptr<BluetoothManager> gone = manager;
  told = {};
  manager.reset();
  loop.runUntilIdle();
  ASSERT_FALSE(log.empty()) << "the failure went unsaid";
  // With the listener gone, the log is the one place left where the failure can be seen.
  EXPECT_EQ(log.back(), "Halvo Bluetooth: connecting \u2039Keys\u203a failed (org.bluez.Error.Failed)");
  EXPECT_TRUE(gone.expired()) << "the finished toggle kept the manager";
}

TEST_F(BluetoothWatch, TheSystemsStateNowDecidesAndSomeDevicesCannotBeToggled) {
  manager->start();
  loop.runUntilIdle();
  // A copy, so it still says connected after the bus has changed, just like a row on a screen that
  // has not been refreshed.
  auto buds = manager->devices.get()[0];
  ASSERT_EQ(buds.name, "Buds");
  // BlueZ says the buds went while the list still shows them connected, and the keys came.
  bus.setProperty("org.bluez", "/org/bluez/hci0/dev_B", "org.bluez.Device1", "Connected", DBusValue(false));
  manager->toggle(buds);
  loop.runUntilIdle();
  refuse = "org.bluez.Error.NotConnected";
  // The property changes after the toggle is made but before the loop runs, and the expected call
  // is a Disconnect. The direction is therefore settled by the reply from the bus and not by the
  // list at the moment of the click.
  manager->toggle(manager->devices.get()[1]);
  bus.setProperty("org.bluez", "/org/bluez/hci0/dev_K", "org.bluez.Device1", "Connected", DBusValue(true));
  loop.runUntilIdle();
  // Both calls go against what the list showed: Buds were listed as connected and get a Connect,
  // Keys were listed as away and get a Disconnect.
  EXPECT_EQ(members(), (std::vector<std::string>{"Connect /org/bluez/hci0/dev_B", "Disconnect /org/bluez/hci0/dev_K"}));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].what, "disconnecting \u2039Keys\u203a failed");
  EXPECT_EQ(failures[0].sentence, "Keys didn't disconnect.");

  log.clear();
  // These two are refused before anything is sent, so their log lines are there without running
  // the loop. The first is an LE link, the second has an address that is not in the tree.
  manager->toggle(BT{"112233445566", "Pen", "11:22:33:44:55:66", Kind::generic, true, true});
  manager->toggle(BT{"FFFFFFFFFFFF", "Gone", "FF:FF:FF:FF:FF:FF", Kind::generic, false, false});
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Halvo Bluetooth: connecting \u2039Pen\u203a failed (a Bluetooth LE link cannot be toggled)",
                     "Halvo Bluetooth: connecting \u2039Gone\u203a failed (no device at FF:FF:FF:FF:FF:FF)"}));
  EXPECT_EQ(failures.size(), 1u) << "neither is a failure a screen shows";
  int handed = 0;
  // When performToggle is set, the toggle is handed to it, once for each call.
  manager->performToggle = [&](const BT&) { ++handed; };
  manager->toggle(buds);
  EXPECT_EQ(handed, 1);
}

// A stated manager shows what it was given: no read at start, on the timer or on a refresh,
// and no empty list laid over the assigned devices (with a bus or without one).
TEST_F(BluetoothWatch, AStatedManagerNeverReadsAndKeepsItsAssignedDevices) {
  bus.setNameOwner("org.bluez", ":1.9");
  const std::vector<BT> given{BT{"AABBCCDDEEFF", "Lamp", "AA:BB:CC:DD:EE:FF", Kind::generic, true, false}};
  auto busless = BluetoothManager::make({nullptr, &loop, [](const std::string&) {}});
  // Raw pointers are enough here, because both managers outlive the loop. The flag is set before
  // start(), which has to see it to leave out the read and the watch.
  for (auto* m : {manager.get(), busless.get()}) {
    m->stated = true;
    m->devices = given;
    m->start();
    // An explicit refresh is tried too. Without the flag, the manager with a bus would read the
    // fixture's Keys and Buds over the given lamp, and the one without a bus might end up with an
    // empty list.
    m->refresh();
    EXPECT_FALSE(m->isWatching());
  }
  // One second past the 30-second refresh, so a timer started by mistake would have fired and
  // shown up in reads.
  pass(31s);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(manager->devices.get(), given);
  EXPECT_EQ(busless->devices.get(), given);
}

}  // namespace
}  // namespace halvo
