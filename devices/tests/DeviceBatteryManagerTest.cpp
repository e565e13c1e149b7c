// The batteries model: the device records' rules, the system report's reading, the merge
// of the three sources by name, the low and connect notices, the refresh timer and the
// Bluetooth watch waiting for a screen.
#include "devices/DeviceBatteryManager.hpp"

#include <gtest/gtest.h>

#include "devices/BLEBatteryReader.hpp"
#include "devices/MemoryBluetoothCentral.hpp"
#include "devices/ReceiverHIDReader.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using M = DeviceBatteryManager;
using Device = M::Device;
using Kind = M::Kind;
using Charge = M::ChargeState;

// Kind and symbol are checked as a chain: the kind found from name and minor type is handed on to
// symbolFor with the name. The kind alone does not settle the symbol, since the three AirPods
// names share Kind::airpods and still give three different symbols.
TEST(DeviceRecords, KindsSymbolsAddressesAndLevelTexts) {
  struct Case {
    std::string name;
    std::optional<std::string> minor;
    Kind kind;
    std::string symbol;
  };
  // "Office AirPods" has the minor type "Headphones" and is still airpods, so the name goes before
  // the minor type. "KEYBOARD" shows the minor type matching in any case, and a type without a
  // kind of its own, such as "Pen", ends up generic just like no type at all.
  for (const auto& c : std::vector<Case>{{"AirPods Max", std::nullopt, Kind::airpods, "airpodsmax"},
                                         {"AirPods Pro", std::nullopt, Kind::airpods, "airpodspro"},
                                         {"Office AirPods", "Headphones", Kind::airpods, "airpods"},
                                         {"Studio", "Headset", Kind::headphones, "headphones"},
                                         {"Desk Mouse", "Mouse", Kind::mouse, "computermouse.fill"},
                                         {"Keys", "KEYBOARD", Kind::keyboard, "keyboard.fill"},
                                         {"Pad", "Trackpad", Kind::trackpad, "rectangle.fill"},
                                         {"Pen", "Pen", Kind::generic, "dot.radiowaves.left.and.right"},
                                         {"Thing", std::nullopt, Kind::generic, "dot.radiowaves.left.and.right"}}) {
    // Spelling out the optional<string_view> gives both branches of the conditional one type. The
    // view borrows c.minor, which lives in the table until the loop ends.
    const auto kind = M::classify(c.name, c.minor ? std::optional<std::string_view>(*c.minor) : std::nullopt);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(M::symbolFor(c.name, kind), c.symbol) << c.name;
  }

  // Hex digits are kept in order and upper-cased, the rest is dropped: of "Magic Mouse" only a, c
  // and e remain. The same rule strips colons and dashes, so a real address and a name go through
  // one function.
  EXPECT_EQ(M::hexAddress("Magic Mouse"), "ACE");
  EXPECT_EQ(M::hexAddress("AA:BB:CC:DD:EE:FF"), "AABBCCDDEEFF");
  EXPECT_EQ(M::hexAddress("aa-bb-cc-dd-ee-ff"), "AABBCCDDEEFF");
  EXPECT_EQ(M::hexAddress("Pix Hum"), "");
  // Full-width 1 and small a stay full-width; the a becomes the full-width capital A, not the
  // ASCII one, and z is dropped.
  EXPECT_EQ(M::hexAddress("\xEF\xBC\x91\xEF\xBD\x81z"), "\xEF\xBC\x91\xEF\xBC\xA1") << "full-width digits and letters count";

  struct Level {
    std::string text;
    std::optional<std::int64_t> level;
  };
  // Blanks, tabs and wide spaces are trimmed around the number and its percent sign, but a newline
  // or line separator makes the text unreadable. One sign at most is taken. The number fills 64
  // bits, and one past the maximum gives no level instead of a clamped one. There is no 0 to 100
  // check at this stage, so -5 comes through.
  for (const auto& c : std::vector<Level>{{"85%", 85},
                                          {" 7 %", 7},
                                          {"-5", -5},
                                          {"+12", 12},
                                          {"abc", std::nullopt},
                                          {"", std::nullopt},
                                          {"%", std::nullopt},
                                          {"7\n", std::nullopt},
                                          {"\u00A085\u2009%\t", 85},
                                          {"\u300040\u3000", 40},
                                          {"\u202F7\u205F", 7},
                                          {"\u20287", std::nullopt},
                                          {"+-5", std::nullopt},
                                          {"-+5", std::nullopt},
                                          {"+", std::nullopt},
                                          {"99999999999", 99999999999},
                                          {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                                          {"9223372036854775808", std::nullopt}})
    EXPECT_EQ(M::levelFromText(c.text), c.level) << c.text;

  // Parts are added from the weakest to the strongest: the case level counts while it is alone,
  // the earbud levels replace it, and a single level wins over them. The left bud drops to 10 at
  // the end to show that single wins by rank and not by being lowest.
  Device d;
  EXPECT_EQ(d.level(), std::nullopt);
  d.caseLevel = 80;
  EXPECT_EQ(d.level(), 80);
  d.left = 40;
  d.right = 60;
  EXPECT_EQ(d.level(), 40);
  d.single = 55;
  d.left = 10;
  EXPECT_EQ(d.level(), 55);
}

TEST(DeviceRecords, TheSystemReportsConnectedDevices) {
  // Each list entry is an object keyed by the device's name. Of the four entries two survive:
  // "Skipped" has a string for a body, and "Old Keys" sits in the list of devices that are not
  // connected.
  const auto list = M::parseSystemReport(R"({"SPBluetoothDataType": [{
      "device_connected": [
        {" AirPods Pro ": {"device_address": "AA:BB:CC:DD:EE:FF", "device_minorType": "Headphones",
                           "device_batteryLevelLeft": "85%", "device_batteryLevelRight": "100%",
                           "device_batteryLevelCase": "40%"}},
        {"Magic Mouse": {"device_batteryLevelMain": 50, "device_minorType": "Mouse"}},
        {"Skipped": "not an object"}],
      "device_not_connected": [{"Old Keys": {"device_batteryLevelMain": "30%"}}]}]})");
  // An ASSERT, because the lines below index both elements and must not run on a shorter list.
  ASSERT_EQ(list.size(), 2u);
  // The two records are told apart by name, so the test does not depend on the order in which the
  // parser returns them.
  const auto& buds = list[0].name == "AirPods Pro" ? list[0] : list[1];
  const auto& mouse = list[0].name == "AirPods Pro" ? list[1] : list[0];
  EXPECT_EQ(buds.address, "AABBCCDDEEFF");
  EXPECT_EQ(buds.kind, Kind::airpods);
  EXPECT_EQ(buds.symbol, "airpodspro");
  EXPECT_EQ(buds.left, 85);
  EXPECT_EQ(buds.right, 100);
  EXPECT_EQ(buds.caseLevel, 40);
  // The case at 40 is lower than both buds, yet the level is 85: the case does not count once a
  // bud has a level.
  EXPECT_EQ(buds.level(), 85);
  EXPECT_EQ(mouse.address, "ACE") << "no address: the name's hex form";
  EXPECT_EQ(mouse.single, std::nullopt) << "a number is no level text";
  EXPECT_EQ(mouse.kind, Kind::mouse);
  // A wrong shape at any depth, an object where the device list belongs, or text that is no JSON
  // gives an empty list and no exception.
  for (const char* bad : {"[]", "{}", R"({"SPBluetoothDataType": []})", R"({"SPBluetoothDataType": [{}]})",
                          R"({"SPBluetoothDataType": [{"device_connected": {}}]})", "not json"})
    EXPECT_TRUE(M::parseSystemReport(bad).empty()) << bad;
}

