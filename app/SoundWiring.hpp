#pragma once
// The sound server's level and outputs as the volume keys and the HUD read them, the camera
// check over this machine's cameras and sound inputs, and the charger's flashes. The sound
// output itself is the application's (AppCore::audio): the delegate's music reads it first.
#include <memory>

namespace halvo {
class CameraCheck;
}
namespace halvo::platform {
class AudioOutput;
}

namespace halvo::app {

class AppCore;

class SoundWiring {
 public:
  explicit SoundWiring(AppCore& core);
  ~SoundWiring();
  SoundWiring(const SoundWiring&) = delete;
  SoundWiring& operator=(const SoundWiring&) = delete;

  platform::AudioOutput& audio() const { return audio_; }
  const std::shared_ptr<CameraCheck>& camera() const { return camera_; }

 private:
  platform::AudioOutput& audio_;
  // The process's one camera check; gone before the sound output it reads.
  std::shared_ptr<CameraCheck> camera_;
};

}  // namespace halvo::app
