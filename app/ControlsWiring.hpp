#pragma once
// Keep-awake (logind's idle hold while "keepAwake" is on) and the volume and brightness
// keys, which the HUD answers in place of the system's when asked.
#include <memory>

#include "desktop/MediaKeys.hpp"
#include "features/controls/KeepAwake.hpp"
#include "platform/SerialQueue.hpp"

namespace halvo::platform {
class Backlight;
class IdleInhibitor;
}  // namespace halvo::platform

namespace halvo::app {

class AppCore;
class SoundWiring;

class ControlsWiring {
 public:
  ControlsWiring(AppCore& core, SoundWiring& sound);
  ~ControlsWiring();
  ControlsWiring(const ControlsWiring&) = delete;
  ControlsWiring& operator=(const ControlsWiring&) = delete;

 private:
  void startMediaKeys();

  AppCore& core_;
  std::unique_ptr<platform::IdleInhibitor> idleInhibitor_;
  controls::KeepAwake keepAwake_;
  // The sound server's questions block, so the keys' steps run on a queue of their own.
  platform::SerialQueue mediaKeyWork_;
  std::unique_ptr<platform::Backlight> backlight_;
  MediaKeyInterceptor mediaKeys_;
};

}  // namespace halvo::app
