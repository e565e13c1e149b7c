#include "platform/AudioOutput.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/RunLoop.hpp"

namespace halvo::platform {

void MemoryAudioOutput::readLevel(std::function<void(std::optional<AudioLevel>)> done) {
  ++reads;
  loop_.post([done = std::move(done), level = levelNow] { done(level); });
}

bool MemoryAudioOutput::writeLevel(double v) {
  written.push_back(v);
  if (!levelNow || !acceptsLevels) return false;
  levelNow->level = std::clamp(v, 0.0, 1.0);
  return true;
}

int MemoryAudioOutput::selectSink(std::uint32_t id) {
  for (const auto& s : sinkList)
    if (s.id == id) {
      if (!keepsDefaults) defaultID = id;
      return 0;
    }
  return PA_ERR_NOENTITY;
}

int MemoryAudioOutput::selectSource(std::uint32_t id) {
  for (const auto& s : sourceList)
    if (s.id == id) {
      if (!keepsDefaults) defaultSourceID = id;
      return 0;
    }
  return PA_ERR_NOENTITY;
}

Subscription MemoryAudioOutput::watchDevices(std::function<void()> changed) {
  ++watchers_;
  auto inner = std::make_shared<Subscription>(changed_.connect(std::move(changed)));
  return Subscription([this, inner] {
    --watchers_;
    inner->reset();
  });
}

void MemoryAudioOutput::announceChange() {
  loop_.post([this] { changed_.emit(); });
}

namespace {
// One short connection to the sound server on a small main loop of its own; every wait
// is bounded by kQuestionMilliseconds in all.
class PulseSession {
 public:
  PulseSession() {
    ml_ = pa_mainloop_new();
    if (!ml_) return;
    ctx_ = pa_context_new(pa_mainloop_get_api(ml_), "Halvo");
    if (!ctx_ || pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    while (turn()) {
      const auto st = pa_context_get_state(ctx_);
      if (st == PA_CONTEXT_READY) {
        ready_ = true;
        return;
      }
      if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) return;
    }
  }
  ~PulseSession() {
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (ml_) pa_mainloop_free(ml_);
  }
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;
  bool ready() const { return ready_; }
  pa_context* ctx() { return ctx_; }
  // Runs the loop until the operation is over; false when it was not in time.
  bool wait(pa_operation* op) {
    if (!op) return false;
    bool done = false;
    while (turn()) {
      if (pa_operation_get_state(op) != PA_OPERATION_RUNNING) {
        done = true;
        break;
      }
    }
    pa_operation_unref(op);
    return done;
  }
  int lastError() { return ctx_ ? pa_context_errno(ctx_) : PA_ERR_CONNECTIONREFUSED; }

