/*
 * Builds the rows of a device list and splits them into sections. The paired Bluetooth devices and
 * the battery readings are first joined into one row per name key; those rows are then divided
 * into connected, last seen and other, with the device memory supplying the middle group. Rows and
 * memory entries meet through DeviceMemory::nameKey, so a change to that key changes which of them
 * count as the same device. Nothing is kept between calls.
 */
#include "devices/DeviceList.hpp"

#include <algorithm>
#include <map>

#include "devices/BLEBatteryReader.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::DeviceList {

namespace {

using Kind = DeviceBatteryManager::Kind;
using Charge = DeviceBatteryManager::ChargeState;

// These words match the ones in DeviceMemory::displayName. A connected mouse without a usable name
// becomes the row "Mouse", and that row then keeps a remembered nameless mouse out of the last
// seen section.
std::string kindWord(Kind kind) {
  switch (kind) {
    case Kind::airpods: return "AirPods";
    case Kind::headphones: return "Headphones";
    case Kind::mouse: return "Mouse";
    case Kind::keyboard: return "Keyboard";
    case Kind::trackpad: return "Trackpad";
    case Kind::generic: return "Device";
  }
  return "Device";
}

// Case folded past ASCII ("ÜBER" is "über"), no locale's rules, nothing trimmed.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return platform::caseFolded(a) == platform::caseFolded(b);
}

}  // namespace

std::optional<std::string> batteryDetail(const std::optional<DeviceBatteryManager::Device>& reading) {
  if (!reading) return std::nullopt;
  std::vector<std::string> parts;
  if (reading->left) parts.push_back("L " + std::to_string(*reading->left));
  if (reading->right) parts.push_back("R " + std::to_string(*reading->right));
  if (reading->caseLevel) parts.push_back("Case " + std::to_string(*reading->caseLevel));
  // Left 80 alone gives none, while left 80 and case 60 give "L 80 · Case 60".
  if (parts.size() < 2) return std::nullopt;
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) out.append(" \u00b7 ").append(parts[i]);
  return out;
}

std::vector<Row> rows(const std::vector<BluetoothManager::BTDevice>& bluetooth,
                      const std::vector<DeviceBatteryManager::Device>& readings) {
  std::map<std::string, Row> byKey;
  std::vector<std::string> order;
  // The first row of a key keeps its id, name and place; a later one only fills what is still
  // missing. Bluetooth rows go in first, so their names win over the readings' names.
  const auto merge = [&](Row row) {
    const auto key = DeviceMemory::nameKey(row.name);
    auto it = byKey.find(key);
    if (it == byKey.end()) {
      order.push_back(key);
      byKey.emplace(key, std::move(row));
      return;
    }
    Row& kept = it->second;
    if (kept.kind == Kind::generic) kept.kind = row.kind;
    kept.connected = kept.connected || row.connected;
    if (!kept.battery) kept.battery = row.battery;
    if (!kept.batteryDetail) kept.batteryDetail = row.batteryDetail;
    if (!kept.toggle) kept.toggle = row.toggle;
    if (!kept.reading) kept.reading = row.reading;
    if (kept.charge == Charge::unknown) kept.charge = row.charge;
  };
  for (const auto& d : bluetooth) {
    std::optional<DeviceBatteryManager::Device> reading;
    if (platform::characterCount(d.name) >= 3)
      for (const auto& r : readings)
        if (sameIgnoringCase(r.name, d.name)) {
          reading = r;
          break;
        }
    Row row;
    row.id = row.name = d.name;
    row.kind = d.kind;
    // A battery reading counts as proof of a connection, even when the Bluetooth entry says the
    // device is not connected.
    row.connected = d.connected || reading.has_value();
    row.battery = reading ? reading->level() : std::nullopt;
    row.batteryDetail = batteryDetail(reading);
    row.charge = reading ? reading->charge : Charge::unknown;
    if (!d.isBLE) row.toggle = d;
    row.reading = reading;
    merge(std::move(row));
  }
  for (const auto& r : readings) {
    Row row;
    row.id = r.name;
    // Two nameless mice both become "Mouse" here and so end up in one row, as the key is made from
    // this name and not from the id.
    row.name = DeviceMemory::validName(r.name) ? std::string(platform::trimmed(r.name)) : kindWord(r.kind);
    row.kind = r.kind;
    row.connected = true;
    row.battery = r.level();
    row.batteryDetail = batteryDetail(r);
    row.charge = r.charge;
    row.reading = r;
    merge(std::move(row));
  }
  std::vector<Row> out;
  // Each key stands in the order once, so no row is moved out twice.
  for (const auto& key : order) out.push_back(std::move(byKey.at(key)));
  return out;
}

Sections sections(const std::vector<Row>& all, const std::vector<DeviceMemory::Entry>& memory) {
  Sections s;
  std::vector<std::string> connectedNames;
  std::vector<const Row*> unconnected;
  for (const auto& r : all) {
    if (r.connected) {
      s.connected.push_back(r);
      connectedNames.push_back(r.name);
    } else {
      // These pointers lead into the caller's list, which must not change until the sections are
      // built.
      unconnected.push_back(&r);
    }
  }
  const DeviceMemory::NameOrder names;
  const auto byName = [&names](const Row& a, const Row& b) { return names(a.name, b.name); };
  std::stable_sort(s.connected.begin(), s.connected.end(), byName);
  // No age limit is applied here: entries past their 30 days show up unless the caller has pruned
  // them.
  const auto seen = DeviceMemory::lastSeen(memory, {}, connectedNames);
  std::vector<std::string> seenKeys;
  for (const auto& e : seen) {
    const auto key = DeviceMemory::nameKey(e.name);
    seenKeys.push_back(key);
    LastSeenRow row{e, std::nullopt};
    // A remembered entry holds no Bluetooth device, so the paired row of the same name lends its
    // toggle. That row is then left out of the others below.
    for (const Row* r : unconnected)
      if (DeviceMemory::nameKey(r->name) == key) {
        row.toggle = r->toggle;
        break;
      }
    s.lastSeen.push_back(std::move(row));
  }
  for (const Row* r : unconnected)
    if (std::find(seenKeys.begin(), seenKeys.end(), DeviceMemory::nameKey(r->name)) == seenKeys.end())
      s.others.push_back(*r);
  std::stable_sort(s.others.begin(), s.others.end(), byName);
  return s;
}

std::string statusText(const Row& row) {
  // Charge is tested before the connection, so a connected device that is charging reads
  // "Charging".
  if (row.charge == Charge::full) return "Charged";
  if (row.charge == Charge::charging) return "Charging";
  if (row.connected) return "Connected";
  if (row.toggle) return "Not connected \u00b7 click to connect";
  return "Not connected";
}

}  // namespace halvo::DeviceList
