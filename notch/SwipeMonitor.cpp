/*
 * Turns a window's scroll events into page-swipe inputs and offers them to the installed monitors
 * until one claims the event. The hub holds its monitors weakly: `body` refills a
 * `SwipeMonitorView` on each update, and the appear and disappear callbacks add it to the hub and
 * take it out. Precise scrolling gets a begin, changes and a timed end in `handle`, while plain
 * wheel events go straight to delivery.
 */
#include "notch/SwipeMonitor.hpp"

#include <algorithm>
#include <chrono>

#include "kit/style/Palette.hpp"

namespace halvo {


bool SwipeMonitorView::decide(PagerSwipe::Input input, ui::Point location) {
  using S = PagerSwipe::Stage;
  if (!onScroll) return false;
  input.inside = frame.contains(location);
  input.overSidewaysScroller = false;
  if (enabled && (!isShowing || isShowing())) {
    // The search runs only for a phased gesture inside the frame; wheel and ended inputs keep the
    // flag false. The monitor's own search wins over the window's.
    if (yieldsToSidewaysScrollers && input.inside && (input.stage == S::began || input.stage == S::changed)) {
      const auto& search = sidewaysScrollerAt ? sidewaysScrollerAt : windowSideways;
      input.overSidewaysScroller = search && search(location);
    }
    return onScroll(input);
  }
  // Being disabled outranks not showing, so a monitor that is both reports the editing reason.
  // Nothing is claimed on this path.
  if (onStandBy) onStandBy(input, enabled ? kNotThePane : kEditing);
  return false;
}

PagerSwipe::Input SwipeMonitorHub::inputOf(const ui::ScrollEvent& e, PagerSwipe::Stage stage,
                                           PageSwipeDirection direction) {
  // Back to the wheel's own sign (turned up or left is positive).
  const double scale = e.precise ? 1 : kPointsPerLine / kHostLinePoints;
  PagerSwipe::Input in;
  in.stage = stage;
  in.time = e.time;
  in.deltaX = -e.dx * scale;
  in.deltaY = -e.dy * scale;
  // Phased gestures arrive in the natural convention whatever the device says.
  if (stage != PagerSwipe::Stage::wheel && !e.naturalScrolling) {
    in.deltaX = -in.deltaX;
    in.deltaY = -in.deltaY;
  }
  if (direction == PageSwipeDirection::inverted) in.deltaX = -in.deltaX;
  return in;
}

void SwipeMonitorHub::install(const std::shared_ptr<SwipeMonitorView>& view) {
  // Removing first keeps a view that appears again from being listed twice; it then stands last
  // and is asked last.
  remove(view.get());
  views_.push_back(view);
}

void SwipeMonitorHub::remove(const SwipeMonitorView* view) {
  std::erase_if(views_, [view](const auto& w) {
    auto v = w.lock();
    return !v || v.get() == view;
  });
}

std::size_t SwipeMonitorHub::installed() const {
  return static_cast<std::size_t>(std::count_if(views_.begin(), views_.end(), [](const auto& w) { return !w.expired(); }));
}

bool SwipeMonitorHub::deliver(const ui::ScrollEvent& e, PagerSwipe::Stage stage) {
  // A copy: an owner may install or remove monitors while it decides.
  const auto views = views_;
  for (const auto& w : views)
    if (auto v = w.lock()) {
      v->windowSideways = sidewaysScrollerAt;
      if (v->decide(inputOf(e, stage, v->direction), e.location)) return true;
    }
  return false;
}

void SwipeMonitorHub::endGesture() {
  pause_ = {};
  phases_.end();
  if (!lastEvent_) return;
  auto e = *lastEvent_;
  // Cleared before delivery, so one gesture cannot be ended twice from the same event. The end
  // carries no movement and a time moved on by the pause.
  lastEvent_.reset();
  e.dx = e.dy = 0;
  e.time += ui::ScrollPhases::kGesturePause;
  deliver(e, PagerSwipe::Stage::ended);
}

bool SwipeMonitorHub::handle(const ui::ScrollEvent& e) {
  using S = PagerSwipe::Stage;
  if (!e.precise) return deliver(e, S::wheel);
  const bool begins = phases_.next(e) == ui::ScrollPhase::began;
  lastEvent_ = e;
  // Each event pushes the end back: the last one's timer is the only one left.
  pause_.cancel();
  if (loop_)
    pause_ = loop_->after(std::chrono::duration_cast<platform::Clock::Duration>(
                              std::chrono::duration<double>(ui::ScrollPhases::kGesturePause)),
                          [this] { endGesture(); });
  return deliver(e, begins ? S::began : S::changed);
}

ui::View SwipeMonitor::body(ui::Ctx& ctx) const {
  auto view = ctx.object<SwipeMonitorView>("monitor", [] { return new SwipeMonitorView(); });
  view->enabled = enabled;
  view->yieldsToSidewaysScrollers = yieldsToSidewaysScrollers;
  view->direction = direction;
  view->isShowing = isShowing ? isShowing : [] { return true; };
  view->onStandBy = onStandBy;
  view->onScroll = onScroll;
  auto hub = ctx.envObjectPtr<SwipeMonitorHub>();
  // Weak on both sides: the view's callbacks may outlive the hub or the monitor, and then do
  // nothing.
  std::weak_ptr<SwipeMonitorHub> weakHub = hub;
  std::weak_ptr<SwipeMonitorView> weakView = view;
  return ui::View(Palette::clear)
      .allowsHitTesting(false)
      .onFrame([weakView](ui::Rect global) {
        if (auto v = weakView.lock()) v->frame = global;
      })
      .onAppear([weakHub, weakView] {
        auto h = weakHub.lock();
        auto v = weakView.lock();
        if (h && v) h->install(v);
      })
      .onDisappear([weakHub, weakView] {
        auto h = weakHub.lock();
        auto v = weakView.lock();
        if (h && v) h->remove(v.get());
      });
}

}  // namespace halvo
