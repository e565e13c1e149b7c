/*
 * Serves a fixed charge percentage and a switchable on-battery flag over D-Bus. The constructor
 * starts a thread that connects, serves both object paths, asks for the bus name and then runs the
 * loop until the destructor quits it. A test polls owned() to learn that the name was granted,
 * calls plug() to change the flag, and compares reads() to see whether the device was asked again.
 * The flag is shared under lock_, while bus_ is used only on the loop's thread.
 */
#pragma once
// A stand-in for UPower on a private bus, for launch tests: it owns
// "org.freedesktop.UPower", answers the display device's and the daemon's properties and,
// when the charger is plugged in or out, says PropertiesChanged on both objects. It runs
// on a thread of its own.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {

class UPowerStandIn {
 public:
  UPowerStandIn(std::string address, double percent, bool onBattery)
      : address_(std::move(address)), percent_(percent), onBattery_(onBattery) {
    // Started in the body, not the initializer list, because run() uses members declared after
    // thread_, such as lock_ and owned_.
    thread_ = std::thread([this] { run(); });
  }
  ~UPowerStandIn() {
    loop_.quit();
    // Joining here keeps the members alive until run() has returned.
    thread_.join();
  }
  UPowerStandIn(const UPowerStandIn&) = delete;
  UPowerStandIn& operator=(const UPowerStandIn&) = delete;

  bool owned() const { return owned_; }
  // Counts each call that reaches the device object, refused ones included; calls to the daemon
  // object do not count.
  int reads() const { return reads_; }
  void plug(bool in) {
    // Posted because bus_ belongs to the loop's thread; plug() returns before the flag changes or
    // a signal goes out.
    loop_.post([this, in] {
      {
        // Released before the signals are emitted, so the property handlers can take it.
        std::lock_guard guard(lock_);
        onBattery_ = !in;
      }
      if (!bus_) return;
      // Both lists in the signal are empty, so it carries no new value: a client has to read the
      // properties again.
      for (const char* path : {kDaemon, kDevice})
        (void)bus_->emit({.path = path, .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged",
                          .args = {platform::DBusValue(std::string(path) == kDaemon ? "org.freedesktop.UPower"
                                                                                    : "org.freedesktop.UPower.Device"),
                                   platform::DBusValue::dictionary({}), platform::DBusValue::array("s", {})}});
    });
  }

 private:
  static constexpr const char* kDaemon = "/org/freedesktop/UPower";
  static constexpr const char* kDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
  using Answer = platform::Result<std::vector<platform::DBusValue>, platform::DBusError>;

  Answer device(const platform::DBusMessage& call) {
    std::lock_guard guard(lock_);
    ++reads_;
    // plug(true) clears onBattery_, so State goes from 2 to 1; Percentage stays as constructed.
    const std::uint32_t state = onBattery_ ? 2u : 1u;
    auto all = platform::DBusValue::dictionary({{"Percentage", platform::DBusValue::variant(percent_)},
                                                {"State", platform::DBusValue::variant(state)},
                                                {"IsPresent", platform::DBusValue::variant(true)}});
    if (call.member == "GetAll") return std::vector<platform::DBusValue>{all};
    // The arguments of Get are interface and property; only the property is looked at, and an
    // unknown one falls through to the error.
    if (call.member == "Get" && call.args.size() == 2)
      if (const auto* v = all.lookup(call.textArg(1).value_or("")))
        return std::vector<platform::DBusValue>{platform::DBusValue::variant(*v)};
    return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, platform::dbus_names::kInvalidArgs, "no such"});
  }
  Answer daemon(const platform::DBusMessage& call) {
    std::lock_guard guard(lock_);
    if (call.member == "Get" && call.textArg(1) == "OnBattery")
      return std::vector<platform::DBusValue>{platform::DBusValue::variant(onBattery_)};
    if (call.member == "GetAll")
      return std::vector<platform::DBusValue>{
          platform::DBusValue::dictionary({{"OnBattery", platform::DBusValue::variant(onBattery_)}})};
    return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, platform::dbus_names::kInvalidArgs, "no such"});
  }
  void run() {
    auto connected = platform::DBus::connectAddress(loop_, address_);
    // owned_ stays false here, so a wait on owned() needs a time limit.
    if (!connected) return;
    bus_ = std::move(*connected);
    // Both objects are served before the name is requested, so they can answer once a client sees
    // the name.
    auto servedDevice = bus_->serve(kDevice, [this](const platform::DBusMessage& c) { return device(c); });
    auto servedDaemon = bus_->serve(kDaemon, [this](const platform::DBusMessage& c) { return daemon(c); });
    auto name = bus_->requestName("org.freedesktop.UPower", [this](auto reply) { owned_ = reply.has_value(); });
    loop_.run();
    // Dropped on the thread that made it, while loop_ still exists.
    bus_.reset();
  }

  std::string address_;
  platform::RunLoop loop_;
  std::unique_ptr<platform::DBus> bus_;
  std::thread thread_;
  std::mutex lock_;
  double percent_;
  bool onBattery_;
  // Atomic because the test's thread polls it without taking lock_.
  std::atomic<bool> owned_{false};
  std::atomic<int> reads_{0};
};

}  // namespace halvo::test
