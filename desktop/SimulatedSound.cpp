/*
 * Picks the program's sound output and holds the simulated one. makeSoundOutput reads the
 * environment at each call and returns either a SimulatedSound or the PulseAudio output.
 * SimulatedSound hands its calls on to a MemoryAudioOutput and adds a log line for each level that
 * was accepted, with the immediate and the deferred write sharing one path through writeLevel.
 */
#include "desktop/SimulatedSound.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

class SimulatedSound final : public platform::AudioOutput {
 public:
  SimulatedSound(platform::RunLoop& loop, double level) : loop_(loop), memory_(loop) {
    memory_.levelNow = platform::AudioLevel{level, false};
    // The one sink listed has id 1, and the default set below must name that same id.
    memory_.sinkList = {{1, "halvo-simulated", "Simulated output"}};
    memory_.defaultID = 1;
  }
  void readLevel(std::function<void(std::optional<platform::AudioLevel>)> done) override {
    memory_.readLevel(std::move(done));
  }
  std::optional<platform::AudioLevel> level() override { return memory_.level(); }
  bool writeLevel(double level) override {
    if (!memory_.writeLevel(level)) return false;
    // Reached once the memory took the level, which is read back from there: 0.35 is logged as
    // 35%.
    platform::Log::line("Halvo sound: the simulated output is at " +
                        std::to_string(std::lround(memory_.levelNow->level * 100)) + "%");
    return true;
  }
  void writeLevelLater(double level, std::function<void(bool)> done) override {
    // The capture calls writeLevel at once, so the level is set and logged before this returns;
    // just the answer waits for a later turn of the loop.
    loop_.post([done = std::move(done), took = writeLevel(level)] { done(took); });
  }
  void unmute() override { memory_.unmute(); }
  bool setMuted(bool muted) override { return memory_.setMuted(muted); }
  std::vector<platform::AudioSink> sinks() override { return memory_.sinks(); }
  std::optional<std::uint32_t> defaultSink() override { return memory_.defaultSink(); }
  int selectSink(std::uint32_t id) override { return memory_.selectSink(id); }
  void selectSinkLater(std::uint32_t id, std::function<void(int)> done) override {
    memory_.selectSinkLater(id, std::move(done));
  }
  std::vector<platform::AudioSink> sources() override { return memory_.sources(); }
  std::optional<std::uint32_t> defaultSource() override { return memory_.defaultSource(); }
  int selectSource(std::uint32_t id) override { return memory_.selectSource(id); }
  platform::Subscription watchDevices(std::function<void()> changed) override {
    return memory_.watchDevices(std::move(changed));
  }

 private:
  platform::RunLoop& loop_;
  platform::MemoryAudioOutput memory_;
};

}  // namespace

std::unique_ptr<platform::AudioOutput> makeSoundOutput(platform::RunLoop& loop, platform::Executor& background) {
  if (const char* simulated = std::getenv("HALVO_SIMULATED_SOUND")) {
    char* end = nullptr;
    const double percent = std::strtod(simulated, &end);
    // The whole text must be a number: an empty value fails the first test, "50%" the second and
    // "nan" the range. 35 becomes the level 0.35.
    if (end != simulated && *end == '\0' && percent >= 0 && percent <= 100)
      return std::make_unique<SimulatedSound>(loop, percent / 100);
    platform::Log::notice("App", "HALVO_SIMULATED_SOUND is not a level from 0 to 100; the sound server is used");
  }
  return platform::makePulseAudioOutput(loop, background);
}

}  // namespace halvo
