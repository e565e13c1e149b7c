/*
 * Keeps a local copy of BlueZ's object tree and answers state, property and discovery questions
 * from it without asking the bus. One GetManagedObjects call fills the copy, and changed then
 * updates it from BlueZ's signals. Each Peripheral holds just an object path and a weak link back,
 * and looks its data up in the copy at every call. Reading a GATT value, turning notifications on
 * and connecting do go over the bus, with a time limit. Answers for the delegate pass through
 * tell, which posts them to the loop, while onLinkChange is called directly from changed.
 */
#include "devices/BlueZCentral.hpp"

#include <algorithm>
#include <cctype>

#include "platform/RunLoop.hpp"

namespace halvo {

using platform::DBusMessage;
using platform::DBusValue;

namespace {

constexpr const char* kBlueZ = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kBattery = "org.bluez.Battery1";
constexpr const char* kService = "org.bluez.GattService1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr auto kLimit = std::chrono::seconds(5);

// Items of an array value (through variants).
const std::vector<DBusValue>* items(const DBusValue& v) {
  // Null when the value holds no array; callers test for it and treat it as an empty list.
  auto* a = v.unwrapped().as<DBusValue::Array>();
  return a ? &a->items : nullptr;
}

// Flattens a D-Bus dictionary into a map. Entries whose key is not text are skipped, and variants
// are unwrapped here so that readers can ask a value for its text, boolean or integer directly.
std::map<std::string, DBusValue> properties(const DBusValue& dict) {
  std::map<std::string, DBusValue> out;
  if (auto* list = items(dict))
    for (const auto& e : *list)
      if (auto* entry = e.as<DBusValue::DictEntry>(); entry && entry->key && entry->value)
        if (auto key = entry->key->text()) out[*key] = entry->value->unwrapped();
  return out;
}

std::vector<std::uint8_t> bytes(const DBusValue& v) {
  std::vector<std::uint8_t> out;
  if (auto* list = items(v))
    for (const auto& b : *list)
      if (auto n = b.integer()) out.push_back(static_cast<std::uint8_t>(*n));
  return out;
}

// Takes a pointer so that a missing property, which prop reports as null, simply gives an empty
// list.
std::vector<std::string> texts(const DBusValue* v) {
  std::vector<std::string> out;
  if (v)
    if (auto* list = items(*v))
      for (const auto& s : *list)
        if (auto t = s.text()) out.push_back(*t);
  return out;
}

// The slash test keeps siblings with a common beginning apart: "/a/dev1/service1" is under
// "/a/dev1", but "/a/dev10/service1" is not. A path is not under itself.
bool under(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

}  // namespace

std::string BlueZCentral::shortID(const std::string& uuid) {
  std::string up = uuid;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::string base = "-0000-1000-8000-00805F9B34FB";
  // The 8 leading digits and the 28-character tail make up the 36. The first four digits must be
  // zero, because a longer number would not fit the short form; such a UUID is returned whole, in
  // upper case.
  if (up.size() == 36 && up.compare(0, 4, "0000") == 0 && up.compare(8, base.size(), base) == 0) return up.substr(4, 4);
  return up;
}

// A view of one device path. The central owns its peripherals through peripherals_, so the link
// back is weak; a strong one would keep both alive for good. Once the central is gone, lookups
// give their fallbacks and requests do nothing.
class BlueZCentral::Peripheral final : public BluetoothPeripheral, public std::enable_shared_from_this<Peripheral> {
 public:
  Peripheral(std::weak_ptr<BlueZCentral> central, std::string path) : central_(std::move(central)), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  std::string identifier() const override {
    auto c = central_.lock();
    auto* a = c ? c->prop(path_, kDevice, "Address") : nullptr;
    // Without a readable address the object path serves as the identifier.
    auto t = a ? a->text() : std::nullopt;
    return t ? *t : path_;
  }
  std::optional<std::string> address() const override {
    auto c = central_.lock();
    auto* a = c ? c->prop(path_, kDevice, "Address") : nullptr;
    return a ? a->text() : std::nullopt;
  }
  std::optional<std::string> name() const override {
    auto c = central_.lock();
    if (!c) return std::nullopt;
    // Name is preferred, and Alias is used when Name is missing or is not text.
    for (const char* key : {"Name", "Alias"})
      if (auto* v = c->prop(path_, kDevice, key))
        if (auto t = v->text()) return t;
    return std::nullopt;
  }
  State state() const override {
    auto c = central_.lock();
    auto* v = c ? c->prop(path_, kDevice, "Connected") : nullptr;
    // Only two of the four states occur here; a missing or unreadable Connected counts as
    // disconnected.
    return v && v->boolean().value_or(false) ? State::connected : State::disconnected;
  }
  // A level BlueZ keeps itself, its Battery Service not shown as GATT objects.
  bool keptLevel(std::string* servicePath = nullptr) const {
    // A battery service present as a GATT object wins over Battery1, so a device with both is read
    // through GATT. The result is true only when there is no such service and BlueZ publishes a
    // Percentage. servicePath is written only on the GATT branch, where the result is false.
    auto c = central_.lock();
    if (!c) return false;
    for (const auto& [p, o] : c->objects_)
      if (under(p, path_) && o.interfaces.count(kService)) {
        auto* u = c->prop(p, kService, "UUID");
        if (u && u->text() && shortID(*u->text()) == BluetoothIDs::batteryService) {
          if (servicePath) *servicePath = p;
          return false;
        }
      }
    return c->prop(path_, kBattery, "Percentage") != nullptr;
  }
  void discoverServices(const std::vector<std::string>& filter) override {
    // The answer comes from the local copy, so it covers just the services BlueZ has published so
    // far. It is sent even when the list is empty.
    auto c = central_.lock();
    if (!c) return;
    std::vector<std::string> found;
    auto wanted = [&](const std::string& id) { return filter.empty() || std::find(filter.begin(), filter.end(), id) != filter.end(); };
    for (const auto& [p, o] : c->objects_)
      if (under(p, path_) && o.interfaces.count(kService))
        if (auto* u = c->prop(p, kService, "UUID"); u && u->text() && wanted(shortID(*u->text()))) found.push_back(shortID(*u->text()));
    // A level BlueZ keeps is presented as an ordinary battery service, so the delegate follows the
    // same steps for both kinds. This cannot list the service twice, since keptLevel is false once
    // the GATT service exists.
    if (keptLevel() && wanted(BluetoothIDs::batteryService)) found.push_back(BluetoothIDs::batteryService);
    auto self = shared_from_this();
    c->tell([self, found](BluetoothCentralDelegate& d) { d.didDiscoverServices(self, found); });
  }
  void discoverCharacteristics(const std::string& service, const std::vector<std::string>& filter) override {
    auto c = central_.lock();
    if (!c) return;
    std::vector<Characteristic> found;
    auto wanted = [&](const std::string& id) { return filter.empty() || std::find(filter.begin(), filter.end(), id) != filter.end(); };
    // With a kept level there is no characteristic object to find, so one is made up. It claims to
    // notify because changes of Percentage reach the delegate through changed.
    if (keptLevel()) {
      if (service == BluetoothIDs::batteryService && wanted(BluetoothIDs::batteryLevel)) found.push_back({BluetoothIDs::batteryLevel, true});
    } else if (auto sp = characteristicPath(service, ""); !sp.empty()) {
      // sp is the service's own path, found by passing an empty characteristic, so only
      // characteristics of that service are listed.
      for (const auto& [p, o] : c->objects_) {
        if (!under(p, sp) || !o.interfaces.count(kCharacteristic)) continue;
        auto* u = c->prop(p, kCharacteristic, "UUID");
        if (!u || !u->text() || !wanted(shortID(*u->text()))) continue;
        const auto flags = texts(c->prop(p, kCharacteristic, "Flags"));
        const bool notify = std::find(flags.begin(), flags.end(), "notify") != flags.end();
        found.push_back({shortID(*u->text()), notify});
      }
    }
    auto self = shared_from_this();
    c->tell([self, service, found](BluetoothCentralDelegate& d) { d.didDiscoverCharacteristics(self, service, found); });
  }
  void readValue(const std::string& service, const std::string& characteristic) override {
    auto c = central_.lock();
    if (!c) return;
    auto self = shared_from_this();
    if (keptLevel()) {
      auto* v = c->prop(path_, kBattery, "Percentage");
      const auto n = v ? v->integer() : std::nullopt;
      if (!n) return;
      // Wrapped as a one-byte value like the GATT battery level, so 57 percent arrives as the
      // single byte 57.
      const std::vector<std::uint8_t> value{static_cast<std::uint8_t>(*n)};
      c->tell([self, characteristic, value](BluetoothCentralDelegate& d) { d.didUpdateValue(self, characteristic, value); });
      return;
    }
    const auto cp = characteristicPath(service, characteristic);
    if (cp.empty()) return;
    std::weak_ptr<BlueZCentral> weak = c;
    // ReadValue takes a dictionary of options, empty here. The callback holds the central weakly
    // but the peripheral strongly, so the peripheral is still there to be named in the answer.
    reads_.push_back(c->bus_.call({kBlueZ, cp, kCharacteristic, "ReadValue", {DBusValue::dictionary({})}}, kLimit,
                                  [weak, self, characteristic](platform::DBus::Reply r) {
                                    auto central = weak.lock();
                                    // An error, a timeout or an empty reply gives the delegate no
                                    // call at all, so a caller must not wait for one.
                                    if (!central || !r || r->args.empty()) return;
                                    const auto value = bytes(r->args[0]);
                                    central->tell([self, characteristic, value](BluetoothCentralDelegate& d) {
                                      d.didUpdateValue(self, characteristic, value);
                                    });
                                  }));
  }
  void setNotify(const std::string& service, const std::string& characteristic) override {
    auto c = central_.lock();
    if (!c || keptLevel()) return;  // BlueZ's own level: its changes arrive as property changes
    const auto cp = characteristicPath(service, characteristic);
    if (cp.empty()) return;
    // Noted before StartNotify is answered, so a value arriving ahead of the reply is already
    // passed on. changed finds this entry through notifies; the reply itself is ignored.
    notifying_.push_back(cp);
    reads_.push_back(c->bus_.call({kBlueZ, cp, kCharacteristic, "StartNotify", {}}, kLimit, [](platform::DBus::Reply) {}));
  }
  bool notifies(const std::string& characteristicObject) const {
    return std::find(notifying_.begin(), notifying_.end(), characteristicObject) != notifying_.end();
  }
  // The object path of a service of this device (characteristic empty) or of one of its characteristics.
  std::string characteristicPath(const std::string& service, const std::string& characteristic) const {
    auto c = central_.lock();
    if (!c) return {};
    // Compares short IDs, so the arguments must be in the form shortID returns. If two services
    // share a UUID and the first lacks the characteristic, the search goes on to the next. An
    // empty result means nothing was found.
    for (const auto& [p, o] : c->objects_) {
      if (!under(p, path_) || !o.interfaces.count(kService)) continue;
      auto* u = c->prop(p, kService, "UUID");
      if (!u || !u->text() || shortID(*u->text()) != service) continue;
      if (characteristic.empty()) return p;
      for (const auto& [q, k] : c->objects_)
        if (under(q, p) && k.interfaces.count(kCharacteristic))
          if (auto* cu = c->prop(q, kCharacteristic, "UUID"); cu && cu->text() && shortID(*cu->text()) == characteristic) return q;
    }
    return {};
  }

