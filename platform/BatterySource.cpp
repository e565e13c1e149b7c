/*
 * Asks UPower for its display device's properties and then for the daemon's OnBattery, and folds
 * both answers into one BatteryState. Change signals, a change of the daemon's owner and direct
 * calls all lead to the same refresh, which starts the pair of calls over; a generation number
 * lets only the newest pair reach the reader. The folding is a pure function that needs no bus.
 * The in-memory source replays the last state it was told.
 */
#include "platform/BatterySource.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "platform/DBus.hpp"

namespace halvo::platform {

namespace {

constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";
constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* kDeviceInterface = "org.freedesktop.UPower.Device";
// UPower answers from memory; a slower daemon is taken as absent for that reading.
constexpr std::chrono::milliseconds kReadLimit{2000};
// The display device's State values on mains: taking charge, full, held at a charge limit.
constexpr std::uint32_t kStateCharging = 1, kStateFullyCharged = 4, kStatePendingCharge = 5;

class UPowerBatterySource final : public BatterySource {
 public:
  explicit UPowerBatterySource(DBus& bus) : bus_(bus) {}

  void start(std::function<void(const BatteryState&)> reading) override {
    // Stored before anything subscribes, because refresh does nothing while there is no reader.
    reading_ = std::move(reading);
    auto again = [this](const DBusMessage&) { refresh(); };
    deviceChanges_ = bus_.match({.sender = kUPower, .path = kDisplayDevice, .interface = dbus_names::kProperties,
                                 .member = "PropertiesChanged"},
                                again);
    daemonChanges_ = bus_.match(
        {.sender = kUPower, .path = kUPowerPath, .interface = dbus_names::kProperties, .member = "PropertiesChanged"},
        again);
    // The owner changes both when the daemon appears and when it goes, so a vanished daemon also
    // produces a reading.
    owner_ = bus_.watchNameOwner(kUPower, [this](const std::string&) { refresh(); });
    refresh();
  }

  void refresh() override {
    if (!reading_) return;
    // Both callbacks compare their own number with the current one. If a signal starts refresh 8
    // while 7 still waits for OnBattery, the answer to 7 is dropped and the reader never gets a
    // mix of old and new values.
    const int asked = ++generation_;
    device_ = bus_.call({.destination = kUPower, .path = kDisplayDevice, .interface = dbus_names::kProperties,
                         .member = "GetAll", .args = {DBusValue(kDeviceInterface)}},
                        kReadLimit, [this, asked](DBus::Reply reply) {
                          if (asked != generation_) return;
                          std::optional<double> percentage;
                          std::optional<std::uint32_t> state;
                          std::optional<bool> present;
                          // A failed or empty reply leaves the three values none and goes on:
                          // OnBattery is still asked, so mains power can be known without a
                          // battery.
                          if (reply && !reply->args.empty()) {
                            const auto& all = reply->args[0];
                            if (const auto* p = all.lookup("Percentage"))
                              if (const auto* d = p->as<double>()) percentage = *d;
                            // A negative number is left as none, since the cast would wrap it into
                            // a huge state.
                            if (const auto* s = all.lookup("State"))
                              if (const auto n = s->integer(); n && *n >= 0) state = static_cast<std::uint32_t>(*n);
                            if (const auto* i = all.lookup("IsPresent")) present = i->boolean();
                          }
                          // Asked only after the device has answered, so its values can be
                          // captured here. Each call has its own limit, so a reading may take
                          // about twice kReadLimit.
                          daemon_ = bus_.property(kUPower, kUPowerPath, kUPower, "OnBattery", kReadLimit,
                                                  [this, asked, percentage, state, present](Result<DBusValue, DBusError> on) {
                                                    if (asked != generation_) return;
                                                    std::optional<bool> onBattery;
                                                    if (on) onBattery = on->boolean();
                                                    if (reading_) reading_(upowerReading(percentage, state, present, onBattery));
                                                  });
                        });
  }

 private:
  DBus& bus_;
  std::function<void(const BatteryState&)> reading_;
  int generation_ = 0;
  // Declared after `reading_`, so these are destroyed before it, and with them the callbacks that
  // hold `this`.
  Subscription deviceChanges_, daemonChanges_, owner_, device_, daemon_;
};

}  // namespace

BatteryState upowerReading(std::optional<double> percentage, std::optional<std::uint32_t> state,
                           std::optional<bool> isPresent, std::optional<bool> onBattery) {
  BatteryState out;
  // A pending charge is on mains with the battery held (at a charge limit): not charging.
  const bool charging = state && *state == kStateCharging;
  out.charging = charging;
  // Mains power: UPower's own word when it has one, else what the battery's state says.
  out.onACPower =
      onBattery ? !*onBattery : charging || (state && (*state == kStateFullyCharged || *state == kStatePendingCharge));
  out.present = isPresent.value_or(false);
  // Counts answers, not their values: an IsPresent of false still means the sources were read.
  out.sourcesRead = percentage || state || isPresent || onBattery;
  // 56.5 becomes 57 and 100.4 becomes 100. NaN and infinity are turned away first, as rounding NaN
  // to an integer has no defined result.
  if (out.present && percentage && std::isfinite(*percentage))
    out.percent = static_cast<int>(std::lround(std::clamp(*percentage, 0.0, 100.0)));
  return out;
}

void MemoryBatterySource::start(std::function<void(const BatteryState&)> reading) {
  reading_ = std::move(reading);
  refresh();
}

// Before the first report there is nothing to replay, so the reader is not called.
void MemoryBatterySource::refresh() {
  if (reading_ && last_) reading_(*last_);
}

void MemoryBatterySource::report(BatteryState state) {
  // Kept even when nobody has started yet; start then hands it over at once.
  last_ = state;
  if (reading_) reading_(state);
}

std::unique_ptr<BatterySource> upowerBatterySource(DBus& systemBus) {
  return std::make_unique<UPowerBatterySource>(systemBus);
}

}  // namespace halvo::platform
