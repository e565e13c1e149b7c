#include "platform/AudioOutput.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"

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

void MemoryAudioOutput::writeLevelLater(double v, std::function<void(bool)> done) {
  loop_.post([done = std::move(done), took = writeLevel(v)] { done(took); });
}

int MemoryAudioOutput::selectSink(std::uint32_t id) {
  if (switchRefusal != 0) return switchRefusal;
  for (const auto& s : sinkList)
    if (s.id == id) {
      if (!keepsDefaults) defaultID = id;
      return 0;
    }
  return PA_ERR_NOENTITY;
}

void MemoryAudioOutput::selectSinkLater(std::uint32_t id, std::function<void(int)> done) {
  loop_.post([done = std::move(done), status = selectSink(id)] { done(status); });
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
using PulseClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPulseQuestionLimit{AudioOutput::kQuestionMilliseconds};
// A connection that has gone is made again no sooner than this after the last was made.
constexpr std::chrono::seconds kPulseRetryAfter{5};

bool onBluetooth(const pa_proplist* props) {
  const char* bus = props ? pa_proplist_gets(props, PA_PROP_DEVICE_BUS) : nullptr;
  return bus && std::string_view(bus) == "bluetooth";
}

class PulseLink;
// What one operation's callback fills in; `done` is set under the link's mutex.
struct PulseAnswer {
  PulseLink* link = nullptr;
  bool done = false;
};

// The one connection to the sound server, kept: libpulse's threaded loop and its context.
// Questions come from any thread but the run loop's and wait on the link's condition until
// their deadline; a late answer is cancelled, so no callback outlives its question. The
// server's change events go to `changed` on libpulse's thread.
class PulseLink {
 public:
  enum class State { connecting, ready, gone };

  explicit PulseLink(std::function<void()> changed) : changed_(std::move(changed)), made_(PulseClock::now()) {
    ml_ = pa_threaded_mainloop_new();
    if (ml_) ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Halvo");
    if (!ctx_) {
      state_ = State::gone;
      return;
    }
    pa_context_set_state_callback(ctx_, &PulseLink::onState, this);
    pa_context_set_subscribe_callback(ctx_, &PulseLink::onEvent, this);
    if (pa_threaded_mainloop_start(ml_) < 0) {
      state_ = State::gone;
      return;
    }
    running_ = true;
    // The connect itself (finding the server, reading its cookie) runs on libpulse's thread.
    pa_threaded_mainloop_lock(ml_);
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(ml_), &PulseLink::onStart, this);
    pa_threaded_mainloop_unlock(ml_);
  }
  ~PulseLink() {
    if (running_) pa_threaded_mainloop_stop(ml_);
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (ml_) pa_threaded_mainloop_free(ml_);
  }
  PulseLink(const PulseLink&) = delete;
  PulseLink& operator=(const PulseLink&) = delete;

  PulseClock::time_point madeAt() const { return made_; }
  State state() {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // Waits at most until `until` for the greeting to end: whether the link is ready.
  bool ready(PulseClock::time_point until) {
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, until, [&] { return state_ != State::connecting; });
    return state_ == State::ready;
  }
  int error() {
    if (!running_) return PA_ERR_INTERNAL;
    pa_threaded_mainloop_lock(ml_);
    const int e = pa_context_errno(ctx_);
    pa_threaded_mainloop_unlock(ml_);
    return e;
  }

  // Starts an operation under libpulse's lock and waits until its callback calls finish,
  // the link goes, or `until`: whether it answered.
  template <class Start>
  bool ask(PulseAnswer& answer, Start start, PulseClock::time_point until) {
    answer.link = this;
    if (!ready(until)) return false;
    pa_threaded_mainloop_lock(ml_);
    pa_operation* op = start(ctx_);
    pa_threaded_mainloop_unlock(ml_);
    if (!op) return false;
    {
      std::unique_lock lock(mutex_);
      cv_.wait_until(lock, until, [&] { return answer.done || state_ == State::gone; });
    }
    pa_threaded_mainloop_lock(ml_);
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(ml_);
    std::lock_guard lock(mutex_);
    return answer.done;
  }
  // From an operation's callback (libpulse's thread).
  void finish(PulseAnswer& answer) {
    std::lock_guard lock(mutex_);
    answer.done = true;
    cv_.notify_all();
  }

  // Set by the first question that met the link still greeting at its deadline: later ones
  // do not wait for it again.
  std::atomic<bool> silent{false};

 private:
  void setState(State s) {
    std::lock_guard lock(mutex_);
    state_ = s;
    cv_.notify_all();
  }
  static void onStart(pa_mainloop_api*, void* data) {
    auto* self = static_cast<PulseLink*>(data);
    if (pa_context_connect(self->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) self->setState(State::gone);
  }
  static void onState(pa_context* c, void* data) {
    auto* self = static_cast<PulseLink*>(data);
    const auto st = pa_context_get_state(c);
    if (st == PA_CONTEXT_READY) {
      const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                            PA_SUBSCRIPTION_MASK_SERVER);
      if (auto* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
      self->setState(State::ready);
    } else if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
      self->setState(State::gone);
    }
  }
  static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
    auto* self = static_cast<PulseLink*>(data);
    if (self->changed_) self->changed_();
  }

  std::function<void()> changed_;
  const PulseClock::time_point made_;
  pa_threaded_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  State state_ = State::connecting;
};

