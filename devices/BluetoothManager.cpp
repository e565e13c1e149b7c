/*
 * Turns BlueZ's object tree into a published list of paired devices, and connects or disconnects
 * one of them on request. A read is started by the timer, by a short delay after a Connected
 * signal or a toggle, or by a direct refresh; its answer rebuilds known_, the map from id to
 * object path, and then publishes the parsed list. toggle depends on that map, so a device can be
 * toggled only after a read has found it. Timer, signal and read callbacks hold the manager
 * weakly, while a toggle's callbacks keep it alive until they are done. The battery report is
 * built from the same kind of tree by static functions that need no manager.
 */
#include "devices/BluetoothManager.hpp"

#include <algorithm>
#include <memory>

#include "devices/BLEBatteryReader.hpp"
#include "devices/DeviceMemory.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using platform::DBusValue;

constexpr const char* kBluetoothManagerBlueZ = "org.bluez";
constexpr const char* kBluetoothManagerDevice = "org.bluez.Device1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";

// Null means the value is not an array, so callers pass over a misshapen answer just like an empty
// one. The result points into the value instead of copying it, so the tree has to outlive it.
const std::vector<DBusValue>* bluetoothManagerItems(const DBusValue& v) {
  auto* a = v.unwrapped().as<DBusValue::Array>();
  return a ? &a->items : nullptr;
}

// Entries without a text key are dropped and a repeated key keeps its last value. Values lose
// their variant wrapper here, which is why textOf and flagOf can ask for the plain type directly.
std::map<std::string, DBusValue> bluetoothManagerProperties(const DBusValue& dict) {
  std::map<std::string, DBusValue> out;
  if (auto* list = bluetoothManagerItems(dict))
    for (const auto& e : *list)
      if (auto* entry = e.as<DBusValue::DictEntry>(); entry && entry->key && entry->value)
        if (auto key = entry->key->text()) out[*key] = entry->value->unwrapped();
  return out;
}

// A missing key and a value of another type both give nullopt. An empty string counts as present.
std::optional<std::string> textOf(const std::map<std::string, DBusValue>& props, const char* key) {
  auto it = props.find(key);
  if (it == props.end() || !it->second.as<std::string>()) return std::nullopt;
  return *it->second.as<std::string>();
}

// Missing or not a boolean reads as false, so a device counts as paired or connected only when
// BlueZ says so outright.
bool flagOf(const std::map<std::string, DBusValue>& props, const char* key) {
  auto it = props.find(key);
  const bool* b = it == props.end() ? nullptr : it->second.as<bool>();
  return b && *b;
}

}  // namespace

// The key that ties a listed device to its known_ entry: "aa:bb:cc:dd:ee:ff" and
// "AA-BB-CC-DD-EE-FF" both give "AABBCCDDEEFF". A name used in place of an address is cut down to
// its hex letters in the same way, so "Desk" gives "DE".
std::string BluetoothManager::normalizedAddress(std::string_view text) {
  auto hex = DeviceBatteryManager::hexAddress(text);
  // A name is upper-cased past ASCII ("üçgün" keys as "ÜÇGÜN").
  return hex.empty() ? platform::uppercased(text) : hex;
}

// Each word returned is one that DeviceBatteryManager::classify compares against, so a new icon
// needs a branch there as well. An icon with no match leaves classify to go by the name alone.
std::optional<std::string> BluetoothManager::minorTypeOfIcon(std::string_view icon) {
  if (icon == "input-mouse") return "Mouse";
  if (icon == "input-keyboard") return "Keyboard";
  if (icon == "input-tablet") return "Trackpad";
  if (icon == "audio-headphones") return "Headphones";
  if (icon == "audio-headset") return "Headset";
  return std::nullopt;
}

// connecting is the direction that was tried, not the present state. The raw error goes into why
// and stays out of the sentence; the hint about range is added only for a failed connect.
BluetoothManager::Failure BluetoothManager::toggleFailure(const std::string& name, bool connecting,
                                                          const std::string& errorName) {
  Failure f;
  f.area = "Bluetooth";
  f.what = std::string(connecting ? "connecting" : "disconnecting") + " " + platform::quotedName(name) + " failed";
  f.why = errorName;
  f.sentence = name + (connecting ? " didn't connect. Is it on and in range?" : " didn't disconnect.");
  return f;
}

