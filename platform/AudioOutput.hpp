#pragma once
// The sound server's outputs: the default sink's level read without waiting on the
// caller's thread (the answer comes back on the loop), and the quick bounded questions
// the music and the scroll ask on their own thread: level, write, unmute, the sinks,
// the default sink and switching it.
//
//   makePulseAudioOutput(loop, pool)  the sound server through libpulse (PipeWire's
//                                     pulse server answers it); none without a server
//   MemoryAudioOutput                 a level and sinks the test sets
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvo::platform {

class RunLoop;
class Executor;

struct AudioLevel {
  double level = 0;  // 0 to 1 (more when boosted past 100 %)
  bool muted = false;
  bool operator==(const AudioLevel&) const = default;
};

// One output of the server; id is the sink's index.
struct AudioSink {
  std::uint32_t id = 0;
  std::string name;         // the server's name ("alsa_output.pci…")
  std::string description;  // what people read ("Built-in Audio")
  bool operator==(const AudioSink&) const = default;
};

class AudioOutput {
 public:
  // How long one blocking question may take before it counts as unanswered.
  static constexpr int kQuestionMilliseconds = 1000;
  virtual ~AudioOutput() = default;
  // done runs on the loop with the default sink's level, none when it cannot be read.
  virtual void readLevel(std::function<void(std::optional<AudioLevel>)> done) = 0;
  // The default sink's level now; none without a server or sink.
  virtual std::optional<AudioLevel> level() = 0;
  // Sets the default sink's level (0...1, every channel); whether the server took it.
  virtual bool writeLevel(double level) = 0;
  virtual void unmute() = 0;
  // Sets the default sink's mute; whether the server took it.
  virtual bool setMuted(bool muted) = 0;
  // The sinks in the server's order.
  virtual std::vector<AudioSink> sinks() = 0;
  virtual std::optional<std::uint32_t> defaultSink() = 0;
  // Makes the sink the default: 0, or the server's error number.
  virtual int selectSink(std::uint32_t id) = 0;
};

class MemoryAudioOutput final : public AudioOutput {
 public:
  explicit MemoryAudioOutput(RunLoop& loop) : loop_(loop) {}
  void readLevel(std::function<void(std::optional<AudioLevel>)> done) override;
  std::optional<AudioLevel> level() override { return levelNow; }
  bool writeLevel(double v) override;
  void unmute() override {
    if (levelNow) levelNow->muted = false;
  }
  bool setMuted(bool muted) override {
    if (!levelNow || !acceptsLevels) return false;
    levelNow->muted = muted;
    return true;
  }
  std::vector<AudioSink> sinks() override { return sinkList; }
  std::optional<std::uint32_t> defaultSink() override { return defaultID; }
  int selectSink(std::uint32_t id) override;
  // What the test sets: the level (none: no output), whether writes are taken, the sinks.
  std::optional<AudioLevel> levelNow;
  bool acceptsLevels = true;
  std::vector<AudioSink> sinkList;
  std::optional<std::uint32_t> defaultID;
  std::vector<double> written;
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
