/*
 * Plays the Bluetooth side from plain maps instead of a radio. Each request made on a peripheral
 * or on the central adds a line to the shared `requests` log, and those that have an answer queue
 * a closure through `post`. Nothing reaches the delegate until `deliver` runs that queue in order.
 * Discovery results and read values are fixed when the request is made, while a connection's state
 * changes only on delivery. Peripherals keep a reference to the central, so it has to outlive
 * their use.
 */
#include "devices/MemoryBluetoothCentral.hpp"

#include <algorithm>

namespace halvo {

void MemoryPeripheral::discoverServices(const std::vector<std::string>& filter) {
  central_.requests.push_back("services " + id_);
  std::vector<std::string> found;
  for (const auto& [uuid, s] : services)
    if (filter.empty() || std::find(filter.begin(), filter.end(), uuid) != filter.end()) found.push_back(uuid);
  // The captured pointer keeps the peripheral alive while its answer waits, even if `remove` drops
  // it meanwhile. `shared_from_this` needs a shared owner, which `add` provides.
  auto self = shared_from_this();
  central_.post([self, found](BluetoothCentralDelegate& d) { d.didDiscoverServices(self, found); });
}

void MemoryPeripheral::discoverCharacteristics(const std::string& service, const std::vector<std::string>& filter) {
  central_.requests.push_back("characteristics " + id_);
  std::vector<Characteristic> found;
  // An unknown service is still answered, with an empty list.
  if (auto it = services.find(service); it != services.end())
    for (const auto& c : it->second.characteristics)
      if (filter.empty() || std::find(filter.begin(), filter.end(), c.uuid) != filter.end()) found.push_back(c);
  auto self = shared_from_this();
  central_.post([self, service, found](BluetoothCentralDelegate& d) { d.didDiscoverCharacteristics(self, service, found); });
}

void MemoryPeripheral::readValue(const std::string& service, const std::string& characteristic) {
  central_.requests.push_back("read " + id_);
  // Copied at request time, so a `changeLevel` before delivery does not alter this answer. A
  // missing service or characteristic gives an empty value.
  std::vector<std::uint8_t> value;
  if (auto it = services.find(service); it != services.end())
    if (auto v = it->second.values.find(characteristic); v != it->second.values.end()) value = v->second;
  auto self = shared_from_this();
  central_.post([self, characteristic, value](BluetoothCentralDelegate& d) { d.didUpdateValue(self, characteristic, value); });
}

void MemoryPeripheral::setNotify(const std::string&, const std::string& characteristic) {
  central_.requests.push_back("notify " + id_);
  // Held once however often it is asked for, by characteristic alone. No answer is queued.
  if (std::find(notifying.begin(), notifying.end(), characteristic) == notifying.end()) notifying.push_back(characteristic);
}

std::vector<std::shared_ptr<BluetoothPeripheral>> MemoryBluetoothCentral::retrieveConnectedPeripherals(const std::vector<std::string>& wanted) {
  requests.push_back("retrieve");
  ++retrievals;
  std::vector<std::shared_ptr<BluetoothPeripheral>> out;
  for (const auto& p : peripherals_) {
    // One matching service is enough. An empty `wanted` matches nobody, unlike the discovery
    // filters, where empty means everything.
    const bool offers = std::any_of(wanted.begin(), wanted.end(), [&](const std::string& s) { return p->services.count(s) > 0; });
    if (offers) out.push_back(p);
  }
  return out;
}

void MemoryBluetoothCentral::connect(const std::shared_ptr<BluetoothPeripheral>& p) {
  requests.push_back("connect " + p->identifier());
  auto it = std::find_if(peripherals_.begin(), peripherals_.end(), [&](const auto& m) { return m->identifier() == p->identifier(); });
  // A peripheral the central does not hold is logged but gets no answer.
  if (it == peripherals_.end()) return;
  auto m = *it;
  // The state flips just before the callback, so the delegate finds it connected, and code running
  // before `deliver` still sees the old state.
  post([m](BluetoothCentralDelegate& d) {
    m->state_ = BluetoothPeripheral::State::connected;
    d.didConnect(m);
  });
}

void MemoryBluetoothCentral::cancelConnection(const std::shared_ptr<BluetoothPeripheral>& p) {
  // Only logged: the state stays and no disconnect event follows.
  requests.push_back("cancel " + p->identifier());
}

std::shared_ptr<MemoryPeripheral> MemoryBluetoothCentral::add(std::string id, std::optional<std::string> name,
                                                              std::optional<std::uint8_t> level, bool hid, bool canNotify) {
  auto p = std::make_shared<MemoryPeripheral>(*this, std::move(id), std::move(name));
  if (hid) p->services[BluetoothIDs::hidService] = {};
  if (level) {
    MemoryPeripheral::Service battery;
    battery.characteristics.push_back({BluetoothIDs::batteryLevel, canNotify});
    battery.values[BluetoothIDs::batteryLevel] = {*level};
    p->services[BluetoothIDs::batteryService] = battery;
  }
  peripherals_.push_back(p);
  return p;
}

void MemoryBluetoothCentral::remove(const std::string& id) {
  // Silent on purpose of the queue: no event is posted, so a reader can notice the loss only by
  // retrieving again.
  std::erase_if(peripherals_, [&](const auto& p) { return p->identifier() == id; });
}

void MemoryBluetoothCentral::setState(State s) {
  state_ = s;
  post([](BluetoothCentralDelegate& d) { d.centralStateChanged(); });
}

void MemoryBluetoothCentral::changeLevel(const std::string& id, std::uint8_t level) {
  for (const auto& p : peripherals_) {
    if (p->identifier() != id) continue;
    // Stored whether or not notifications are on, so a later read returns the new level.
    p->services[BluetoothIDs::batteryService].values[BluetoothIDs::batteryLevel] = {level};
    if (std::find(p->notifying.begin(), p->notifying.end(), BluetoothIDs::batteryLevel) != p->notifying.end())
      post([p, level](BluetoothCentralDelegate& d) { d.didUpdateValue(p, BluetoothIDs::batteryLevel, {level}); });
  }
}

void MemoryBluetoothCentral::disconnect(const std::string& id) {
  for (const auto& p : peripherals_) {
    if (p->identifier() != id) continue;
    p->state_ = BluetoothPeripheral::State::disconnected;
    // Subscriptions end with the link: later level changes stay silent until `setNotify` is called
    // again. The peripheral itself stays listed for retrieval.
    p->notifying.clear();
    post([p](BluetoothCentralDelegate& d) { d.didDisconnect(p); });
  }
}

void MemoryBluetoothCentral::post(std::function<void(BluetoothCentralDelegate&)> answer) { answers_.push_back(std::move(answer)); }

void MemoryBluetoothCentral::deliver() {
  // Answers may queue further answers, so the bound ends a chain that never runs dry.
  for (int guard = 0; guard < 10000 && !answers_.empty(); ++guard) {
    // Taken off the queue before it runs, because the answer may call `post` on the same deque. If
    // the delegate is gone, the answer is dropped.
    auto next = std::move(answers_.front());
    answers_.pop_front();
    if (auto d = delegate_.lock()) next(*d);
  }
}

}  // namespace halvo
