#pragma once
// The internal battery's charge and whether mains power feeds it, as readings: UPower's
// display device over the system bus, or a source in memory for tests. Every reading is
// handed on, the first one too; deciding what counts as a change is the reader's. Main
// thread (the bus's loop).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Signal.hpp"

namespace halvo::platform {

class DBus;

struct BatteryState {
  // None when there is no battery or its charge cannot be read.
  std::optional<int> percent;
  bool charging = false;
  bool onACPower = false;
  // A battery was found, whether or not its charge could be read.
  bool present = false;
  // The power sources answered at all; when not, nothing but the charge's absence is known.
  bool sourcesRead = true;
  bool operator==(const BatteryState&) const = default;
};

class BatterySource {
 public:
  virtual ~BatterySource() = default;
  // Starts reading; `reading` runs on the loop for each reading from now on.
  virtual void start(std::function<void(const BatteryState&)> reading) = 0;
  // Reads again now (after a wake).
  virtual void refresh() = 0;
};

class MemoryBatterySource final : public BatterySource {
 public:
  void start(std::function<void(const BatteryState&)> reading) override;
  void refresh() override;
  // A reading as the system would give it (heard once started).
  void report(BatteryState state);
  bool started() const { return static_cast<bool>(reading_); }

 private:
  std::function<void(const BatteryState&)> reading_;
  std::optional<BatteryState> last_;
};

// UPower ("org.freedesktop.UPower"): the display device's Percentage, State and
// IsPresent, and the daemon's OnBattery; read again on each PropertiesChanged of either
// object and when the daemon (re)starts. Without UPower the battery reads as none.
std::unique_ptr<BatterySource> upowerBatterySource(DBus& systemBus);

// The UPower values as a reading: present as IsPresent says; a percentage rounded half
// away from zero, none unless the device is present; charging for State 1 (charging) and 5 (pending charge).
BatteryState upowerReading(std::optional<double> percentage, std::optional<std::uint32_t> state,
                           std::optional<bool> isPresent, std::optional<bool> onBattery);

}  // namespace halvo::platform