struct SinkFacts {
  std::string defaultName;
  struct One {
    AudioSink sink;
    pa_cvolume volume{};
    bool muted = false;
  };
  std::vector<One> sinks;
};

struct SourceFacts {
  std::string defaultName;
  std::vector<AudioSink> sources;
};

struct PulseServerAnswer : PulseAnswer {
  std::string sink, source;
};
struct PulseSinksAnswer : PulseAnswer {
  std::vector<SinkFacts::One> sinks;
};
struct PulseSourcesAnswer : PulseAnswer {
  std::vector<AudioSink> sources;
};
struct PulseSuccessAnswer : PulseAnswer {
  int success = 0;
};

void pulseSucceeded(pa_context*, int success, void* d) {
  auto* a = static_cast<PulseSuccessAnswer*>(d);
  a->success = success;
  a->link->finish(*a);
}

bool askServerInfo(PulseLink& link, PulseServerAnswer& a, PulseClock::time_point until) {
  return link.ask(
      a,
      [&a](pa_context* c) {
        return pa_context_get_server_info(
            c,
            [](pa_context*, const pa_server_info* info, void* d) {
              auto* me = static_cast<PulseServerAnswer*>(d);
              if (info && info->default_sink_name) me->sink = info->default_sink_name;
              if (info && info->default_source_name) me->source = info->default_source_name;
              me->link->finish(*me);
            },
            &a);
      },
      until);
}

std::optional<SinkFacts> readSinks(PulseLink& link, PulseClock::time_point until) {
  PulseServerAnswer server;
  if (!askServerInfo(link, server, until)) return std::nullopt;
  PulseSinksAnswer list;
  if (!link.ask(
          list,
          [&list](pa_context* c) {
            return pa_context_get_sink_info_list(
                c,
                [](pa_context*, const pa_sink_info* i, int eol, void* d) {
                  auto* me = static_cast<PulseSinksAnswer*>(d);
                  if (eol || !i) return me->link->finish(*me);
                  SinkFacts::One one;
                  one.sink = {i->index, i->name ? i->name : "",
                              i->description ? i->description : (i->name ? i->name : ""), onBluetooth(i->proplist)};
                  one.volume = i->volume;
                  one.muted = i->mute != 0;
                  me->sinks.push_back(std::move(one));
                },
                &list);
          },
          until))
    return std::nullopt;
  return SinkFacts{server.sink, std::move(list.sinks)};
}