// White space past ASCII around a name: a no-break space, next line, line separator and
// ideographic space as much as a blank.
const char* const kWideSpaces[] = {"\u00A0", "\u0085", "\u2028", "\u3000"};

TEST(DeviceRecords, AReportedNameIsTrimmedOfUnicodeWhiteSpace) {
  for (const std::string ws : kWideSpaces) {
    // The spaces look alike or invisible in a failure message, so the trace prints them in escaped
    // form.
    SCOPED_TRACE(::testing::PrintToString(ws));
    // The space goes into the key as raw UTF-8, not as a JSON escape, on both sides of the name.
    const auto list = M::parseSystemReport(R"({"SPBluetoothDataType": [{"device_connected": [{")" + ws + "Desk Mouse" + ws +
                                           R"(": {"device_batteryLevelMain": "60%"}}]}]})");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Desk Mouse");
    EXPECT_EQ(list[0].address, "DEE") << "the trimmed name's hex form";
    EXPECT_EQ(list[0].single, 60);
  }
}

// A receiver that answers nothing; its state comes from reports the test hands it.
class QuietLink final : public HidReceiverLink {
 public:
  void send(const std::vector<std::uint8_t>&) override {}
};

// Time and work move only when a test says so: it advances the clock, then calls settle. A test
// fills report, central, receiver and answer first, then calls make and start. What the model
// sends out is collected in posted and ended, and reportRuns counts the reads of the system
// report.
class DeviceBatteryManagerTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  // Built from the clock, so it has to be declared after it.
  platform::RunLoop loop{clock};
  std::vector<Device> report;
  int reportRuns = 0;
  std::vector<M::Activity> posted;
  std::vector<std::string> ended;
  std::shared_ptr<MemoryBluetoothCentral> central = std::make_shared<MemoryBluetoothCentral>();
  // The link factory ignores the report callback it is given; reports reach the reader through
  // handle, as receiverDevice does it.
  std::shared_ptr<ReceiverHIDReader> receiver = std::make_shared<ReceiverHIDReader>(
      [](std::function<void(const HidReport&)>) { return std::make_unique<QuietLink>(); }, &loop);
  M::BluetoothAnswer answer = M::BluetoothAnswer::allowed;
  // Declared last and so destroyed first, while the loop and the members its sources reach through
  // this still exist.
  std::unique_ptr<M> manager;

  // May be called again within a test: the new manager is built first, then the assignment
  // destroys the old one. Counters and collected notices carry over, since they belong to the
  // fixture.
  void make() {
    M::Sources s;
    s.loop = &loop;
    s.systemReport = [this] {
      ++reportRuns;
      return report;
    };
    // Reads the member when the manager asks, not when make runs. A test that wants a new central
    // therefore replaces it before the manager can ask.
    s.makeCentral = [this] { return central; };
    s.receiver = receiver;
    s.post = [this](const M::Activity& a) { posted.push_back(a); };
    s.end = [this](const std::string& id) { ended.push_back(id); };
    s.bluetoothAnswer = [this] { return answer; };
    manager = std::make_unique<M>(std::move(s));
  }
  // Two rounds, so that work the loop does after the first delivery can ask the central for
  // something more and still have the answer handled before the test looks.
  void settle() {
    central->deliver();
    loop.runUntilIdle();
    central->deliver();
    loop.runUntilIdle();
  }
  static Device reported(std::string name, std::optional<int> single = std::nullopt, std::string address = "") {
    Device d;
    d.name = std::move(name);
    // Works on d.name because name has already been moved from. Without a given address the record
    // gets the hex form of its name, the same form the model uses.
    d.address = address.empty() ? M::hexAddress(d.name) : std::move(address);
    d.single = single;
    return d;
  }
  // A receiver's device in slot `slot`: battery feature 6, name feature 7.
  void receiverDevice(std::uint8_t slot, const std::string& name, std::uint8_t type, std::uint8_t level, std::uint8_t status) {
    // The feature numbers come first, because the later reports carry them as their third byte: 7
    // for type, length and name, 6 for the battery.
    receiver->handle({0x11, slot, 0x00, 0x0D, 6});
    receiver->handle({0x11, slot, 0x00, 0x0E, 7});
    receiver->handle({0x11, slot, 7, 0x2C, type});
    // The length is sent ahead of the text, as the name chunk is padded with zeros and does not
    // show where the name ends.
    receiver->handle({0x11, slot, 7, 0x0C, static_cast<std::uint8_t>(name.size())});
    std::vector<std::uint8_t> chunk(20, 0);
    chunk[0] = 0x11;
    chunk[1] = slot;
    chunk[2] = 7;
    chunk[3] = 0x1C;
    // The text starts at index 4 and stops before 19, so at most 15 characters fit. Names used
    // with this helper should be no longer, since the length sent above is the full one.
    for (std::size_t i = 0; i < name.size() && 4 + i < 19; ++i) chunk[4 + i] = static_cast<std::uint8_t>(name[i]);
    receiver->handle(chunk);
    // The tests below see status 1 come out as charging and 3 as full.
    receiver->handle({0x11, slot, 6, 0x1D, level, 0, status});
  }
  // The match is exact, case included, so it also tells whose spelling won a merge. The pointer
  // refers into the manager's list: look it up again after anything that can change the list.
  const Device* named(const std::string& name) const {
    for (const auto& d : manager->devices.get())
      if (d.name == name) return &d;
    return nullptr;
  }
};

