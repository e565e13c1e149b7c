#include "app/MediaKeys.hpp"

#include "platform/AudioOutput.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

MediaKeyInterceptor::MediaKeyInterceptor(platform::RunLoop& loop, platform::AudioOutput& audio,
                                         std::function<std::optional<double>()> brightness,
                                         platform::Signal<MediaKey>& keys, std::function<void(const std::string&)> log)
    : loop_(loop), audio_(audio), brightness_(std::move(brightness)), keys_(keys), log_(std::move(log)) {}

void MediaKeyInterceptor::start() {
  if (heard_) return;
  heard_ = keys_.connect([this](MediaKey key) { pressed(key); });
}

void MediaKeyInterceptor::stop() { heard_.reset(); }

void MediaKeyInterceptor::pressed(MediaKey key) {
  if (key == MediaKey::brightnessUp || key == MediaKey::brightnessDown) {
    const auto level = brightness_ ? brightness_() : std::nullopt;
    if (!level || !onBrightness) return;
    if (auto reason = onBrightness(float(*level)); reason && !brightnessLogged_) {
      brightnessLogged_ = true;
      if (log_) log_("Halvo HUD: the brightness key shows on the desktop's own display (" + *reason + ")");
    }
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  audio_.readLevel([this, alive](std::optional<platform::AudioLevel> level) {
    if (!alive.lock() || !level || !onVolume) return;
    if (auto reason = onVolume(level->muted, float(level->level)); reason && !volumeLogged_) {
      volumeLogged_ = true;
      if (log_) log_("Halvo HUD: the volume key shows on the desktop's own display (" + *reason + ")");
    }
  });
}

}  // namespace halvo
