#pragma once
// A Bluetooth central in memory for tests: peripherals the test sets up, every request
// written down, and the answers held until the test delivers them.
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "devices/BluetoothCentral.hpp"

namespace halvo {

class MemoryBluetoothCentral;

class MemoryPeripheral final : public BluetoothPeripheral, public std::enable_shared_from_this<MemoryPeripheral> {
 public:
  struct Service {
    std::vector<Characteristic> characteristics;
    std::map<std::string, std::vector<std::uint8_t>> values;  // by characteristic
  };
  MemoryPeripheral(MemoryBluetoothCentral& central, std::string id, std::optional<std::string> peripheralName)
      : central_(central), id_(std::move(id)), name_(std::move(peripheralName)) {}

  std::string identifier() const override { return id_; }
  std::optional<std::string> name() const override { return name_; }
  std::optional<std::string> address() const override { return linkAddress; }
  State state() const override { return state_; }
  void discoverServices(const std::vector<std::string>& filter) override;
  void discoverCharacteristics(const std::string& service, const std::vector<std::string>& filter) override;
  void readValue(const std::string& service, const std::string& characteristic) override;
  void setNotify(const std::string& service, const std::string& characteristic) override;

  std::map<std::string, Service> services;  // by service uuid
  State state_ = State::connected;
  std::optional<std::string> linkAddress;
  std::vector<std::string> notifying;       // characteristics with notifications on

 private:
  MemoryBluetoothCentral& central_;
  std::string id_;
  std::optional<std::string> name_;
};

class MemoryBluetoothCentral final : public BluetoothCentral {
 public:
  State state() const override { return state_; }
  std::vector<std::shared_ptr<BluetoothPeripheral>> retrieveConnectedPeripherals(const std::vector<std::string>& services) override;
  void connect(const std::shared_ptr<BluetoothPeripheral>& p) override;
  void cancelConnection(const std::shared_ptr<BluetoothPeripheral>& p) override;
  void setDelegate(std::weak_ptr<BluetoothCentralDelegate> d) override { delegate_ = std::move(d); }

  // A peripheral the system has connected, offering the given services (a Battery Service
  // with its level when `level` is set).
  std::shared_ptr<MemoryPeripheral> add(std::string id, std::optional<std::string> name, std::optional<std::uint8_t> level,
                                        bool hid = true, bool canNotify = true);
  void remove(const std::string& id);
  void setState(State s);  // and tell the delegate
  // The peripheral changes its level: a notification when turned on.
  void changeLevel(const std::string& id, std::uint8_t level);
  void disconnect(const std::string& id);

  // Runs the held answers (and those they lead to) in order.
  void deliver();
  std::vector<std::string> requests;  // "retrieve", "connect <id>", "cancel <id>", "services <id>", ...
  int retrievals = 0;

  void post(std::function<void(BluetoothCentralDelegate&)> answer);

 private:
  State state_ = State::unknown;
  std::weak_ptr<BluetoothCentralDelegate> delegate_;
  std::vector<std::shared_ptr<MemoryPeripheral>> peripherals_;
  std::deque<std::function<void(BluetoothCentralDelegate&)>> answers_;
};

}  // namespace halvo