TEST_F(DeviceBatteryManagerTest, TheThreeSourcesMergeByName) {
  auto keyboard = reported("Travel Keyboard", std::nullopt, "112233445566");
  keyboard.symbol = "keyboard.fill";
  keyboard.kind = Kind::keyboard;
  auto buds1 = reported("AirPods", std::nullopt, "AA");
  buds1.left = 70;
  buds1.symbol = "airpods";
  auto buds2 = reported("AirPods", std::nullopt, "BB");
  buds2.left = 10;
  buds2.right = 90;
  buds2.caseLevel = 50;
  // Like the keyboard, the lamp is reported without a level. The difference is who knows it: the
  // LE reader's 61 fills the keyboard, while the receiver's 70 does not bring the lamp in.
  auto silent = reported("Desk Lamp", std::nullopt);
  auto deskMouse = reported("desk mouse", 44);
  report = {keyboard, buds1, buds2, silent, deskMouse};
  central->setState(BluetoothCentral::State::poweredOn);
  central->add("LE-1", "travel keyboard", 61);
  central->add("LE-2", "Magic Mouse", 33);
  make();
  receiverDevice(1, "Desk Mouse", 3, 80, 1);  // charging
  receiverDevice(2, "Desk Lamp", 0, 70, 0);
  receiverDevice(3, "Pix Hum", 3, 12, 3);
  manager->start();
  settle();

  const auto& list = manager->devices.get();
  std::vector<std::string> names;
  for (const auto& d : list) names.push_back(d.name);
  // Plain order compares bytes, which puts capitals before small letters: "desk mouse" comes after
  // "Travel Keyboard". Its small d also shows that the report's spelling stays over the receiver's
  // "Desk Mouse".
  EXPECT_EQ(names, (std::vector<std::string>{"AirPods", "Magic Mouse", "Pix Hum", "Travel Keyboard", "desk mouse"}))
      << "one per name, in plain order; a reported device without a level stays out even when a reader knows its name";
  const auto* kb = named("Travel Keyboard");
  ASSERT_TRUE(kb);
  EXPECT_EQ(kb->single, 61) << "the LE reader's level for a report without one";
  EXPECT_EQ(kb->address, "112233445566");
  EXPECT_EQ(kb->symbol, "keyboard.fill");
  const auto* buds = named("AirPods");
  ASSERT_TRUE(buds);
  EXPECT_EQ(buds->address, "AA");
  EXPECT_EQ(buds->left, 70) << "the first one's own level stays";
  EXPECT_EQ(buds->right, 90);
  EXPECT_EQ(buds->caseLevel, 50);
  EXPECT_EQ(buds->symbol, "airpods");
  const auto* magic = named("Magic Mouse");
  ASSERT_TRUE(magic);
  EXPECT_EQ(magic->address, "ACE") << "a device only a reader knows goes by its name's hex form";
  EXPECT_EQ(magic->kind, Kind::generic);
  EXPECT_EQ(magic->symbol, "dot.radiowaves.left.and.right");
  const auto* hub = named("Pix Hum");
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->address, "") << "a name without hex digits gives no address";
  EXPECT_EQ(hub->symbol, "computermouse.fill");
  EXPECT_EQ(hub->charge, Charge::full);
  const auto* desk = named("desk mouse");
  ASSERT_TRUE(desk);
  EXPECT_EQ(desk->single, 44) << "the report's own level";
  EXPECT_EQ(desk->charge, Charge::charging) << "the receiver's charging state by name";
  EXPECT_EQ(reportRuns, 1);
  EXPECT_TRUE(posted.empty()) << "devices that show up low tell nothing";
}

