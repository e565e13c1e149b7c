#pragma once
// Battery levels of Bluetooth LE accessories the system already has connected: it never
// looks for advertising devices, only asks for the connected ones that offer the HID or
// Battery service, reads each one's Battery Level and keeps one reading per peripheral.
// Main loop only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/BluetoothCentral.hpp"

namespace halvo {

class BLEBatteryReader final : public BluetoothCentralDelegate, public std::enable_shared_from_this<BLEBatteryReader> {
 public:
  struct Reading {
    std::string name;
    std::int64_t level = 0;  // the value's first byte, 0 to 255 as sent
    std::string address{};   // the link's, as the system gives it; empty when none
    bool operator==(const Reading&) const = default;
  };

  static std::shared_ptr<BLEBatteryReader> make() { return std::shared_ptr<BLEBatteryReader>(new BLEBatteryReader()); }

  std::function<void()> onUpdate;

  // The central the batteries' Bluetooth watch makes; this reader becomes its delegate.
  void setCentral(std::shared_ptr<BluetoothCentral> c);
  bool hasCentral() const { return central_ != nullptr; }
  BluetoothCentral* central() const { return central_.get(); }

  // Brings the kept peripherals up to the connected ones and starts a fresh read of each.
  void scan();
  // Lets go of every peripheral and reading, and of the central.
  void stop();
  // The level of a reading whose name is the same text, letter case and Unicode
  // composition aside; with several, any one of them.
  std::optional<std::int64_t> level(std::string_view named) const;

  const std::map<std::string, Reading>& readings() const { return readings_; }
  const std::map<std::string, std::shared_ptr<BluetoothPeripheral>>& connected() const { return connected_; }

  // The name a reading keeps: trimmed, "Device" for none.
  static std::string readingName(const std::optional<std::string>& peripheralName);
  // Lower case by the full Unicode mapping, any locale, in one canonical composition.
  static std::string foldedName(std::string_view name);

  void centralStateChanged() override;
  void didConnect(const std::shared_ptr<BluetoothPeripheral>& p) override;
  void didDisconnect(const std::shared_ptr<BluetoothPeripheral>& p) override;
  void didDiscoverServices(const std::shared_ptr<BluetoothPeripheral>& p, const std::vector<std::string>& services) override;
  void didDiscoverCharacteristics(const std::shared_ptr<BluetoothPeripheral>& p, const std::string& service,
                                  const std::vector<BluetoothPeripheral::Characteristic>& found) override;
  void didUpdateValue(const std::shared_ptr<BluetoothPeripheral>& p, const std::string& characteristic,
                      const std::vector<std::uint8_t>& value) override;

 private:
  BLEBatteryReader() = default;
  void updated();
  std::shared_ptr<BluetoothCentral> central_;
  std::map<std::string, std::shared_ptr<BluetoothPeripheral>> connected_;
  std::map<std::string, Reading> readings_;
};

}  // namespace halvo
