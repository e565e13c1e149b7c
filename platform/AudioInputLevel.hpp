#pragma once
// The loudness of one sound input, buffer by buffer: a record stream on the sound server
// (PulseAudio, or PipeWire's pulse server) whose every buffer is read as its RMS power in
// dBFS. The readings come on the stream's own thread; hop them where they are needed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"

namespace halvo::platform {

enum class AudioInputError { noServer, refused, noSuchInput };
std::string_view sentence(AudioInputError e);

// RMS of float samples in dBFS; minus infinity for silence or no samples.
double rmsDecibels(const float* samples, std::size_t count);

// Cuts the samples a stream delivers, in whatever sizes it reads them, into buffers of
// exactly `frames` samples; the rest waits for the next read.
class FrameBuffers {
 public:
  explicit FrameBuffers(std::size_t frames) : frames_(frames) {}
  void add(const float* samples, std::size_t count, const std::function<void(const float*, std::size_t)>& buffer);
  void clear() { held_.clear(); }

 private:
  std::size_t frames_;
  std::vector<float> held_;
};

// A 16 kHz mono record stream on the sound server, its samples as floats (-1…1), buffer
// by buffer on the stream's own thread.
class AudioRecording {
 public:
  static constexpr std::uint32_t kSampleRateHz = 16000;
  // The speech listeners' buffers, as the recognisers take them.
  static constexpr std::uint32_t kFramesPerBuffer = 1024;
  // How long a start waits for the server to answer before it counts as none (noServer).
  static constexpr std::chrono::milliseconds kConnectLimit{2000};
  virtual ~AudioRecording() = default;
  // `name` is the server's name of the input; empty: the server's default input.
  // Starting again replaces the stream.
  virtual Result<void, AudioInputError> start(const std::string& name,
                                              std::function<void(const float* samples, std::size_t count)> buffer) = 0;
  virtual void stop() = 0;
  // Its buffers are kFramesPerBuffer frames each.
  static std::unique_ptr<AudioRecording> pulse(std::string streamName);
};

class AudioInputLevel {
 public:
  virtual ~AudioInputLevel() = default;
  // `power` gets each buffer's dBFS on the stream's thread. Starting again replaces the
  // stream; `name` is the server's name of the input.
  virtual Result<void, AudioInputError> start(const std::string& name, std::function<void(double)> power) = 0;
  virtual void stop() = 0;
  static std::unique_ptr<AudioInputLevel> pulse();
};

}  // namespace halvo::platform
