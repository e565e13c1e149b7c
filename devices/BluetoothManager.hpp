#pragma once
// The paired Bluetooth devices with their link state, read from BlueZ's object tree, and
// the connect and disconnect a row asks for. Refreshed every 30 s, shortly after a link
// comes or goes and after each toggle. Each screen that lists Bluetooth devices makes its
// own manager through the application's factory, starts it when shown and stops it when
// hidden. Main loop only; the bus calls answer on it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/DeviceBatteryManager.hpp"
#include "kit/views/SurfaceState.hpp"
#include "platform/DBus.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"

namespace halvo {

class BluetoothManager : public platform::Observable, public std::enable_shared_from_this<BluetoothManager> {
 public:
  struct BTDevice {
    std::string id;       // normalizedAddress(address)
    std::string name;     // trimmed
    std::string address;  // BlueZ's Address, else the name
    DeviceBatteryManager::Kind kind = DeviceBatteryManager::Kind::generic;
    bool connected = false;
    bool isBLE = false;  // an LE link: BlueZ gives it no Class
    bool operator==(const BTDevice&) const = default;
  };
  // A connect or disconnect that failed; the sentence is what a screen shows.
  using Failure = SurfaceFailure;

  static constexpr platform::Clock::Duration kRefreshInterval = std::chrono::seconds(30);
  // How late a refresh may come, so the system can serve it with another wake-up.
  static constexpr platform::Clock::Duration kRefreshTolerance = std::chrono::seconds(5);
  static constexpr platform::Clock::Duration kAfterConnect = std::chrono::milliseconds(1000);
  static constexpr platform::Clock::Duration kAfterDisconnect = std::chrono::milliseconds(400);
  static constexpr platform::Clock::Duration kAfterToggle = std::chrono::milliseconds(400);
  static constexpr std::chrono::milliseconds kReadLimit{5000};
  static constexpr std::chrono::milliseconds kToggleLimit{30000};  // BlueZ's own connect may take this long

  struct Deps {
    platform::DBus* bus = nullptr;  // the system bus; none: no devices
    platform::RunLoop* loop = nullptr;
    std::function<void(const std::string&)> log;
  };
  static std::shared_ptr<BluetoothManager> make(Deps deps);
  // Makes a new, stopped manager with no devices yet; app/ gives one over its bus and loop.
  using Factory = std::function<std::shared_ptr<BluetoothManager>()>;
  ~BluetoothManager() override;

  platform::Published<std::vector<BTDevice>> devices;
  // The last failed toggle; a later success leaves it (screens follow `failed` instead).
  platform::Published<std::optional<Failure>> lastFailure;
  // Every failed toggle, each its own event (a repeat of the same one too).
  platform::Signal<const Failure&> failed;

  // When true the manager never reads the system: start and every refresh do nothing, so
  // its devices are whatever was assigned (screens' previews).
  bool stated = false;
  // When set, toggle hands the device to it and does nothing else (screens' previews).
  std::function<void(const BTDevice&)> performToggle;

  // Polls and follows BlueZ's signals from start (refreshing at once) until stop.
  void start();
  void stop();
  void refresh();
  // Disconnects a device BlueZ says is connected now, connects it otherwise.
  void toggle(const BTDevice& device);
  bool isWatching() const { return static_cast<bool>(timer_); }

  // The paired devices of a GetManagedObjects answer, connected first, then by name.
  static std::vector<BTDevice> parseManagedObjects(const platform::DBusValue& tree);
  // The connected devices of the tree as battery readings: BlueZ's own Battery1 level,
  // the kind from the Icon; the batteries' system report on this platform.
  static std::vector<DeviceBatteryManager::Device> batteryReport(const platform::DBusValue& tree);
  // Reads the tree and hands its battery report to done on the loop (empty on failure).
  static void readBatteryReport(platform::DBus& bus, std::function<void(std::vector<DeviceBatteryManager::Device>)> done);
  // Upper case, only its hex digits (full-width ones too); none: the upper-cased text.
  static std::string normalizedAddress(std::string_view text);
  // BlueZ's Icon as a minor type ("input-mouse" → "Mouse").
  static std::optional<std::string> minorTypeOfIcon(std::string_view icon);
  static Failure toggleFailure(const std::string& name, bool connecting, const std::string& errorName);

 private:
  explicit BluetoothManager(Deps deps);
  void publish(std::vector<BTDevice> list);
  void refreshAfter(platform::Clock::Duration delay);
  void signalled(const platform::DBusMessage& m);
  std::optional<std::string> pathOf(const BTDevice& device) const;
  void log(const std::string& line) const;

  Deps deps_;
  platform::WorkItem timer_;
  std::vector<platform::WorkItem> delayed_;
  platform::Subscription propertiesMatch_;
  platform::Subscription refreshCall_;  // a newer read drops an older one's answer
  std::map<std::string, platform::Subscription> toggleCalls_;  // by device id and the toggle's number
  std::uint64_t toggleSerial_ = 0;
  // Where BlueZ keeps each device, and whether it says it is connected now.
  struct Known {
    std::string path;
    bool connected = false;
  };
  std::map<std::string, Known> known_;  // by id
};

}  // namespace halvo
