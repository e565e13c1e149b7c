#pragma once
// The Bluetooth central over BlueZ on the system bus. BlueZ already holds the system's
// connections; this side reads its object tree (adapters, devices, GATT services and
// characteristics, and the Battery1 level BlueZ keeps when it claims the Battery Service
// itself) and follows its changes. Cancelling never disconnects a device: the link is the
// system's, not ours.
#include <map>
#include <memory>
#include <string>

#include "devices/BluetoothCentral.hpp"
#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class BlueZCentral final : public BluetoothCentral, public std::enable_shared_from_this<BlueZCentral> {
 public:
  // Reads the tree at once; the delegate hears the state once it is known.
  static std::shared_ptr<BlueZCentral> make(platform::DBus& bus, platform::Executor& loop);

  State state() const override;
  std::vector<std::shared_ptr<BluetoothPeripheral>> retrieveConnectedPeripherals(const std::vector<std::string>& services) override;
  void connect(const std::shared_ptr<BluetoothPeripheral>& p) override;
  void cancelConnection(const std::shared_ptr<BluetoothPeripheral>& p) override;
  void setDelegate(std::weak_ptr<BluetoothCentralDelegate> d) override { delegate_ = std::move(d); }

  // "0000180f-0000-1000-8000-00805f9b34fb" → "180F"; other texts upper-cased as they are.
  static std::string shortID(const std::string& uuid);

  struct Object {
    std::map<std::string, std::map<std::string, platform::DBusValue>> interfaces;  // name → properties
  };
  class Peripheral;

 private:
  BlueZCentral(platform::DBus& bus, platform::Executor& loop) : bus_(bus), loop_(loop) {}
  void start();
  void load(const platform::DBusValue& objects);
  void changed(const platform::DBusMessage& signal);
  const platform::DBusValue* prop(const std::string& path, const std::string& iface, const std::string& name) const;
  std::shared_ptr<Peripheral> peripheral(const std::string& path);
  void tell(std::function<void(BluetoothCentralDelegate&)> fn);
  friend class Peripheral;

  platform::DBus& bus_;
  platform::Executor& loop_;
  std::weak_ptr<BluetoothCentralDelegate> delegate_;
  bool loaded_ = false, reachable_ = true;
  std::map<std::string, Object> objects_;  // by object path
  std::map<std::string, std::shared_ptr<Peripheral>> peripherals_;
  std::vector<platform::Subscription> tokens_;
};

}  // namespace halvo
