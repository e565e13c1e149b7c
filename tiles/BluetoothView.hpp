#pragma once
// The Bluetooth module's screen: the paired devices and the accessories that report a
// battery, in "Connected", "Last seen" and "Other", each with its status and battery; a
// click connects or disconnects a classic device, a remembered one can be forgotten. Each
// screen makes its own Bluetooth manager, polled only while the screen is on screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/BluetoothManager.hpp"
#include "devices/DeviceBatteryManager.hpp"
#include "devices/DeviceList.hpp"
#include "ui/View.hpp"

namespace halvo {

struct BluetoothView {
  // Makes the screen's own manager, once per mount; none: only the batteries' devices are listed.
  BluetoothManager::Factory makeBluetooth;
  std::shared_ptr<DeviceBatteryManager> deviceBattery;
  // The time the last-seen words count from; none: the system clock.
  std::function<DeviceMemory::Date()> now;

  enum class Region { connected, lastSeen, others, rule };
  // The regions shown top to bottom, a rule between two shown sections.
  static std::vector<Region> regions(const DeviceList::Sections& s);
  // The parts' detail, else "<level>%", else none.
  static std::optional<std::string> batteryText(const DeviceList::Row& row);
  enum class Tone { green, ink, amber };
  // Green while charging or full; amber at 19 and below; else the battery ink.
  static Tone batteryTone(const DeviceList::Row& row);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
