#pragma once
// The rows of a device list: the connected accessories, the ones seen lately (from the
// device memory) and the other paired Bluetooth devices, from the paired devices and the
// batteries' readings, with each row's status and battery texts. Pure functions.
#include <optional>
#include <string>
#include <vector>

#include "devices/BluetoothManager.hpp"
#include "devices/DeviceBatteryManager.hpp"
#include "devices/DeviceMemory.hpp"

namespace halvo::DeviceList {

struct Row {
  std::string id;    // the Bluetooth name, or the reading's name as reported
  std::string name;  // shown
  DeviceBatteryManager::Kind kind = DeviceBatteryManager::Kind::generic;
  bool connected = false;
  std::optional<int> battery;
  std::optional<std::string> batteryDetail;
  DeviceBatteryManager::ChargeState charge = DeviceBatteryManager::ChargeState::unknown;
  std::optional<BluetoothManager::BTDevice> toggle;  // none for an LE link and for readings alone
  std::optional<DeviceBatteryManager::Device> reading;
  bool operator==(const Row&) const = default;
};

struct LastSeenRow {
  DeviceMemory::Entry entry;
  std::optional<BluetoothManager::BTDevice> toggle;
  bool operator==(const LastSeenRow&) const = default;
};

struct Sections {
  std::vector<Row> connected;
  std::vector<LastSeenRow> lastSeen;
  std::vector<Row> others;
};

std::vector<Row> rows(const std::vector<BluetoothManager::BTDevice>& bluetooth,
                      const std::vector<DeviceBatteryManager::Device>& readings);
Sections sections(const std::vector<Row>& rows, const std::vector<DeviceMemory::Entry>& memory);
std::string statusText(const Row& row);
// "L 80 · R 75 · Case 60"; none with fewer than two parts.
std::optional<std::string> batteryDetail(const std::optional<DeviceBatteryManager::Device>& reading);

}  // namespace halvo::DeviceList
