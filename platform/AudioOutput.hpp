#pragma once
// The sound server's outputs: the default sink's level read without waiting on the
// caller's thread (the answer comes back on the loop), the questions (level, write,
// unmute, the sinks and the sources, the defaults and switching them), and a watch that
// says when any changed. Off the run loop's thread a question waits for the server at most
// kQuestionMilliseconds; on it, a question never waits: it answers from what the server
// last said, a change goes to the server off the loop, and a fresh reading is asked for.
//
//   makePulseAudioOutput(loop, pool)  the sound server through libpulse (PipeWire's
//                                     pulse server answers it) over one connection, kept
//                                     and made again when it has gone; none without a server
//   MemoryAudioOutput                 a level and sinks the test sets
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Signal.hpp"

namespace halvo::platform {

class RunLoop;
class Executor;

struct AudioLevel {
  double level = 0;  // 0 to 1 (more when boosted past 100 %)
  bool muted = false;
  bool operator==(const AudioLevel&) const = default;
};

// One output (sink) or input (source) of the server; id is its index.
struct AudioSink {
  std::uint32_t id = 0;
  std::string name;         // the server's name ("alsa_output.pci…")
  std::string description;  // what people read ("Built-in Audio")
  bool bluetooth = false;   // its "device.bus" is "bluetooth"
  bool operator==(const AudioSink&) const = default;
};

class AudioOutput {
 public:
  // How long one question off the loop may wait before it counts as unanswered; a server
  // that kept one waiting that long answers the next ones at once (as none) until it answers.
  static constexpr int kQuestionMilliseconds = 1000;
  virtual ~AudioOutput() = default;
  // done runs on the loop with the default sink's level, none when it cannot be read.
  virtual void readLevel(std::function<void(std::optional<AudioLevel>)> done) = 0;
  // The default sink's level now; none without a server or sink.
  virtual std::optional<AudioLevel> level() = 0;
  // Sets the default sink's level (0...1, every channel); whether the server took it. On
  // the loop the answer is only whether a sink is known.
  virtual bool writeLevel(double level) = 0;
  // The same write with the server's own answer: `done` runs on the loop with whether it
  // took the level (a sink with no volume of its own refuses it); nothing waits on the loop.
  virtual void writeLevelLater(double level, std::function<void(bool)> done) = 0;
  virtual void unmute() = 0;
  // Sets the default sink's mute; whether the server took it.
  virtual bool setMuted(bool muted) = 0;
  // The sinks in the server's order.
  virtual std::vector<AudioSink> sinks() = 0;
  virtual std::optional<std::uint32_t> defaultSink() = 0;
  // Makes the sink the default: 0, or the server's error number. On the loop the answer
  // is only what is known; a refusal that comes later is logged.
  virtual int selectSink(std::uint32_t id) = 0;
  // The same switch with the server's own answer: `done` runs on the loop with 0 or the
  // server's error number; nothing waits on the loop.
  virtual void selectSinkLater(std::uint32_t id, std::function<void(int)> done) = 0;
  // The inputs in the server's order, the sinks' monitors left out.
  virtual std::vector<AudioSink> sources() = 0;
  virtual std::optional<std::uint32_t> defaultSource() = 0;
  virtual int selectSource(std::uint32_t id) = 0;
  // `changed` runs on the loop each time a sink, a source or the server's defaults change,
  // and once the server's first answer is in (again when it answers after it had not),
  // until the subscription is dropped; nothing runs without a server.
  virtual Subscription watchDevices(std::function<void()> changed) = 0;
};

class MemoryAudioOutput final : public AudioOutput {
 public:
  explicit MemoryAudioOutput(RunLoop& loop) : loop_(loop) {}
  void readLevel(std::function<void(std::optional<AudioLevel>)> done) override;
  std::optional<AudioLevel> level() override { return levelNow; }
  bool writeLevel(double v) override;
  void writeLevelLater(double v, std::function<void(bool)> done) override;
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
  void selectSinkLater(std::uint32_t id, std::function<void(int)> done) override;
  std::vector<AudioSink> sources() override { return sourceList; }
  std::optional<std::uint32_t> defaultSource() override { return defaultSourceID; }
  int selectSource(std::uint32_t id) override;
  Subscription watchDevices(std::function<void()> changed) override;
  // Tells the watchers, on the loop, that something changed.
  void announceChange();
  // What the test sets: the level (none: no output), whether writes are taken, the sinks
  // and sources; `keepsDefaults`: a switch is answered 0 but the defaults stay;
  // `switchRefusal`: when not 0, the error number the server answers every switch with.
  std::optional<AudioLevel> levelNow;
  bool acceptsLevels = true;
  bool keepsDefaults = false;
  int switchRefusal = 0;
  std::vector<AudioSink> sinkList, sourceList;
  std::optional<std::uint32_t> defaultID, defaultSourceID;
  std::vector<double> written;
  int reads = 0;
  int watchers() const { return watchers_; }

 private:
  RunLoop& loop_;
  Signal<> changed_;
  int watchers_ = 0;
};

// The questions run on a queue of their own over `background`; answers are posted to `loop`.
std::unique_ptr<AudioOutput> makePulseAudioOutput(RunLoop& loop, Executor& background);

// The kernel's backlight class: brightness over max_brightness of the first device in
// `folder` ("/sys/class/backlight"), none without one.
std::optional<double> backlightLevel(const std::string& folder = "/sys/class/backlight");

}  // namespace halvo::platform
