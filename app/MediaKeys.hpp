#pragma once
// The volume and brightness keys on the notch. The interceptor hears the keys without
// taking them from the desktop (which changes the level itself), then reads the level
// it set and hands it to the delegate's functions; a function's reason means the notch
// did not show it. The desktop's own display cannot be held back here, so a reason is
// only logged, once per kind of key.
#include <functional>
#include <optional>
#include <string>

#include "platform/MediaKeyMonitor.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {
class AudioOutput;
class RunLoop;
}  // namespace halvo::platform

namespace halvo {

using MediaKey = platform::MediaKeyPress;

class MediaKeyInterceptor {
 public:
  using Reason = std::optional<std::string>;
  std::function<Reason(bool muted, float level)> onVolume;
  std::function<Reason(float level)> onBrightness;

  MediaKeyInterceptor(platform::RunLoop& loop, platform::AudioOutput& audio,
                      std::function<std::optional<double>()> brightness, platform::Signal<MediaKey>& keys,
                      std::function<void(const std::string&)> log);
  void start();
  void stop();
  bool running() const { return static_cast<bool>(heard_); }

 private:
  void pressed(MediaKey key);
  platform::RunLoop& loop_;
  platform::AudioOutput& audio_;
  std::function<std::optional<double>()> brightness_;
  platform::Signal<MediaKey>& keys_;
  std::function<void(const std::string&)> log_;
  platform::Subscription heard_;
  bool volumeLogged_ = false, brightnessLogged_ = false;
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
