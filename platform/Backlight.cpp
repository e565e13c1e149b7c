/*
 * Turns a level from 0 to 1 into the raw step a kernel backlight device takes and asks logind over
 * D-Bus to set it, while reads go straight to the device folder. The device is looked up afresh
 * for each write, so the write in flight is the only state kept between calls. The in-memory kind
 * answers from a plain field instead.
 */
#include "platform/Backlight.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/AudioOutput.hpp"
#include "platform/DBus.hpp"

namespace halvo::platform {

// Runs `done` before returning, and a refused write leaves `now` as it was.
void MemoryBacklight::setLevel(double level, std::function<void(bool)> done) {
  const bool took = now.has_value() && accepts;
  if (took) now = std::clamp(level, 0.0, 1.0);
  if (done) done(took);
}

namespace {

constexpr std::chrono::milliseconds kSetBrightnessLimit{2000};

class LogindBacklight final : public Backlight {
 public:
  LogindBacklight(DBus* bus, std::string folder) : bus_(bus), folder_(std::move(folder)) {}
  std::optional<double> level() override { return backlightLevel(folder_); }
  void setLevel(double level, std::function<void(bool)> done) override {
    auto device = firstDevice();
    // A refusal here is answered inside the call; an accepted write is answered later, from the
    // bus.
    if (!bus_ || !device) {
      if (done) done(false);
      return;
    }
    // With a max of 937, a level of 0.5 gives 468.5 and is sent as 469; 1.7 is clamped to 1 and
    // sent as 937.
    const auto raw = std::uint32_t(std::lround(std::clamp(level, 0.0, 1.0) * double(device->max)));
    // One write at a time: a newer one replaces the token, so the older answer is dropped.
    pending_ = bus_->call({.destination = "org.freedesktop.login1",
                           .path = "/org/freedesktop/login1/session/auto",
                           .interface = "org.freedesktop.login1.Session",
                           .member = "SetBrightness",
                           .args = {DBusValue("backlight"), DBusValue(device->name), DBusValue(raw)}},
                          kSetBrightnessLimit, [done = std::move(done)](DBus::Reply reply) {
                            if (done) done(reply.has_value());
                          });
  }

 private:
  struct Device {
    std::string name;
    long max = 0;
  };
  std::optional<Device> firstDevice() const {
    std::error_code ec;
    // With `ec` given, a missing folder yields an empty range and so none, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      std::ifstream in(entry.path() / "max_brightness");
      long max = 0;
      if (in >> max && max > 0) return Device{entry.path().filename().string(), max};
    }
    return std::nullopt;
  }
  DBus* bus_;
  std::string folder_;
  Subscription pending_;
};

}  // namespace

std::unique_ptr<Backlight> makeLogindBacklight(DBus* systemBus, std::string folder) {
  return std::make_unique<LogindBacklight>(systemBus, std::move(folder));
}

}  // namespace halvo::platform