TEST_F(DeviceBatteryManagerTest, LowIsToldOncePerCrossingAndEveryMinuteRefreshes) {
  report = {reported("Buds", 25, "AABBCCDDEEFF")};
  make();
  manager->start();
  settle();
  // The new level is set before the clock moves, so the read that the minute triggers already sees
  // it.
  const auto tick = [&](int level) {
    report[0].single = level;
    clock.advance(M::refreshInterval);
    settle();
  };
  // The limit itself is low: a notice needs a level above 20 before and one of 20 or less now.
  // That is why 21 to 20 counts, and why rising to 30 or 21 arms the next notice.
  for (int level : {15, 18, 30, 12, 21, 20, 19}) tick(level);
  ASSERT_EQ(posted.size(), 3u) << "25 → 15, 30 → 12 and 21 → 20 cross; 15 → 18, 20 → 19 do not";
  EXPECT_EQ(posted[0].id, "device.low");
  EXPECT_EQ(posted[0].priority, 91);
  EXPECT_EQ(posted[0].event, M::Activity::Event::low);
  EXPECT_EQ(posted[0].device.single, 15);
  EXPECT_EQ(posted[1].device.single, 12);
  EXPECT_EQ(posted[2].device.single, 20);
  EXPECT_EQ(reportRuns, 8) << "one report read at start and one per minute";

  report.clear();
  clock.advance(M::refreshInterval);
  settle();
  EXPECT_TRUE(manager->devices.get().empty()) << "a device the report lost goes";

  // Names without hex digits but "E" share an address: a newcomer that shows up low is no
  // crossing of the other's level.
  posted.clear();
  report = {reported("MX Keys", 77)};
  clock.advance(M::refreshInterval);
  settle();
  report.push_back(reported("Mouse", 9));
  // Both names reduce to "E". If previous levels were looked up by address alone, the mouse's 9
  // would be compared with the keyboard's 77 and posted as low. The check keeps this premise true
  // should the names be edited.
  ASSERT_EQ(report[0].address, report[1].address);
  clock.advance(M::refreshInterval);
  settle();
  EXPECT_TRUE(posted.empty());
}