 private:
  bool turn() {
    if (turns_++ >= kQuestionTurns) return false;
    return pa_mainloop_prepare(ml_, kTurnMicroseconds) >= 0 && pa_mainloop_poll(ml_) >= 0 &&
           pa_mainloop_dispatch(ml_) >= 0;
  }
  static constexpr int kQuestionTurns = AudioOutput::kQuestionMilliseconds / 10;
  static constexpr int kTurnMicroseconds = 10000;
  pa_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool ready_ = false;
  int turns_ = 0;
};

bool onBluetooth(const pa_proplist* props) {
  const char* bus = props ? pa_proplist_gets(props, PA_PROP_DEVICE_BUS) : nullptr;
  return bus && std::string_view(bus) == "bluetooth";
}

struct SinkFacts {
  std::string defaultName;
  struct One {
    AudioSink sink;
    pa_cvolume volume{};
    bool muted = false;
  };
  std::vector<One> sinks;
};

std::optional<SinkFacts> readSinks(PulseSession& s) {
  if (!s.ready()) return std::nullopt;
  SinkFacts facts;
  if (!s.wait(pa_context_get_server_info(
          s.ctx(),
          [](pa_context*, const pa_server_info* info, void* d) {
            if (info && info->default_sink_name) static_cast<SinkFacts*>(d)->defaultName = info->default_sink_name;
          },
          &facts)))
    return std::nullopt;
  if (!s.wait(pa_context_get_sink_info_list(
          s.ctx(),
          [](pa_context*, const pa_sink_info* i, int eol, void* d) {
            if (eol || !i) return;
            SinkFacts::One one;
            one.sink = {i->index, i->name ? i->name : "", i->description ? i->description : (i->name ? i->name : ""),
                        onBluetooth(i->proplist)};
            one.volume = i->volume;
            one.muted = i->mute != 0;
            static_cast<SinkFacts*>(d)->sinks.push_back(std::move(one));
          },
          &facts)))
    return std::nullopt;
  return facts;
}

struct SourceFacts {
  std::string defaultName;
  std::vector<AudioSink> sources;
};

std::optional<SourceFacts> readSources(PulseSession& s) {
  if (!s.ready()) return std::nullopt;
  SourceFacts facts;
  if (!s.wait(pa_context_get_server_info(
          s.ctx(),
          [](pa_context*, const pa_server_info* info, void* d) {
            if (info && info->default_source_name)
              static_cast<SourceFacts*>(d)->defaultName = info->default_source_name;
          },
          &facts)))
    return std::nullopt;
  if (!s.wait(pa_context_get_source_info_list(
          s.ctx(),
          [](pa_context*, const pa_source_info* i, int eol, void* d) {
            // A sink's monitor is no microphone.
            if (eol || !i || i->monitor_of_sink != PA_INVALID_INDEX) return;
            static_cast<SourceFacts*>(d)->sources.push_back(
                {i->index, i->name ? i->name : "", i->description ? i->description : (i->name ? i->name : ""),
                 onBluetooth(i->proplist)});
          },
          &facts)))
    return std::nullopt;
  return facts;
}

// Waits for a set operation's own answer: 0, or the server's error number.
int settle(PulseSession& s, pa_operation* (*set)(pa_context*, const char*, pa_context_success_cb_t, void*),
           const std::string& name) {
  int ok = 0;
  if (s.wait(set(s.ctx(), name.c_str(), [](pa_context*, int success, void* d) { *static_cast<int*>(d) = success; }, &ok)) &&
      ok)
    return 0;
  return s.lastError() ? s.lastError() : PA_ERR_UNKNOWN;
}

// A long connection on a thread of its own that hears the server's changes to sinks,
// sources and defaults; each is posted to the loop. Without a server it hears nothing.
class PulseWatch {
 public:
  PulseWatch(RunLoop& loop, std::function<void()> changed) : loop_(loop), changed_(std::move(changed)) {
    ml_ = pa_threaded_mainloop_new();
    if (!ml_) return;
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Halvo");
    if (!ctx_) return;
    pa_context_set_state_callback(ctx_, &PulseWatch::onState, this);
    pa_context_set_subscribe_callback(ctx_, &PulseWatch::onEvent, this);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    running_ = pa_threaded_mainloop_start(ml_) >= 0;
  }
  ~PulseWatch() {
    if (running_) pa_threaded_mainloop_stop(ml_);
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (ml_) pa_threaded_mainloop_free(ml_);
    *alive_ = false;
  }
  PulseWatch(const PulseWatch&) = delete;
  PulseWatch& operator=(const PulseWatch&) = delete;