 private:
  std::weak_ptr<BlueZCentral> central_;
  std::string path_;
  std::vector<std::string> notifying_;
  std::vector<platform::Subscription> reads_;
};

std::shared_ptr<BlueZCentral> BlueZCentral::make(platform::DBus& bus, platform::Executor& loop) {
  // The constructor is private, so make_shared cannot reach it. start is a separate step because
  // weak_from_this yields an empty pointer until a shared_ptr owns the object.
  auto c = std::shared_ptr<BlueZCentral>(new BlueZCentral(bus, loop));
  c->start();
  return c;
}

void BlueZCentral::start() {
  std::weak_ptr<BlueZCentral> weak = weak_from_this();
  // Subscribed before the tree is asked for, so no change after the snapshot is missed. Signals
  // that arrive before the reply are dropped by changed; D-Bus keeps one sender's messages in
  // order, so the snapshot already includes them.
  tokens_.push_back(bus_.match({.sender = kBlueZ}, [weak](const DBusMessage& m) {
    if (auto c = weak.lock()) c->changed(m);
  }));
  tokens_.push_back(bus_.call({kBlueZ, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {}}, kLimit,
                              [weak](platform::DBus::Reply r) {
                                auto c = weak.lock();
                                if (!c) return;
                                // Set on failure too: state then moves from unknown to
                                // unsupported, and the delegate is told either way instead of
                                // waiting.
                                c->loaded_ = true;
                                c->reachable_ = r.has_value() && !r->args.empty();
                                if (c->reachable_) c->load(r->args[0]);
                                c->tell([](BluetoothCentralDelegate& d) { d.centralStateChanged(); });
                              }));
}

void BlueZCentral::load(const DBusValue& tree) {
  // The snapshot replaces whatever was held. Entries without a text path or a value are skipped,
  // and the rest are still loaded.
  objects_.clear();
  if (auto* list = items(tree))
    for (const auto& e : *list) {
      auto* entry = e.as<DBusValue::DictEntry>();
      if (!entry || !entry->key || !entry->value) continue;
      auto path = entry->key->text();
      if (!path) continue;
      Object o;
      if (auto* ifaces = items(*entry->value))
        for (const auto& ie : *ifaces)
          if (auto* ientry = ie.as<DBusValue::DictEntry>(); ientry && ientry->key && ientry->value)
            if (auto name = ientry->key->text()) o.interfaces[*name] = properties(*ientry->value);
      objects_[*path] = std::move(o);
    }
}

const DBusValue* BlueZCentral::prop(const std::string& path, const std::string& iface, const std::string& name) const {
  // Looks up with find at each level, so asking never adds an empty object or interface. The
  // pointer leads into objects_ and must not be kept across a change to the tree; callbacks
  // therefore copy what they need.
  auto o = objects_.find(path);
  if (o == objects_.end()) return nullptr;
  auto i = o->second.interfaces.find(iface);
  if (i == o->second.interfaces.end()) return nullptr;
  auto p = i->second.find(name);
  return p == i->second.end() ? nullptr : &p->second;
}

void BlueZCentral::changed(const DBusMessage& m) {
  if (!loaded_) return;
  // Taken before the tree is touched, so that the last line can tell whether this signal altered
  // the adapter state.
  const auto stateBefore = state();
  if (m.interface == "org.freedesktop.DBus.ObjectManager" && m.member == "InterfacesAdded" && m.args.size() >= 2) {
    if (auto path = m.args[0].text()) {
      // An object already known keeps its other interfaces, while one that is named again has its
      // properties replaced as a whole.
      auto& o = objects_[*path];
      if (auto* ifaces = items(m.args[1]))
        for (const auto& ie : *ifaces)
          if (auto* ientry = ie.as<DBusValue::DictEntry>(); ientry && ientry->key && ientry->value)
            if (auto name = ientry->key->text()) o.interfaces[*name] = properties(*ientry->value);
    }
  } else if (m.interface == "org.freedesktop.DBus.ObjectManager" && m.member == "InterfacesRemoved" && m.args.size() >= 2) {
    if (auto path = m.args[0].text())
      for (const auto& name : texts(&m.args[1])) {
        // An object goes once its last interface is gone. For an unknown path the indexing creates
        // an empty entry, which the next line removes again.
        objects_[*path].interfaces.erase(name);
        if (objects_[*path].interfaces.empty()) objects_.erase(*path);
      }
  } else if (m.interface == "org.freedesktop.DBus.Properties" && m.member == "PropertiesChanged" && m.args.size() >= 2) {
    auto iface = m.args[0].text();
    if (!iface) return;
    // Must be read before the new values are merged below; afterwards the old link state would be
    // lost and no change could be seen.
    const bool wasConnected = prop(m.path, kDevice, "Connected") && prop(m.path, kDevice, "Connected")->boolean().value_or(false);
    const auto props = properties(m.args[1]);
    auto& bag = objects_[m.path].interfaces[*iface];
    // The signal carries only what changed, so values are merged and the other properties stay.
    for (const auto& [k, v] : props) bag[k] = v;
    if (*iface == kDevice && props.count("Connected") && onLinkChange) {
      const bool now = props.at("Connected").boolean().value_or(false);
      auto* a = prop(m.path, kDevice, "Address");
      // Reported for any device with an address, whether or not a Peripheral was made for it. A
      // repeated Connected with the same value is not reported: false to true calls it once, true
      // to true does not.
      if (now != wasConnected && a && a->text()) onLinkChange(*a->text(), now);
    }
    if (*iface == kDevice && props.count("Connected") && wasConnected && !props.at("Connected").boolean().value_or(true)) {
      // Uses find rather than peripheral(), so a device nobody has asked for gets no object and no
      // message.
      if (auto it = peripherals_.find(m.path); it != peripherals_.end()) {
        auto p = it->second;
        tell([p](BluetoothCentralDelegate& d) { d.didDisconnect(p); });
      }
    }
    if (*iface == kBattery && props.count("Percentage"))
      if (auto it = peripherals_.find(m.path); it != peripherals_.end())
        if (auto n = props.at("Percentage").integer()) {
          auto p = it->second;
          // A percentage out of a byte's range is no level rather than a wrapped one.
          const std::vector<std::uint8_t> value{static_cast<std::uint8_t>(*n < 0 || *n > 255 ? 255 : *n)};
          // Sent as if the battery characteristic had notified, which is why setNotify has nothing
          // to do for a kept level.
          tell([p, value](BluetoothCentralDelegate& d) { d.didUpdateValue(p, BluetoothIDs::batteryLevel, value); });
        }
    if (*iface == kCharacteristic && props.count("Value"))
      for (const auto& [devicePath, p] : peripherals_)
        if (under(m.path, devicePath) && p->notifies(m.path)) {
          auto* u = prop(m.path, kCharacteristic, "UUID");
          const std::string id = u && u->text() ? shortID(*u->text()) : std::string();
          const auto value = bytes(props.at("Value"));
          auto keep = p;
          tell([keep, id, value](BluetoothCentralDelegate& d) { d.didUpdateValue(keep, id, value); });
        }
  }
  // Covers adapters being added, removed or switched, and stays silent when the overall state is
  // the same, such as when a second adapter is powered on.
  if (state() != stateBefore) tell([](BluetoothCentralDelegate& d) { d.centralStateChanged(); });
}

BluetoothCentral::State BlueZCentral::state() const {
  if (!loaded_) return State::unknown;
  if (!reachable_) return State::unsupported;
  bool any = false;
  // One powered adapter is enough: with one off and one on the state is poweredOn. Adapters that
  // are all off give poweredOff, and no adapter at all gives unsupported.
  for (const auto& [p, o] : objects_) {
    if (!o.interfaces.count(kAdapter)) continue;
    any = true;
    if (auto* v = prop(p, kAdapter, "Powered"); v && v->boolean().value_or(false)) return State::poweredOn;
  }
  return any ? State::poweredOff : State::unsupported;
}

std::shared_ptr<BlueZCentral::Peripheral> BlueZCentral::peripheral(const std::string& path) {
  // The same path gives the same object for the central's lifetime. That matters because the list
  // of notifying characteristics lives in the Peripheral, and changed looks it up here.
  auto& p = peripherals_[path];
  if (!p) p = std::make_shared<Peripheral>(weak_from_this(), path);
  return p;
}

std::vector<std::shared_ptr<BluetoothPeripheral>> BlueZCentral::retrieveConnectedPeripherals(const std::vector<std::string>& services) {
  std::vector<std::shared_ptr<BluetoothPeripheral>> out;
  for (const auto& [path, o] : objects_) {
    if (!o.interfaces.count(kDevice)) continue;
    auto* connectedFlag = prop(path, kDevice, "Connected");
    if (!connectedFlag || !connectedFlag->boolean().value_or(false)) continue;
    // A device with Battery1 counts as offering the battery service even if its UUIDs do not list
    // it. Otherwise one listed UUID among the wanted ones suffices, compared in short form.
    bool offers = o.interfaces.count(kBattery) && std::find(services.begin(), services.end(), BluetoothIDs::batteryService) != services.end();
    for (const auto& u : texts(prop(path, kDevice, "UUIDs")))
      offers = offers || std::find(services.begin(), services.end(), shortID(u)) != services.end();
    if (offers) out.push_back(peripheral(path));
  }
  return out;
}

void BlueZCentral::connect(const std::shared_ptr<BluetoothPeripheral>& p) {
  // A peripheral from another implementation has no object path here and is ignored.
  auto own = std::dynamic_pointer_cast<Peripheral>(p);
  if (!own) return;
  std::weak_ptr<BlueZCentral> weak = weak_from_this();
  tokens_.push_back(bus_.call({kBlueZ, own->path(), kDevice, "Connect", {}}, kLimit, [weak, own](platform::DBus::Reply r) {
    auto c = weak.lock();
    if (!c || !r) return;  // a failed connection is tried again by the next scan
    c->tell([own](BluetoothCentralDelegate& d) { d.didConnect(own); });
  }));
}

void BlueZCentral::cancelConnection(const std::shared_ptr<BluetoothPeripheral>&) {
  // The link belongs to the system and to every other program using the device; this
  // side holds nothing of its own to drop.
}

void BlueZCentral::tell(std::function<void(BluetoothCentralDelegate&)> fn) {
  std::weak_ptr<BlueZCentral> weak = weak_from_this();
  // Posted rather than called, so delegate code does not run in the middle of a walk over objects_
  // or peripherals_. The delegate is looked up when the task runs, so one set or destroyed in the
  // meantime is respected, and a task that outlives the central does nothing.
  loop_.post([weak, fn = std::move(fn)] {
    auto c = weak.lock();
    if (!c) return;
    if (auto d = c->delegate_.lock()) fn(*d);
  });
}

}  // namespace halvo
