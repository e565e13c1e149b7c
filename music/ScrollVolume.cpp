/*
 * Decides whether a scroll event belongs to the output volume, then turns that volume in whole
 * steps. A wheel event without a phase is judged alone, while a touchpad gesture gathers travel
 * until it has an owner, which then holds until the gesture ends or pauses too long. Travel that
 * is the volume's ends up in turn(), which keeps the unfinished part of a step and writes the new
 * level through the dial. For scrolls that arrive without phases, ScrollGestureReader supplies
 * them and sends the closing event from a timer.
 */
#include "music/ScrollVolume.hpp"

#include <chrono>
#include <cmath>

namespace halvo {

// Leaves scroll.carried alone, so a part of a step can pass from one gesture into the next.
void NotchScrollView::reset(bool glide) {
  gesture.owner.reset();
  gesture.pendingX = gesture.pendingY = 0;
  gesture.glideIsOurs = glide;
}

void NotchScrollView::turnBy(const Event& e, double amount) {
  turn(e.precise, e.invertedFromDevice ? -amount : amount);
}

bool NotchScrollView::decide(const Event& e) {
  // Travel counts only once some was gathered over the island; after that the pointer may leave
  // it.
  if (!e.overIsland && gesture.pendingX == 0 && gesture.pendingY == 0) return false;
  gesture.pendingX += e.dx;
  gesture.pendingY += e.dy;
  // A tie counts as sideways: 3 across and 3 up gives the gesture away until the next reset.
  if (gesture.pendingX != 0 && std::abs(gesture.pendingX) >= std::abs(gesture.pendingY)) {
    gesture.owner = VolumeGesture::Owner::other;
    gesture.pendingX = gesture.pendingY = 0;
    return false;
  }
  // Undecided events are passed on but their points stay: 2 and 3 leave it open at 5, and 2 more
  // decide it at 7.
  if (std::abs(gesture.pendingY) < kDecideAfter) return false;
  if (e.overScrollableList) {
    gesture.owner = VolumeGesture::Owner::other;
    gesture.pendingX = gesture.pendingY = 0;
    return false;
  }
  // The gathered points are applied, not lost: 7 make one step and leave a sixth of one carried.
  const double travel = gesture.pendingY;
  gesture.owner = VolumeGesture::Owner::volume;
  gesture.pendingX = gesture.pendingY = 0;
  turnBy(e, travel);
  return true;
}

bool NotchScrollView::handle(const Event& e) {
  if (!enabled || !enabled()) return false;
  const auto ownerBefore = gesture.owner;
  bool used = false;
  switch (e.phase) {
    case Phase::none:
      if (e.overIsland && std::abs(e.dx) < std::abs(e.dy)) {
        if (e.overScrollableList) return false;
        turnBy(e, e.dy);
        return true;
      }
      return false;
    case Phase::began:
      gesture.lastEventAt = e.time;
      reset(false);
      used = decide(e);
      break;
    default: {
      // Covers an end that never came: with 0.9 seconds since the last event the old owner is
      // dropped and the travel is judged afresh.
      if (gesture.lastEventAt && e.time - *gesture.lastEventAt > kGesturePause) reset(false);
      gesture.lastEventAt = e.time;
      switch (e.phase) {
        case Phase::ended:
        case Phase::cancelled: {
          const bool ours = gesture.owner == VolumeGesture::Owner::volume;
          // Remembers whose gesture it was, so the glide after a volume gesture is swallowed
          // without turning anything.
          reset(ours);
          return ours;
        }
        case Phase::glide: return gesture.glideIsOurs;
        case Phase::mayBegin: return false;
        default:
          if (gesture.owner == VolumeGesture::Owner::volume) {
            turnBy(e, e.dy);
            used = true;
          } else if (gesture.owner == VolumeGesture::Owner::other) {
            used = false;
          } else {
            used = decide(e);
          }
      }
    }
  }
  if (!ownerBefore && gesture.owner)
    debug(std::string("scroll on the notch: ") +
          (gesture.owner == VolumeGesture::Owner::volume ? "the volume's (up or down first)" : "not the volume's"));
  return used;
}

void NotchScrollView::turn(bool precise, double by) {
  if (by == 0 || !std::isfinite(by)) return;
  // Turning back drops the leftover: with 0.5 carried, 6 points down give a full step down at
  // once, not half of one.
  if (scroll.carried != 0 && std::signbit(scroll.carried) != std::signbit(by)) scroll.carried = 0;
  scroll.carried += precise ? by / kPointsPerPreciseStep : by;
  const double whole = std::trunc(scroll.carried);
  scroll.carried -= whole;
  const int steps = static_cast<int>(whole);
  if (steps == 0) return;
  const auto reading = dial.read ? dial.read() : std::nullopt;
  if (!reading) {
    if (!saidNoDevice) {
      saidNoDevice = true;
      say("No sound output to turn up or down");
      log("Halvo scroll volume: no output device to turn (the Mac reports none)");
    }
    return;
  }
  saidNoDevice = false;
  // Turning up from mute starts at 0, so one touchpad step gives 1/64 and not the old level;
  // turning down leaves the mute on.
  const bool unmuting = steps >= 1 && reading->muted;
  double level = unmuting ? 0 : reading->level;
  const double step = precise ? kPreciseStep : kCoarseStep;
  for (int i = 0; i < std::abs(steps); ++i) {
    level += steps > 0 ? step : -step;
    // Rounding brings an odd level onto the grid: 0.30 plus a wheel step is 0.3625, which becomes
    // 6/16 = 0.375.
    level = std::clamp(std::round(level / step) * step, 0.0, 1.0);
  }
  // The output's own answer comes back later on the loop.
  std::weak_ptr<bool> weak = alive_;
  // Holds its own copies of the level and mute state, and unmutes only after the new level was
  // accepted.
  auto answered = [this, weak, unmuting, muted = reading->muted, level](bool accepted) {
    if (weak.expired()) return;
    if (accepted) {
      if (unmuting && dial.unmute) dial.unmute();
      if (turned) turned(unmuting ? false : muted, level);
    } else if (!saidNoVolume) {
      saidNoVolume = true;
      say("This output's volume is set on the device itself");
      log("Halvo scroll volume: the output device refused a volume (it has none of its own, AirPlay or HDMI)");
    }
  };
  if (dial.write)
    dial.write(level, std::move(answered));
  else
    answered(false);
}

NotchScrollView::Phase ScrollGestureReader::phaseOf(const NotchScrollView::Event& e) {
  ui::ScrollEvent probe;
  probe.precise = e.precise;
  probe.time = e.time;
  const auto phase = phases_.next(probe);
  if (phase == ui::ScrollPhase::none) return phase;
  last_ = e;
  // Each smooth event restarts the timer, so end() runs only after a full pause.
  pause_.cancel();
  pause_ = loop_.after(std::chrono::duration_cast<platform::Clock::Duration>(
                           std::chrono::duration<double>(ui::ScrollPhases::kGesturePause)),
                       [this] { end(); });
  return phase;
}

void ScrollGestureReader::end() {
  phases_.end();
  auto view = view_.lock();
  if (!view || !last_) return;
  auto ended = *last_;
  last_.reset();
  ended.dx = ended.dy = 0;
  ended.time += ui::ScrollPhases::kGesturePause;
  ended.phase = ui::ScrollPhase::ended;
  (void)view->handle(ended);  // nothing is waiting for the answer: no event to swallow
}

}  // namespace halvo
