#pragma once
// The sound server's level and outputs (the volume keys, the HUD and the music read them),
// the camera check over this machine's cameras and sound inputs, and the charger's flashes.
#include <memory>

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

  platform::AudioOutput& audio() const { return *audio_; }

 private:
  std::unique_ptr<platform::AudioOutput> audio_;
  // The camera check is one for the process; gone before the sound output it reads.
  std::shared_ptr<void> cameraCheckGone_;
};

}  // namespace halvo::app
