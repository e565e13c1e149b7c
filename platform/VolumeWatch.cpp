#include "platform/VolumeWatch.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>

#include "platform/RunLoop.hpp"

namespace halvo::platform {

namespace {

class PulseVolumeWatch final : public VolumeChangeSource {
 public:
  explicit PulseVolumeWatch(RunLoop& loop) : loop_(loop) {}
  ~PulseVolumeWatch() override { stop(); }

  bool start(std::function<void()> onChange) override {
    stop();
    // What the server's thread posts through; cleared on stop so a late notice is dropped.
    auto target = std::make_shared<Target>();
    target->loop = &loop_;
    target->onChange = std::move(onChange);
    ml_ = pa_threaded_mainloop_new();
    if (!ml_) return false;
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Halvo volume watch");
    if (!ctx_) return fail();
    target_ = target;
    pa_context_set_state_callback(
        ctx_, [](pa_context*, void* m) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(m), 0); }, ml_);
    pa_context_set_subscribe_callback(
        ctx_,
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* t) {
          auto* to = static_cast<Target*>(t);
          if (!to->live) return;
          // One notice per burst: the loop reads the level once for many events.
          if (to->pending.exchange(true)) return;
          std::weak_ptr<Target> weak = to->self;
          to->loop->post([weak] {
            auto s = weak.lock();
            if (!s || !s->live) return;
            s->pending = false;
            if (s->onChange) s->onChange();
          });
        },
        target.get());
    target->self = target;
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail();
    pa_threaded_mainloop_lock(ml_);
    if (pa_threaded_mainloop_start(ml_) < 0) {
      pa_threaded_mainloop_unlock(ml_);
      return fail();
    }
    bool ready = false;
    for (;;) {
      const auto st = pa_context_get_state(ctx_);
      if (st == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(st)) break;
      pa_threaded_mainloop_wait(ml_);
    }
    if (ready) {
      pa_operation* op = pa_context_subscribe(
          ctx_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
          nullptr);
      if (op)
        pa_operation_unref(op);
      else
        ready = false;
    }
    pa_threaded_mainloop_unlock(ml_);
    if (!ready) return fail();
    return true;
  }

  void stop() override {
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

 private:
  struct Target {
    RunLoop* loop = nullptr;
    std::function<void()> onChange;
    std::atomic<bool> live{true}, pending{false};
    std::weak_ptr<Target> self;
  };
  bool fail() {
    stop();
    return false;
  }
  RunLoop& loop_;
  pa_threaded_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::shared_ptr<Target> target_;
};

}  // namespace

std::unique_ptr<VolumeChangeSource> makePulseVolumeWatch(RunLoop& loop) { return std::make_unique<PulseVolumeWatch>(loop); }

}  // namespace halvo::platform
