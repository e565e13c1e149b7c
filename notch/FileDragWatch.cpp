/*
 * Judges from pointer positions whether a carried file is near the notch, publishing carrying,
 * near and a lean. Two routes feed it: moved(), for drags over the window, and pressed() followed
 * by dragged(), where a changed pasteboard count tells a file drag from a plain one. Both end in
 * place(), which does the distance work. Watches are shared by position through a registry; faces
 * attach to them and windows feed them, and hearing starts only when there is at least one of
 * each.
 */
#include "notch/FileDragWatch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Log.hpp"

namespace halvo {

namespace {
// Rounding lets places that differ by a fraction share a watch: 959.6,1080.2 and 960,1080 both
// give "960,1080".
std::string keyOf(platform::Point p) {
  return std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y));
}
std::map<std::string, std::shared_ptr<FileDragWatch>>& registry() {
  static std::map<std::string, std::shared_ptr<FileDragWatch>> watches;
  return watches;
}
}  // namespace

std::shared_ptr<FileDragWatch> FileDragWatch::watch(platform::Point at, platform::RunLoop& loop) {
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
    platform::Log::line("Halvo drop bay: no drag watch for a notch whose place is not a number (files carried there "
                        "are not noticed)");
    return nullptr;
  }
  auto& all = registry();
  const auto key = keyOf(at);
  // A watch nobody uses that runs on another loop is left over from an earlier one.
  if (auto it = all.find(key); it != all.end() && (!it->second->faces.empty() || &it->second->loop_ == &loop))
    return it->second;
  // Drops every watch without faces, including a stale one under this key, before the new one is
  // stored.
  std::erase_if(all, [](const auto& entry) { return entry.second->faces.empty(); });
  auto made = std::make_shared<FileDragWatch>(loop);
  made->origin = at;
  all[key] = made;
  return made;
}

void FileDragWatch::moved(platform::Point p, bool offers, bool ownDrag) {
  if (ownDrag) {
    // A drag out of the notch itself must not count as a file coming in; the test skips the reset
    // when neither flag is set.
    if (carrying.peek() || near.peek()) reset();
    return;
  }
  if (!carrying.peek()) {
    // offers matters only at the start; once carrying, later moves are placed without it.
    if (!offers) return;
    grace_.cancel();
    carrying.set(true);
  }
  overWindow_ = true;
  place(p);
}

void FileDragWatch::pressed(std::int64_t countNow) {
  grace_.cancel();
  changeCountAtPress = countNow;
  refused_.reset();
  carrying.set(false);
  near.set(false);
  lean.set({});
}

void FileDragWatch::dragged(platform::Point p, bool ownDrag) {
  if (!changeCountAtPress) return;
  if (ownDrag) {
    if (carrying.peek() || near.peek()) reset();
    return;
  }
  if (!carrying.peek()) {
    // Nothing went on the drag pasteboard since the press: a window moved, text selected.
    const std::int64_t count = changeCount ? changeCount() : *changeCountAtPress;
    // With no changeCount callback the count equals the one at the press, so this route never
    // starts carrying.
    if (count == *changeCountAtPress) return;
    const auto now = loop_.clock().now();
    const auto askAgain = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kAskAgainSeconds));
    // A refusal holds for the same count until kAskAgainSeconds have passed, so offersFile is not
    // called on each move; a new count is asked about at once.
    if (refused_ && refused_->count == count && now - refused_->at < askAgain) return;
    if (!(offersFile && offersFile())) {
      refused_ = Refusal{count, now};
      return;
    }
    refused_.reset();
    carrying.set(true);
  }
  place(p);
}