std::vector<BluetoothManager::BTDevice> BluetoothManager::parseManagedObjects(const DBusValue& tree) {
  // Folds entries that share an id. The map's order is also the starting order of the stable sort
  // below, so devices equal in link state and name come out the same way on each read, and publish
  // can see that nothing changed.
  std::map<std::string, BTDevice> byID;
  if (auto* list = bluetoothManagerItems(tree))
    for (const auto& e : *list) {
      auto* entry = e.as<DBusValue::DictEntry>();
      // An entry of another shape is skipped on its own; the rest of the tree is still read.
      if (!entry || !entry->key || !entry->value) continue;
      auto* ifaces = bluetoothManagerItems(*entry->value);
      if (!ifaces) continue;
      for (const auto& ie : *ifaces) {
        auto* ientry = ie.as<DBusValue::DictEntry>();
        if (!ientry || !ientry->key || !ientry->value || ientry->key->text() != kBluetoothManagerDevice) continue;
        const auto props = bluetoothManagerProperties(*ientry->value);
        // BlueZ also keeps objects for devices it has merely discovered, and without this check
        // they would be listed too.
        if (!flagOf(props, "Paired")) continue;
        const auto address = textOf(props, "Address");
        std::string name(platform::trimmed(textOf(props, "Alias").value_or(textOf(props, "Name").value_or(""))));
        // The address stands in for a missing name, and a device with neither has nothing to show
        // and is left out. Past this point the name is never empty, so it can stand in for a
        // missing address below.
        if (name.empty()) name = address.value_or("");
        if (name.empty()) continue;
        BTDevice d;
        d.name = name;
        d.address = address && !address->empty() ? *address : name;
        d.id = normalizedAddress(d.address);
        const auto icon = textOf(props, "Icon");
        const auto minor = icon ? minorTypeOfIcon(*icon) : std::nullopt;
        // classify gets a view into minor, so minor has to live until the call returns.
        d.kind = DeviceBatteryManager::classify(d.name, minor ? std::optional<std::string_view>(*minor) : std::nullopt);
        d.connected = flagOf(props, "Connected");
        d.isBLE = !props.contains("Class");
        // One device per id; a connected entry wins over one that is not.
        if (auto it = byID.find(d.id); it != byID.end() && it->second.connected && !d.connected) continue;
        // With equal link state the later entry replaces the earlier one, and a connected entry
        // replaces one that is not.
        byID[d.id] = std::move(d);
      }
    }
  std::vector<BTDevice> out;
  for (auto& [_, d] : byID) out.push_back(std::move(d));
  const DeviceMemory::NameOrder byName;
  std::stable_sort(out.begin(), out.end(), [&](const BTDevice& a, const BTDevice& b) {
    if (a.connected != b.connected) return a.connected;
    return byName(a.name, b.name);
  });
  return out;
}

// Takes the same walk as parseManagedObjects, but gathers both interfaces of an object before
// judging it, since Battery1 may come before or after Device1. Pairing is not checked. A connected
// device without a level is still reported, with single unset, so that DeviceBatteryManager's
// merge can look for a level elsewhere.
std::vector<DeviceBatteryManager::Device> BluetoothManager::batteryReport(const DBusValue& tree) {
  std::vector<DeviceBatteryManager::Device> out;
  if (auto* list = bluetoothManagerItems(tree))
    for (const auto& e : *list) {
      auto* entry = e.as<DBusValue::DictEntry>();
      if (!entry || !entry->key || !entry->value) continue;
      auto* ifaces = bluetoothManagerItems(*entry->value);
      if (!ifaces) continue;
      std::map<std::string, DBusValue> device, battery;
      bool isDevice = false;
      for (const auto& ie : *ifaces) {
        auto* ientry = ie.as<DBusValue::DictEntry>();
        if (!ientry || !ientry->key || !ientry->value) continue;
        const auto name = ientry->key->text();
        if (name == kBluetoothManagerDevice) {
          device = bluetoothManagerProperties(*ientry->value);
          isDevice = true;
        } else if (name == std::optional<std::string>("org.bluez.Battery1")) {
          battery = bluetoothManagerProperties(*ientry->value);
        }
      }
      if (!isDevice || !flagOf(device, "Connected")) continue;
      DeviceBatteryManager::Device d;
      d.name = platform::trimmed(textOf(device, "Alias").value_or(textOf(device, "Name").value_or("")));
      if (d.name.empty()) continue;
      d.address = DeviceBatteryManager::hexAddress(textOf(device, "Address").value_or(""));
      const auto icon = textOf(device, "Icon");
      const auto minor = icon ? minorTypeOfIcon(*icon) : std::nullopt;
      d.kind = DeviceBatteryManager::classify(d.name, minor ? std::optional<std::string_view>(*minor) : std::nullopt);
      d.symbol = DeviceBatteryManager::symbolFor(d.name, d.kind);
      // The range is checked on the wide integer before the cast, so an oversized value cannot
      // wrap into a believable level. 0 and 100 both count.
      if (auto it = battery.find("Percentage"); it != battery.end())
        if (auto level = it->second.integer(); level && *level >= 0 && *level <= 100) d.single = static_cast<int>(*level);
      out.push_back(std::move(d));
    }
  return out;
}

