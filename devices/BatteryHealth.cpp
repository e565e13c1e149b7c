/*
 * Turns battery properties from different systems into one BatteryInfo. The sysfs and UPower
 * readers translate their values into a shared set of property names, and joined fills gaps in the
 * first from the second. From those names makeInfo derives health, charge, condition, charging
 * state and remaining time. Reader adds the case without a battery and a single log line when the
 * health can't be worked out. A reader for another source therefore has to produce the same names
 * and units, with times in minutes.
 */
#include "devices/BatteryHealth.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <vector>

#include "platform/PowerSupplies.hpp"

namespace halvo::BatteryHealth {

namespace {

std::optional<std::int64_t> integerIn(const Properties& props, const std::string& key) {
  auto it = props.find(key);
  return it == props.end() ? std::nullopt : it->second.asInteger();
}

int roundedPercent(double p) { return static_cast<int>(std::lround(p)); }

std::string trimmed(std::string s) {
  // Takes an unsigned char because isspace is undefined for negative values, which a plain char
  // can hold for non-ASCII bytes.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

// The top level wins; BatteryData is consulted when the top has no integer under the key.
std::optional<std::int64_t> intValue(const std::string& key, const Properties& props) {
  if (auto top = integerIn(props, key)) return top;
  if (auto data = props.find("BatteryData"); data != props.end())
    if (const auto* nested = data->second.asDictionary()) return integerIn(*nested, key);
  return std::nullopt;
}

// Accepts a boolean or a number, non-zero being true. A missing key reads as false, so callers
// can't tell "off" from "not reported".
bool flag(const std::string& key, const Properties& props) {
  auto it = props.find(key);
  if (it == props.end()) return false;
  if (auto b = it->second.asBool()) return *b;
  if (auto i = it->second.asInteger()) return *i != 0;
  return false;
}

std::optional<int> capacityPercent(std::optional<std::int64_t> capacity, std::int64_t design) {
  // A missing design capacity arrives as 0 and stops here, before the division.
  if (!capacity || design < 1 || *capacity < 1) return std::nullopt;
  const int p = roundedPercent(static_cast<double>(*capacity) / static_cast<double>(design) * 100.0);
  // A battery may hold somewhat more than its design: 5150 of 5000 rounds to 103 and, if within
  // the plausible limit, is returned as 100. Beyond the limit the pair is treated as unusable, not
  // as full health.
  if (p > kMaxPlausiblePercent) return std::nullopt;
  return std::min(p, 100);
}

std::optional<int> healthPercent(const Properties& props) {
  // A percentage stated by the system is preferred to a computed one; outside the plausible range
  // it is ignored and the capacities are tried.
  if (auto m = intValue("MaximumCapacityPercent", props); m && *m >= 1 && *m <= kMaxPlausiblePercent)
    return static_cast<int>(std::min<std::int64_t>(*m, 100));
  const std::int64_t design = intValue("DesignCapacity", props).value_or(0);
  // The first key that gives a plausible percentage wins, so an unusable nominal capacity still
  // lets the raw one count.
  for (const char* key : {"NominalChargeCapacity", "AppleRawMaxCapacity"})
    if (auto p = capacityPercent(intValue(key, props), design)) return p;
  // MaxCapacity can itself be on a percent scale. A value of 100 divided by a design of 5000 would
  // claim 2 percent health, so only larger values are taken as a capacity.
  if (auto x = intValue("MaxCapacity", props); x && *x > 100) return capacityPercent(x, design);
  return std::nullopt;
}

int chargePercent(std::int64_t current, std::int64_t maximum) {
  // A maximum of 100 or less means the current value is already a percentage. This also catches a
  // missing maximum, passed as 0, before the division. Larger pairs are divided: 2600 of 5200
  // gives 50.
  if (maximum <= 100) return static_cast<int>(std::clamp<std::int64_t>(current, 0, 100));
  return std::clamp(roundedPercent(static_cast<double>(current) / static_cast<double>(maximum) * 100.0), 0, 100);
}

// Works from the most explicit source down: any non-blank condition text asks for service, then a
// known health word decides, then a non-zero permanent failure status. Nothing is returned when
// none of them speaks, which lets makeInfo judge by the health percentage.
std::optional<std::string> condition(const std::optional<Description>& description, const Properties& props) {
  if (description && !description->empty()) {
    if (auto c = description->find("BatteryHealthCondition"); c != description->end())
      if (const auto* text = c->second.asString(); text && !trimmed(*text).empty()) return "Service recommended";
    if (auto h = description->find("BatteryHealth"); h != description->end())
      if (const auto* text = h->second.asString()) {
        if (*text == "Good") return "Normal";
        if (*text == "Fair" || *text == "Poor") return "Service recommended";
      }
  }
  if (auto f = intValue("PermanentFailureStatus", props); f && *f != 0) return "Service recommended";
  return std::nullopt;
}

// Gives 45 as "45m" and 125 as "2h 5m". Zero, which makeInfo passes for a missing time, and values
// from kUnknownMinutes up give no text.
std::optional<std::string> durationText(std::int64_t n) {
  if (n < 1 || n >= kUnknownMinutes) return std::nullopt;
  if (n >= 60) return std::to_string(n / 60) + "h " + std::to_string(n % 60) + "m";
  return std::to_string(n) + "m";
}

BatteryInfo makeInfo(const Properties& props, const std::optional<Description>& description) {
  BatteryInfo info;
  info.healthPercent = healthPercent(props);
  const bool charging = flag("IsCharging", props);
  // The direction of charge picks the key, so a leftover time for the other direction is not
  // shown.
  const std::int64_t n = integerIn(props, charging ? "AvgTimeToFull" : "AvgTimeToEmpty").value_or(0);
  // Both come from the top level alone, unlike the health capacities, so current and maximum are
  // on the same scale. If both are missing the charge reads 0.
  info.chargePercent = chargePercent(integerIn(props, "CurrentCapacity").value_or(0), integerIn(props, "MaxCapacity").value_or(0));
  // The range is checked before narrowing to int; a count outside it is left unset.
  if (auto c = intValue("CycleCount", props); c && *c >= 0 && *c <= INT32_MAX) info.cycleCount = static_cast<int>(*c);
  info.condition = condition(description, props);
  // Only fills in a condition the system did not state, and stays empty when the health is unknown
  // as well.
  if (!info.condition && info.healthPercent)
    info.condition = *info.healthPercent >= kServiceBelowPercent ? "Normal" : "Service recommended";
  if (charging) info.chargingState = "Charging";
  else if (flag("ExternalConnected", props)) info.chargingState = flag("FullyCharged", props) ? "Charged" : "Plugged in";
  else info.chargingState = "On battery";
  info.timeRemaining = durationText(n);
  info.hasBattery = true;
  return info;
}

std::optional<Source> fromSysfs(const std::filesystem::path& battery) {
  if (platform::powerSupplyText(battery, "type") != "Battery") return std::nullopt;
  // A missing "present" entry counts as present; an explicit 0 rules the battery out.
  if (auto present = platform::powerSupplyNumber(battery, "present"); present && *present == 0) return std::nullopt;
  Source s;
  auto& p = s.properties;
  // Energy (µWh) when the battery reports it, else charge (µAh): the ratios are the same.
  auto design = platform::powerSupplyNumber(battery, "energy_full_design");
  auto full = platform::powerSupplyNumber(battery, "energy_full");
  // Both figures are replaced even if just one is missing, because a ratio of energy to charge
  // would mean nothing.
  if (!design || !full) {
    design = platform::powerSupplyNumber(battery, "charge_full_design");
    full = platform::powerSupplyNumber(battery, "charge_full");
  }
  if (design) p["DesignCapacity"] = *design;
  if (full) p["NominalChargeCapacity"] = *full;
  if (auto capacity = platform::powerSupplyNumber(battery, "capacity")) {
    p["CurrentCapacity"] = *capacity;
    // The kernel's capacity is already a percentage. A maximum of 100 makes chargePercent take it
    // as it is and keeps healthPercent from using it as a capacity.
    p["MaxCapacity"] = std::int64_t{100};
  }
  // Zero is treated as not reported, which leaves the key free for joined to fill from UPower.
  if (auto cycles = platform::powerSupplyNumber(battery, "cycle_count"); cycles && *cycles > 0) p["CycleCount"] = *cycles;
  const auto status = platform::powerSupplyText(battery, "status").value_or("");
  p["IsCharging"] = status == "Charging";
  // Other states, such as "Discharging" or an unreadable status, leave the three flags false,
  // which makeInfo shows as "On battery".
  p["ExternalConnected"] = status == "Charging" || status == "Full" || status == "Not charging";
  p["FullyCharged"] = status == "Full";
  // The kernel gives seconds and the shared keys hold minutes: 7500 becomes 125.
  if (auto empty = platform::powerSupplyNumber(battery, "time_to_empty_now")) p["AvgTimeToEmpty"] = *empty / 60;
  if (auto fill = platform::powerSupplyNumber(battery, "time_to_full_now")) p["AvgTimeToFull"] = *fill / 60;
  if (auto health = platform::powerSupplyText(battery, "health")) {
    Description d;
    // A word not listed here leaves the description unset, so the condition falls back to the
    // health percentage.
    if (*health == "Good") d["BatteryHealth"] = "Good";
    else if (*health == "Dead" || *health == "Unspecified failure" || *health == "Over voltage" || *health == "Over current")
      d["BatteryHealth"] = "Poor";
    if (!d.empty()) s.description = std::move(d);
  }
  return s;
}

std::optional<Source> fromSysfsRoot(const std::filesystem::path& sys) {
  // The first system battery that yields a source is used; later ones are not added to it.
  for (const auto& supply : platform::powerSupplies(sys))
    if (supply.isSystemBattery())
      if (auto s = fromSysfs(supply.folder)) return s;
  return std::nullopt;
}

std::optional<Source> fromUPower(const std::map<std::string, platform::DBusValue>& props) {
  // Reads a property as a number whether it was sent as a floating-point or an integer type, after
  // removing any variant wrapper.
  const auto number = [&](const char* key) -> std::optional<double> {
    auto it = props.find(key);
    if (it == props.end()) return std::nullopt;
    const auto& v = it->second.unwrapped();
    if (const auto* d = v.as<double>(); d && std::isfinite(*d)) return *d;
    if (auto i = v.integer()) return static_cast<double>(*i);
    return std::nullopt;
  };
  // Type 2 is a battery; IsPresent false: none in its bay.
  if (auto type = number("Type"); type && *type != 2) return std::nullopt;
  if (auto it = props.find("IsPresent"); it != props.end() && it->second.unwrapped().as<bool>() &&
                                          !*it->second.unwrapped().as<bool>())
    return std::nullopt;
  Source s;
  auto& p = s.properties;
  // Watt-hours to milliwatt-hours keeps the ratio's precision in whole numbers.
  const auto milli = [](double wh) { return static_cast<std::int64_t>(std::llround(std::clamp(wh, 0.0, 1e9) * 1000)); };
  // For example, 45.6 of 50 Wh becomes 45600 of 50000 and gives 91 percent, where whole watt-hours
  // would give 46 of 50, or 92.
  if (auto d = number("EnergyFullDesign")) p["DesignCapacity"] = milli(*d);
  if (auto f = number("EnergyFull")) p["NominalChargeCapacity"] = milli(*f);
  if (auto pct = number("Percentage")) {
    // The clamp bounds the value before rounding; chargePercent later brings -1 or 101 into 0 to
    // 100.
    p["CurrentCapacity"] = static_cast<std::int64_t>(std::llround(std::clamp(*pct, -1.0, 101.0)));
    p["MaxCapacity"] = std::int64_t{100};
  }
  // The upper bound comes before the cast, since converting a double too large for the integer
  // type is undefined.
  if (auto c = number("ChargeCycles"); c && *c > 0 && *c < 1e9) p["CycleCount"] = static_cast<std::int64_t>(*c);
  const auto state = number("State").value_or(0);  // 1 charging, 2 discharging, 4 full, 5 pending charge
  p["IsCharging"] = state == 1;
  p["ExternalConnected"] = state == 1 || state == 4 || state == 5;
  p["FullyCharged"] = state == 4;
  const auto minutes = [](double seconds) { return static_cast<std::int64_t>(std::clamp(seconds, 0.0, 1e9) / 60); };
  // A zero time is left out, so the key stays absent and no duration is shown.
  if (auto e = number("TimeToEmpty"); e && *e > 0) p["AvgTimeToEmpty"] = minutes(*e);
  if (auto f = number("TimeToFull"); f && *f > 0) p["AvgTimeToFull"] = minutes(*f);
  return s;
}

// Sysfs is the base, and just these three keys can be added, where it lacks them. Capacities and
// charging flags are never mixed, so each ratio keeps both its figures from one source.
std::optional<Source> joined(std::optional<Source> sysfs, const std::optional<Source>& upower) {
  if (!sysfs) return upower;
  if (!upower) return sysfs;
  for (const char* key : {"AvgTimeToEmpty", "AvgTimeToFull", "CycleCount"})
    if (!sysfs->properties.count(key))
      if (auto it = upower->properties.find(key); it != upower->properties.end()) sysfs->properties[key] = it->second;
  return sysfs;
}

platform::Subscription readUPower(platform::DBus& systemBus, std::function<void(std::optional<Source>)> done) {
  // UPower answers from memory; a slower daemon counts as absent for this reading.
  constexpr std::chrono::milliseconds kLimit{2000};
  return systemBus.call({.destination = "org.freedesktop.UPower",
                         .path = "/org/freedesktop/UPower/devices/DisplayDevice",
                         .interface = "org.freedesktop.DBus.Properties",
                         .member = "GetAll",
                         .args = {platform::DBusValue("org.freedesktop.UPower.Device")}},
                        kLimit, [done = std::move(done)](platform::DBus::Reply reply) {
                          // An error, the time limit and an empty answer all end as no source,
                          // which joined accepts.
                          if (!reply || reply->args.empty()) return done(std::nullopt);
                          std::map<std::string, platform::DBusValue> props;
                          // GetAll answers with one array of name and variant pairs. Entries of
                          // another shape are skipped, and values are unwrapped before they are
                          // stored.
                          if (const auto* all = reply->args[0].unwrapped().as<platform::DBusValue::Array>())
                            for (const auto& e : all->items)
                              if (const auto* entry = e.as<platform::DBusValue::DictEntry>(); entry && entry->key && entry->value)
                                if (auto key = entry->key->text()) props[*key] = entry->value->unwrapped();
                          done(fromUPower(props));
                        });
}

BatteryInfo Reader::read(const std::optional<Source>& source) {
  if (!source) return BatteryInfo::noBattery();
  auto info = makeInfo(source->properties, source->description);
  // Logged once per Reader, so repeated readings of the same battery don't fill the log.
  if (!info.healthPercent && !logged_) {
    logged_ = true;
    // Stays "none" when there is no BatteryData dictionary; otherwise the names found there are
    // listed, without their values.
    std::string keys = "none";
    if (auto data = source->properties.find("BatteryData"); data != source->properties.end())
      if (const auto* nested = data->second.asDictionary()) {
        keys.clear();
        for (const auto& [k, _] : *nested) {  // a map: sorted
          if (!keys.empty()) keys += ',';
          keys += k;
        }
      }
    if (log_)
      log_("Halvo battery: the health could not be read (no usable DesignCapacity with NominalChargeCapacity, "
           "AppleRawMaxCapacity or MaxCapacity, at the top or in BatteryData; BatteryData keys: " +
           keys + "); it is shown as nothing, and the condition only if the system states one");
  }
  return info;
}

}  // namespace halvo::BatteryHealth
