/*
 * Shows accessory battery levels taken from a device list that deviceReadings() has filtered and
 * ordered. unitFace() runs first for both sizes, because its Empty result also decides what the
 * wider tile says. Otherwise the unit size draws that one reading, and the wider one draws rows
 * through listed(), levels() and levelCell(). Percentages are clamped to 0 to 100 on the way to
 * the rings and text.
 */
#include "tiles/DevicesTile.hpp"

#include <algorithm>

#include "tiles/PeekReading.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;

namespace {
// Used both for picking the readings and for the amber colour, so the two agree. levelCell()
// compares with less than: 19 is amber, 20 is not.
constexpr int kLow = 20;  // percent
}

std::vector<DeviceBatteryManager::Device> DevicesTile::listed(const std::vector<DeviceBatteryManager::Device>& devices) {
  auto shown = deviceReadings(devices, kLow);
  // Cut after the ordering, so the three kept are the first ones deviceReadings() returned.
  if (shown.size() > 3) shown.resize(3);
  return shown;
}

DevicesTile::UnitFace DevicesTile::unitFace(const std::vector<DeviceBatteryManager::Device>& devices) {
  const auto shown = deviceReadings(devices, kLow);
  // If nothing is listed, or the first entry has no level, control falls through to an Empty face.
  // Two devices without readings then give a line made of "2" and "connected".
  if (!shown.empty())
    if (auto level = shown.front().level()) return Shown{shown.front().name, std::clamp(*level, 0, 100)};
  PeekReading line;
  if (devices.empty()) {
    line.value = "Nothing connected";
    return Empty{line.text(), "Bluetooth batteries land here as devices connect."};
  }
  line.value = std::to_string(devices.size());
  line.key = "connected";
  return Empty{line.text(), "No battery readings yet"};
}

std::vector<DevicesTile::Level> DevicesTile::levels(const DeviceBatteryManager::Device& d) {
  auto clamp = [](int v) { return std::clamp(v, 0, 100); };
  // A single reading wins over the parts: single 80 with left 70 gives one level of 80 without a
  // key.
  if (d.single) return {{std::nullopt, clamp(*d.single)}};
  std::vector<Level> out;
  if (d.left) out.push_back({"L", clamp(*d.left)});
  if (d.right) out.push_back({"R", clamp(*d.right)});
  if (d.caseLevel) out.push_back({"Case", clamp(*d.caseLevel)});
  return out;
}

std::string DevicesTile::levelText(const std::optional<std::string>& key, int percent) {
  // Key L with 80 gives "L 80"; without a key it is "80%".
  return key ? *key + " " + std::to_string(percent) : std::to_string(percent) + "%";
}

void DevicesTile::appeared(DeviceBatteryManager& m) { m.surfaceShown(); }

namespace {
View levelCell(const DevicesTile::Level& l, bool reduce) {
  const bool low = l.percent < kLow;
  return HStack(VAlign::center, 4,
                {View(SweepRing{16, 2, l.percent / 100.0, low ? PeekReading::Tone::amber : PeekReading::Tone::ink,
                                reduce, true, std::nullopt, std::nullopt}),
                 TileKit::line(DevicesTile::levelText(l.key, l.percent), 10.5, Weight::regular,
                               low ? TileKit::amber : TileKit::ink, true)
                     .fixedSize()});
}
}  // namespace

View DevicesTile::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  // A missing manager counts as no devices, so the tile shows its "Nothing connected" face.
  const auto devices = deviceBattery ? deviceBattery->devices.get() : std::vector<DeviceBatteryManager::Device>{};
  const auto unit = unitFace(devices);
  View face;
  if (const auto* empty = std::get_if<Empty>(&unit)) {
    face = View(TileEmpty{empty->line, empty->hint});
  } else if (isUnit(size)) {
    const auto& shown = std::get<Shown>(unit);
    face = VStack(HAlign::leading, 2,
                  {TileKit::line(shown.name, 12, Weight::semibold, TileKit::ink), levelCell({std::nullopt, shown.level}, reduce)})
               .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
  } else {
    std::vector<View> rows;
    for (const auto& d : listed(devices)) {
      std::vector<View> row{TileKit::line(d.name, 10.5, Weight::regular, TileKit::secondary), Spacer(4)};
      // Key and percent together tell the cells of a row apart: left and right at 80 become "L80"
      // and "R80".
      for (const auto& l : levels(d)) row.push_back(levelCell(l, reduce).id(ViewId(l.key.value_or("") + std::to_string(l.percent))));
      rows.push_back(HStack(VAlign::center, 6, std::move(row)).frame(std::nullopt, 16).id(ViewId(d.address)));
    }
    face = VStack(HAlign::leading, 2, std::move(rows)).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
  }
  auto manager = deviceBattery;
  return face.onAppear([manager] { if (manager) appeared(*manager); });
}

}  // namespace halvo