void BluetoothManager::readBatteryReport(platform::DBus& bus,
                                         std::function<void(std::vector<DeviceBatteryManager::Device>)> done) {
  // The call's token lives until its answer: the answer holds it.
  auto token = std::make_shared<platform::Subscription>();
  *token = bus.call({.destination = kBluetoothManagerBlueZ, .path = "/", .interface = kObjectManager, .member = "GetManagedObjects"},
                    kReadLimit, [token, done = std::move(done)](platform::DBus::Reply reply) {
                      // A reply without arguments is handled as a failed one, and done cannot tell
                      // either from a tree with no connected devices.
                      done(reply && !reply->args.empty() ? batteryReport(reply->args[0])
                                                         : std::vector<DeviceBatteryManager::Device>{});
                    });
}

std::shared_ptr<BluetoothManager> BluetoothManager::make(Deps deps) {
  // std::make_shared cannot reach the private constructor. A shared_ptr owner is required, because
  // toggle calls shared_from_this and the other callbacks use weak_from_this.
  return std::shared_ptr<BluetoothManager>(new BluetoothManager(std::move(deps)));
}

BluetoothManager::BluetoothManager(Deps deps) : deps_(std::move(deps)) {}

BluetoothManager::~BluetoothManager() {
  timer_.cancel();
  for (auto& d : delayed_) d.cancel();
}

void BluetoothManager::log(const std::string& line) const {
  if (deps_.log) deps_.log(line);
  else platform::Log::line(line);
}

