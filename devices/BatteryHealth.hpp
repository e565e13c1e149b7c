#pragma once
// The internal battery's health, cycles, condition, charge and time left as one reading.
// The rules work on the smart battery's property names; on Linux the properties come
// from /sys/class/power_supply/BAT* or from UPower's battery device, put under those
// names, so the same key order and plausibility limits decide.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/DBus.hpp"
#include "platform/PropertyList.hpp"

namespace halvo {

struct BatteryInfo {
  std::optional<int> healthPercent;
  std::optional<int> cycleCount;
  int chargePercent = 0;
  std::optional<std::string> condition;  // "Normal", "Service recommended"
  std::string chargingState = "\u2014";   // "Charging", "Charged", "Plugged in", "On battery"
  std::optional<std::string> timeRemaining;  // "2h 5m"
  bool hasBattery = false;
  bool operator==(const BatteryInfo&) const = default;
  static BatteryInfo noBattery() { return {}; }
};

namespace BatteryHealth {

using Properties = platform::PlistDict;
// The power source's own description ("BatteryHealth", "BatteryHealthCondition").
using Description = platform::PlistDict;

inline constexpr int kMaxPlausiblePercent = 150;    // a capacity ratio above it is no figure
inline constexpr std::int64_t kUnknownMinutes = 65535;  // the battery's "no estimate"
inline constexpr int kServiceBelowPercent = 80;     // health under it: service recommended

std::optional<std::int64_t> intValue(const std::string& key, const Properties& props);
bool flag(const std::string& key, const Properties& props);
std::optional<int> capacityPercent(std::optional<std::int64_t> capacity, std::int64_t design);
std::optional<int> healthPercent(const Properties& props);
int chargePercent(std::int64_t current, std::int64_t maximum);
std::optional<std::string> condition(const std::optional<Description>& description, const Properties& props);
std::optional<std::string> durationText(std::int64_t minutes);
BatteryInfo makeInfo(const Properties& props, const std::optional<Description>& description);

// A battery's properties from its power-supply folder (…/BAT0); none when it is no battery.
struct Source {
  Properties properties;
  std::optional<Description> description;
};
std::optional<Source> fromSysfs(const std::filesystem::path& battery);
// The machine's own first battery under …/class/power_supply (never a peripheral's).
std::optional<Source> fromSysfsRoot(const std::filesystem::path& sys);
// UPower's battery device properties (GetAll of org.freedesktop.UPower.Device).
std::optional<Source> fromUPower(const std::map<std::string, platform::DBusValue>& props);
// The power-supply folder's source with what only UPower knows filled in (the time left,
// the cycles); UPower's alone when no folder holds a battery.
std::optional<Source> joined(std::optional<Source> sysfs, const std::optional<Source>& upower);
// Asks UPower for its display device; `done` runs on the bus's loop with its source (none:
// no battery, no UPower, no answer in time). Dropping the subscription drops the answer.
platform::Subscription readUPower(platform::DBus& systemBus, std::function<void(std::optional<Source>)> done);

// The reading of a source, with the once-per-reader line when no health could be found.
class Reader {
 public:
  explicit Reader(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  BatteryInfo read(const std::optional<Source>& source);

 private:
  std::function<void(const std::string&)> log_;
  bool logged_ = false;
};

}  // namespace BatteryHealth
}  // namespace halvo