std::optional<SourceFacts> readSources(PulseLink& link, PulseClock::time_point until) {
  PulseServerAnswer server;
  if (!askServerInfo(link, server, until)) return std::nullopt;
  PulseSourcesAnswer list;
  if (!link.ask(
          list,
          [&list](pa_context* c) {
            return pa_context_get_source_info_list(
                c,
                [](pa_context*, const pa_source_info* i, int eol, void* d) {
                  auto* me = static_cast<PulseSourcesAnswer*>(d);
                  if (eol || !i) return me->link->finish(*me);
                  // A sink's monitor is no microphone.
                  if (i->monitor_of_sink != PA_INVALID_INDEX) return;
                  me->sources.push_back({i->index, i->name ? i->name : "",
                                         i->description ? i->description : (i->name ? i->name : ""),
                                         onBluetooth(i->proplist)});
                },
                &list);
          },
          until))
    return std::nullopt;
  return SourceFacts{server.source, std::move(list.sources)};
}

const SinkFacts::One* defaultOf(const SinkFacts& f) {
  for (const auto& one : f.sinks)
    if (one.sink.name == f.defaultName) return &one;
  return nullptr;
}

std::optional<AudioLevel> levelOf(const SinkFacts& facts) {
  const auto* one = defaultOf(facts);
  if (!one) return std::nullopt;
  return AudioLevel{double(pa_cvolume_avg(&one->volume)) / double(PA_VOLUME_NORM), one->muted};
}

// What the server last said, for the questions asked on the run loop's thread: they are
// answered from here at once (and a fresh reading is asked for off the loop).
struct PulseKnown {
  bool sinksRead = false, sourcesRead = false;
  bool sinksAnswered = false;  // the last reading of the sinks had the server's answer
  std::optional<AudioLevel> level;
  // Counts the loop's own changes of `level`: a reading begun before one is older than it,
  // and its own later reading brings the server's answer.
  std::uint64_t levelEdits = 0;
  std::vector<AudioSink> sinks, sources;
  std::optional<std::uint32_t> defaultSink, defaultSource;
};

// The state every question shares, kept alive by questions still on their way after the
// output has gone.
struct PulseShared {
  PulseShared(RunLoop& l, Executor& background) : loop(l), queue("halvo.sound", background) {}
  RunLoop& loop;
  // Every question off the loop, in the order asked: a read asked after a change sees it.
  SerialQueue queue;
  std::mutex mutex;
  std::shared_ptr<PulseLink> link;
  std::string lastLine;
  PulseKnown known;
  bool refreshing = false;
  Signal<> changed;  // emitted on the loop
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void say(const std::string& line) {
    {
      std::lock_guard lock(mutex);
      if (line == lastLine) return;
      lastLine = line;
    }
    Log::notice("Sound", line);
  }

  // The kept link, or a new one when none was made or the last has gone and kPulseRetryAfter
  // passed since it was made; none in between.
  std::shared_ptr<PulseLink> current() {
    std::lock_guard lock(mutex);
    if (link && link->state() != PulseLink::State::gone) return link;
    if (link && PulseClock::now() - link->madeAt() < kPulseRetryAfter) return nullptr;
    std::weak_ptr<bool> weak = alive;
    RunLoop* l = &loop;
    Signal<>* heard = &changed;
    auto next = std::make_shared<PulseLink>([weak, l, heard] {
      // From libpulse's thread; the output may have gone by the time the loop runs it.
      l->post([weak, heard] {
        if (auto a = weak.lock(); a && *a) heard->emit();
      });
    });
    link = next;
    return next;
  }

  // The link once ready, waited for at most one question's limit (not at all once it kept
  // a question waiting before); none when it is not there in time, which is said once.
  std::shared_ptr<PulseLink> ready(PulseClock::time_point until) {
    auto l = current();
    if (!l) return nullptr;
    if (l->ready(l->silent ? PulseClock::now() : until)) {
      std::unique_lock lock(mutex);
      const bool wasDown = !lastLine.empty();
      lastLine.clear();
      lock.unlock();
      if (wasDown) Log::notice("Sound", "the sound server answers");
      return l;
    }
    if (l->state() == PulseLink::State::gone) {
      say("no sound server (" + std::string(pa_strerror(l->error())) + "); asked again in " +
          std::to_string(kPulseRetryAfter.count()) + " s");
    } else if (!l->silent.exchange(true)) {
      say("the sound server did not answer in " + std::to_string(kPulseQuestionLimit.count()) +
          " ms; its outputs read as none until it does");
    }
    return nullptr;
  }

