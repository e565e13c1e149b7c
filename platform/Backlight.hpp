#pragma once
// The built-in screen's backlight: read from the kernel's backlight class, written by
// logind (Session.SetBrightness), which lets the session's user set it without root.
//   makeLogindBacklight(bus)   the first device of /sys/class/backlight, written by logind
//   MemoryBacklight            a level the test sets
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvo::platform {

class DBus;

class Backlight {
 public:
  virtual ~Backlight() = default;
  // 0...1; none without a backlight.
  virtual std::optional<double> level() = 0;
  // Sets 0...1 (clamped); done runs on the loop with whether it was taken.
  virtual void setLevel(double level, std::function<void(bool)> done) = 0;
};

class MemoryBacklight final : public Backlight {
 public:
  std::optional<double> now;
  bool accepts = true;
  std::optional<double> level() override { return now; }
  void setLevel(double level, std::function<void(bool)> done) override;
};

// `systemBus` may be missing: the level is still read, every write is refused.
std::unique_ptr<Backlight> makeLogindBacklight(DBus* systemBus, std::string folder = "/sys/class/backlight");

}  // namespace halvo::platform