 private:
  static void onState(pa_context* c, void* data) {
    if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                    PA_SUBSCRIPTION_MASK_SERVER);
    if (auto* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
    (void)data;
  }
  static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
    auto* self = static_cast<PulseWatch*>(data);
    // Posted from the server's thread; the watch may be gone by the time the loop runs it.
    std::weak_ptr<bool> alive = self->alive_;
    auto changed = self->changed_;
    self->loop_.post([alive, changed] {
      if (auto a = alive.lock(); a && *a && changed) changed();
    });
  }
  RunLoop& loop_;
  std::function<void()> changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  pa_threaded_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool running_ = false;
};

const SinkFacts::One* defaultOf(const SinkFacts& f) {
  for (const auto& one : f.sinks)
    if (one.sink.name == f.defaultName) return &one;
  return nullptr;
}

}  // namespace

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
  std::optional<AudioLevel> level() override {
    PulseSession s;
    auto facts = readSinks(s);
    const auto* one = facts ? defaultOf(*facts) : nullptr;
    if (!one) return std::nullopt;
    return AudioLevel{double(pa_cvolume_avg(&one->volume)) / double(PA_VOLUME_NORM), one->muted};
  }
  bool writeLevel(double level) override {
    PulseSession s;
    auto facts = readSinks(s);
    const auto* one = facts ? defaultOf(*facts) : nullptr;
    if (!one || one->volume.channels == 0) return false;
    pa_cvolume v = one->volume;
    pa_cvolume_set(&v, v.channels, pa_volume_t(std::clamp(level, 0.0, 1.0) * double(PA_VOLUME_NORM) + 0.5));
    int ok = 0;
    return s.wait(pa_context_set_sink_volume_by_index(
               s.ctx(), one->sink.id, &v, [](pa_context*, int success, void* d) { *static_cast<int*>(d) = success; },
               &ok)) &&
           ok;
  }
  void unmute() override { setMuted(false); }
  bool setMuted(bool muted) override {
    PulseSession s;
    auto facts = readSinks(s);
    const auto* one = facts ? defaultOf(*facts) : nullptr;
    if (!one) return false;
    int ok = 0;
    return s.wait(pa_context_set_sink_mute_by_index(
               s.ctx(), one->sink.id, muted ? 1 : 0, [](pa_context*, int success, void* d) { *static_cast<int*>(d) = success; },
               &ok)) &&
           ok;
  }
  std::vector<AudioSink> sinks() override {
    PulseSession s;
    std::vector<AudioSink> out;
    if (auto facts = readSinks(s))
      for (const auto& one : facts->sinks) out.push_back(one.sink);
    return out;
  }
  std::optional<std::uint32_t> defaultSink() override {
    PulseSession s;
    auto facts = readSinks(s);
    const auto* one = facts ? defaultOf(*facts) : nullptr;
    if (!one) return std::nullopt;
    return one->sink.id;
  }
  int selectSink(std::uint32_t id) override {
    PulseSession s;
    auto facts = readSinks(s);
    if (!facts) return s.lastError() ? s.lastError() : PA_ERR_CONNECTIONREFUSED;
    for (const auto& one : facts->sinks)
      if (one.sink.id == id) return settle(s, &pa_context_set_default_sink, one.sink.name);
    return PA_ERR_NOENTITY;
  }
  std::vector<AudioSink> sources() override {
    PulseSession s;
    auto facts = readSources(s);
    return facts ? facts->sources : std::vector<AudioSink>{};
  }
  std::optional<std::uint32_t> defaultSource() override {
    PulseSession s;
    auto facts = readSources(s);
    if (!facts) return std::nullopt;
    for (const auto& one : facts->sources)
      if (one.name == facts->defaultName) return one.id;
    return std::nullopt;
  }
  int selectSource(std::uint32_t id) override {
    PulseSession s;
    auto facts = readSources(s);
    if (!facts) return s.lastError() ? s.lastError() : PA_ERR_CONNECTIONREFUSED;
    for (const auto& one : facts->sources)
      if (one.id == id) return settle(s, &pa_context_set_default_source, one.name);
    return PA_ERR_NOENTITY;
  }
  Subscription watchDevices(std::function<void()> changed) override {
    auto watch = std::make_shared<PulseWatch>(loop_, std::move(changed));
    return Subscription([watch]() mutable { watch.reset(); });
  }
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