TEST_F(DeviceBatteryManagerTest, NamesAroundWhichOnlyWhiteSpaceDiffersAreOneDevice) {
  make();
  manager->start();
  for (const std::string ws : kWideSpaces) {
    SCOPED_TRACE(::testing::PrintToString(ws));
    // The two names differ in case and in the side the space is on. They must fold into one
    // record, and the first one's 40 stays over the second's 30.
    report = {reported("Buds" + ws, 40), reported(ws + "buds", 30)};
    clock.advance(M::refreshInterval);
    settle();
    ASSERT_EQ(manager->devices.get().size(), 1u);
    EXPECT_EQ(manager->devices.get()[0].single, 40);
  }
}

TEST_F(DeviceBatteryManagerTest, TheMinuteRefreshMayComeTenSecondsLate) {
  receiver = std::make_shared<ReceiverHIDReader>();  // no receiver: no poll timer of its own
  // With Bluetooth refused as well, the refresh timer is the one left for the loop to report.
  answer = M::BluetoothAnswer::refused;
  make();
  manager->start();
  settle();
  EXPECT_EQ(loop.nextTimerDeadline(), clock.now() + 60s);
  // The deadline is when the timer is due, the wake is the latest moment it may run: 60 s plus 10
  // s of leeway.
  EXPECT_EQ(loop.nextTimerWake(), clock.now() + 70s);
}

