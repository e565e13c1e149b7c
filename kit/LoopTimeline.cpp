/*
 * Drives looping views from one shared timer that runs while some view claims it. LoopTimeline
 * decides in body() whether its loop may run and passes its LoopHold to LoopTicker::update(),
 * which starts or stops the timer; tick() then publishes the time that LoopFrame hands to the
 * content. Hold and ticker point at each other weakly, so a claim keeps neither alive. The
 * LoopClock functions instead sample a loop into keyframes that need no ticker.
 */
#include "kit/LoopTimeline.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The one loop clock every looping view reads.
std::shared_ptr<LoopTicker> LoopTicker::shared() {
  // Tested before the static below, so a call made too early does not fix a null ticker for good.
  if (!platform::RunLoop::hasMain()) return nullptr;
  static std::shared_ptr<LoopTicker> ticker = [] {
    auto& loop = platform::RunLoop::main();
    auto clock = [&loop] {
      return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count() - platform::kSecondsFrom1970To2001;
    };
    auto start = [&loop](double period, std::function<void()> tick) -> std::function<void()> {
      auto item = loop.every(
          std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(period)), std::move(tick));
      return [item]() mutable { item.cancel(); };
    };
    return make(clock, start);
  }();
  return ticker;
}

std::shared_ptr<LoopTicker> LoopTicker::make(std::function<double()> clock, StartTimer startTimer) {
  // The ticker must be owned by a shared_ptr, since update() takes a weak pointer to itself for
  // the timer.
  return std::make_shared<LoopTicker>(std::move(clock), std::move(startTimer));
}

LoopTicker::LoopTicker(std::function<double()> clock, StartTimer startTimer)
    : clock_(std::move(clock)), startTimer_(std::move(startTimer)) {
  // Gives readers a real time before the first tick.
  now_.set(clock_ ? clock_() : 0);
}

bool LoopTicker::anyWants() {
  bool any = false;
  // Counting also sweeps out holds whose views are gone, so the pass visits the whole list even
  // after a match.
  std::erase_if(holds_, [&any](const std::weak_ptr<LoopHold>& w) {
    auto h = w.lock();
    if (!h) return true;
    any = any || h->wantsFrames;
    return false;
  });
  return any;
}

void LoopTicker::update(const std::shared_ptr<LoopHold>& hold) {
  // Removing before adding keeps a hold listed once, however often it is passed in.
  std::erase_if(holds_, [&hold](const std::weak_ptr<LoopHold>& w) { return w.lock() == hold; });
  if (hold && hold->wantsFrames) holds_.push_back(hold);
  if (anyWants()) {
    if (stopTimer_) return;
    // The time has stood still since the timer last stopped; refresh it so the first frame is not
    // drawn with an old one.
    if (clock_) now_.set(clock_());
    // A weak pointer, so the running timer does not keep the ticker alive.
    std::weak_ptr<LoopTicker> weak = weak_from_this();
    if (startTimer_)
      stopTimer_ = startTimer_(LoopClock::interval, [weak] {
        if (auto self = weak.lock()) self->tick();
      });
    // An empty stop marks the ticker as running even when no timer was started, for isRunning()
    // and the test above.
    if (!stopTimer_) stopTimer_ = [] {};
  } else if (stopTimer_) {
    // Cleared before the call, so the ticker already counts as stopped while stop() runs.
    auto stop = std::move(stopTimer_);
    stopTimer_ = nullptr;
    stop();
  }
}

// Holds can vanish without an update(); the next tick notices and ends the timer without counting
// or publishing.
void LoopTicker::tick() {
  if (anyWants()) {
    ++ticks_;
    if (clock_) now_.set(clock_());
    return;
  }
  if (stopTimer_) {
    auto stop = std::move(stopTimer_);
    stopTimer_ = nullptr;
    stop();
  }
}

// The shared low-power state, made on first use and kept for the rest of the process.
LowPowerMode& LowPowerMode::shared() {
  static LowPowerMode mode;
  return mode;
}

ui::View OnScreen::body(ui::Ctx&, const ui::View& content) const {
  auto b = isOnScreen;
  return content.onAppear([b] { b.set(true); }).onDisappear([b] { b.set(false); });
}

namespace {
struct LoopFrame {
  std::shared_ptr<LoopTicker> ticker;
  bool running = false;
  std::function<ui::View(std::optional<double>)> content;
  ui::View body(ui::Ctx&) const {
    // The clock is read just while running, so resting content does not depend on the time.
    if (running && ticker) return content(ticker->now());
    return content(std::nullopt);
  }
};

// Releases the view's claim when the view's state goes.
struct HoldBox {
  std::shared_ptr<LoopHold> hold;
  ~HoldBox() {
    if (hold && hold->wantsFrames) {
      // The flag must drop first: update() adds back a hold that still wants frames.
      hold->wantsFrames = false;
      if (auto t = hold->ticker.lock()) t->update(hold);
    }
  }
};
}  // namespace

