#pragma once
// The one model of the accessories' battery levels. It joins three sources into one list,
// one device per name: the system's Bluetooth report (names, addresses, kinds and the
// levels the system knows, earbuds and case included), the LE reader's Battery Service
// readings and the USB receiver's HID++ readings. It refreshes every minute, after a
// device connects or goes, and when a screen first shows devices (the Bluetooth watch
// waits for that unless Bluetooth is allowed already). It tells the closed notch when an
// accessory connects or runs low. Main loop only; the system report is read off it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/DeviceMemory.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class BLEBatteryReader;
class BluetoothCentral;
class ReceiverHIDReader;

class DeviceBatteryManager : public platform::Observable {
 public:
  enum class Kind { airpods, headphones, mouse, keyboard, trackpad, generic };
  enum class ChargeState { unknown, discharging, charging, full };
  enum class BluetoothAnswer { allowed, notAsked, refused };

  struct Device {
    using Kind = DeviceBatteryManager::Kind;
    std::string address, name;
    Kind kind = Kind::generic;
    std::string symbol = "dot.radiowaves.left.and.right";
    std::optional<int> left, right, caseLevel, single;
    ChargeState charge = ChargeState::unknown;
    bool operator==(const Device&) const = default;
    // The single level, else the lower of left and right, else the case.
    std::optional<int> level() const;
  };

  // What the closed notch is told.
  struct Activity {
    enum class Event { connected, low };
    std::string id;  // "device.connect" or "device.low"
    int priority = 0;
    Device device;
    Event event = Event::connected;
    double holdSeconds = 5.2;
  };

  struct Sources {
    platform::RunLoop* loop = nullptr;          // timers and delayed refreshes; none: no timer
    platform::Executor* background = nullptr;   // where the system report is read; none: in place
    std::function<std::vector<Device>()> systemReport{};  // blocks; default systemProfilerDevices
    // The system report answered later on the loop (BlueZ's tree); used instead of
    // systemReport when set.
    std::function<void(std::function<void(std::vector<Device>)> done)> readReport{};
    std::function<std::shared_ptr<BluetoothCentral>()> makeCentral{};  // the LE reader's central
    std::shared_ptr<ReceiverHIDReader> receiver{};  // default: one that finds no receiver
    std::function<void(const Activity&)> post{};
    std::function<void(const std::string& id)> end{};
    std::function<BluetoothAnswer()> bluetoothAnswer{};  // default: not asked yet
    // Substitute starts: the Bluetooth watch calls the first instead of starting the real
    // sources (and the system report is then never read); start calls the second instead
    // of starting the receiver.
    std::function<void()> startBluetoothReaders{}, startReceiverReader{};
    // The remembered devices' file; none: nothing is remembered across launches.
    std::shared_ptr<DeviceMemoryStore> memory{};
    std::function<DeviceMemory::Date()> now{};  // default: the system clock
  };

  static constexpr int lowThreshold = 20;  // percent, inclusive
  static constexpr platform::Clock::Duration refreshInterval = std::chrono::seconds(60);
  // How late a refresh may come, so the system can serve it with another wake-up.
  static constexpr platform::Clock::Duration refreshTolerance = std::chrono::seconds(10);
  static constexpr platform::Clock::Duration afterConnectDelay = std::chrono::milliseconds(1500);
  static constexpr platform::Clock::Duration afterDisconnectDelay = std::chrono::milliseconds(500);

  DeviceBatteryManager();
  explicit DeviceBatteryManager(Sources sources);
  ~DeviceBatteryManager() override;
  DeviceBatteryManager(const DeviceBatteryManager&) = delete;
  DeviceBatteryManager& operator=(const DeviceBatteryManager&) = delete;

  platform::Published<std::vector<Device>> devices;
  // The devices seen with a level in the last 30 days.
  platform::Published<std::vector<DeviceMemory::Entry>> remembered;

  void start();
  void stop();
  void refresh(bool afterConnect);
  void startBluetoothWatch();
  // Every screen, tile and widget that shows devices calls this as it comes on screen.
  void surfaceShown();
  // The system saw an accessory link up (its address in any form) or go.
  void deviceConnected(const std::string& address);
  void deviceDisconnected();
  // Writes `remembered` (a screen that forgets a device sets it first).
  void saveRemembered();

  bool bluetoothRunning() const { return bluetoothRunning_; }
  bool surfaceAsked() const { return surfaceAsked_; }
  const std::vector<Device>& scanned() const { return scanned_; }
  const std::shared_ptr<BLEBatteryReader>& ble() const { return ble_; }
  const std::shared_ptr<ReceiverHIDReader>& receiver() const { return receiver_; }

  // The device records' rules.
  static std::string_view rawValue(Kind kind);
  static Kind classify(std::string_view name, std::optional<std::string_view> minorType);
  static std::string symbolFor(std::string_view name, Kind kind);
  // Upper case, keeping only hex digits (full-width ones too), in order; may be empty.
  static std::string hexAddress(std::string_view text);
  // "85%", " 7 %", "-5": a 64-bit decimal integer with at most one sign, once every "%"
  // is gone and spaces of any width and tabs are trimmed (line breaks are not).
  static std::optional<std::int64_t> levelFromText(std::string_view text);
  // The connected devices of the system's Bluetooth report (JSON); empty when it is not
  // of the expected shape.
  static std::vector<Device> parseSystemReport(std::string_view json);
  // Runs the system's Bluetooth report; empty when it cannot run. Blocks.
  static std::vector<Device> systemProfilerDevices();

 private:
  void merge(bool afterConnect);
  void rememberDevices(const std::vector<Device>& list);
  DeviceMemory::Date now() const;
  std::weak_ptr<DeviceBatteryManager*> weak() const { return life_; }

  Sources sources_;
  std::shared_ptr<BLEBatteryReader> ble_;
  std::shared_ptr<ReceiverHIDReader> receiver_;
  std::shared_ptr<DeviceBatteryManager*> life_;
  bool started_ = false;
  std::uint64_t generation_ = 0;  // raised by stop
  platform::WorkItem refreshTimer_;
  std::vector<platform::WorkItem> delayed_;
  std::optional<std::string> pendingFlashAddress_;
  std::vector<Device> scanned_;
  bool bluetoothRunning_ = false;
  bool surfaceAsked_ = false;
  std::vector<DeviceMemory::Entry> savedMemory_;
};

}  // namespace halvo