// The LE reader's level fills only a reported device that has none: a device the report
// gives a level keeps the report's record, levels and charge, whatever the reader says.
TEST_F(DeviceBatteryManagerTest, AReportedLevelStaysOverTheLEReaders) {
  // A case level alone already counts as a level, so the reader's 12 must not appear as single
  // beside it. Where there is no level, the 12 fills in.
  const struct {
    const char* what;
    std::optional<int> single, caseLevel;
    std::optional<int> shown, shownCase;
  } cases[] = {
      {"a single level", 77, std::nullopt, 77, std::nullopt},
      {"only a case level", std::nullopt, 40, std::nullopt, 40},
      {"no level", std::nullopt, std::nullopt, 12, std::nullopt},
  };
  for (const auto& c : cases) {
    auto keys = reported("MX Keys", c.single, "AABBCCDDEE01");
    keys.caseLevel = c.caseLevel;
    keys.charge = Charge::discharging;
    report = {keys};
    // A new central for each case, so that accessories added for an earlier case do not pile up.
    central = std::make_shared<MemoryBluetoothCentral>();
    central->setState(BluetoothCentral::State::poweredOn);
    central->add("LE-1", "mx keys", 12);
    make();
    manager->start();
    settle();
    ASSERT_EQ(manager->devices.get().size(), 1u) << c.what;
    const auto& d = manager->devices.get()[0];
    EXPECT_EQ(d.single, c.shown) << c.what;
    EXPECT_EQ(d.caseLevel, c.shownCase) << c.what;
    EXPECT_EQ(d.address, "AABBCCDDEE01") << c.what;
    // This asks whether a level is present, not whether it is above zero. When the reader's level
    // fills the record, the reported charging state no longer holds and becomes unknown.
    EXPECT_EQ(d.charge, c.single || c.caseLevel ? Charge::discharging : Charge::unknown) << c.what;
    EXPECT_TRUE(posted.empty()) << c.what;
  }
}

TEST_F(DeviceBatteryManagerTest, AConnectIsToldAfterItsRefreshAndStopEndsBoth) {
  report = {reported("Buds", 60, "AABBCCDDEEFF")};
  central->setState(BluetoothCentral::State::poweredOn);
  make();
  manager->start();
  settle();
  ASSERT_TRUE(central->onLinkChange) << "the watch hears links";
  // The link's address is in small letters with dashes while the record has "AABBCCDDEEFF"; they
  // meet only after the address is normalized.
  central->onLinkChange("aa-bb-cc-dd-ee-ff", true);
  clock.advance(1400ms);
  settle();
  EXPECT_TRUE(posted.empty()) << "not before 1.5 s";
  clock.advance(100ms);
  settle();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, "device.connect");
  EXPECT_EQ(posted[0].priority, 88);
  EXPECT_EQ(posted[0].device.name, "Buds");

  // A connect whose device never shows up tells nothing and is forgotten.
  central->onLinkChange("01:02:03:04:05:06", true);
  clock.advance(1500ms);
  settle();
  EXPECT_EQ(posted.size(), 1u);
  // Taken after the connect refreshes, so the difference below belongs to the lost link alone. The
  // whole test stays within 4 s up to the stop, well short of the minute refresh.
  const int runs = reportRuns;
  central->onLinkChange("01:02:03:04:05:06", false);
  clock.advance(500ms);
  settle();
  EXPECT_EQ(reportRuns, runs + 1) << "a link gone refreshes after 0.5 s";

  manager->stop();
  // Both notices are ended on stop, whether or not they were posted: no low notice came up in this
  // test.
  EXPECT_EQ(ended, (std::vector<std::string>{"device.connect", "device.low"}));
  EXPECT_TRUE(manager->devices.get().empty());
  EXPECT_FALSE(manager->bluetoothRunning());
  clock.advance(M::refreshInterval * 2);
  settle();
  EXPECT_EQ(reportRuns, runs + 1) << "no refresh after stop";
  manager->start();
  settle();
  EXPECT_EQ(manager->devices.get().size(), 1u) << "started again";
}

