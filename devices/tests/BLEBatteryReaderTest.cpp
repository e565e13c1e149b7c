// The Bluetooth LE battery reader against an in-memory central: only connected
// peripherals, a fresh read on every scan, pruning of what the system no longer lists,
// lookups by name, and stop letting go of everything.
#include "devices/BLEBatteryReader.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "devices/MemoryBluetoothCentral.hpp"

namespace halvo {
namespace {

// Joins a fresh reader to a fresh in-memory central for each test and counts its updates. The
// central holds its answers back, so a test can check what `scan` does by itself before `deliver`
// lets the replies through.
class BLEBatteryReaderTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryBluetoothCentral> central = std::make_shared<MemoryBluetoothCentral>();
  std::shared_ptr<BLEBatteryReader> reader = BLEBatteryReader::make();
  int updates = 0;

  void SetUp() override {
    reader->onUpdate = [this] { ++updates; };
    reader->setCentral(central);
  }
  // Delivers the state change and every answer it leads to, so the first full round of discovery
  // and reading is over on return.
  void powerOn() {
    central->setState(BluetoothCentral::State::poweredOn);
    central->deliver();
  }
  std::optional<std::int64_t> levelOf(const std::string& id) const {
    auto it = reader->readings().find(id);
    return it == reader->readings().end() ? std::nullopt : std::optional(it->second.level);
  }
  int count(const std::string& request) const {
    return static_cast<int>(std::count(central->requests.begin(), central->requests.end(), request));
  }
};

TEST_F(BLEBatteryReaderTest, AScanBeforeTheCentralIsOnDoesNothing) {
  for (auto s : {BluetoothCentral::State::unknown, BluetoothCentral::State::poweredOff, BluetoothCentral::State::unauthorized,
                 BluetoothCentral::State::resetting}) {
    // Added and removed within each round, so there is always a connected peripheral that a
    // premature scan could find. Neither call writes to `requests`.
    central->add("kb", "Keyboard", 80);
    central->setState(s);
    central->deliver();
    reader->scan();
    EXPECT_TRUE(central->requests.empty()) << "no retrieval, connection or discovery";
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(reader->connected().empty());
    central->remove("kb");
  }
  auto none = BLEBatteryReader::make();
  none->scan();  // without a central
  EXPECT_TRUE(none->readings().empty());
}

TEST_F(BLEBatteryReaderTest, PoweringOnReadsEveryConnectedPeripheralsLevel) {
  // 0x64 is 100, the level expected below.
  central->add("kb", "Keyboard", 0x64);
  // Covers three things at once: a name with white space around it, a level above 100 and a
  // characteristic that cannot notify.
  central->add("mouse", "  Mouse\n", 0xFF, true, false);
  auto connecting = central->add("pad", std::nullopt, 42);
  // `add` makes peripherals connected, so the state is set by hand. Delivering the connect answer
  // turns it to connected, and the level can then be read.
  connecting->state_ = BluetoothPeripheral::State::connecting;
  central->add("hid-only", "Pen", std::nullopt);
  powerOn();
  EXPECT_EQ(count("retrieve"), 1);
  EXPECT_EQ(count("connect pad"), 1) << "a peripheral not yet connected is connected first";
  EXPECT_EQ(count("connect kb"), 0);
  EXPECT_EQ(levelOf("kb"), 100);
  EXPECT_EQ(levelOf("mouse"), 255) << "not clamped";
  EXPECT_EQ(levelOf("pad"), 42);
  EXPECT_EQ(levelOf("hid-only"), std::nullopt) << "no Battery Service, no reading";
  // The table of connected peripherals also holds the one without a Battery Service, so it has one
  // entry more than the readings.
  EXPECT_EQ(reader->connected().size(), 4u);
  EXPECT_EQ(reader->readings().at("mouse").name, "Mouse");
  EXPECT_EQ(reader->readings().at("pad").name, "Device");
  EXPECT_EQ(count("notify kb"), 1);
  EXPECT_EQ(count("notify mouse"), 0) << "a level that cannot notify is only read";
  // A notification carries a new level without a scan.
  const int before = updates;
  // The central posts this only if the reader turned notifications on, so the new level also
  // proves the subscription.
  central->changeLevel("kb", 61);
  central->deliver();
  EXPECT_EQ(levelOf("kb"), 61);
  EXPECT_EQ(updates, before + 1);
}

TEST_F(BLEBatteryReaderTest, EveryScanReadsAgainAndPrunesWhatTheSystemDropped) {
  central->add("kb", "Keyboard", 80);
  central->add("mouse", "Mouse", 50);
  powerOn();
  ASSERT_EQ(levelOf("mouse"), 50);
  central->remove("mouse");  // gone from the system's list, never reported as disconnected
  // Taken after the first round, so the checks below count only what the next scan adds.
  const int reads = count("read kb");
  const int before = updates;
  reader->scan();
  // Checked before `deliver`, so this update must come from inside `scan` and not from a reply.
  EXPECT_EQ(updates, before + 1) << "once, synchronously, with the tables final";
  EXPECT_EQ(levelOf("mouse"), std::nullopt);
  EXPECT_FALSE(reader->connected().count("mouse"));
  EXPECT_EQ(count("cancel mouse"), 0) << "a peripheral let go is not disconnected";
  central->deliver();
  EXPECT_EQ(count("read kb"), reads + 1) << "a fresh read on each scan";

  // Nobody listed at all: both tables empty, and the update still comes.
  central->remove("kb");
  reader->scan();
  EXPECT_TRUE(reader->readings().empty());
  EXPECT_TRUE(reader->connected().empty());
  // Three updates: the scan that dropped the mouse, the delivered read of the keyboard, though its
  // level is still 80, and the scan that found nobody.
  EXPECT_EQ(updates, before + 3);
}

TEST_F(BLEBatteryReaderTest, TheUpdateSeesTheFinalTables) {
  central->add("kb", "Keyboard", 80);
  powerOn();
  central->remove("kb");
  // Starts with a value, so an empty result can only come from the handler having run.
  std::optional<std::int64_t> seen = 1;
  // Looks the level up from within the callback, which would still find 80 if the update came
  // before the pruning.
  reader->onUpdate = [&] { seen = reader->level("Keyboard"); };
  reader->scan();
  EXPECT_EQ(seen, std::nullopt) << "the lookup from inside the update sees the pruned readings";
}

TEST_F(BLEBatteryReaderTest, ADisconnectDropsOnlyTheReading) {
  central->add("kb", "Keyboard", 80);
  powerOn();
  const int before = updates;
  // Unlike `remove`, this leaves the peripheral in the system's list, which is why the next scan
  // finds it again.
  central->disconnect("kb");
  central->deliver();
  EXPECT_EQ(levelOf("kb"), std::nullopt);
  EXPECT_TRUE(reader->connected().count("kb")) << "kept until a scan no longer lists it";
  EXPECT_EQ(updates, before + 1);
  reader->scan();
  // Asked for once: in the first round it was already connected and needed no request.
  EXPECT_EQ(count("connect kb"), 1) << "still listed: connected again";
  central->deliver();
  EXPECT_EQ(levelOf("kb"), 80);
}

TEST(BLEBatteryReaderNames, AReadingsNameIsTrimmedOfUnicodeWhiteSpace) {
  struct Case {
    std::optional<std::string> peripheral;
    std::string reading;
  };
  // Covers the no-break space, next line, line separator and ideographic space beside plain
  // spaces. A name made only of these counts as no name and becomes "Device".
  const Case cases[] = {
      {"\u00A0Buds\u00A0", "Buds"},
      {"Keys\u0085", "Keys"},
      {"\u2028Pad\u2028", "Pad"},
      {"\u3000Pen", "Pen"},
      {"Desk\u00A0Mouse", "Desk\u00A0Mouse"},  // only the ends
      {"\u00A0\u00A0\u00A0", "Device"},
      {"\u3000\u2028", "Device"},
      {"   ", "Device"},
      {std::nullopt, "Device"},
  };
  for (const auto& c : cases) EXPECT_EQ(BLEBatteryReader::readingName(c.peripheral), c.reading) << c.reading;
}

TEST_F(BLEBatteryReaderTest, LookupsByName) {
  central->add("a", "MX Keys", 70);
  central->add("b", "Caf\u00E9 Mouse", 30);  // precomposed é
  central->add("c", "STRASSE", 12);
  powerOn();
  struct Case {
    const char* query;
    std::optional<std::int64_t> level;
  };
  // A query must match the whole name. Letter case and the way an accent is composed make no
  // difference, but outer spaces do, and an empty query finds nothing.
  const Case cases[] = {
      {"mx keys", 70},
      {"MX KEYS", 70},
      {"MX", std::nullopt},             // no prefix match
      {" MX Keys", std::nullopt},       // not trimmed
      {"cafe\u0301 mouse", 30},         // e and a combining accent: the same text
      {"CAF\u00C9 MOUSE", 30},
      {"strasse", 12},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reader->level(c.query), c.level) << c.query;
  // Two of one model: either level answers.
  central->add("d", "Twin", 10);
  central->add("e", "Twin", 20);
  // The twins were added after the first round, so they have no reading until this scan's answers
  // are delivered.
  reader->scan();
  central->deliver();
  const auto twin = reader->level("twin");
  // Ends the test here when there is no level, because the next line dereferences it.
  ASSERT_TRUE(twin);
  EXPECT_TRUE(*twin == 10 || *twin == 20);
}

TEST_F(BLEBatteryReaderTest, EmptyAndOtherValuesChangeNothing) {
  auto kb = central->add("kb", "Keyboard", 80);
  powerOn();
  const int before = updates;
  // Calls the reader directly, past the central's queue, with an empty value and then with a
  // characteristic other than the battery level. Neither may touch the reading or count as an
  // update.
  reader->didUpdateValue(kb, BluetoothIDs::batteryLevel, {});
  reader->didUpdateValue(kb, "2A1A", {5});
  EXPECT_EQ(levelOf("kb"), 80);
  EXPECT_EQ(updates, before);
}

// Stops with one peripheral in each state: connected, connecting and disconnected. Only the first
// two have a link to cancel.
TEST_F(BLEBatteryReaderTest, StopLetsGoOfEverythingAndCancelsWhatIsNotDisconnected) {
  central->add("kb", "Keyboard", 80);
  auto pad = central->add("pad", "Pad", 40);
  pad->state_ = BluetoothPeripheral::State::connecting;
  auto gone = central->add("old", "Old", 40);
  powerOn();
  // Set again because the delivery in `powerOn` completed the connection.
  pad->state_ = BluetoothPeripheral::State::connecting;  // still connecting when stopped
  // Set on the peripheral without an event, so the reader is not told and has to look at the state
  // itself when it stops.
  gone->state_ = BluetoothPeripheral::State::disconnected;
  const int before = updates;
  reader->stop();
  EXPECT_EQ(count("cancel kb"), 1);
  EXPECT_EQ(count("cancel pad"), 1) << "a connection still being made is cancelled too";
  EXPECT_EQ(count("cancel old"), 0);
  EXPECT_TRUE(reader->connected().empty());
  EXPECT_TRUE(reader->readings().empty());
  EXPECT_FALSE(reader->hasCentral());
  EXPECT_EQ(updates, before) << "no update on stop";
  EXPECT_TRUE(reader->onUpdate) << "the handler stays";
  // Stopping twice must be harmless, as the first call already let go of the central.
  reader->stop();  // again, without a central
  EXPECT_TRUE(reader->readings().empty());
}

}  // namespace
}  // namespace halvo