void FileDragWatch::place(platform::Point p) {
  // Program coordinates grow upward: a pointer below the screen's top has p.y < origin.y.
  const double d = std::hypot(kHorizontalWeight * (p.x - origin.x), origin.y - p.y);
  // Turns on under kNearBelow, and once on holds up to and including kFarAbove, so between the two
  // the answer depends on where the pointer came from.
  const bool nowNear = near.peek() ? d <= kFarAbove : d < kNearBelow;
  if (nowNear != near.peek()) near.set(nowNear);
  ProximityLean::Lean next;
  if (!nowNear) {
    // Full lean up to kLeanFrom, then a straight fall to none at kLeanFrom plus kLeanSpan; halfway
    // down f is 0.5 and the lean is half of kLeanMost.
    const double f = 1 - (d - kLeanFrom) / kLeanSpan;
    const double amount = f < 0 ? 0 : kLeanMost * std::min(f, 1.0);
    if (amount > 0) next = {amount, std::clamp((p.x - origin.x) / kSideSpan, -1.0, 1.0)};
  }
  if (!(next == lean.peek())) lean.set(next);
}

void FileDragWatch::left() { reset(); }

void FileDragWatch::buttonReleased() {
  // Released over the window while near, near stays on without a timer until a later call such as
  // left() or pressed() clears it. Any other release goes through released() and its grace period.
  if (!overWindow_ || !near.peek()) {
    released();
    return;
  }
  changeCountAtPress.reset();
  carrying.set(false);
  lean.set({});
  grace_.cancel();
}

void FileDragWatch::released() {
  overWindow_ = false;
  changeCountAtPress.reset();
  carrying.set(false);
  lean.set({});
  if (!near.peek()) return;
  // near outlives the release by kGraceSeconds; a repeated release restarts that time.
  grace_.cancel();
  std::weak_ptr<FileDragWatch> weak = weak_from_this();
  grace_ = loop_.after(std::chrono::milliseconds(static_cast<long>(kGraceSeconds * 1000)), [weak] {
    if (auto self = weak.lock()) self->graceEnded();
  });
}

void FileDragWatch::graceEnded() { near.set(false); }

std::uint64_t FileDragWatch::newFace() {
  static std::uint64_t next = 0;
  return ++next;
}

void FileDragWatch::attach(std::uint64_t face, platform::Point at) {
  // The origin is shared by the attached faces, so the latest one sets the place distances are
  // measured from.
  origin = at;
  faces.insert(face);
  startHearing();
}

void FileDragWatch::detach(std::uint64_t face) {
  // An unknown or already detached face changes nothing, and any face still attached keeps the
  // hearing going.
  if (faces.erase(face) == 0 || !faces.empty()) return;
  // A face replaced by another goes before the new one comes: the hearing stops only when
  // no face has come by the end of this turn of the loop.
  std::weak_ptr<FileDragWatch> weak = weak_from_this();
  loop_.post([weak] {
    if (auto self = weak.lock(); self && self->faces.empty()) self->stopHearing();
  });
}

void FileDragWatch::detachNow(std::uint64_t face) {
  if (faces.erase(face) == 0 || !faces.empty()) return;
  stopHearing();
}

void FileDragWatch::fed() {
  ++feeders_;
  // A face may have come on screen before its window was wired.
  startHearing();
}

void FileDragWatch::unfed() {
  // A call without a matching fed() is ignored, which keeps the count from wrapping below zero.
  if (feeders_ == 0 || --feeders_ > 0) return;
  // The last window takes its faces with it, gone or not.
  faces.clear();
  stopHearing();
}

void FileDragWatch::startHearing() {
  // Called from both attach() and fed(), so either may come first; ears_ above 0 means hearing has
  // already started.
  if (ears_ > 0 || feeders_ == 0 || faces.empty()) return;
  ears_ = desktopPointer ? 2 : 1;
  if (ears_ < 2)
    platform::Log::line("Halvo drop bay: only " + std::to_string(ears_) +
                        " of 2 drag monitors installed; a file carried to the notch may not open the bay");
}

void FileDragWatch::stopHearing() {
  ears_ = 0;
  reset();
}

void FileDragWatch::reset() {
  overWindow_ = false;
  grace_.cancel();
  changeCountAtPress.reset();
  refused_.reset();
  carrying.set(false);
  near.set(false);
  lean.set({});
}

}  // namespace halvo