  PulseClock::time_point deadline() const { return PulseClock::now() + kPulseQuestionLimit; }

  std::optional<SinkFacts> sinkFacts() {
    std::uint64_t editsBefore;
    {
      std::lock_guard lock(mutex);
      editsBefore = known.levelEdits;
    }
    const auto until = deadline();
    auto l = ready(until);
    auto facts = l ? readSinks(*l, until) : std::nullopt;
    std::lock_guard lock(mutex);
    // A level the loop changed while this reading was on its way is newer than the reading.
    const bool levelStale = known.levelEdits != editsBefore;
    known.sinksRead = true;
    known.sinks.clear();
    known.defaultSink.reset();
    if (!levelStale) known.level.reset();
    if (facts) {
      for (const auto& one : facts->sinks) known.sinks.push_back(one.sink);
      if (const auto* one = defaultOf(*facts)) known.defaultSink = one->sink.id;
      if (!levelStale) known.level = levelOf(*facts);
    }
    // The first answer (or the first after none) is news to the watchers: until now the
    // loop's questions answered from nothing, and the server announces no change for it.
    const bool firstAnswer = facts && !known.sinksAnswered;
    known.sinksAnswered = facts.has_value();
    if (firstAnswer) heard();
    return facts;
  }
  // Tells the watchers on the loop, unless the output has gone by then.
  void heard() {
    std::weak_ptr<bool> weak = alive;
    loop.post([weak, watchers = &changed] {
      if (auto a = weak.lock(); a && *a) watchers->emit();
    });
  }
  std::optional<SourceFacts> sourceFacts() {
    const auto until = deadline();
    auto l = ready(until);
    auto facts = l ? readSources(*l, until) : std::nullopt;
    std::lock_guard lock(mutex);
    known.sourcesRead = true;
    known.sources.clear();
    known.defaultSource.reset();
    if (facts) {
      known.sources = facts->sources;
      for (const auto& one : facts->sources)
        if (one.name == facts->defaultName) known.defaultSource = one.id;
    }
    return facts;
  }

  // A set operation's own answer: 0, or the server's error number.
  int settle(const std::function<pa_operation*(pa_context*, PulseSuccessAnswer*)>& start) {
    const auto until = deadline();
    auto l = ready(until);
    if (!l) return PA_ERR_CONNECTIONREFUSED;
    PulseSuccessAnswer a;
    if (l->ask(a, [&](pa_context* c) { return start(c, &a); }, until) && a.success) return 0;
    const int e = l->error();
    return e ? e : PA_ERR_UNKNOWN;
  }
  bool setVolume(double level) {
    auto facts = sinkFacts();
    const auto* one = facts ? defaultOf(*facts) : nullptr;
    if (!one || one->volume.channels == 0) return false;
    pa_cvolume v = one->volume;
    pa_cvolume_set(&v, v.channels, pa_volume_t(std::clamp(level, 0.0, 1.0) * double(PA_VOLUME_NORM) + 0.5));
    const auto id = one->sink.id;
    return settle([&](pa_context* c, PulseSuccessAnswer* a) {
             return pa_context_set_sink_volume_by_index(c, id, &v, &pulseSucceeded, a);
           }) == 0;
  }
  bool setMute(bool muted) {
    auto facts = sinkFacts();
    const auto* one = facts ? defaultOf(*facts) : nullptr;
    if (!one) return false;
    const auto id = one->sink.id;
    return settle([&](pa_context* c, PulseSuccessAnswer* a) {
             return pa_context_set_sink_mute_by_index(c, id, muted ? 1 : 0, &pulseSucceeded, a);
           }) == 0;
  }
  int selectSink(std::uint32_t id) {
    auto facts = sinkFacts();
    if (!facts) return PA_ERR_CONNECTIONREFUSED;
    for (const auto& one : facts->sinks)
      if (one.sink.id == id) {
        const std::string name = one.sink.name;
        return settle([&](pa_context* c, PulseSuccessAnswer* a) {
          return pa_context_set_default_sink(c, name.c_str(), &pulseSucceeded, a);
        });
      }
    return PA_ERR_NOENTITY;
  }
  int selectSource(std::uint32_t id) {
    auto facts = sourceFacts();
    if (!facts) return PA_ERR_CONNECTIONREFUSED;
    for (const auto& one : facts->sources)
      if (one.id == id) {
        const std::string name = one.name;
        return settle([&](pa_context* c, PulseSuccessAnswer* a) {
          return pa_context_set_default_source(c, name.c_str(), &pulseSucceeded, a);
        });
      }
    return PA_ERR_NOENTITY;
  }

