/*
 * Each reading is the end of a chain of callbacks: a scan finds the connected peripherals, then
 * come connection, service discovery, characteristic discovery and the value itself, each step
 * being requested from the callback of the one before. Two maps keyed by peripheral identifier
 * carry the state, one for the peripherals and one for their readings. Listeners are told after a
 * scan, a disconnection and a new value.
 */
#include "devices/BLEBatteryReader.hpp"

#include <set>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Identifiers are hexadecimal text that may come in either letter case. Equal lengths are checked
// first, so the loop stays inside both strings.
bool sameID(const std::string& a, const char* b) {
  if (a.size() != std::char_traits<char>::length(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

void BLEBatteryReader::setCentral(std::shared_ptr<BluetoothCentral> c) {
  central_ = std::move(c);
  // The delegate is passed as a weak pointer, which is empty unless a shared pointer already owns
  // the reader; make() sees to that.
  if (central_) central_->setDelegate(weak_from_this());
}

void BLEBatteryReader::updated() {
  if (onUpdate) {
    // Runs a copy, so the callback may replace or clear onUpdate while it is executing.
    auto run = onUpdate;
    run();
  }
}

void BLEBatteryReader::scan() {
  if (!central_ || central_->state() != BluetoothCentral::State::poweredOn) return;
  const auto found = central_->retrieveConnectedPeripherals({BluetoothIDs::hidService, BluetoothIDs::batteryService});
  std::set<std::string> ids;
  for (const auto& p : found) ids.insert(p->identifier());
  std::erase_if(readings_, [&](const auto& entry) { return !ids.count(entry.first); });
  // Peripherals no longer listed are let go without asking to disconnect them.
  std::erase_if(connected_, [&](const auto& entry) { return !ids.count(entry.first); });
  for (const auto& p : found) {
    // Stored before connecting, so the reader holds the peripheral while the connection is
    // pending. One that is already connected goes straight to discovery; the others get there
    // through didConnect.
    connected_[p->identifier()] = p;
    if (p->state() == BluetoothPeripheral::State::connected)
      p->discoverServices({BluetoothIDs::batteryService});
    else
      central_->connect(p);
  }
  // Tells listeners about dropped readings now; fresh levels arrive later, each with its own
  // update.
  updated();
}

// The central is released last because the cancellations go through it. Listeners are not told,
// and scan does nothing until setCentral supplies another.
void BLEBatteryReader::stop() {
  if (central_)
    for (const auto& [id, p] : connected_)
      if (p->state() != BluetoothPeripheral::State::disconnected) central_->cancelConnection(p);
  connected_.clear();
  readings_.clear();
  central_.reset();
}

std::string BLEBatteryReader::foldedName(std::string_view name) {
  return platform::canonicalForm(platform::lowercased(name));
}

std::optional<std::int64_t> BLEBatteryReader::level(std::string_view named) const {
  const std::string wanted = foldedName(named);
  for (const auto& [id, reading] : readings_)
    if (foldedName(reading.name) == wanted) return reading.level;
  return std::nullopt;
}

std::string BLEBatteryReader::readingName(const std::optional<std::string>& peripheralName) {
  if (!peripheralName) return "Device";
  const auto name = platform::trimmed(*peripheralName);
  return name.empty() ? std::string("Device") : std::string(name);
}

void BLEBatteryReader::centralStateChanged() {
  if (central_ && central_->state() == BluetoothCentral::State::poweredOn) scan();
}

void BLEBatteryReader::didConnect(const std::shared_ptr<BluetoothPeripheral>& p) { p->discoverServices({BluetoothIDs::batteryService}); }

void BLEBatteryReader::didDisconnect(const std::shared_ptr<BluetoothPeripheral>& p) {
  // The peripheral itself stays in connected_ until a later scan no longer lists it.
  readings_.erase(p->identifier());
  updated();
}

void BLEBatteryReader::didDiscoverServices(const std::shared_ptr<BluetoothPeripheral>& p, const std::vector<std::string>& services) {
  for (const auto& s : services)
    if (sameID(s, BluetoothIDs::batteryService)) p->discoverCharacteristics(s, {BluetoothIDs::batteryLevel});
}

void BLEBatteryReader::didDiscoverCharacteristics(const std::shared_ptr<BluetoothPeripheral>& p, const std::string& service,
                                                  const std::vector<BluetoothPeripheral::Characteristic>& found) {
  for (const auto& c : found) {
    if (!sameID(c.uuid, BluetoothIDs::batteryLevel)) continue;
    // The read fetches the present level and the notification brings later changes; both end in
    // didUpdateValue.
    p->readValue(service, c.uuid);
    if (c.canNotify) p->setNotify(service, c.uuid);
  }
}

void BLEBatteryReader::didUpdateValue(const std::shared_ptr<BluetoothPeripheral>& p, const std::string& characteristic,
                                      const std::vector<std::uint8_t>& value) {
  // An empty value leaves the previous reading in place. Otherwise the whole reading is replaced,
  // so a changed name is picked up too: a first byte of 0x57 is stored as 87.
  if (!sameID(characteristic, BluetoothIDs::batteryLevel) || value.empty()) return;
  readings_[p->identifier()] = Reading{readingName(p->name()), value[0], p->address().value_or("")};
  updated();
}

}  // namespace halvo
