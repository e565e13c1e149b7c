#pragma once
// The volume, mute and brightness keys on the notch. Started ("Replace system HUD"), the
// interceptor grabs the keys from the desktop, steps the level itself on a grid of 1/16
// (1/64 with Shift and Alt), and hands the new level to the delegate's functions, whose
// reason means the notch did not show it. X11 cannot hand a grabbed key back to the
// desktop, so the change then stays and the log says so, once per kind of key.
// Stopped, or when another program holds the keys, they stay with the desktop, which
// changes the level and shows its own display; the notch's volume watch still sees a
// volume change. A refused grab is tried again every kGrabRetry while started, since the
// other program may hold them only a moment.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/MediaKeyMonitor.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {
class AudioOutput;
class Backlight;
class Executor;
}  // namespace halvo::platform

namespace halvo {

using MediaKey = platform::MediaKeyPress;

class MediaKeyInterceptor {
 public:
  // None: the notch showed it; else why not.
  using Reason = std::optional<std::string>;
  static constexpr double kStep = 1.0 / 16, kFineStep = 1.0 / 64;  // of full scale
  static constexpr std::chrono::seconds kGrabRetry{2};
  std::function<Reason(bool muted, float level)> onVolume;
  std::function<Reason(float level)> onBrightness;

  // The sound server's questions block, so they run on `work` in order; the handlers
  // run on the loop.
  MediaKeyInterceptor(platform::RunLoop& loop, platform::Executor& work, platform::AudioOutput& audio,
                      platform::Backlight& backlight, std::function<void(const std::string&)> log);
  ~MediaKeyInterceptor();
  MediaKeyInterceptor(const MediaKeyInterceptor&) = delete;
  MediaKeyInterceptor& operator=(const MediaKeyInterceptor&) = delete;

  // The desktop's keys, once it is open: grabbed from then on while started.
  void attach(platform::MediaKeyMonitor* keys);
  // Grabs the keys; refused, `needsAccessibility` and they stay with the desktop until a later try takes them.
  void start();
  void stop();
  bool running() const { return grabbing_; }
  // Read in a view's body, a later change redraws it (the settings pane follows both).
  bool needsAccessibility() const { return needsAccessibility_.get(); }
  bool fellBack() const { return fellBack_.get(); }

  // One step from `level` on the grid, clamped to 0...1.
  static double stepped(double level, bool up, bool fine);

 private:
  void grabbed(const platform::MediaKeyEvent& e);
  void volumeKey(MediaKey key, bool fine);
  void brightnessKey(bool up, bool fine);
  void answered(const char* kind, const Reason& reason);
  void noteFailure(const char* kind);
  void grabLater();
  platform::RunLoop& loop_;
  platform::Executor& work_;
  platform::AudioOutput& audio_;
  platform::Backlight& backlight_;
  std::function<void(const std::string&)> log_;
  platform::MediaKeyMonitor* keys_ = nullptr;
  platform::Subscription grabbed_;
  bool grabbing_ = false;
  platform::Published<bool> needsAccessibility_{false}, fellBack_{false};
  bool wanted_ = false;  // started and not stopped, grabbed or not
  platform::WorkItem retry_;
  std::set<std::string> fallbacksSaid_, failuresSaid_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the delegate answers for the notch (the three reasons, exactly).
namespace hud_reasons {
inline constexpr const char* delegateGone = "nothing in Halvo answered for the notch";
inline constexpr const char* noPanel =
    "no notch panel was on screen: a full-screen app on a display without a notch, or Halvo set to show on a display "
    "that is not connected";
inline constexpr const char* turnedAway =
    "the notch turned the flash away: its switch in Settings > Live activities, or the notch's rules";
}  // namespace hud_reasons

}  // namespace halvo
