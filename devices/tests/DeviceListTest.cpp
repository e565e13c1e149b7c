// The device list's rows from the paired devices and the readings, its three sections,
// and each row's status and battery texts.
#include "devices/DeviceList.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using BT = BluetoothManager::BTDevice;
using Device = DeviceBatteryManager::Device;
using Kind = DeviceBatteryManager::Kind;
using Charge = DeviceBatteryManager::ChargeState;
using DeviceList::Row;

BT paired(std::string name, bool connected, bool le = false, Kind kind = Kind::generic) {
  return BT{BluetoothManager::normalizedAddress(name), name, name, kind, connected, le};
}
Device reading(std::string name, std::optional<int> single, Kind kind = Kind::generic) {
  Device d;
  d.name = std::move(name);
  d.kind = kind;
  d.single = single;
  return d;
}
std::vector<std::string> names(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(DeviceListRows, JoinPairedDevicesAndReadingsByName) {
  auto buds = reading("AirPods", std::nullopt, Kind::airpods);
  buds.left = 80;
  buds.right = 75;
  buds.caseLevel = 60;
  buds.charge = Charge::charging;
  const auto rows = DeviceList::rows(
      {paired("Keys", false), paired("AirPods", false), paired("Pen", false, true), paired("MX", false)},
      {reading("  keys ", 40), buds, reading("mx", 30), reading("", 50, Kind::keyboard), reading("Device", 10)});
  EXPECT_EQ(names(rows), (std::vector<std::string>{"Keys", "AirPods", "Pen", "MX", "Keyboard", "Device"}));
  // A reading that differs by case and blanks still lands in the device's row.
  EXPECT_TRUE(rows[0].connected);
  EXPECT_EQ(rows[0].battery, 40);
  EXPECT_TRUE(rows[0].toggle);
  EXPECT_EQ(rows[1].batteryDetail, "L 80 \u00b7 R 75 \u00b7 Case 60");
  EXPECT_EQ(rows[1].battery, 75);
  EXPECT_EQ(DeviceList::statusText(rows[1]), "Charging");
  EXPECT_FALSE(rows[2].toggle) << "an LE link has no toggle";
  EXPECT_EQ(DeviceList::statusText(rows[2]), "Not connected");
  // A two-letter name gets no reading of its own, but the reading's row merges into it.
  EXPECT_TRUE(rows[3].connected);
  EXPECT_EQ(rows[3].battery, 30);
  EXPECT_EQ(rows[4].id, "");
  EXPECT_EQ(rows[4].kind, Kind::keyboard);
  EXPECT_EQ(rows[5].name, "Device") << "not a valid name: the kind's word";
}

// A reading's name is trimmed of white space past ASCII and then joins the paired device of
// that name; one of only such space is no valid name.
TEST(DeviceListRows, ReadingNamesAreTrimmedOfUnicodeWhiteSpace) {
  for (const std::string ws : {"\u00A0", "\u0085", "\u2028", "\u3000"}) {
    SCOPED_TRACE(::testing::PrintToString(ws));
    const auto rows = DeviceList::rows({paired("Keys", false)}, {reading(ws + "keys" + ws, 40), reading(ws + "Lamp" + ws, 50),
                                                                  reading("Device" + ws, 10, Kind::mouse)});
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Keys", "Lamp", "Mouse"}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].connected);
    EXPECT_EQ(rows[0].battery, 40);
    EXPECT_EQ(rows[1].id, ws + "Lamp" + ws) << "the id is the name as reported";
  }
}

// A reading joins a paired device whose name it spells in any case by full case folding, so
// also where the lower-cased name keys differ; a name of fewer than three characters (as a
// reader sees them, not code points) has none.
TEST(DeviceListRows, AReadingJoinsByCaseFoldedNameOfThreeCharactersOrMore) {
  struct Case {
    std::string paired, reading;
    std::optional<int> battery;
  };
  const Case cases[] = {
      {"STRASSE", "stra\u00DFe", 40},
      {"FILE", "\uFB01le", 40},                      // the fi ligature
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3", 40},  // a capital sigma at the end
      {"FI\u0301X", "\uFB01\u0301x", 40},
      {"FI\u0301", "\uFB01\u0301", std::nullopt},  // three code points, two characters
      {"STRASSE", "stra\u00DFe ", std::nullopt},    // not trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paired);
    const auto rows = DeviceList::rows({paired(c.paired, false, true)}, {reading(c.reading, 40)});
    ASSERT_EQ(rows.size(), 2u) << "the name keys differ: the reading keeps a row of its own";
    EXPECT_EQ(rows[0].name, c.paired);
    EXPECT_EQ(rows[0].battery, c.battery);
  }
}

TEST(DeviceListRows, StatusAndDetailTexts) {
  Row row;
  const struct {
    Charge charge;
    bool connected, toggle;
    const char* text;
  } cases[] = {
      {Charge::full, false, false, "Charged"},
      {Charge::charging, true, true, "Charging"},
      {Charge::discharging, true, true, "Connected"},
      {Charge::unknown, false, true, "Not connected \u00b7 click to connect"},
      {Charge::unknown, false, false, "Not connected"},
  };
  for (const auto& c : cases) {
    row.charge = c.charge;
    row.connected = c.connected;
    row.toggle = c.toggle ? std::optional<BT>(paired("X", false)) : std::nullopt;
    EXPECT_EQ(DeviceList::statusText(row), c.text);
  }
  Device d;
  d.left = 80;
  EXPECT_EQ(DeviceList::batteryDetail(d), std::nullopt) << "one part is no detail";
  d.caseLevel = 60;
  EXPECT_EQ(DeviceList::batteryDetail(d), "L 80 \u00b7 Case 60");
  d.single = 5;
  EXPECT_EQ(DeviceList::batteryDetail(d), "L 80 \u00b7 Case 60") << "the single level is not part of it";
  EXPECT_EQ(DeviceList::batteryDetail(std::nullopt), std::nullopt);
}

TEST(DeviceListSections, ConnectedLastSeenAndOthers) {
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto rows = DeviceList::rows({paired("Zeta Keys", false), paired("Buds", false), paired("alpha pad", false),
                                      paired("Mouse", true)},
                                     {reading("Trackball", 70)});
  const std::vector<DeviceMemory::Entry> memory{
      {"name:buds", "Buds", 55, "airpods", now - std::chrono::hours(2)},
      {"name:mouse", " mouse ", 30, "mouse", now - std::chrono::hours(1)},  // connected now: left out
      {"name:ghost", "Ghost", 20, std::nullopt, now - std::chrono::hours(3)},
  };
  const auto s = DeviceList::sections(rows, memory);
  EXPECT_EQ(names(s.connected), (std::vector<std::string>{"Mouse", "Trackball"}));
  ASSERT_EQ(s.lastSeen.size(), 2u);
  EXPECT_EQ(s.lastSeen[0].entry.name, "Buds") << "newest first";
  ASSERT_TRUE(s.lastSeen[0].toggle) << "the paired row's toggle";
  EXPECT_EQ(s.lastSeen[0].toggle->name, "Buds");
  EXPECT_EQ(s.lastSeen[1].entry.name, "Ghost");
  EXPECT_FALSE(s.lastSeen[1].toggle);
  EXPECT_EQ(names(s.others), (std::vector<std::string>{"alpha pad", "Zeta Keys"}))
      << "the last-seen device is not listed again; the rest by name, any case";

  // Accented names among their letters, in both sorted lists and in the last-seen tie-break.
  const auto accents = DeviceList::sections(
      DeviceList::rows({paired("Zed", false), paired("\u00C9cran", false), paired("eve", false)},
                       {reading("Zap", 10), reading("\u00C9toile", 20), reading("echo", 30)}),
      {{"name:zulu", "Zulu", 50, std::nullopt, now}, {"name:elan", "\u00C9lan", 50, std::nullopt, now},
       {"name:emu", "emu", 50, std::nullopt, now}});
  EXPECT_EQ(names(accents.connected), (std::vector<std::string>{"echo", "\u00C9toile", "Zap"}));
  EXPECT_EQ(names(accents.others), (std::vector<std::string>{"\u00C9cran", "eve", "Zed"}));
  std::vector<std::string> seen;
  for (const auto& r : accents.lastSeen) seen.push_back(r.entry.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"\u00C9lan", "emu", "Zulu"})) << "same time: by name";
}

}  // namespace
}  // namespace halvo
