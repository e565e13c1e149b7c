#pragma once
// A stand-in for BlueZ on a private system bus, for launch tests: it owns "org.bluez",
// answers GetManagedObjects with one powered adapter and the devices it was given (each
// connected, its level kept by BlueZ in Battery1, or served as a GATT Battery Level
// characteristic that answers ReadValue), and says a level change or a link coming and
// going when told. It runs on a thread of its own.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {

class BlueZStandIn {
 public:
  // `address` is written with colons and must be unique, since the object paths and the ReadValue
  // lookup are made from it. `level` is sent as it stands, as one byte.
  struct Accessory {
    std::string address, name;
    std::uint8_t level = 0;
    bool gatt = false;  // the level as a Battery Service characteristic, not Battery1
    bool connected = true;
  };

  // The thread starts in the body, not in the initializer list, because run() uses members
  // declared after thread_, such as owned_ and the counters, which must exist first.
  BlueZStandIn(std::string address, std::vector<Accessory> accessories)
      : address_(std::move(address)), accessories_(std::move(accessories)) {
    thread_ = std::thread([this] { run(); });
  }
  // Joining lets run() release its handlers and the bus on their own thread before loop_ and the
  // list are destroyed.
  ~BlueZStandIn() {
    loop_.quit();
    thread_.join();
  }
  // The thread and the handlers hold `this`, so the object must stay where it is.
  BlueZStandIn(const BlueZStandIn&) = delete;
  BlueZStandIn& operator=(const BlueZStandIn&) = delete;

  bool owned() const { return owned_; }
  int treeAsks() const { return treeAsks_; }
  int reads() const { return reads_; }
  // The accessory at `index` reports a new level, as BlueZ says it.
  void setLevel(std::size_t index, std::uint8_t level) {
    // Returns before the change is made; a test has to wait for its effect. An index past the end
    // is ignored.
    loop_.post([this, index, level] {
      if (!bus_ || index >= accessories_.size()) return;
      auto& a = accessories_[index];
      a.level = level;
      // The kind of accessory decides the path, interface and value type. A level of 40 goes out
      // as Value, an array with the one byte 40, from a GATT characteristic, or as Percentage, the
      // plain byte 40, from the device.
      const bool gatt = a.gatt;
      (void)bus_->emit({.path = gatt ? characteristicPath(a) : devicePath(a),
                        .interface = "org.freedesktop.DBus.Properties",
                        .member = "PropertiesChanged",
                        .args = {platform::DBusValue(gatt ? "org.bluez.GattCharacteristic1" : "org.bluez.Battery1"),
                                 platform::DBusValue::dictionary({{gatt ? "Value" : "Percentage", gatt ? bytes({level}) : platform::DBusValue(level)}}),
                                 platform::DBusValue::array("s", {})}});
    });
  }

  // Device1.Connect and Disconnect answer org.bluez.Error.Failed while set.
  void refuseToggles(bool refuse) { refuse_ = refuse; }
  // Counts refused attempts too: two refused connects and one accepted give 3.
  int toggles() const { return toggles_; }
  // The accessory at `index` links up or goes, as BlueZ says it on its Device1.
  void setConnected(std::size_t index, bool connected) {
    loop_.post([this, index, connected] {
      if (!bus_ || index >= accessories_.size()) return;
      accessories_[index].connected = connected;
      (void)bus_->emit({.path = devicePath(accessories_[index]),
                        .interface = "org.freedesktop.DBus.Properties",
                        .member = "PropertiesChanged",
                        .args = {platform::DBusValue("org.bluez.Device1"),
                                 platform::DBusValue::dictionary({{"Connected", platform::DBusValue(connected)}}),
                                 platform::DBusValue::array("s", {})}});
    });
  }

 private:
  using Values = std::vector<platform::DBusValue>;
  using Props = std::vector<std::pair<std::string, platform::DBusValue>>;

  // Object paths may not contain colons, so "AA:BB:CC:DD:EE:01" becomes
  // "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01".
  static std::string devicePath(const Accessory& a) {
    std::string p = "/org/bluez/hci0/dev_" + a.address;
    for (auto& c : p)
      if (c == ':') c = '_';
    return p;
  }
  static std::string servicePath(const Accessory& a) { return devicePath(a) + "/service0010"; }
  static std::string characteristicPath(const Accessory& a) { return servicePath(a) + "/char0011"; }
  // Puts a 16-bit id into the Bluetooth base UUID: "180f" gives
  // "0000180f-0000-1000-8000-00805f9b34fb".
  static std::string full(const std::string& shortID) { return "0000" + shortID + "-0000-1000-8000-00805f9b34fb"; }
  static platform::DBusValue texts(std::vector<std::string> list) {
    Values out;
    for (auto& s : list) out.emplace_back(std::move(s));
    return platform::DBusValue::array("s", std::move(out));
  }
  static platform::DBusValue bytes(std::vector<std::uint8_t> list) {
    Values out;
    for (auto b : list) out.emplace_back(b);
    return platform::DBusValue::array("y", std::move(out));
  }
  // Builds one entry of the GetManagedObjects reply: a path, then its interfaces, each with its
  // properties. The element signature here has to agree with the one in tree().
  static platform::DBusValue object(const std::string& path, std::vector<std::pair<std::string, Props>> interfaces) {
    Values ifaces;
    for (auto& [name, props] : interfaces)
      ifaces.push_back(platform::DBusValue::dictEntry(name, platform::DBusValue::dictionary(std::move(props))));
    return platform::DBusValue::dictEntry(platform::DBusObjectPath{path}, platform::DBusValue::array("{sa{sv}}", std::move(ifaces)));
  }

