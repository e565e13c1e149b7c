#pragma once
// Battery state, name and type of the wireless devices paired to a Logitech USB receiver,
// spoken to in HID++ 2.0 long reports: per device slot it finds the unified-battery and
// the name-and-type features, asks for the status, the type and the name, and keeps the
// answers. Polls every 30 s while open. Main loop only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceBatteryManager.hpp"

namespace halvo {

// One opened receiver interface: reports go out with `send`, and the ones that come in
// are handed to the callback given at opening, on the main loop, until the link goes.
class HidReceiverLink {
 public:
  virtual ~HidReceiverLink() = default;
  virtual void send(const std::vector<std::uint8_t>& report) = 0;
};
using HidReport = std::vector<std::uint8_t>;
// Finds and opens the receiver; none found or the open failed: nullptr.
using HidReceiverOpener = std::function<std::unique_ptr<HidReceiverLink>(std::function<void(const HidReport&)> onReport)>;

class ReceiverHIDReader {
 public:
  using Kind = DeviceBatteryManager::Kind;
  using ChargeState = DeviceBatteryManager::ChargeState;
  struct Reading {
    std::string name;
    Kind kind = Kind::generic;
    int level = 0;
    ChargeState charge = ChargeState::unknown;
    bool operator==(const Reading&) const = default;
  };

  static constexpr std::uint16_t vendorID = 0x046D;
  static constexpr std::uint16_t vendorUsagePage = 0xFF00;
  static constexpr platform::Clock::Duration pollInterval = std::chrono::seconds(30);
  // How late a poll may come, so the system can serve it with another wake-up.
  static constexpr platform::Clock::Duration pollTolerance = std::chrono::seconds(5);

  // No opener: a reader that never finds a receiver. No loop: no poll timer.
  ReceiverHIDReader(HidReceiverOpener opener = {}, platform::RunLoop* loop = nullptr);
  ~ReceiverHIDReader();
  ReceiverHIDReader(const ReceiverHIDReader&) = delete;
  ReceiverHIDReader& operator=(const ReceiverHIDReader&) = delete;

  std::function<void()> onUpdate;

  void start();
  void stop();
  void poll();
  bool isOpen() const { return link_ != nullptr; }
  // One per device slot with a known level, by slot.
  std::vector<Reading> readings() const;
  ChargeState charge(std::string_view named) const;
  // One input report as the receiver sent it (the report ID byte first).
  void handle(const HidReport& report);

  // The name as a device gives it: "K20K20" → "K20".
  static std::string undoubled(const std::string& name);

 private:
  void sendRequest(std::uint8_t index, std::uint8_t feature, std::uint8_t function, std::vector<std::uint8_t> params = {});

  HidReceiverOpener opener_;
  platform::RunLoop* loop_;
  std::unique_ptr<HidReceiverLink> link_;
  platform::WorkItem refreshTimer_;
  std::shared_ptr<ReceiverHIDReader*> life_;
  std::map<int, std::uint8_t> batteryFeature_, nameFeature_;
  std::map<int, std::string> names_;
  std::map<int, int> nameLength_;
  std::map<int, Kind> kinds_;
  std::map<int, int> levels_;
  std::map<int, ChargeState> charges_;
};

// The receiver among the hidraw devices: vendor 0x046D, its report descriptor opening the
// vendor page 0xFF00. Its reports are read on `loop`.
HidReceiverOpener hidrawReceiverOpener(platform::RunLoop& loop);

}  // namespace halvo