void BluetoothManager::start() {
  // A live timer means already started, so a second start adds neither another signal match nor
  // another timer. Without a loop nothing starts, not even the first read.
  if (stated || timer_ || !deps_.loop) return;
  // The manager owns the timer and the match. If their callbacks held it strongly, that ring would
  // keep it alive and the destructor would never run.
  std::weak_ptr<BluetoothManager> weak = weak_from_this();
  if (deps_.bus) {
    propertiesMatch_ = deps_.bus->match({.sender = kBluetoothManagerBlueZ, .interface = "org.freedesktop.DBus.Properties",
                                         .member = "PropertiesChanged"},
                                        [weak](const platform::DBusMessage& m) {
                                          if (auto self = weak.lock()) self->signalled(m);
                                        });
  }
  timer_ = deps_.loop->every(kRefreshInterval, kRefreshTolerance, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
  refresh();
}

void BluetoothManager::stop() {
  timer_.cancel();
  // An empty handle is what isWatching and start's own check look at, so start can run again after
  // this.
  timer_ = {};
  propertiesMatch_ = {};
}

// Only a link that comes or goes reads the list early; anything else waits for the timer.
void BluetoothManager::signalled(const platform::DBusMessage& m) {
  // PropertiesChanged carries the interface name first and the changed properties second. The
  // match covers every BlueZ interface, so changes to others, such as a battery level, are dropped
  // here.
  if (m.args.size() < 2 || m.args[0].text() != std::optional<std::string>(kBluetoothManagerDevice)) return;
  const auto props = bluetoothManagerProperties(m.args[1]);
  if (auto it = props.find("Connected"); it != props.end()) {
    const bool* now = it->second.as<bool>();
    // Connected true reads again after 1000 ms; false, or a value that is not a boolean, after 400
    // ms.
    refreshAfter(now && *now ? kAfterConnect : kAfterDisconnect);
  }
}

void BluetoothManager::refreshAfter(platform::Clock::Duration delay) {
  if (!deps_.loop) return;
  std::weak_ptr<BluetoothManager> weak = weak_from_this();
  // Finished items are dropped before adding one, or the list would grow with each signal. Pending
  // ones stay, so signals in quick succession each keep their own refresh.
  std::erase_if(delayed_, [](const platform::WorkItem& w) { return !w.isPending(); });
  delayed_.push_back(deps_.loop->after(delay, [weak] {
    if (auto self = weak.lock()) self->refresh();
  }));
}

void BluetoothManager::refresh() {
  if (stated) return;
  if (!deps_.bus) {
    publish({});
    return;
  }
  std::weak_ptr<BluetoothManager> weak = weak_from_this();
  refreshCall_ = deps_.bus->call({.destination = kBluetoothManagerBlueZ, .path = "/", .interface = kObjectManager,
                                    .member = "GetManagedObjects"},
                                   kReadLimit, [weak](platform::DBus::Reply reply) {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     if (!reply || reply->args.empty()) {
                                       // The paths go together with the list, so after a failed
                                       // read toggle finds no path instead of using an old one.
                                       self->known_.clear();
                                       self->publish({});
                                       return;
                                     }
                                     const auto& tree = reply->args[0];
                                     // Where each device lives, for its toggle.
                                     self->known_.clear();
                                     if (auto* list = bluetoothManagerItems(tree))
                                       for (const auto& e : *list) {
                                         auto* entry = e.as<DBusValue::DictEntry>();
                                         if (!entry || !entry->key || !entry->value) continue;
                                         auto path = entry->key->text();
                                         if (!path) continue;
                                         if (auto* ifaces = bluetoothManagerItems(*entry->value))
                                           for (const auto& ie : *ifaces) {
                                             auto* ientry = ie.as<DBusValue::DictEntry>();
                                             if (!ientry || !ientry->key || !ientry->value ||
                                                 ientry->key->text() != kBluetoothManagerDevice)
                                               continue;
                                             const auto props = bluetoothManagerProperties(*ientry->value);
                                             // Pairing is not checked here, so known_ can hold
                                             // more devices than the list. One without an Address
                                             // gets no entry, and toggling it ends with the "no
                                             // device at" line.
                                             if (auto a = textOf(props, "Address"))
                                               self->known_[normalizedAddress(*a)] = {*path, flagOf(props, "Connected")};
                                           }
                                       }
                                     // Published last, so an observer that reacts to the new list
                                     // already finds the new paths.
                                     self->publish(parseManagedObjects(tree));
                                   });
}

void BluetoothManager::publish(std::vector<BTDevice> list) {
  // An unchanged list is not assigned, so a poll that finds nothing new does not disturb the
  // observers.
  if (list != devices.peek()) devices = std::move(list);
}

std::optional<std::string> BluetoothManager::pathOf(const BTDevice& device) const {
  auto it = known_.find(normalizedAddress(device.address));
  if (it == known_.end()) return std::nullopt;
  return it->second.path;
}

// Refusals made before any call, for an LE device or an unknown path, are only logged. lastFailure
// and failed are set only when the Connect or Disconnect call itself fails.
void BluetoothManager::toggle(const BTDevice& device) {
  if (performToggle) {
    performToggle(device);
    return;
  }
  const std::string head = "Halvo Bluetooth: connecting " + platform::quotedName(device.name) + " failed (";
  if (device.isBLE) {
    log(head + "a Bluetooth LE link cannot be toggled)");
    return;
  }
  const auto path = pathOf(device);
  if (!deps_.bus || !path) {
    log(head + "no device at " + device.address + ")");
    return;
  }
  // The toggle holds the manager until its replies have run, so a screen closed meanwhile
  // still has its failure said; the calls are let go on the loop's next turn after the last.
  std::shared_ptr<BluetoothManager> self = shared_from_this();
  const std::string at = *path;
  // at() cannot throw, since pathOf has just found this key. Path and state are copied now because
  // a refresh may rebuild known_ before the answer comes.
  const bool listed = known_.at(normalizedAddress(device.address)).connected;
  // Each toggle keeps its own calls, so a second one of the same device drops neither's answer.
  const std::string key = device.id + "#" + std::to_string(++toggleSerial_);
  // What BlueZ says now decides, not the list.
  toggleCalls_[key] = deps_.bus->property(
      kBluetoothManagerBlueZ, at, kBluetoothManagerDevice, "Connected", kReadLimit, [self, device, at, listed, key](platform::Result<DBusValue, platform::DBusError> now) {
        // If the list says connected but the link has dropped since, BlueZ answers false and the
        // call below is Connect. A failed or non-boolean answer falls back to the listed state.
        const bool wasConnected = now && now->as<bool>() ? *now->as<bool>() : listed;
        // Stored under a second key, because assigning to the first would replace the call whose
        // callback is running right now.
        self->toggleCalls_[key + " change"] = self->deps_.bus->call(
            {.destination = kBluetoothManagerBlueZ, .path = at, .interface = kBluetoothManagerDevice, .member = wasConnected ? "Disconnect" : "Connect"},
            kToggleLimit, [me = self, device, wasConnected, key](platform::DBus::Reply reply) {
              if (reply) {
                me->refreshAfter(kAfterToggle);
              } else {
                const std::string why = reply.error().name.empty() ? reply.error().sentence() : reply.error().name;
                const auto failure = toggleFailure(device.name, !wasConnected, why);
                me->log(failure.logLine());
                me->lastFailure = failure;
                me->failed.emit(failure);
                me->refresh();
              }
              // Erasing the entries here would destroy this callback while it runs. The posted
              // erase also breaks the ring in which the manager owns the calls and their callbacks
              // own the manager.
              if (me->deps_.loop)
                me->deps_.loop->post([me, key] {
                  me->toggleCalls_.erase(key);
                  me->toggleCalls_.erase(key + " change");
                });
            });
      });
}

}  // namespace halvo