ui::View LoopTimeline::body(ui::Ctx& ctx) const {
  bool lowPower = false;
  if (const auto& pinned = ctx.env(kitenv::pinnedLowPower))
    lowPower = *pinned;
  else
    lowPower = LowPowerMode::shared().isEnabled();
  auto ticker = ctx.env(kitenv::loopTicker);
  if (!ticker) ticker = LoopTicker::shared();
  // Progress loops show work going on, so reduce motion and low power do not stop them.
  const bool motionAllowed = kind == LoopClock::Kind::progress || (!ctx.env(ui::env::reduceMotion) && !lowPower);
  if (!ticker) {
    // No shared clock in this process (a host without a main loop): time the loop from
    // the host's own clock.
    // A paused timeline while it rests, so starting and stopping keeps what it shows
    // (and the entrances below it) instead of building it anew.
    const bool running = active && isVisible && ctx.env(kitenv::loopsVisible) && motionAllowed;
    auto fn = content;
    return ui::TimelineView(ui::TimelineSchedule::animation(30, !running), [fn, running](double now) {
      return fn(running ? std::optional<double>(now) : std::nullopt);
    });
  }
  // Starts false, so a view claims no frames until it has appeared.
  auto onScreen = ctx.state("onScreen", false);
  const bool seen = isVisible && ctx.env(kitenv::loopsVisible) && onScreen.get();
  const bool running = active && seen && motionAllowed;
  auto box = ctx.object<HoldBox>("claim", [] { return new HoldBox(); });
  auto claim = [box, ticker](bool run) {
    if (!box->hold) box->hold = std::make_shared<LoopHold>(ticker);
    // Repeated values end here, leaving the ticker's list and timer alone.
    if (box->hold->wantsFrames == run) return;
    box->hold->wantsFrames = run;
    if (auto t = box->hold->ticker.lock()) t->update(box->hold);
  };
  return ui::View(LoopFrame{ticker, running, content})
      .modifier(OnScreen{onScreen.binding()})
      .onChange<bool>(running, true, [claim](const bool&, const bool& now) { claim(now); })
      .onDisappear([box] {
        // Removal gives up the claim at once, without waiting for the box to be destroyed.
        if (box->hold && box->hold->wantsFrames) {
          box->hold->wantsFrames = false;
          if (auto t = box->hold->ticker.lock()) t->update(box->hold);
        }
      });
}

LoopClock::Samples LoopClock::samples(const std::function<double(double)>& sample, double duration, double rate) {
  // 2 seconds at 60 a second make 120 segments and 121 samples; 0.1 seconds would make 6 and is
  // raised to 8.
  const int n = std::max(8, static_cast<int>(std::ceil(duration * rate)));
  // A periodic function is back at its start value at the full period, which would make the last
  // segment slide backward.
  const double justBefore = std::nextafter(duration, -std::numeric_limits<double>::infinity());
  Samples out;
  for (int i = 0; i <= n; ++i) {
    const double k = static_cast<double>(i) / n;
    out.keyTimes.push_back(k);
    out.values.push_back(sample(std::min(duration * k, justBefore)));
  }
  return out;
}

LoopClock::Animation LoopClock::animation(std::string keyPath, double duration, double phase,
                                          const std::function<double(double)>& sample) {
  auto s = samples(sample, duration);
  Animation a;
  a.keyPath = std::move(keyPath);
  a.keyTimes = std::move(s.keyTimes);
  a.values = std::move(s.values);
  a.duration = duration;
  // A phase of 5 in a period of 2 becomes 1. A negative phase stays negative, and value() wraps
  // it.
  a.timeOffset = duration != 0 ? std::fmod(phase, duration) : 0;
  return a;
}

double LoopClock::Animation::value(double t) const {
  if (values.empty()) return 0;
  if (!(duration > 0) || values.size() == 1) return values.front();
  double u = std::fmod(t + timeOffset, duration);
  // fmod keeps the sign of its input, so a negative time is moved up by one period.
  if (u < 0) u += duration;
  const double k = u / duration;
  // Finds the first key time beyond k. With times 0, 0.5 and 1, k = 0.75 gives j = 2 and f = 0.5,
  // halfway between the last two values.
  const auto hi = std::upper_bound(keyTimes.begin(), keyTimes.end(), k);
  if (hi == keyTimes.begin()) return values.front();
  if (hi == keyTimes.end()) return values.back();
  const std::size_t j = static_cast<std::size_t>(hi - keyTimes.begin());
  const double span = keyTimes[j] - keyTimes[j - 1];
  const double f = span > 0 ? (k - keyTimes[j - 1]) / span : 0;
  return values[j - 1] + (values[j] - values[j - 1]) * f;
}

}  // namespace halvo
