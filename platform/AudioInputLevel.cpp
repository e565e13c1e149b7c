#include "platform/AudioInputLevel.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvo::platform {

namespace {

constexpr std::uint32_t kLevelFrames = 1600;  // about a tenth of a second

class PulseRecording final : public AudioRecording {
 public:
  // `exact`: every buffer is `frames` long; otherwise they come as the server reads them,
  // about that long.
  PulseRecording(std::string streamName, std::uint32_t frames, bool exact)
      : streamName_(std::move(streamName)), frames_(frames), exact_(exact), cut_(frames) {}
  ~PulseRecording() override { stop(); }

  Result<void, AudioInputError> start(const std::string& name,
                                      std::function<void(const float*, std::size_t)> buffer) override {
    stop();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return std::unexpected(AudioInputError::noServer);
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Halvo");
    buffer_ = std::move(buffer);
    cut_.clear();
    pa_context_set_state_callback(ctx_, [](pa_context*, void* me) {
      pa_threaded_mainloop_signal(static_cast<PulseRecording*>(me)->loop_, 0);
    }, this);
    if (!ctx_ || pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      stop();
      return std::unexpected(AudioInputError::noServer);
    }
    pa_threaded_mainloop_lock(loop_);
    // A server that takes the connection and never answers would keep this wait until
    // libpulse's own limit: a timer on the stream's loop wakes it at ours.
    const pa_usec_t until = pa_rtclock_now() + pa_usec_t(kConnectLimit.count()) * 1000;
    pa_time_event* wake = pa_context_rttime_new(
        ctx_, until, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* me) {
          pa_threaded_mainloop_signal(static_cast<PulseRecording*>(me)->loop_, 0);
        }, this);
    for (;;) {
      const auto st = pa_context_get_state(ctx_);
      if (st == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(st) || pa_rtclock_now() >= until) {
        if (wake) pa_threaded_mainloop_get_api(loop_)->time_free(wake);
        pa_threaded_mainloop_unlock(loop_);
        stop();
        return std::unexpected(AudioInputError::noServer);
      }
      pa_threaded_mainloop_wait(loop_);
    }
    if (wake) pa_threaded_mainloop_get_api(loop_)->time_free(wake);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kSampleRateHz, 1};
    stream_ = pa_stream_new(ctx_, streamName_.c_str(), &spec, nullptr);
    AudioInputError failure = AudioInputError::refused;
    bool ok = stream_ != nullptr;
    if (ok) {
      pa_stream_set_state_callback(stream_, [](pa_stream*, void* me) {
        pa_threaded_mainloop_signal(static_cast<PulseRecording*>(me)->loop_, 0);
      }, this);
      pa_stream_set_read_callback(stream_, [](pa_stream* s, std::size_t, void* me) {
        static_cast<PulseRecording*>(me)->read(s);
      }, this);
      pa_buffer_attr attr{};
      attr.maxlength = std::numeric_limits<std::uint32_t>::max();
      attr.fragsize = frames_ * sizeof(float);
      ok = pa_stream_connect_record(stream_, name.empty() ? nullptr : name.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) == 0;
      while (ok) {
        const auto st = pa_stream_get_state(stream_);
        if (st == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(st)) {
          ok = false;
          if (pa_context_errno(ctx_) == PA_ERR_NOENTITY) failure = AudioInputError::noSuchInput;
          break;
        }
        pa_threaded_mainloop_wait(loop_);
      }
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) {
      stop();
      return std::unexpected(failure);
    }
    return {};
  }

  void stop() override {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    buffer_ = nullptr;
  }

 private:
  void read(pa_stream* s) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0) return;
    // A hole in the stream (no data but a size) is dropped like a torn frame.
    if (data && bytes >= sizeof(float) && buffer_) {
      if (exact_)
        cut_.add(static_cast<const float*>(data), bytes / sizeof(float), buffer_);
      else
        buffer_(static_cast<const float*>(data), bytes / sizeof(float));
    }
    if (bytes > 0) pa_stream_drop(s);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string streamName_;
  std::uint32_t frames_;
  bool exact_;
  FrameBuffers cut_;
  std::function<void(const float*, std::size_t)> buffer_;
};

class PulseInputLevel final : public AudioInputLevel {
 public:
  Result<void, AudioInputError> start(const std::string& name, std::function<void(double)> power) override {
    return stream_.start(name, [power = std::move(power)](const float* samples, std::size_t count) {
      if (power) power(rmsDecibels(samples, count));
    });
  }
  void stop() override { stream_.stop(); }

 private:
  PulseRecording stream_{"Mic level", kLevelFrames, false};
};

}  // namespace

std::string_view sentence(AudioInputError e) {
  switch (e) {
    case AudioInputError::noServer: return "The sound server did not answer.";
    case AudioInputError::refused: return "The sound server would not record from this input.";
    case AudioInputError::noSuchInput: return "The sound server no longer has this input.";
  }
  return "The sound server would not record from this input.";
}

double rmsDecibels(const float* samples, std::size_t count) {
  if (!samples || count == 0) return -std::numeric_limits<double>::infinity();
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double v = std::isfinite(samples[i]) ? samples[i] : 0.0;
    sum += v * v;
  }
  const double rms = std::sqrt(sum / static_cast<double>(count));
  return rms > 0 ? 20 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}

std::unique_ptr<AudioInputLevel> AudioInputLevel::pulse() { return std::make_unique<PulseInputLevel>(); }

std::unique_ptr<AudioRecording> AudioRecording::pulse(std::string streamName) {
  return std::make_unique<PulseRecording>(std::move(streamName), kFramesPerBuffer, true);
}

void FrameBuffers::add(const float* samples, std::size_t count,
                       const std::function<void(const float*, std::size_t)>& buffer) {
  if (frames_ == 0) return;
  std::size_t at = 0;
  if (!held_.empty()) {
    const std::size_t take = std::min(frames_ - held_.size(), count);
    held_.insert(held_.end(), samples, samples + take);
    at = take;
    if (held_.size() < frames_) return;
    if (buffer) buffer(held_.data(), frames_);
    held_.clear();
  }
  for (; count - at >= frames_; at += frames_)
    if (buffer) buffer(samples + at, frames_);
  held_.insert(held_.end(), samples + at, samples + count);
}

}  // namespace halvo::platform
