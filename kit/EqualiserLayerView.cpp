/*
 * Keeps an equaliser whose pose and tint can spring towards a target that may itself be moving.
 * EqualiserLayers::body passes visibility to refreshLive, then the state to apply, and draws from
 * frameAt and tintAt, once or on a timeline while isMoving holds. apply records start times and
 * offsets, and the springs are worked out from the clock at each read. The times compared must
 * therefore share one epoch, the start of 2001.
 */
#include "kit/EqualiserLayerView.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/Clock.hpp"
#include "ui/Views.hpp"
#include "ui/WindowSight.hpp"

namespace halvo {

using namespace ui;
using EqualiserMotion::Frame;

namespace {

struct SpringShape {
  double response, damping;
};
constexpr SpringShape poseSpring{0.46, 0.84}, tintSpring{0.72, 0.92}, quickSpring{0.16, 1.0};

// Remaining share (1 at the start, towards 0) of a displacement released at rest.
double springRemainder(SpringShape s, double t) {
  // Time at or before the release counts as the full displacement.
  if (t <= 0) return 1;
  const double w = 2 * M_PI / s.response, z = s.damping;
  // At critical damping wd below would be 0 and a divisor, so this case has its own formula;
  // stronger damping is treated as critical.
  if (z >= 1) return std::exp(-w * t) * (1 + w * t);
  const double wd = w * std::sqrt(1 - z * z);
  // Below critical damping the result can dip under 0, which is the spring's overshoot.
  return std::exp(-z * w * t) * (std::cos(wd * t) + z * w / wd * std::sin(wd * t));
}

// When the remainder stays under a thousandth.
double settleTime(SpringShape s) {
  const double w = 2 * M_PI / s.response;
  // exp(-9.2) is about 0.0001. The pose spring settles in about 0.80 s, the tint spring in 1.15 s
  // and the quick one in 0.23 s.
  return 9.2 / (std::min(s.damping, 1.0) * w);
}

Frame minus(const Frame& a, const Frame& b) {
  Frame d = a;
  for (std::size_t i = 0; i < d.bars.size() && i < b.bars.size(); ++i) d.bars[i] -= b.bars[i];
  d.waveShift = 0;  // the slide is never sprung
  d.waveScale -= b.waveScale;
  for (std::size_t i = 0; i < d.dots.size() && i < b.dots.size(); ++i) {
    d.dots[i].lift -= b.dots[i].lift;
    d.dots[i].scale -= b.dots[i].scale;
    d.dots[i].opacity -= b.dots[i].opacity;
  }
  return d;
}

// Reverses minus when k is 1, except for waveShift, which stays that of the target.
void addScaled(Frame& f, const Frame& d, double k) {
  for (std::size_t i = 0; i < f.bars.size() && i < d.bars.size(); ++i) f.bars[i] += d.bars[i] * k;
  f.waveScale += d.waveScale * k;
  for (std::size_t i = 0; i < f.dots.size() && i < d.dots.size(); ++i) {
    f.dots[i].lift += d.dots[i].lift * k;
    f.dots[i].scale += d.dots[i].scale * k;
    f.dots[i].opacity += d.dots[i].opacity * k;
  }
}

}  // namespace

EqualiserLayerView::EqualiserLayerView(std::function<double()> clock, std::function<void(std::function<void()>)> post)
    : clock_(std::move(clock)), post_(std::move(post)) {}

// Stopped playback rests whether live or not; playing without leave to run, or while unseen, holds
// a still pose.
EqualiserLayerView::Mode EqualiserLayerView::wantedMode(const State& s) const {
  if (!s.isPlaying) return Mode::resting;
  return s.runs && live_ ? Mode::dancing : Mode::holding;
}

Frame EqualiserLayerView::targetAt(double now) const {
  switch (mode_) {
    case Mode::resting: return EqualiserMotion::frame(0, false);
    case Mode::holding: return EqualiserMotion::frame(EqualiserMotion::holdTime, true);
    // The dance depends on the time alone, so views on the same clock show the same phase.
    case Mode::dancing: return EqualiserMotion::frame(now, true);
  }
  return EqualiserMotion::frame(0, false);
}

// Adds what is left of the offset to the current target. If a bar stood at 0.7 when playback
// stopped, its offset from 0.22 is 0.48, and with half remaining it shows 0.46.
Frame EqualiserLayerView::frameAt(double now) const {
  Frame f = targetAt(now);
  const SpringShape spring = springReduced_ ? quickSpring : poseSpring;
  if (springOffset_ && now - springStart_ < settleTime(spring))
    addScaled(f, *springOffset_, springRemainder(spring, now - springStart_));
  return f;
}

PaletteColor EqualiserLayerView::tintAt(double now) const {
  const SpringShape spring = tintReduced_ ? quickSpring : tintSpring;
  if (!tintStart_ || now - *tintStart_ >= settleTime(spring)) return tint_;
  const double k = springRemainder(spring, now - *tintStart_);
  auto mix = [k](double to, double from) { return to + (from - to) * k; };
  return {mix(tint_.r, tintFrom_.r), mix(tint_.g, tintFrom_.g), mix(tint_.b, tintFrom_.b), mix(tint_.a, tintFrom_.a)};
}

bool EqualiserLayerView::isMoving(double now) const {
  // The limits below are those of frameAt and tintAt, so movement ends when both return their
  // plain targets.
  if (mode_ == Mode::dancing) return true;
  if (springOffset_ && now - springStart_ < settleTime(springReduced_ ? quickSpring : poseSpring)) return true;
  return tintStart_ && now - *tintStart_ < settleTime(tintReduced_ ? quickSpring : tintSpring);
}

EqualiserLayerView::Outcome EqualiserLayerView::apply(const State& s, bool animated) {
  Outcome out;
  std::optional<State> old = state_;
  state_ = s;
  // One reading serves the whole call, so pose and tint springs start at the same instant.
  const double now = clock_();
  auto paint = [&](bool animate) {
    if (animate) {
      // Read before tint_ and tintStart_ change, since tintAt uses both; a change in mid-spring
      // then sets out from the colour on screen.
      tintFrom_ = tintAt(now);
      tintStart_ = now;
      tintReduced_ = s.reduceMotion;
    } else {
      tintStart_.reset();
    }
    tint_ = s.tint;
    out.painted = true;
    out.tintSprung = animate;
  };
  // With a new style or new metrics there is no matching pose to spring from, so pose and tint
  // land at once.
  const bool rebuild = !old || old->style != s.style || old->metrics != s.metrics;
  if (rebuild) {
    out.rebuilt = true;
    springOffset_.reset();
    paint(false);
  } else if (old->tint != s.tint) {
    paint(animated && live_);
  }
  const Mode want = wantedMode(s);
  if (rebuild) {
    mode_ = want;
    applyMode(false);
    out.modeApplied = true;
    return out;
  }
  // The pose springs when playback turns while live; the animated flag bears on the tint alone.
  const bool sprung = old->isPlaying != s.isPlaying && live_;
  if (want != mode_ || sprung) {
    // Must be read before mode_ and the offset change, or it would describe the new pose.
    const Frame shown = frameAt(now);
    mode_ = want;
    springOffset_.reset();
    if (sprung) {
      // Measured against the new target, so the first sprung frame equals the one just shown,
      // apart from the wave's slide.
      springOffset_ = minus(shown, targetAt(now));
      springStart_ = now;
      // Kept with the spring, so a later change of the setting does not alter one under way.
      springReduced_ = s.reduceMotion;
    }
    out.modeApplied = true;
    out.sprung = sprung;
  }
  return out;
}

// Dropping the offset puts the next frame straight on its target; the tint spring is left alone.
void EqualiserLayerView::applyMode(bool animated) {
  if (!animated) springOffset_.reset();
}

// An unchanged value returns early, so body can call this on every pass. Before the first apply
// there is no state, and just the flag is stored.
void EqualiserLayerView::refreshLive(bool live) {
  if (live == live_) return;
  live_ = live;
  if (state_) {
    const Mode want = wantedMode(*state_);
    if (want != mode_) {
      mode_ = want;
      applyMode(false);
    }
  }
  if (post_) {
    // The copy lets the posted work run without touching this object, and keeps the callback that
    // was set at the time of the change.
    auto callback = onLiveChange;
    post_([callback, live] {
      if (callback) callback(live);
    });
  }
}

View equaliserDrawing(Equaliser::Style style, const Equaliser::Metrics& m, const Frame& f, PaletteColor ink) {
  View drawing;
  switch (style) {
    case Equaliser::Style::bars: {
      std::vector<View> bars;
      // Every bar is laid out at full size and scaled in height: 0.2 of a 15 high bar draws 3.
      for (std::size_t i = 0; i < f.bars.size(); ++i)
        bars.push_back(Shape::roundedRect(2).fill(ink).frame(m.bar.width, m.bar.height).scaleEffect(1, f.bars[i]));
      drawing = HStack(VAlign::center, m.barGap, std::move(bars));
      break;
    }
    case Equaliser::Style::wave:
      // The path is two windows long, so it must be clipped to the window's frame.
      drawing = Shape::custom([shift = f.waveShift](Rect r) { return EqualiserWave{shift}.path(r); })
                    .stroke(ink, StrokeStyle{2.2, LineCap::round, LineJoin::miter, 10, {}, 0})
                    .scaleEffect(1, f.waveScale)
                    .frame(m.window.width, m.window.height)
                    .clipped();
      break;
    case Equaliser::Style::dots: {
      std::vector<View> dots;
      for (const auto& d : f.dots)
        dots.push_back(
            Shape::circle().fill(ink).frame(m.dot, m.dot).scaleEffect(d.scale).offset(0, d.lift).opacity(d.opacity));
      drawing = HStack(VAlign::center, m.dotGap, std::move(dots));
      break;
    }
  }
  return drawing.frame(m.width(style), m.height);
}

namespace {
// The loops' clock: seconds since 1 January 2001, as every loop clock of the kit counts.
double loopSeconds(double unixSeconds) { return unixSeconds - platform::kSecondsFrom1970To2001; }
double loopSeconds(const platform::Clock& c) {
  return loopSeconds(std::chrono::duration<double>(c.wallNow().time_since_epoch()).count());
}
// The model outlives a single body call, so it queues its work here instead of holding on to that
// call's ctx.
struct Pending {
  std::vector<std::function<void()>> work;
};
}  // namespace

View EqualiserLayers::body(Ctx& ctx) const {
  // The model keeps this pointer, so the clock must outlive it.
  const platform::Clock* clock = &ctx.clock();
  auto pending = ctx.object<Pending>("pending", [] { return new Pending; });
  auto model = ctx.object<EqualiserLayerView>("layers", [clock, pending] {
    return new EqualiserLayerView([clock] { return loopSeconds(*clock); },
                                  [pending](std::function<void()> fn) { pending->work.push_back(std::move(fn)); });
  });
  // Live while mounted in a window that can be seen; either turning calls the check again.
  auto appeared = ctx.state<bool>("appeared", false);
  const auto sight = ctx.envObjectPtr<WindowSight>();
  // Without a WindowSight in the environment the window counts as seen.
  const bool seen = !sight || sight->canBeSeen.get();
  auto tick = ctx.state<int>("tick", 0);
  (void)tick.get();
  model->onLiveChange = onLiveChange;
  // Comes before apply, which reads live_ to choose the mode and whether to spring.
  model->refreshLive(appeared.get() && seen);
  // The first state lands still; later ones spring only when the change was animated.
  const auto& txn = ctx.transaction();
  model->apply(state, txn && txn->animation && !txn->disablesAnimations);
  for (auto& fn : pending->work) ctx.post(std::move(fn));
  // The functions were moved out above; clearing keeps the emptied ones from being posted on the
  // next pass.
  pending->work.clear();

  const double now = loopSeconds(*clock);
  const auto style = state.style;
  const auto metrics = state.metrics;
  View drawing;
  if (model->isMoving(now)) {
    drawing = TimelineView(TimelineSchedule::animation(30), [model, style, metrics](double unixNow) {
      // The timeline counts from 1970 and the springs' start times from 2001, so the time is
      // converted before it is compared.
      const double t = loopSeconds(unixNow);
      return equaliserDrawing(style, metrics, model->frameAt(t), model->tintAt(t));
    });
  } else {
    drawing = equaliserDrawing(style, metrics, model->frameAt(now), model->tintAt(now));
  }
  // When a spring ends and nothing loops, draw once more and let the frames stop.
  const bool dancing = model->mode() == EqualiserLayerView::Mode::dancing;
  // The task's key is -1 while dancing, else 2 * tick plus 1 while a spring moves: with tick 3
  // that is 7 moving and 6 still.
  return drawing.allowsHitTesting(false)
      .onAppear([appeared] { appeared.set(true); })
      .onDisappear([appeared] { appeared.set(false); })
      .task(dancing ? -1 : static_cast<int>(model->isMoving(now)) + 2 * tick.get(), [tick, dancing, model, clock](TaskScope& scope) {
        // Raising tick gives a new key and so another check; the tint spring outlasts one second
        // and can need two rounds.
        if (dancing || !model->isMoving(loopSeconds(*clock))) return;
        scope.after(1.0, [tick] { tick.set(tick.get() + 1); });
      });
}

}  // namespace halvo
