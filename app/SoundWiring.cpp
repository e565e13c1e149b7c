#include "app/SoundWiring.hpp"

#include "app/AppPlatform.hpp"
#include "features/system/camera_check/LiveCameraCheck.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/VolumeWatch.hpp"

namespace halvo::app {

SoundWiring::SoundWiring(AppCore& core)
    : audio_(*core.audio),
      // The process's one camera check: the camera is one device, and every notch shows one check.
      camera_(makeLiveCameraCheck(*core.platform.defaults, audio_, core.loop, core.background).engine) {
  auto& delegate = core.delegate;
  // The HUD's volume watch: the sound server's events, the level read off the main loop.
  delegate.makeVolumeSource = [&loop = core.loop] { return platform::makePulseVolumeWatch(loop); };
  delegate.readVolume = [this](std::function<void(std::optional<platform::AudioLevel>)> done) {
    audio_.readLevel(std::move(done));
  };
}

SoundWiring::~SoundWiring() = default;

}  // namespace halvo::app
