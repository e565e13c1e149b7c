#pragma once
// The default output's level as the sound server reports it, read without waiting on
// the caller's thread: the answer comes back on the loop.
//
//   makePulseAudioOutput(loop, pool)  the sound server through libpulse (PipeWire's
//                                     pulse server answers it); none without a server
//   MemoryAudioOutput                 a level the test sets
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvo::platform {

class RunLoop;
class Executor;

struct AudioLevel {
  double level = 0;  // 0 to 1 (more when boosted past 100 %)
  bool muted = false;
  bool operator==(const AudioLevel&) const = default;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // done runs on the loop with the default sink's level, none when it cannot be read.
  virtual void readLevel(std::function<void(std::optional<AudioLevel>)> done) = 0;
};

class MemoryAudioOutput final : public AudioOutput {
 public:
  explicit MemoryAudioOutput(RunLoop& loop) : loop_(loop) {}
  void readLevel(std::function<void(std::optional<AudioLevel>)> done) override;
  std::optional<AudioLevel> level;
  int reads = 0;

 private:
  RunLoop& loop_;
};

// The query runs on `background`; the answer is posted to `loop`.
std::unique_ptr<AudioOutput> makePulseAudioOutput(RunLoop& loop, Executor& background);

// The kernel's backlight class: brightness over max_brightness of the first device in
// `folder` ("/sys/class/backlight"), none without one.
std::optional<double> backlightLevel(const std::string& folder = "/sys/class/backlight");

}  // namespace halvo::platform
