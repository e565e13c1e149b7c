#include "platform/AudioOutput.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/RunLoop.hpp"

namespace halvo::platform {

void MemoryAudioOutput::readLevel(std::function<void(std::optional<AudioLevel>)> done) {
  ++reads;
  loop_.post([done = std::move(done), level = level] { done(level); });
}

namespace {
// The question's limit: 100 turns of at most 10 ms.
constexpr int kQuestionTurns = 100;
constexpr int kTurnMicroseconds = 10000;
// One blocking question to the sound server on its own small main loop: the server's
// default sink, then that sink's volume and mute.
std::optional<AudioLevel> askServer() {
  pa_mainloop* ml = pa_mainloop_new();
  if (!ml) return std::nullopt;
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(ml), "Halvo");
  struct Query {
    pa_mainloop* ml;
    bool done = false;
    std::string sink{};
    std::optional<AudioLevel> level{};
  } q{ml, false, {}, {}};
  if (!ctx || pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (ctx) pa_context_unref(ctx);
    pa_mainloop_free(ml);
    return std::nullopt;
  }
  pa_context_set_state_callback(
      ctx,
      [](pa_context* c, void* data) {
        auto& query = *static_cast<Query*>(data);
        const auto state = pa_context_get_state(c);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
          query.done = true;
          pa_mainloop_quit(query.ml, 0);
          return;
        }
        if (state != PA_CONTEXT_READY) return;
        pa_operation_unref(pa_context_get_server_info(
            c,
            [](pa_context* c2, const pa_server_info* info, void* d) {
              auto& qq = *static_cast<Query*>(d);
              if (!info || !info->default_sink_name) {
                qq.done = true;
                pa_mainloop_quit(qq.ml, 0);
                return;
              }
              qq.sink = info->default_sink_name;
              pa_operation_unref(pa_context_get_sink_info_by_name(
                  c2, qq.sink.c_str(),
                  [](pa_context*, const pa_sink_info* sink, int eol, void* d3) {
                    auto& q3 = *static_cast<Query*>(d3);
                    if (sink && !q3.level)
                      q3.level = AudioLevel{double(pa_cvolume_avg(&sink->volume)) / double(PA_VOLUME_NORM),
                                            sink->mute != 0};
                    if (eol || sink) {
                      q3.done = true;
                      pa_mainloop_quit(q3.ml, 0);
                    }
                  },
                  d));
            },
            data));
      },
      &q);
  // Bounded: a server that never answers ends the question after a second.
  for (int turns = 0; !q.done && turns < kQuestionTurns; ++turns)
    if (pa_mainloop_prepare(ml, kTurnMicroseconds) < 0 || pa_mainloop_poll(ml) < 0 || pa_mainloop_dispatch(ml) < 0)
      break;
  pa_context_disconnect(ctx);
  pa_context_unref(ctx);
  pa_mainloop_free(ml);
  return q.level;
}

class PulseAudioOutput final : public AudioOutput {
 public:
  PulseAudioOutput(RunLoop& loop, Executor& background) : loop_(loop), background_(background) {}
  void readLevel(std::function<void(std::optional<AudioLevel>)> done) override {
    RunLoop* loop = &loop_;
    background_.post([loop, done = std::move(done)]() mutable {
      auto level = askServer();
      loop->post([done = std::move(done), level] { done(level); });
    });
  }

 private:
  RunLoop& loop_;
  Executor& background_;
};
}  // namespace

std::unique_ptr<AudioOutput> makePulseAudioOutput(RunLoop& loop, Executor& background) {
  return std::make_unique<PulseAudioOutput>(loop, background);
}

std::optional<double> backlightLevel(const std::string& folder) {
  std::error_code ec;
  for (const auto& device : std::filesystem::directory_iterator(folder, ec)) {
    auto read = [&](const char* name) -> std::optional<double> {
      std::ifstream in(device.path() / name);
      double v = 0;
      if (!(in >> v)) return std::nullopt;
      return v;
    };
    auto now = read("brightness"), max = read("max_brightness");
    if (now && max && *max > 0) return std::clamp(*now / *max, 0.0, 1.0);
  }
  return std::nullopt;
}

}  // namespace halvo::platform
