#include "platform/VolumeWatch.hpp"

#include <pulse/pulseaudio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::platform {

namespace {

// A socket that exists but refused the connection may belong to a server still setting
// up (it binds before it listens): one more try this long after, then only a new socket.
constexpr std::chrono::milliseconds kFreshSocketRetry{500};

class PulseVolumeWatch final : public VolumeChangeSource {
 public:
  PulseVolumeWatch(RunLoop& loop, std::string runtime) : loop_(loop), runtime_(std::move(runtime)), given_(!runtime_.empty()) {}
  ~PulseVolumeWatch() override { stop(); }

  bool start(std::function<void()> onChange) override {
    stop();
    // The server is found as libpulse finds it ($PULSE_SERVER first, then the runtime
    // folder's socket); only the socket to wait for, while there is none, is ours to know.
    named_.clear();
    if (!given_)
      if (const char* server = std::getenv("PULSE_SERVER"); server && *server) named_ = server;
    if (runtime_.empty())
      if (const char* dir = std::getenv("XDG_RUNTIME_DIR")) runtime_ = dir;
    socket_ = named_.empty() ? std::filesystem::path(runtime_) / "pulse" / "native" : namedSocket(named_);
    if (named_.empty() && runtime_.empty()) {
      Log::line("Halvo HUD: no runtime folder ($XDG_RUNTIME_DIR) to find the sound server in");
      return false;
    }
    onChange_ = std::move(onChange);
    started_ = true;
    said_ = Said::nothing;
    retried_ = false;
    connect();
    return true;
  }

  void stop() override {
    started_ = false;
    onChange_ = nullptr;
    retry_.cancel();
    unwatch();
    disconnect();
  }

 private:
  enum class Said { nothing, waiting, following, refused };
  // What the server's thread posts through; dropped with its connection.
  struct Target {
    RunLoop* loop = nullptr;
    PulseVolumeWatch* watch = nullptr;
    std::atomic<bool> live{true}, pending{false};
    std::weak_ptr<Target> self;
    void toLoop(void (PulseVolumeWatch::*what)()) {
      std::weak_ptr<Target> weak = self;
      loop->post([weak, what] {
        auto s = weak.lock();
        if (s && s->live) (s->watch->*what)();
      });
    }
  };

  // The one local socket $PULSE_SERVER names ("unix:/path" or "/path"), else none: a
  // list of servers or a network address cannot be waited for.
  static std::filesystem::path namedSocket(const std::string& server) {
    std::string path = server.starts_with("unix:") ? server.substr(5) : server;
    if (!path.starts_with('/') || path.find_first_of(" \t") != std::string::npos) return {};
    return path;
  }
  std::string folder() const { return socket_.parent_path().string(); }
  std::string socketPath() const { return socket_.string(); }

  void say(Said what, const std::string& text) {
    if (said_ == what) return;
    said_ = what;
    Log::line(text);
  }