  // Off the loop: reads the sinks and sources again into `known`; one at a time.
  static void refresh(const std::shared_ptr<PulseShared>& self) {
    {
      std::lock_guard lock(self->mutex);
      if (self->refreshing) return;
      self->refreshing = true;
    }
    self->queue.post([self] {
      self->sinkFacts();
      self->sourceFacts();
      std::lock_guard lock(self->mutex);
      self->refreshing = false;
    });
  }
  // Off the loop: the work, then a fresh reading of what it changed.
  static void later(const std::shared_ptr<PulseShared>& self, std::function<void(PulseShared&)> work) {
    self->queue.post([self, work = std::move(work)] {
      work(*self);
      self->sinkFacts();
      self->sourceFacts();
    });
  }
};

class PulseAudioOutput final : public AudioOutput {
  // What is known, read or changed under the shared mutex.
  template <class Read>
  auto known(Read read) {
    std::lock_guard lock(shared_->mutex);
    return read(shared_->known);
  }
  template <class Edit>
  auto edit(Edit change) {
    std::lock_guard lock(shared_->mutex);
    return change(shared_->known);
  }

 public:
  PulseAudioOutput(RunLoop& loop, Executor& background) : shared_(std::make_shared<PulseShared>(loop, background)) {
    // The first reading, so the loop's own questions have an answer soon.
    PulseShared::refresh(shared_);
  }
  ~PulseAudioOutput() override { *shared_->alive = false; }

