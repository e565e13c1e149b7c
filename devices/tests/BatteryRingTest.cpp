// The batteries' rings: which exist for each accessory, their levels and tones, and the
// order: the computer first, then the low ones emptiest first, then the rest.
#include "devices/BatteryRing.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using Device = DeviceBatteryManager::Device;
using Kind = DeviceBatteryManager::Kind;
using Charge = DeviceBatteryManager::ChargeState;
using Part = BatteryRing::Part;
using Tone = BatteryRing::Tone;

// The address doubles as the name, so one short letter identifies both the ring's id and its label
// in the expected rows. Names must differ between accessories, because readings with the same name
// key are merged.
Device accessory(std::string address, Kind kind, std::optional<int> single, Charge charge = Charge::discharging) {
  Device d;
  d.address = address;
  d.name = address;
  d.kind = kind;
  d.single = single;
  d.charge = charge;
  return d;
}

TEST(BatteryRings, EachAccessorysPartsWithTheirLevelsAndTones) {
  // Left and right share one ring that shows the emptier side, min(80, 60) = 60. The charging
  // state colours that ring alone; the case at 30 keeps the tone of its own level.
  Device buds = accessory("A", Kind::airpods, std::nullopt, Charge::charging);
  buds.left = 80;
  buds.right = 60;
  buds.caseLevel = 30;
  Device caseOnly = accessory("C", Kind::airpods, std::nullopt);
  caseOnly.caseLevel = 15;
  Device cans = accessory("H", Kind::headphones, std::nullopt);
  cans.left = 50;
  cans.right = 55;
  // The rows pin the edges: 19 is low and 20 is normal, 120 and -5 are held to 100 and 0, and a
  // full accessory is charged even at 15, so the charge state outranks the level. Ids gain a
  // suffix when the level comes from sides or a case, and stay the bare address for a single
  // level.
  const struct {
    const char* what;
    Device d;
    std::vector<BatteryRing> rings;
  } cases[] = {
      {"earbuds charging", buds, {{"A.buds", Part::buds, "A", 60, Tone::charging}, {"A.case", Part::budsCase, "A", 30, Tone::normal}}},
      {"only a case", caseOnly, {{"C.case", Part::budsCase, "C", 15, Tone::low}}},
      {"earbuds without levels", accessory("E", Kind::airpods, std::nullopt), {}},
      {"headphones with sides", cans, {{"H.buds", Part::headphones, "H", 50, Tone::normal}}},
      {"headphones with one level", accessory("H", Kind::headphones, 40), {{"H", Part::headphones, "H", 40, Tone::normal}}},
      {"mouse at 19", accessory("M", Kind::mouse, 19), {{"M", Part::mouse, "M", 19, Tone::low}}},
      {"mouse at 20", accessory("M", Kind::mouse, 20), {{"M", Part::mouse, "M", 20, Tone::normal}}},
      {"mouse at 120", accessory("M", Kind::mouse, 120), {{"M", Part::mouse, "M", 100, Tone::normal}}},
      {"mouse at -5", accessory("M", Kind::mouse, -5), {{"M", Part::mouse, "M", 0, Tone::low}}},
      {"full at 15", accessory("K", Kind::keyboard, 15, Charge::full), {{"K", Part::keyboard, "K", 15, Tone::charged}}},
      {"generic", accessory("G", Kind::generic, 70), {{"G", Part::other, "G", 70, Tone::normal}}},
  };
  for (const auto& c : cases) EXPECT_EQ(BatteryRing::forDevice(c.d), c.rings) << c.what;
}

TEST(BatteryRings, TheComputerLeadsThenTheLowOnesEmptiestFirst) {
  // Three accessories are low, and pad and pen tie at 5. The tie shows that the sort is stable:
  // pad stays before pen because it was given first.
  const std::vector<Device> readings{accessory("mouse", Kind::mouse, 10), accessory("keys", Kind::keyboard, 80),
                                     accessory("pad", Kind::trackpad, 5), accessory("pen", Kind::generic, 5)};
  std::vector<std::string> ids;
  for (const auto& r : BatteryRing::all({50, false, false}, readings)) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"mac", "pad", "pen", "mouse", "keys"})) << "equal levels keep their order";
  EXPECT_EQ(BatteryRing::all({std::nullopt, false, false}, readings).front().id, "pad") << "no battery: no ring for it";
  // The widget shows at most four rings: the computer and four accessories are cut from five to
  // four, four accessories alone fit, and the computer with two gives three.
  EXPECT_EQ(BatteryRing::widgetRings({50, false, false}, readings).size(), 4u);
  EXPECT_EQ(BatteryRing::widgetRings({std::nullopt, false, false}, readings).size(), 4u);
  EXPECT_EQ(BatteryRing::widgetRings({50, false, false}, {readings[0], readings[1]}).size(), 3u);

  // The cases fix which rule wins for the computer. Charging outranks low (5 is charging), charged
  // needs the full 100 (99 is normal), and a low level stays low in the {10, false, true} case.
  const struct {
    BatteryRing::MacBattery mac;
    Tone tone;
  } macs[] = {{{100, false, true}, Tone::charged}, {{99, false, true}, Tone::normal}, {{10, false, true}, Tone::low},
              {{5, true, true}, Tone::charging},   {{19, false, false}, Tone::low},  {{20, false, false}, Tone::normal}};
  for (const auto& m : macs) EXPECT_EQ(BatteryRing::all(m.mac, {}).front().tone, m.tone) << *m.mac.percent;

  // One accessory under two readings of one name key is one set of rings.
  Device left = accessory("AA", Kind::airpods, std::nullopt);
  // "Buds" and " buds " differ in case and outer spaces and still match as one name. Each reading
  // holds a part the other lacks, 40 for the buds and 70 for the case, so two rings prove that the
  // levels were merged and not replaced.
  left.name = "Buds";
  left.left = 40;
  Device right = left;
  right.name = " buds ";
  right.left.reset();
  right.caseLevel = 70;
  const auto rings = BatteryRing::all({std::nullopt, false, false}, {left, right});
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[1].id, "AA.case");
}

}  // namespace
}  // namespace halvo