  void connect() {
    disconnect();
    auto target = std::make_shared<Target>();
    target->loop = &loop_;
    target->watch = this;
    target->self = target;
    ml_ = pa_threaded_mainloop_new();
    if (!ml_) return lost();
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Halvo volume watch");
    if (!ctx_) return lost();
    target_ = target;
    pa_context_set_state_callback(
        ctx_,
        [](pa_context* c, void* t) {
          auto* to = static_cast<Target*>(t);
          const auto st = pa_context_get_state(c);
          if (st == PA_CONTEXT_READY) {
            pa_operation* op = pa_context_subscribe(
                c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                [](pa_context*, int ok, void* t2) {
                  auto* to2 = static_cast<Target*>(t2);
                  if (to2->live) to2->toLoop(ok ? &PulseVolumeWatch::subscribed : &PulseVolumeWatch::refused);
                },
                t);
            if (op) pa_operation_unref(op);
            else to->toLoop(&PulseVolumeWatch::refused);
          } else if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
            if (to->live) to->toLoop(&PulseVolumeWatch::lost);
          }
        },
        target.get());
    pa_context_set_subscribe_callback(
        ctx_,
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* t) {
          auto* to = static_cast<Target*>(t);
          // One notice per burst: the loop reads the level once for many events.
          if (!to->live || to->pending.exchange(true)) return;
          to->toLoop(&PulseVolumeWatch::changed);
        },
        target.get());
    // libpulse's own lookup, as the rest of the sound code; a folder given to the watch
    // names its server outright.
    const std::string server = "unix:" + socketPath();
    if (pa_context_connect(ctx_, given_ ? server.c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return lost();
    if (pa_threaded_mainloop_start(ml_) < 0) return lost();
  }

  void disconnect() {
    if (target_) target_->live = false;
    if (ml_) pa_threaded_mainloop_stop(ml_);
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
    if (ml_) {
      pa_threaded_mainloop_free(ml_);
      ml_ = nullptr;
    }
    target_.reset();
  }

  void changed() {
    if (target_) target_->pending = false;
    if (onChange_) onChange_();
  }

  void subscribed() {
    unwatch();
    retried_ = false;
    if (said_ != Said::nothing) say(Said::following, "Halvo HUD: the sound server is up; its volume is followed");
    said_ = Said::following;
    // Read once: what the level is now that a server answers.
    if (onChange_) onChange_();
  }

  void refused() {
    disconnect();
    say(Said::refused, "Halvo HUD: the sound server refused volume events; the volume is read on wake and on a media key");
  }

  // No server, or it went: wait for its socket.
  void lost() {
    disconnect();
    if (!started_) return;
    if (socket_.empty()) {
      say(Said::waiting, "Halvo HUD: no sound server at " + quotedName(named_) +
                             " ($PULSE_SERVER); the volume is read on wake and on a media key");
      return;
    }
    say(Said::waiting, "Halvo HUD: no sound server at " + quotedName(socketPath()) + "; waiting for it");
    watchFolder();
    std::error_code ec;
    if (std::filesystem::exists(socketPath(), ec) && !retried_) {
      retried_ = true;
      retry_ = loop_.after(kFreshSocketRetry, [this] { connect(); });
    }
  }

  // The runtime folder until "pulse" is made in it, then that folder until "native" is.
  void watchFolder() {
    unwatch();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      Log::line("Halvo HUD: the sound server's folder cannot be watched; the volume is read on wake and on a media key");
      return;
    }
    addWatches();
    fdWatch_ = loop_.watch(fd_, FdEvent::readable, [this](unsigned) { folderChanged(); });
  }

  void addWatches() {
    if (::inotify_add_watch(fd_, folder().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0)
      (void)::inotify_add_watch(fd_, socket_.parent_path().parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
  }

  void folderChanged() {
    alignas(inotify_event) char buf[4096];
    bool socket = false, pulseFolder = false;
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        const std::string name = e->len ? std::string(e->name) : std::string();
        if (name == socket_.filename().string()) socket = true;
        if (name == socket_.parent_path().filename().string()) pulseFolder = true;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    if (pulseFolder) addWatches();
    std::error_code ec;
    if (socket || (pulseFolder && std::filesystem::exists(socketPath(), ec))) {
      retried_ = false;
      unwatch();
      connect();
    }
  }

  void unwatch() {
    fdWatch_ = {};
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  RunLoop& loop_;
  std::string runtime_;
  bool given_ = false;       // the folder was given: its socket is the server
  std::string named_;        // $PULSE_SERVER, when set
  std::filesystem::path socket_;  // the socket waited for while there is no server; none: not waited for
  std::function<void()> onChange_;
  bool started_ = false, retried_ = false;
  Said said_ = Said::nothing;
  pa_threaded_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::shared_ptr<Target> target_;
  int fd_ = -1;
  FdWatch fdWatch_;
  WorkItem retry_;
};

}  // namespace

std::unique_ptr<VolumeChangeSource> makePulseVolumeWatch(RunLoop& loop, std::string runtimeFolder) {
  return std::make_unique<PulseVolumeWatch>(loop, std::move(runtimeFolder));
}

}  // namespace halvo::platform
