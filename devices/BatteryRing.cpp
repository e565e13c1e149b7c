/*
 * Turns accessory readings and the computer's own battery into an ordered list of rings. Readings
 * with the same name key are merged first, each merged device is then split into its rings, and
 * the result is put in display order. Control runs from widgetRings through all to forDevice, and
 * nothing is kept between calls.
 */
#include "devices/BatteryRing.hpp"

#include <algorithm>
#include <map>

#include "devices/DeviceMemory.hpp"

namespace halvo {

namespace {

using Kind = DeviceBatteryManager::Kind;
using Charge = DeviceBatteryManager::ChargeState;

int clamped(int level) { return std::clamp(level, 0, 100); }

// The charge state is asked before the level, so a mouse charging at 5 percent is charging, not
// low. Otherwise 19 is low and 20 is normal.
BatteryRing::Tone toneOf(Charge charge, int level) {
  if (charge == Charge::full) return BatteryRing::Tone::charged;
  if (charge == Charge::charging) return BatteryRing::Tone::charging;
  return level < BatteryRing::kLowBelow ? BatteryRing::Tone::low : BatteryRing::Tone::normal;
}

BatteryRing::Part singlePart(Kind kind) {
  switch (kind) {
    case Kind::headphones: return BatteryRing::Part::headphones;
    case Kind::mouse: return BatteryRing::Part::mouse;
    case Kind::keyboard: return BatteryRing::Part::keyboard;
    case Kind::trackpad: return BatteryRing::Part::trackpad;
    case Kind::airpods:
    case Kind::generic: return BatteryRing::Part::other;
  }
  return BatteryRing::Part::other;
}

}  // namespace

std::vector<BatteryRing> BatteryRing::forDevice(const DeviceBatteryManager::Device& r) {
  std::optional<int> buds;
  // The emptier bud speaks for the pair: left 70 and right 40 give 40.
  if (r.left && r.right) buds = std::min(*r.left, *r.right);
  else buds = r.left ? r.left : r.right;
  std::vector<BatteryRing> out;
  // Without bud levels such a device gets at most one ring, under its bare address: its single
  // level, else the case's.
  if (r.kind != Kind::airpods && !buds) {
    const auto level = r.single ? r.single : r.caseLevel;
    if (level) out.push_back({r.address, singlePart(r.kind), r.name, clamped(*level), toneOf(r.charge, *level)});
    return out;
  }
  if (const auto main = buds ? buds : r.single)
    out.push_back({r.address + ".buds", r.kind == Kind::headphones ? Part::headphones : Part::buds, r.name,
                   clamped(*main), toneOf(r.charge, *main)});
  if (r.caseLevel)
    out.push_back({r.address + ".case", Part::budsCase, r.name, clamped(*r.caseLevel),
                   *r.caseLevel < kLowBelow ? Tone::low : Tone::normal});
  return out;
}

std::vector<BatteryRing> BatteryRing::all(const MacBattery& mac, const std::vector<DeviceBatteryManager::Device>& readings) {
  // One reading per name key, the later ones filling in what the first lacks.
  std::vector<DeviceBatteryManager::Device> merged;
  // Holds positions rather than pointers, because push_back may move the elements of merged.
  std::map<std::string, std::size_t> at;
  for (const auto& d : readings) {
    const auto key = DeviceMemory::nameKey(d.name);
    auto it = at.find(key);
    if (it == at.end()) {
      at.emplace(key, merged.size());
      merged.push_back(d);
      continue;
    }
    auto& kept = merged[it->second];
    // The first reading's name, address and known values stay; only gaps are filled. Left 50
    // followed by left 60, right 70 gives left 50, right 70.
    if (kept.kind == Kind::generic) kept.kind = d.kind;
    if (!kept.left) kept.left = d.left;
    if (!kept.right) kept.right = d.right;
    if (!kept.caseLevel) kept.caseLevel = d.caseLevel;
    if (!kept.single) kept.single = d.single;
    if (kept.charge == Charge::unknown) kept.charge = d.charge;
  }
  std::vector<BatteryRing> low, rest;
  for (const auto& d : merged)
    for (auto& ring : forDevice(d)) (ring.tone == Tone::low ? low : rest).push_back(std::move(ring));
  // Stable, so rings with equal levels keep the order of the readings.
  std::stable_sort(low.begin(), low.end(), [](const BatteryRing& a, const BatteryRing& b) { return a.level < b.level; });
  std::vector<BatteryRing> out;
  if (mac.percent) {
    const int p = *mac.percent;
    Tone tone;
    // On power without charging, only 100 counts as charged; 80 is normal and 15 is low.
    if (mac.onACPower && !mac.isCharging) tone = p > 99 ? Tone::charged : p < kLowBelow ? Tone::low : Tone::normal;
    else if (mac.isCharging) tone = Tone::charging;
    else tone = p < kLowBelow ? Tone::low : Tone::normal;
    out.push_back({"mac", Part::mac, "This Mac", clamped(p), tone});
  }
  out.insert(out.end(), low.begin(), low.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::vector<BatteryRing> BatteryRing::widgetRings(const MacBattery& mac,
                                                  const std::vector<DeviceBatteryManager::Device>& readings) {
  auto rings = all(mac, readings);
  // The cut is at the end, so the computer's ring and the emptiest accessories stay.
  if (rings.size() > kWidgetRings) rings.resize(kWidgetRings);
  return rings;
}

}  // namespace halvo
