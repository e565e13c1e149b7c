/*
 * Takes the media keys from the desktop and changes volume and brightness itself. start() grabs
 * them, or has grabLater() call it again after a refusal; grabbed() then sends each key-down to
 * volumeKey() or brightnessKey(). Volume work runs on the executor and posts its outcome back to
 * the loop, where the handler is asked and answered() or noteFailure() logs. Callbacks that can
 * arrive late check alive_ before they touch the object.
 */
#include "desktop/MediaKeys.hpp"

#include <algorithm>
#include <cmath>

#include "platform/AudioOutput.hpp"
#include "platform/Backlight.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

MediaKeyInterceptor::MediaKeyInterceptor(platform::RunLoop& loop, platform::Executor& work,
                                         platform::AudioOutput& audio, platform::Backlight& backlight,
                                         std::function<void(const std::string&)> log)
    : loop_(loop), work_(work), audio_(audio), backlight_(backlight), log_(std::move(log)) {}

MediaKeyInterceptor::~MediaKeyInterceptor() {
  *alive_ = false;
  // The flag is already false here, so an outcome still queued on the loop returns without using
  // this object.
  stop();
}

// From 0.53, a coarse step up gives round(9.48) = 9 steps, or 0.5625, and one down gives
// round(7.48) = 7 steps, or 0.4375. From 0.98, up would reach 17 steps and is clamped to 1.
double MediaKeyInterceptor::stepped(double level, bool up, bool fine) {
  const double step = fine ? kFineStep : kStep;
  // std::round takes halves away from zero, so the level lands on the grid.
  return std::clamp(step * std::round((level + (up ? step : -step)) / step), 0.0, 1.0);
}

void MediaKeyInterceptor::attach(platform::MediaKeyMonitor* keys) {
  if (keys_ == keys) return;
  // Read before stop(), which clears both flags; otherwise a start made before the keys were
  // attached would be lost.
  const bool wanted = wanted_ || grabbing_;
  stop();
  grabbed_.reset();
  keys_ = keys;
  if (!keys_) return;
  grabbed_ = keys_->grabbedEvents().connect([this](const platform::MediaKeyEvent& e) { grabbed(e); });
  if (wanted) start();
}

void MediaKeyInterceptor::start() {
  wanted_ = true;
  if (!keys_) {
    grabbing_ = true;  // taken once the desktop is attached
    return;
  }
  if (keys_->grabbed()) return;
  if (!keys_->grab()) {
    // needsAccessibility_ doubles as the mark that the refusal was logged: retries stay quiet
    // until a grab succeeds and clears it.
    if (!needsAccessibility_.peek() && log_) log_("Halvo HUD: the media keys stay with the desktop (another program holds them)");
    needsAccessibility_.set(true);
    grabbing_ = false;
    grabLater();
    return;
  }
  retry_.cancel();
  needsAccessibility_.set(false);
  grabbing_ = true;
}

void MediaKeyInterceptor::grabLater() {
  if (retry_.isPending()) return;
  std::weak_ptr<bool> alive = alive_;
  retry_ = loop_.after(kGrabRetry, [this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    // Emptied before start(), because a refused grab calls grabLater() again, and that returns
    // early while retry_ is pending.
    retry_ = {};
    if (wanted_ && !grabbing_) start();
  });
}

void MediaKeyInterceptor::stop() {
  retry_.cancel();
  wanted_ = false;
  if (keys_ && keys_->grabbed()) keys_->release();
  grabbing_ = false;
}

void MediaKeyInterceptor::grabbed(const platform::MediaKeyEvent& e) {
  // The key-up of a grabbed key reaches nobody else either: there is nothing to do.
  if (!e.down) return;
  const bool fine = e.shift && e.option;
  switch (e.key) {
    case MediaKey::brightnessUp: brightnessKey(true, fine); break;
    case MediaKey::brightnessDown: brightnessKey(false, fine); break;
    default: volumeKey(e.key, fine); break;
  }
}

void MediaKeyInterceptor::volumeKey(MediaKey key, bool fine) {
  std::weak_ptr<bool> alive = alive_;
  // The job uses these copies, not members, because the object may be destroyed while it runs;
  // `this` is used only on the loop, after the alive_ check.
  platform::AudioOutput* audio = &audio_;
  platform::RunLoop* loop = &loop_;
  work_.post([this, alive, audio, loop, key, fine] {
    struct Outcome {
      bool handled = false;
      float level = 0;
      bool muted = false;
    } out;
    if (auto now = audio->level()) {
      if (key == MediaKey::mute) {
        out = {audio->setMuted(!now->muted), float(now->level), !now->muted};
      } else {
        const bool up = key == MediaKey::volumeUp;
        // Muted counts as level 0: with 0.5 stored and muted, a coarse step up writes 0.0625 and
        // only then unmutes, so the sound does not return at 0.5.
        const double next = stepped(now->muted ? 0.0 : now->level, up, fine);
        out.handled = audio->writeLevel(next);
        out.level = float(next);
        // Up from muted unmutes; down while muted stays muted.
        out.muted = now->muted && !up;
        if (out.handled && now->muted && up) audio->setMuted(false);
      }
    }
    loop->post([this, alive, out] {
      if (!alive.lock() || !*alive.lock()) return;
      if (!out.handled) return noteFailure("volume");
      answered("volume", onVolume ? onVolume(out.muted, out.level) : Reason(hud_reasons::delegateGone));
    });
  });
}

void MediaKeyInterceptor::brightnessKey(bool up, bool fine) {
  const auto old = backlight_.level();
  if (!old) return noteFailure("brightness");
  const double next = stepped(*old, up, fine);
  std::weak_ptr<bool> alive = alive_;
  backlight_.setLevel(next, [this, alive, next](bool took) {
    if (!alive.lock() || !*alive.lock()) return;
    if (!took) return noteFailure("brightness");
    answered("brightness", onBrightness ? onBrightness(float(next)) : Reason(hud_reasons::delegateGone));
  });
}

void MediaKeyInterceptor::answered(const char* kind, const Reason& reason) {
  if (!reason) return;
  fellBack_.set(true);
  // insert() comes first, so each kind is logged at most once in the object's life, while
  // fellBack_ is set every time.
  if (!fallbacksSaid_.insert(kind).second || !log_) return;
  log_(std::string("Halvo HUD: the notch did not show the ") + kind + " (" + *reason +
       "); the change stays, since a grabbed key cannot be handed back to the desktop");
}

void MediaKeyInterceptor::noteFailure(const char* kind) {
  if (!failuresSaid_.insert(kind).second || !log_) return;
  log_(std::string("Halvo HUD: the ") + kind + " key changed nothing (" +
       (std::string(kind) == "volume" ? "the sound output could not be read or set" : "no backlight could be read or set") +
       ")");
}

}  // namespace halvo