// BlueZ's tree lists a connected LE accessory by its link address without a level; the LE
// reader's level fills it, and its link coming up is told under that address.
TEST_F(DeviceBatteryManagerTest, AnLEAccessoryConnectingIsToldByItsReportedAddress) {
  report = {reported("MX Master", std::nullopt, "F00D12345678")};
  central->setState(BluetoothCentral::State::poweredOn);
  // The accessory's own id "LE-1" is not its link address. The connect below arrives under the
  // link address, which matches the one in the report once the colons are gone.
  central->add("LE-1", "MX Master", 64)->linkAddress = "F0:0D:12:34:56:78";
  make();
  manager->start();
  settle();
  ASSERT_TRUE(named("MX Master"));
  EXPECT_EQ(named("MX Master")->address, "F00D12345678");
  EXPECT_EQ(named("MX Master")->single, 64);
  central->onLinkChange("F0:0D:12:34:56:78", true);
  clock.advance(1500ms);
  settle();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, "device.connect");
  EXPECT_EQ(posted[0].device.name, "MX Master");
}

// Both ends of the range are tested from each side that matters: 0 and 100 are levels, -5 and 101
// are not. A level of 0 must not be mistaken for a missing one.
TEST_F(DeviceBatteryManagerTest, ALevelOutside0To100IsNoLevel) {
  const struct {
    std::int64_t level;
    std::optional<int> shown;
  } cases[] = {{255, std::nullopt}, {101, std::nullopt}, {-5, std::nullopt}, {100, 100}, {0, 0}};
  for (const auto& c : cases) {
    posted.clear();
    report = {reported("Keys", static_cast<int>(c.level), "AABBCCDDEEFF")};
    central = std::make_shared<MemoryBluetoothCentral>();
    central->setState(BluetoothCentral::State::poweredOn);
    // The LE level is an unsigned byte, where -5 would wrap to 251, so the negative case goes
    // through the report alone.
    if (c.level >= 0) central->add("LE-1", "Mouse", static_cast<std::uint8_t>(c.level));
    make();
    manager->start();
    settle();
    const auto* keys = named("Keys");
    // A device missing from the list and one listed without a level are treated alike here.
    EXPECT_EQ(keys ? keys->single : std::nullopt, c.shown) << c.level;
    if (c.level >= 0) {
      const auto* mouse = named("Mouse");
      EXPECT_EQ(mouse ? mouse->single : std::nullopt, c.shown) << c.level;
    }
    for (const auto& e : manager->remembered.get())
      EXPECT_TRUE(c.shown.has_value()) << c.level << " was remembered as " << e.level;
    if (c.shown) continue;
    // A level that was fine running to 255 raises no low notice either.
    report[0].single = 60;
    clock.advance(M::refreshInterval);
    settle();
    report[0].single = static_cast<int>(c.level);
    clock.advance(M::refreshInterval);
    settle();
    for (const auto& a : posted) EXPECT_NE(a.id, "device.low") << c.level;
  }
}

TEST_F(DeviceBatteryManagerTest, AReportAnsweredLaterLandsOnlyInItsOwnRun) {
  std::vector<std::function<void(std::vector<Device>)>> asked;
  M::Sources s;
  s.loop = &loop;
  // The callbacks are kept, so the test decides when, and after which other calls, each report is
  // answered.
  s.readReport = [&](std::function<void(std::vector<Device>)> done) { asked.push_back(std::move(done)); };
  s.bluetoothAnswer = [] { return M::BluetoothAnswer::allowed; };
  s.receiver = receiver;
  s.post = [this](const M::Activity& a) { posted.push_back(a); };
  manager = std::make_unique<M>(std::move(s));
  manager->start();
  ASSERT_EQ(asked.size(), 1u);
  // The answer is taken in at once on the calling thread; no settle is needed before the list is
  // checked.
  asked[0]({reported("Buds", 60, "AABBCCDDEEFF")});
  ASSERT_EQ(manager->devices.get().size(), 1u);
  // This asks for a second report, and stop comes before its answer, which then belongs to a run
  // that has ended.
  manager->refresh(false);
  manager->stop();
  asked[1]({reported("Buds", 60, "AABBCCDDEEFF")});
  EXPECT_TRUE(manager->devices.get().empty()) << "a stopped model shows no devices";
}

