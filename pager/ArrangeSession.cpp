/*
 * Carries one tile through being picked up, moved and dropped, or through a grip's resize, and
 * publishes each step as a new value of `state` or `resize`. A method typically copies the current
 * value, changes the copy and sets it back, inside an animation when the change should be seen to
 * move. Marks that must end by themselves, such as the settle after a drop, are cleared by a timer
 * made in after(). A resize cannot begin while another pull or a drag is under way, and reset()
 * ends both at once.
 */
#include "pager/ArrangeSession.hpp"

#include <algorithm>
#include <chrono>

#include "pager/PagerSwipe.hpp"
#include "platform/Log.hpp"
#include "ui/Animation.hpp"

namespace halvo {

namespace {
using ui::Animation;
// The durations here go with the timer lengths in the class: 0.13 with kPulse, 0.3 with kSettle,
// 0.34 with kRelease and 0.12 with kReduced. Change one without the other and a mark is cleared
// before its motion ends, or lingers after it.
Animation curve(bool reduce, double x1, double y1, double x2, double y2, double d) {
  return reduce ? Animation::linear(0.12) : Animation::curve(x1, y1, x2, y2, d);
}
Animation pulseCurve(bool r) { return curve(r, 0.2, 0.8, 0.2, 1.0, 0.13); }
Animation liftCurve(bool r) { return curve(r, 0.215, 0.61, 0.355, 1.0, 0.14); }
Animation settleCurve(bool r) { return curve(r, 0.2, 1.18, 0.35, 1.0, 0.3); }
Animation releaseCurve(bool r) { return curve(r, 0.2, 1.22, 0.35, 1.0, 0.34); }
Animation armCurve(bool r) { return curve(r, 0.0, 0.0, 0.58, 1.0, 0.14); }
// A change no animation may move: the tile follows the hand exactly.
void unanimated(const std::function<void()>& change) { ui::withAnimation(std::nullopt, change); }
}  // namespace

// The constructor is private, so std::make_shared cannot reach it. A shared owner is required,
// because after() relies on weak_from_this().
std::shared_ptr<ArrangeSession> ArrangeSession::make(platform::RunLoop& loop) {
  return std::shared_ptr<ArrangeSession>(new ArrangeSession(loop));
}

ArrangeSession::ArrangeSession(platform::RunLoop& loop) : loop_(loop) {
  clock = [&loop] { return std::chrono::duration<double>(loop.clock().now().time_since_epoch()).count(); };
}

// The timer holds the session weakly: a pending one neither keeps it alive nor runs its work once
// the session is gone. A negative delay is raised to 0.
platform::WorkItem ArrangeSession::after(double seconds, std::function<void(ArrangeSession&)> work) {
  std::weak_ptr<ArrangeSession> weak = weak_from_this();
  return commonModesTimer(loop_, std::max(seconds, 0.0), [weak, work] {
    if (auto self = weak.lock()) work(*self);
  });
}

void ArrangeSession::pickUp(NotchTab tab, platform::Point at, platform::Rect frame) {
  auto s = state.peek();
  s.pickUp(tab, at, frame);
  state.set(s);
}

void ArrangeSession::pulse(NotchTab tab, bool reduce) {
  ui::withAnimation(pulseCurve(reduce), [&] {
    auto s = state.peek();
    s.pulsing = tab;
    s.suppression.until = clock() + kSuppression;
    state.set(s);
  });
  // Cancelling the earlier timer lets a second pulse run its full time instead of being cut short
  // by the first one's end.
  pulseWork_.cancel();
  pulseWork_ = after(reduce ? kReduced : kPulse, [reduce](ArrangeSession& self) {
    ui::withAnimation(pulseCurve(reduce), [&] {
      auto s = self.state.peek();
      s.pulsing.reset();
      self.state.set(s);
    });
  });
}

// Only the step that lifts the tile is animated. The steps before and after it are set plainly, so
// the tile does not lag behind the pointer.
std::optional<SeatGrid::Cell> ArrangeSession::move(platform::Point to, bool reduce) {
  auto s = state.peek();
  const bool wasLifted = s.drag && s.drag->lifted;
  const auto changed = s.move(to);
  if (!wasLifted && s.drag && s.drag->lifted)
    ui::withAnimation(liftCurve(reduce), [&] { state.set(s); });
  else
    unanimated([&] { state.set(s); });
  return changed;
}

std::optional<NotchTab> ArrangeSession::drop(bool reduce) {
  const double now = clock();
  auto s = state.peek();
  if (!s.drag) return std::nullopt;
  const auto dragged = *s.drag;
  s.drag.reset();
  // A press that never lifted was no drag: it starts neither a settle nor a suppression, so its
  // click can still count.
  if (!dragged.lifted) {
    state.set(s);
    return std::nullopt;
  }
  s.suppression.until = now + kSuppression;
  s.settling = dragged.tab;
  ui::withAnimation(settleCurve(reduce), [&] { state.set(s); });
  const NotchTab tab = dragged.tab;
  settleWork_.cancel();
  settleWork_ = after(reduce ? kReduced : kSettle, [tab](ArrangeSession& self) {
    auto later = self.state.peek();
    // By now the mark may be gone, through forget(), or belong to another tile; then it is left
    // alone.
    if (later.settling != tab) return;
    later.settling.reset();
    self.state.set(later);
  });
  return tab;
}

void ArrangeSession::forget(NotchTab tab) {
  if (resize.peek().involves(tab)) {
    releaseWork_.cancel();
    // Plainly: a tile leaving inside an animated change leaves with it.
    resize.set(ResizeMath::Live{});
  }
  auto s = state.peek();
  if (!s.involves(tab)) return;
  s.forget(tab);
  state.set(s);
}

// Returns false, leaving the state as it was, if a pull or a drag is active or the tab has no
// largest layout. The seat size is clamped to 1 to 4 wide and 1 to 2 high, so 6 by 0 starts as 4
// by 1.
bool ArrangeSession::beginResize(NotchTab tab, int w, int h, platform::Point at, platform::Rect frame) {
  const auto& live = resize.peek();
  if (live.pull) {
    platform::Log::line("Halvo: Arrange ignored a grip on " + std::string(toString(tab)) + " while " +
                        std::string(toString(live.pull->tab)) + " is still being pulled");
    return false;
  }
  if (const auto& d = state.peek().drag) {
    platform::Log::line("Halvo: Arrange ignored a grip on " + std::string(toString(tab)) + " while " +
                        std::string(toString(d->tab)) + " is in hand");
    return false;
  }
  const auto largest = largestSeatLayout(tab);
  if (!largest) {
    platform::Log::line("Halvo: refused to resize " + std::string(toString(tab)) + ": it declares no tile size");
    return false;
  }
  ResizeMath::Pull pull;
  pull.tab = tab;
  pull.start = at;
  pull.w0 = pull.width = frame.width();
  pull.h0 = pull.height = frame.height();
  pull.largest = {largest->first, largest->second};
  pull.size = {std::clamp(w, 1, 4), std::clamp(h, 1, 2)};
  releaseWork_.cancel();
  unanimated([&] { resize.set(ResizeMath::Live{pull, std::nullopt, 0}); });
  return true;
}

std::optional<TileSize> ArrangeSession::pullResize(platform::Point to) {
  auto live = resize.peek();
  if (!live.pull) return std::nullopt;
  const auto asked = live.pull->move(to);
  unanimated([&] { resize.set(live); });
  return asked;
}

void ArrangeSession::resizeSeated(int w, int h) {
  auto live = resize.peek();
  if (!live.pull) return;
  live.pull->size = {w, h};
  live.pull->refused.reset();
  ++live.seatChanges;
  unanimated([&] { resize.set(live); });
}

void ArrangeSession::resizeRefused(int w, int h) {
  auto live = resize.peek();
  if (!live.pull) return;
  live.pull->refused = TileSize{w, h};
  unanimated([&] { resize.set(live); });
}

std::optional<NotchTab> ArrangeSession::endResize(bool reduce) {
  auto live = resize.peek();
  if (!live.pull) return std::nullopt;
  const NotchTab tab = live.pull->tab;
  auto s = state.peek();
  s.suppression.until = clock() + kSuppression;
  state.set(s);
  // The pull ends and the releasing mark begins in one published value, so there is no moment at
  // which the tile has neither.
  live.pull.reset();
  live.releasing = tab;
  ui::withAnimation(releaseCurve(reduce), [&] { resize.set(live); });
  releaseWork_.cancel();
  releaseWork_ = after(reduce ? kReduced : kRelease, [tab](ArrangeSession& self) {
    auto later = self.resize.peek();
    if (later.releasing != tab) return;
    later.releasing.reset();
    self.resize.set(later);
  });
  return tab;
}

ArrangeMath::RemoveArm::Outcome ArrangeSession::armRemove(NotchTab tab, bool reduce) {
  ArrangeMath::RemoveArm::Outcome outcome{};
  ui::withAnimation(armCurve(reduce), [&] {
    auto s = state.peek();
    outcome = s.armRemove(tab, clock());
    state.set(s);
  });
  lapseWork_.cancel();
  if (outcome == ArrangeMath::RemoveArm::Outcome::armed) {
    const double wait = state.peek().removeArm.since + ArrangeMath::kRemoveWindow - clock();
    lapseWork_ = after(wait, [tab, reduce](ArrangeSession& self) {
      if (self.state.peek().removeArm.tab != tab) return;
      ui::withAnimation(armCurve(reduce), [&] {
        auto s = self.state.peek();
        s.removeArm.tab.reset();
        self.state.set(s);
      });
    });
  }
  return outcome;
}

void ArrangeSession::reset(bool reduce) {
  // Timers go first, since the marks they would clear are cleared here. Suppression is set only if
  // a tile was lifted or being pulled; otherwise an earlier one stays as it is.
  cancelWork();
  auto s = state.peek();
  const bool lifted = s.drag && s.drag->lifted;
  const bool pulled = resize.peek().pull.has_value();
  s.drag.reset();
  s.settling.reset();
  s.removeArm.tab.reset();
  s.pulsing.reset();
  if (lifted || pulled) s.suppression.until = clock() + kSuppression;
  const auto change = [&] {
    state.set(s);
    resize.set(ResizeMath::Live{});
  };
  if (lifted || pulled)
    ui::withAnimation(settleCurve(reduce), change);
  else
    change();
}

void ArrangeSession::cancelWork() {
  pulseWork_.cancel();
  lapseWork_.cancel();
  settleWork_.cancel();
  releaseWork_.cancel();
}

bool ArrangeSession::suppressesClick() const {
  const auto& until = state.peek().suppression.until;
  return until && clock() < *until;
}

// With a drop at 10.0 the suppression runs until 11.0: a click at 10.4 is swallowed and clears it,
// so another at 10.6 goes through. A first click at exactly 11.0 is not swallowed.
bool ArrangeSession::consumeClick() {
  const bool swallowed = suppressesClick();
  if (state.peek().suppression.until) state.modify([](auto& s) { s.suppression.until.reset(); });
  return swallowed;
}

}  // namespace halvo
