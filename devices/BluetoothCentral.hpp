#pragma once
// What the battery readers need of the system's Bluetooth: the peripherals it already has
// connected, a client connection to them, their services and characteristics, and the
// values those carry. Requests are answered later, through the delegate, on the main loop.
// Two implementations: BlueZ over the system bus, and an in-memory one for tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvo {

// Short assigned numbers as the GATT tables write them ("180F").
namespace BluetoothIDs {
inline constexpr const char* hidService = "1812";
inline constexpr const char* batteryService = "180F";
inline constexpr const char* batteryLevel = "2A19";
}  // namespace BluetoothIDs

class BluetoothPeripheral {
 public:
  enum class State { disconnected = 0, connecting = 1, connected = 2, disconnecting = 3 };
  struct Characteristic {
    std::string uuid;
    bool canNotify = false;
    bool operator==(const Characteristic&) const = default;
  };
  virtual ~BluetoothPeripheral() = default;
  // Stays the same for one peripheral.
  virtual std::string identifier() const = 0;
  virtual std::optional<std::string> name() const = 0;
  // The link's address as the system gives it ("AA:BB:…"); none when it gives none.
  virtual std::optional<std::string> address() const { return std::nullopt; }
  virtual State state() const = 0;
  // The services among `filter` it offers; answered by didDiscoverServices.
  virtual void discoverServices(const std::vector<std::string>& filter) = 0;
  virtual void discoverCharacteristics(const std::string& service, const std::vector<std::string>& filter) = 0;
  // Answered by didUpdateValue; with notifications on, later changes are too.
  virtual void readValue(const std::string& service, const std::string& characteristic) = 0;
  virtual void setNotify(const std::string& service, const std::string& characteristic) = 0;
};

class BluetoothCentralDelegate {
 public:
  virtual ~BluetoothCentralDelegate() = default;
  virtual void centralStateChanged() = 0;
  virtual void didConnect(const std::shared_ptr<BluetoothPeripheral>& p) = 0;
  virtual void didDisconnect(const std::shared_ptr<BluetoothPeripheral>& p) = 0;
  virtual void didDiscoverServices(const std::shared_ptr<BluetoothPeripheral>& p, const std::vector<std::string>& services) = 0;
  virtual void didDiscoverCharacteristics(const std::shared_ptr<BluetoothPeripheral>& p, const std::string& service,
                                          const std::vector<BluetoothPeripheral::Characteristic>& found) = 0;
  virtual void didUpdateValue(const std::shared_ptr<BluetoothPeripheral>& p, const std::string& characteristic,
                              const std::vector<std::uint8_t>& value) = 0;
};

class BluetoothCentral {
 public:
  enum class State { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };
  virtual ~BluetoothCentral() = default;
  virtual State state() const = 0;
  // Peripherals the system holds connections to that offer any of `services`.
  virtual std::vector<std::shared_ptr<BluetoothPeripheral>> retrieveConnectedPeripherals(const std::vector<std::string>& services) = 0;
  virtual void connect(const std::shared_ptr<BluetoothPeripheral>& p) = 0;
  // Drops this program's own use of the peripheral, never the system's connection.
  virtual void cancelConnection(const std::shared_ptr<BluetoothPeripheral>& p) = 0;
  // Callbacks go to the delegate while it lives.
  virtual void setDelegate(std::weak_ptr<BluetoothCentralDelegate> d) = 0;
  // Any accessory's link coming up or going, with its address, on the main loop: every
  // device the system knows, not only the ones with batteries.
  std::function<void(const std::string& address, bool connected)> onLinkChange;
};

}  // namespace halvo