// Here the read waits on a second loop when stop is called. The worker runs first to do the read,
// then the main loop, where the result would land.
TEST_F(DeviceBatteryManagerTest, AReportLandingAfterAStopIsDropped) {
  platform::RunLoop worker{clock};
  report = {reported("Buds", 60)};
  M::Sources s;
  s.loop = &loop;
  s.background = &worker;
  s.systemReport = [this] { return report; };
  s.bluetoothAnswer = [] { return M::BluetoothAnswer::allowed; };
  s.receiver = receiver;
  manager = std::make_unique<M>(std::move(s));
  manager->start();
  manager->stop();
  worker.runUntilIdle();
  loop.runUntilIdle();
  EXPECT_TRUE(manager->devices.get().empty()) << "a stopped model shows no devices";
  // Start, stop and start again leave a read of an ended run queued beside the current one. Being
  // started is therefore not enough for a result to land; it has to come from the same run.
  manager->start();
  manager->stop();
  manager->start();
  worker.runUntilIdle();
  loop.runUntilIdle();
  EXPECT_EQ(manager->devices.get().size(), 1u) << "only the current run's read lands";
}

TEST_F(DeviceBatteryManagerTest, BluetoothWaitsForAScreenUnlessAllowedAndNeverWhenRefused) {
  report = {reported("Buds", 60)};
  answer = M::BluetoothAnswer::notAsked;
  make();
  manager->start();
  settle();
  EXPECT_FALSE(manager->bluetoothRunning());
  EXPECT_EQ(reportRuns, 0) << "the report needs the Bluetooth watch";
  EXPECT_TRUE(manager->devices.get().empty());
  manager->surfaceShown();
  settle();
  EXPECT_TRUE(manager->bluetoothRunning());
  EXPECT_EQ(manager->devices.get().size(), 1u);

  // A screen shown before the start lets the start begin the watch.
  make();
  // The screen is remembered while the manager is stopped, and start then begins the watch
  // directly, without a settle in between.
  manager->surfaceShown();
  EXPECT_FALSE(manager->bluetoothRunning()) << "not started: only noted";
  manager->start();
  EXPECT_TRUE(manager->bluetoothRunning());

  answer = M::BluetoothAnswer::refused;
  make();
  // The receiver is a source of its own that needs no Bluetooth permission, so its device still
  // shows when the answer is refused. Showing a screen does not overrule the refusal.
  receiverDevice(1, "Desk Mouse", 3, 80, 0);
  manager->start();
  manager->surfaceShown();
  settle();
  EXPECT_FALSE(manager->bluetoothRunning());
  ASSERT_EQ(manager->devices.get().size(), 1u) << "the receiver still shows";
  EXPECT_EQ(manager->devices.get()[0].name, "Desk Mouse");
  // The counter runs across all three managers in this test.
  EXPECT_EQ(reportRuns, 2) << "the first two watches read it, the refused one never";
}

// The loops are run one at a time to follow a report: start queues the read on the worker, the
// worker reads, and the main loop stores the result. Each check in between shows that the step
// before did not do the next one's work.
TEST_F(DeviceBatteryManagerTest, TheReportIsReadOffTheLoopAndHandedBack) {
  platform::RunLoop worker{clock};
  report = {reported("Buds", 60)};
  M::Sources s;
  s.loop = &loop;
  s.background = &worker;
  s.systemReport = [this] { return report; };
  s.bluetoothAnswer = [] { return M::BluetoothAnswer::allowed; };
  s.receiver = receiver;
  manager = std::make_unique<M>(std::move(s));
  manager->start();
  loop.runUntilIdle();
  EXPECT_TRUE(manager->devices.get().empty()) << "nothing before the worker ran";
  worker.runUntilIdle();
  EXPECT_TRUE(manager->devices.get().empty()) << "the worker does not touch the model";
  loop.runUntilIdle();
  EXPECT_EQ(manager->devices.get().size(), 1u);
  // A manager gone before the answer lands is left alone.
  manager->refresh(false);
  // The read is still queued at this point. It captures the test and not the manager, so it can
  // still run; handing back its result must notice that the manager is gone.
  manager.reset();
  worker.runUntilIdle();
  loop.runUntilIdle();
}

}  // namespace
}  // namespace halvo
