#pragma once
// Keep-awake (logind's idle hold while "keepAwake" is on) and the volume and brightness
// keys, which the HUD answers in place of the system's when asked.
#include <memory>
#include <functional>

#include "desktop/MediaKeys.hpp"
#include "features/controls/KeepAwake.hpp"
#include "platform/SerialQueue.hpp"

namespace halvo::platform {
class Backlight;
class IdleInhibitor;
}  // namespace halvo::platform
namespace halvo {
struct ControlsSeams;
}  // namespace halvo
namespace halvo::controls {
class RunningAppsModel;
}  // namespace halvo::controls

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

struct DesktopBuild;

// The expanded view's keep-awake switch over the "keepAwake" setting.
void wireKeepAwakeSeams(DesktopBuild& b);

// The controls' seams over the stage's feeds: the permission fixes through the guide made
// with the notches, Bluetooth, and keep-awake as the setting and the system have it.
std::shared_ptr<ControlsSeams> desktopControlsSeams(DesktopBuild& b);
// The pinned Shortcuts and their runner: halvo-shortcuts beside the program, over the
// "Shortcuts" folder of the application support, each run off the loop.
void addDesktopShortcutsRunner(DesktopBuild& b, ControlsSeams& controls);

// The quick toggles' tab, the timer, battery health and audio tabs, the Glances page and
// its switches, and the Controls, System, Batteries, Focus and recorders' screens; gives the
// maker of the running apps' models those pages and the widgets share.
std::function<std::shared_ptr<controls::RunningAppsModel>()> wireControlsPages(DesktopBuild& b,
                                                                               const std::shared_ptr<ControlsSeams>& controls);

}  // namespace halvo::app