  // Built anew for each call, so it shows the current levels and links. A Battery1 accessory adds
  // one object and a GATT one adds three: device, service and characteristic. Two of the first
  // kind and one of the second make six with the adapter.
  platform::DBusValue tree() const {
    Values objects{object("/org/bluez/hci0", {{"org.bluez.Adapter1", {{"Powered", platform::DBusValue(true)}}}})};
    for (const auto& a : accessories_) {
      Props device{{"Address", a.address}, {"Name", a.name}, {"Connected", platform::DBusValue(a.connected)},
                   {"Paired", platform::DBusValue(true)}, {"UUIDs", texts({full(a.gatt ? "180f" : "1812")})}};
      // A classic link has a device class; an LE one has none.
      if (!a.gatt) device.push_back({"Class", platform::DBusValue(std::uint32_t{0x2540})});
      // `device` is moved from in either branch, so the `continue` is needed to keep the GATT part
      // from using it again.
      if (!a.gatt) {
        objects.push_back(object(devicePath(a), {{"org.bluez.Device1", std::move(device)},
                                                 {"org.bluez.Battery1", {{"Percentage", platform::DBusValue(a.level)}}}}));
        continue;
      }
      objects.push_back(object(devicePath(a), {{"org.bluez.Device1", std::move(device)}}));
      objects.push_back(object(servicePath(a), {{"org.bluez.GattService1", {{"UUID", full("180f")}}}}));
      objects.push_back(object(characteristicPath(a),
                               {{"org.bluez.GattCharacteristic1", {{"UUID", full("2a19")}, {"Flags", texts({"read", "notify"})}}}}));
    }
    return platform::DBusValue::array("{oa{sa{sv}}}", std::move(objects));
  }

  // If the connection fails the thread just ends and owned() stays false, so a test sees it as a
  // wait that times out.
  void run() {
    auto connected = platform::DBus::connectAddress(loop_, address_);
    if (!connected) return;
    bus_ = std::move(*connected);
    // Holds the registrations for as long as the loop runs.
    std::vector<platform::Subscription> served;
    served.push_back(bus_->serve("/", [this](const platform::DBusMessage& call) -> platform::Result<Values, platform::DBusError> {
      if (call.member != "GetManagedObjects") return Values{};
      ++treeAsks_;
      return Values{tree()};
    }));
    for (const auto& a : accessories_) {
      const auto at = devicePath(a);
      // The path is captured by value because the handler outlives this pass of the loop. The
      // accessory is looked up again on each call, so the answer reflects its present state.
      served.push_back(bus_->serve(at, [this, at](const platform::DBusMessage& call) -> platform::Result<Values, platform::DBusError> {
        for (auto& b : accessories_) {
          if (devicePath(b) != at) continue;
          // Answers with the link state whichever property was asked for.
          if (call.member == "Get") return Values{platform::DBusValue::variant(platform::DBusValue(b.connected))};
          if (call.member != "Connect" && call.member != "Disconnect") return Values{};
          // Counted before the refusal is checked. A refused call leaves `connected` as it was; an
          // accepted one changes it but emits no signal, unlike setConnected().
          ++toggles_;
          if (refuse_) return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, "org.bluez.Error.Failed", "refused"});
          b.connected = call.member == "Connect";
        }
        return Values{};
      }));
      if (!a.gatt) continue;
      const auto address = a.address;
      served.push_back(bus_->serve(characteristicPath(a), [this, address](const platform::DBusMessage& call)
                                                              -> platform::Result<Values, platform::DBusError> {
        if (call.member != "ReadValue") return Values{};
        ++reads_;
        for (const auto& b : accessories_)
          if (b.address == address) return Values{bytes({b.level})};
        return Values{};
      }));
    }
    // The name is asked for after the objects are served, so a client that sees "org.bluez" appear
    // can query them at once.
    auto name = bus_->requestName("org.bluez", [this](auto reply) { owned_ = reply.has_value(); });
    loop_.run();
    // The registrations were made on the bus, so they go before it does.
    served.clear();
    bus_.reset();
  }

  std::string address_;
  std::vector<Accessory> accessories_;
  platform::RunLoop loop_;
  std::unique_ptr<platform::DBus> bus_;
  std::thread thread_;
  // Atomic because the test's thread and the loop's thread both use them: refuse_ is set by the
  // test and read by the handlers, the others go the opposite way.
  std::atomic<bool> owned_{false}, refuse_{false};
  std::atomic<int> treeAsks_{0}, reads_{0}, toggles_{0};
};

}  // namespace halvo::test