  std::optional<AudioLevel> level() override {
    if (onLoop()) return known([](const PulseKnown& k) { return k.level; });
    auto facts = shared_->sinkFacts();
    return facts ? levelOf(*facts) : std::nullopt;
  }
  bool writeLevel(double level) override {
    if (!onLoop()) return shared_->setVolume(level);
    // On the loop: the write goes off it; what is known says whether there is a sink to take it.
    const bool any = edit([&](PulseKnown& k) {
      if (k.level) k.level->level = std::clamp(level, 0.0, 1.0);
      ++k.levelEdits;
      return k.level.has_value();
    });
    PulseShared::later(shared_, [level](PulseShared& s) { s.setVolume(level); });
    return any;
  }
  void writeLevelLater(double level, std::function<void(bool)> done) override {
    // What is known moves at once, so a turn that follows starts from the new level; the
    // server's answer comes back to the loop.
    edit([&](PulseKnown& k) {
      if (k.level) k.level->level = std::clamp(level, 0.0, 1.0);
      ++k.levelEdits;
      return 0;
    });
    PulseShared::later(shared_, [level, done = std::move(done)](PulseShared& s) mutable {
      const bool took = s.setVolume(level);
      std::weak_ptr<bool> alive = s.alive;
      s.loop.post([alive, done = std::move(done), took] {
        if (auto a = alive.lock(); a && *a) done(took);
      });
    });
  }
  void unmute() override { setMuted(false); }
  bool setMuted(bool muted) override {
    if (!onLoop()) return shared_->setMute(muted);
    const bool any = edit([&](PulseKnown& k) {
      if (k.level) k.level->muted = muted;
      ++k.levelEdits;
      return k.level.has_value();
    });
    PulseShared::later(shared_, [muted](PulseShared& s) { s.setMute(muted); });
    return any;
  }
  std::vector<AudioSink> sinks() override {
    if (onLoop()) return known([](const PulseKnown& k) { return k.sinks; });
    std::vector<AudioSink> out;
    if (auto facts = shared_->sinkFacts())
      for (const auto& one : facts->sinks) out.push_back(one.sink);
    return out;
  }
  std::optional<std::uint32_t> defaultSink() override {
    if (onLoop()) return known([](const PulseKnown& k) { return k.defaultSink; });
    auto facts = shared_->sinkFacts();
    const auto* one = facts ? defaultOf(*facts) : nullptr;
    if (!one) return std::nullopt;
    return one->sink.id;
  }
  int selectSink(std::uint32_t id) override {
    if (!onLoop()) return shared_->selectSink(id);
    const int answer = edit([&](PulseKnown& k) -> int {
      if (k.sinks.empty()) return PA_ERR_CONNECTIONREFUSED;
      for (const auto& s : k.sinks)
        if (s.id == id) {
          k.defaultSink = id;
          return 0;
        }
      return PA_ERR_NOENTITY;
    });
    if (answer == 0)
      PulseShared::later(shared_, [id](PulseShared& s) {
        if (const int refused = s.selectSink(id))
          Log::notice("Sound", "the sound server refused output " + std::to_string(id) + " (" +
                                   std::string(pa_strerror(refused)) + ")");
      });
    return answer;
  }
  void selectSinkLater(std::uint32_t id, std::function<void(int)> done) override {
    // The switch and its answer off the loop, the answer taken back to it.
    PulseShared::later(shared_, [id, done = std::move(done)](PulseShared& s) mutable {
      const int status = s.selectSink(id);
      std::weak_ptr<bool> alive = s.alive;
      s.loop.post([alive, done = std::move(done), status] {
        if (auto a = alive.lock(); a && *a) done(status);
      });
    });
  }
  std::vector<AudioSink> sources() override {
    if (onLoop()) return known([](const PulseKnown& k) { return k.sources; });
    auto facts = shared_->sourceFacts();
    return facts ? facts->sources : std::vector<AudioSink>{};
  }
  std::optional<std::uint32_t> defaultSource() override {
    if (onLoop()) return known([](const PulseKnown& k) { return k.defaultSource; });
    auto facts = shared_->sourceFacts();
    if (!facts) return std::nullopt;
    for (const auto& one : facts->sources)
      if (one.name == facts->defaultName) return one.id;
    return std::nullopt;
  }
  int selectSource(std::uint32_t id) override {
    if (!onLoop()) return shared_->selectSource(id);
    const int answer = edit([&](PulseKnown& k) -> int {
      if (k.sources.empty()) return PA_ERR_CONNECTIONREFUSED;
      for (const auto& s : k.sources)
        if (s.id == id) {
          k.defaultSource = id;
          return 0;
        }
      return PA_ERR_NOENTITY;
    });
    if (answer == 0) PulseShared::later(shared_, [id](PulseShared& s) { s.selectSource(id); });
    return answer;
  }
  Subscription watchDevices(std::function<void()> changed) override {
    // The kept connection hears the server's changes; it is made now if no question made it
    // (off the loop: making it starts libpulse's thread, which connects).
    auto shared = shared_;
    shared_->queue.post([shared] { shared->current(); });
    // Each change is read again for the loop's own questions before the watchers hear it.
    auto refreshFirst = [shared, changed = std::move(changed)] {
      PulseShared::refresh(shared);
      if (changed) changed();
    };
    return shared_->changed.connect(std::move(refreshFirst));
  }
  void readLevel(std::function<void(std::optional<AudioLevel>)> done) override {
    auto shared = shared_;
    shared_->queue.post([shared, done = std::move(done)]() mutable {
      auto facts = shared->sinkFacts();
      auto level = facts ? levelOf(*facts) : std::nullopt;
      std::weak_ptr<bool> alive = shared->alive;
      shared->loop.post([alive, done = std::move(done), level] {
        if (auto a = alive.lock(); a && *a) done(level);
      });
    });
  }

 private:
  bool onLoop() const {
    if (!shared_->loop.isLoopThread()) return false;
    PulseShared::refresh(shared_);
    return true;
  }

  std::shared_ptr<PulseShared> shared_;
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
