/*
 * Turns requests into spring targets, and spring readings into published frames. Each request
 * passes accepts first, then its numbers are checked, and only then do springs move; the loop's
 * render callback calls render, which publishes the frame and reports the body waking, changing
 * course or coming to rest. Breathing and sweeps have no spring of their own, so each runs a loop
 * job that ends itself once its state says so. Loop callbacks hold the model weakly, and
 * invalidate detaches it from the loop for good.
 */
#include "kit/IslandModel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/LogNumber.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {

void logLine(const std::string& text) { platform::Log::line("Halvo island: " + text); }

const std::string kSurface = "a surface";
const std::string kJump = "a jump to a surface";
const std::string kShape = "a shape change";
const std::string kLean = "a lean";
const std::string kGlow = "a glow";
const std::string kSweep = "a light sweep";
const std::string kCatch = "a catch";
const std::string kSideCircle = "a side circle";
const std::string kRetract = "a side circle's retract";
const std::string kReduceMotion = "a Reduce Motion switch";
const std::string kLowPower = "a Low Power switch";

// Gap springs measure from the body's edge to the circle's centre, so a resting circle is centred
// 12 points inside the body.
constexpr double kSideRestGap = -12;

double islandModelClamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

double read(const MotionSpring& s, IslandModel::Reading r) {
  return r == IslandModel::Reading::value ? s.value() : s.target();
}

}  // namespace

double checkedHousingValue(double value, std::string_view name) {
  if (!std::isfinite(value)) {
    logLine("refused a housing " + std::string(name) + " of " + logNumber(value) +
            " (not finite); drawing nothing until a surface is presented");
    return 0;
  }
  return std::max(value, 0.0);
}

std::shared_ptr<IslandModel> IslandModel::make(std::shared_ptr<MotionLoop> loop, PaletteColor glowColor,
                                               bool reduceMotion, double width, double height, double radius) {
  // Construction takes two steps because weak_from_this yields nothing until a shared_ptr owns the
  // model, and start needs it.
  std::shared_ptr<IslandModel> model(
      new IslandModel(std::move(loop), glowColor, reduceMotion, IslandHousing{width, height, radius}));
  model->start();
  return model;
}

IslandModel::IslandModel(std::shared_ptr<MotionLoop> loop, PaletteColor glowColor, bool reduceMotion,
                         IslandHousing h)
    : housing(h), loop_(std::move(loop)), reduceMotion_(reduceMotion), glowColor_(glowColor) {
  auto spring = [&](double value, double epsilon, double response, double damping) {
    return MotionSpring::make(value, SpringConfig{response, damping}, epsilon, reduceMotion);
  };
  // Uses the same formula as restingWidth, so a new model already counts as resting on its
  // housing.
  width_ = spring(std::max(h.width - 14, 0.0), 0.05, 0.5, 0.72);
  height_ = spring(h.height, 0.05, 0.56, 0.8);
  radius_ = spring(h.radius, 0.05, 0.5, 0.72);
  shape_ = spring(0, 0.002, 0.52, 0.82);
  leanLeft_ = spring(0, 0.02, 0.34, 0.7);
  leanRight_ = spring(0, 0.02, 0.34, 0.7);
  leanHeight_ = spring(0, 0.02, 0.34, 0.7);
  dip_ = spring(0, 0.02, 0.4, 0.42);
  glow_ = spring(0, 0.002, 0.72, 0.92);
  for (auto& s : sides_) s = {spring(kSideRestGap, 0.05, 0.46, 0.56), spring(0, 0.05, 0.46, 0.56)};
}

void IslandModel::start() {
  for (auto& s : allSprings()) loop_->add(s);
  // Publishes a first frame at once, so observers need not wait for the loop to render.
  frame.set(frameAt(loop_->driver().now(), Reading::value, true, std::nullopt));
  std::weak_ptr<IslandModel> weak = weak_from_this();
  renderToken_ = loop_->addRender(std::weak_ptr<const void>(weak), [weak](double t) {
    if (auto self = weak.lock()) self->render(t);
  });
}

IslandModel::~IslandModel() {
  // After invalidate the tokens are already null, so none of them is handed to the loop twice.
  if (!loop_) return;
  if (renderToken_) loop_->removeRender(renderToken_);
  if (breathJob_) loop_->cancel(breathJob_);
  if (sweepJob_) loop_->cancel(sweepJob_);
}

std::array<std::shared_ptr<MotionSpring>, 13> IslandModel::allSprings() const {
  return {width_,          height_,         radius_,         leanLeft_,      leanRight_,
          leanHeight_,     dip_,            glow_,           shape_,         sides_[0].gap,
          sides_[0].radius, sides_[1].gap, sides_[1].radius};
}

std::array<std::shared_ptr<MotionSpring>, 9> IslandModel::bodySprings() const {
  // Leans and the dip are left out on purpose: a hover lean or a kick must not wake the body or
  // delay its rest callback.
  return {width_, height_, radius_, glow_, shape_, sides_[0].gap, sides_[0].radius, sides_[1].gap, sides_[1].radius};
}

double IslandModel::restingWidth() const { return std::max(housing.peek().width - 14, 0.0); }

bool IslandModel::accepts(std::string_view request) {
  if (!invalidated_) return true;
  // Only the first refused request is logged; later ones are dropped silently.
  if (!loggedAfterInvalidate_) {
    loggedAfterInvalidate_ = true;
    logLine(std::string(request) + " asked of an invalidated island (ignored: its window closed for good)");
  }
  return false;
}

// Clamps the caller's numbers in place, so callers must use them only after this returns true. A
// zero or negative size is logged but still accepted, as the way to make the island draw nothing.
bool IslandModel::checkedSize(double& w, double& h, double& r, std::string_view request) {
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(r)) {
    logLine("refused " + std::string(request) + " of " + logNumber(w) + "x" + logNumber(h) + " r" + logNumber(r) +
            " (not a finite size)");
    return false;
  }
  if (w <= 0 || h <= 0)
    logLine(std::string(request) + " of " + logNumber(w) + "x" + logNumber(h) +
            " has no size; the island draws nothing until a surface with a size is presented");
  w = std::max(w, 0.0);
  h = std::max(h, 0.0);
  r = std::max(r, 0.0);
  return true;
}

void IslandModel::present(double w, double h, double r) {
  if (!accepts(kSurface) || !checkedSize(w, h, r, kSurface)) return;
  // Compares targets, not current values, so repeating a request in mid-flight does not restart
  // the springs.
  if (width_->target() == w && height_->target() == h && radius_->target() == r) return;
  // An empty size is jumped to, since an animation would pass through slivers of a body.
  if (w == 0 || h == 0) {
    width_->jump(w);
    height_->jump(h);
    radius_->jump(r);
    return;
  }
  // Area decides, not width: going from 200x40 to 160x60 is 8000 to 9600, so it grows although it
  // narrows. The slack of 1 lets an equal area count as growing despite rounding.
  const bool growing = w * h >= width_->target() * height_->target() - 1;
  if (growing) {
    width_->animate(w, SpringConfig{0.5, 0.72});
    height_->animate(h, SpringConfig{0.56, 0.8});
    radius_->animate(r, SpringConfig{0.5, 0.72});
  } else {
    width_->animate(w, SpringConfig{0.46, 0.84});
    height_->animate(h, SpringConfig{0.38, 0.9});
    radius_->animate(r, SpringConfig{0.38, 0.9});
  }
}

void IslandModel::restOnHousing() {
  const auto h = housing.peek();
  present(std::max(h.width - 14, 0.0), h.height, h.radius);
}

void IslandModel::jump(double w, double h, double r) {
  if (!accepts(kJump) || !checkedSize(w, h, r, kJump)) return;
  width_->jump(w);
  height_->jump(h);
  radius_->jump(r);
}

void IslandModel::setShape(ScreenShape shape, bool animated) {
  if (!accepts(kShape)) return;
  // The shape spring runs from 0, joined to the housing, to 1, floating as an island; frameAt
  // derives the drop, shoulders and top corners from it.
  const double target = shape == ScreenShape::island ? 1 : 0;
  if (animated)
    shape_->animate(target);
  else
    shape_->jump(target);
}

void IslandModel::setLean(double amount, double toward) {
  if (!accepts(kLean)) return;
  if (!std::isfinite(amount) || !std::isfinite(toward)) {
    logLine("refused a lean of " + logNumber(amount) + " toward " + logNumber(toward) + " (not finite)");
    return;
  }
  // Reduce Motion turns the lean into zero instead of returning, so an earlier lean still goes
  // back to rest.
  const double a = reduceMotion_ ? 0 : amount;
  const SpringConfig lean{0.34, 0.7};
  // Both edges move out by at least 4 per unit, and the edge leaned toward by more: amount 1
  // toward 1 gives 4 on the left and 11 on the right.
  leanLeft_->animate(a * (4 + 7 * std::max(-toward, 0.0)), lean);
  leanRight_->animate(a * (4 + 7 * std::max(toward, 0.0)), lean);
  leanHeight_->animate(a * 2.2, lean);
}

void IslandModel::setGlow(double level, bool breathing, std::optional<PaletteColor> color) {
  if (!accepts(kGlow)) return;
  if (!std::isfinite(level)) {
    logLine("refused a glow level of " + logNumber(level) + " (not finite)");
    return;
  }
  glow_->animate(std::clamp(level, 0.0, 1.0), SpringConfig{0.72, 0.92});
  breatheRequested_ = breathing;
  updateBreathing();
  // The colour is not a spring, so a change is rendered here rather than left to spring movement.
  if (color && *color != glowColor_) {
    glowColor_ = *color;
    render(loop_->driver().now());
  }
}

void IslandModel::lightSweep(PaletteColor color, double duration, double after, IslandFrame::Sweep::Profile profile) {
  if (!accepts(kSweep)) return;
  if (reduceMotion_) return;
  if (!std::isfinite(duration) || !(duration > 0) || !std::isfinite(after) || after < 0) {
    logLine("refused a light sweep of " + logNumber(duration) + " s after " + logNumber(after) +
            " s (not a positive length)");
    return;
  }
  const double now = loop_->driver().now();
  // Replaces any sweep in progress. The job reads sweepRun_ afresh on each tick, so a job already
  // running simply carries on with the new run.
  sweepRun_ = SweepRun{color, now + after, duration, profile};
  if (!sweepJob_) {
    std::weak_ptr<IslandModel> weak = weak_from_this();
    sweepJob_ = loop_->addJob(
        [weak](double t, double) {
          auto self = weak.lock();
          if (!self) return false;
          // During the delay the difference is negative, which keeps the job alive. Asked at 10 s
          // with a delay of 0.5 and a duration of 1, the sweep shows from 10.5 and the job ends at
          // the first tick from 11.5.
          if (self->sweepRun_ && t - self->sweepRun_->startedAt < self->sweepRun_->duration) return true;
          self->sweepRun_.reset();
          self->sweepJob_.reset();
          return false;
        },
        FrameRate::full);
  }
  // Rendering now also takes a replaced sweep off the frame while the new one waits for its start.
  render(now);
}

void IslandModel::applyCatch(double amount) {
  if (!accepts(kCatch)) return;
  if (!std::isfinite(amount)) {
    logLine("refused a catch of " + logNumber(amount) + " (not finite)");
    return;
  }
  if (!reduceMotion_) dip_->kick(amount * 27);
}

void IslandModel::showSideCircle(IslandSide side, double radius, double gap) {
  if (!accepts(kSideCircle)) return;
  if (!std::isfinite(radius) || !std::isfinite(gap)) {
    logLine("refused a side circle of r" + logNumber(radius) + " gap " + logNumber(gap) +
            " (not finite); retracting it");
    // Unlike other refusals this one acts: the circle is retracted rather than left at its old
    // size.
    retractSideCircle(side);
    return;
  }
  if (radius <= 0) {
    retractSideCircle(side);
    return;
  }
  auto& s = sides_[index(side)];
  // A circle that is practically gone restarts small inside the body, so it emerges from the edge.
  // One still visible, even if retracting, continues from where it is.
  if (s.radius->value() < 1) {
    s.gap->jump(kSideRestGap);
    s.radius->jump(3);
  }
  s.radius->animate(radius, SpringConfig{0.46, 0.56});
  // The spring holds the distance to the centre, so the radius is added: radius 10 with gap 6 puts
  // the centre 16 points out and leaves 6 clear.
  s.gap->animate(radius + gap, SpringConfig{0.62, 0.64});
}

void IslandModel::retractSideCircle(IslandSide side) {
  if (!accepts(kRetract)) return;
  auto& s = sides_[index(side)];
  s.radius->animate(0, SpringConfig{0.38, 0.9});
  s.gap->animate(kSideRestGap, SpringConfig{0.38, 0.9});
}

void IslandModel::setReduceMotion(bool on) {
  if (on == reduceMotion_) return;
  // Stored before the accepts check, so reduceMotion() stays current even on an invalidated model.
  reduceMotion_ = on;
  if (!accepts(kReduceMotion)) return;
  // The springs learn the setting before the lean is sent home, so that movement already follows
  // it.
  for (auto& s : allSprings()) s->setReduceMotion(on);
  if (on) {
    setLean(0, 0);
    dip_->jump(0);
    if (sweepRun_) {
      // Clearing the run is enough to stop the sweep: its job finds no run on the next tick and
      // ends.
      sweepRun_.reset();
      render(loop_->driver().now());
    }
  }
  updateBreathing();
}

void IslandModel::setLowPower(bool on) {
  if (on == lowPower_) return;
  lowPower_ = on;
  if (!accepts(kLowPower)) return;
  updateBreathing();
}

bool IslandModel::breathingWanted() const { return breatheRequested_ && !reduceMotion_ && !lowPower_; }

void IslandModel::updateBreathing() {
  const bool wanted = breathingWanted();
  // The job only keeps frames coming; frameAt computes the breathing itself from the time.
  if (wanted && !breathJob_) {
    std::weak_ptr<IslandModel> weak = weak_from_this();
    breathJob_ = loop_->addJob(
        [weak](double, double) {
          auto self = weak.lock();
          if (!self) return false;
          if (self->breathingWanted()) return true;
          self->breathJob_.reset();
          return false;
        },
        FrameRate::ambient);
  } else if (!wanted && breathJob_) {
    // The job is not cancelled here but ends on its next tick. If breathing is wanted again before
    // that, the same job continues and no second one is added. The render shows the steady glow at
    // once.
    render(loop_->driver().now());
  }
}

void IslandModel::invalidate() {
  if (invalidated_) return;
  // Set first, so requests made from here on are refused. The last published frame stays as it
  // was.
  invalidated_ = true;
  if (renderToken_) loop_->removeRender(renderToken_);
  renderToken_.reset();
  breatheRequested_ = false;
  sweepRun_.reset();
  if (breathJob_) loop_->cancel(breathJob_);
  if (sweepJob_) loop_->cancel(sweepJob_);
  breathJob_.reset();
  sweepJob_.reset();
  for (auto& s : allSprings()) loop_->remove(s);
}

std::optional<IslandFrame::Sweep> IslandModel::sweepAt(double now) const {
  // During the delay there is no sweep at all, rather than one with zero opacity.
  if (!sweepRun_ || now < sweepRun_->startedAt) return std::nullopt;
  const auto& run = *sweepRun_;
  const double p = std::clamp((now - run.startedAt) / run.duration, 0.0, 1.0);
  const bool arrival = run.profile == IslandFrame::Sweep::Profile::arrival;
  const double e = arrival ? timingCurve(p, 0.5, 0.05, 0.25, 1.0) : timingCurve(p, 0.3, 0.1, 0.3, 1.0);
  double opacity;
  // Arrival fades in over the first 0.12 of eased progress, holds, then fades from 0.7: e = 0.06
  // and e = 0.85 both give 0.5. The other profile has no hold and peaks at 0.2.
  if (arrival)
    opacity = e < 0.12 ? e / 0.12 : e < 0.7 ? 1 : (1 - e) / 0.3;
  else
    opacity = e < 0.2 ? e / 0.2 : (1 - e) / 0.8;
  // The offset runs from 0.26 at the start to -1 at the end, the two limits at which sweepShows
  // turns false.
  return IslandFrame::Sweep{run.color, e, std::clamp(opacity, 0.0, 1.0), 0.26 - 1.26 * e};
}

void IslandModel::render(double now) {
  // The frame is published before the callbacks below, so they can read the new one.
  frame.set(frameAt(now, Reading::value, true, sweepAt(now)));
  bool atRest = true;
  unsigned long retargets = 0;
  for (auto& s : bodySprings()) {
    atRest = atRest && s->isIdle();
    retargets += s->retargets();
  }
  // Counted, not compared: targets that went somewhere and came back between two frames
  // (closed and opened again at once) still changed under whoever read them meanwhile,
  // and a body that jumped while resting has new targets though it never moved.
  const bool changed = retargets != lastBodyRetargets_;
  lastBodyRetargets_ = retargets;
  const bool wasAtRest = bodyWasAtRest_;
  // Both records are updated before any callback, because a callback may make a request that
  // renders again and must not report the same change twice.
  bodyWasAtRest_ = atRest;
  // At most one callback fires per render. Waking wins over a retarget in the same frame, and a
  // body that was retargeted but has now settled reports rest.
  if (!atRest && wasAtRest) {
    if (onBodyWake) onBodyWake();
  } else if (changed && (!atRest || wasAtRest)) {
    if (onBodyRetarget) onBodyRetarget();
  } else if (atRest && !wasAtRest) {
    if (onBodyRest) onBodyRest();
  }
}

IslandFrame IslandModel::frameAt(double now, Reading reading, bool withLean,
                                 std::optional<IslandFrame::Sweep> sweep) const {
  const auto& hous = housing.peek();
  const double t = islandModelClamp01(read(*shape_, reading));
  // The two halves of the change never overlap: shoulders shrink from 7 to 0 while t goes to 0.5,
  // then the top corners grow to 22. At t = 0.25 the shoulder is 3.5; at 0.75 the top radius is
  // 11.
  const double shoulderRaw = 1 - 2 * t, topRaw = 2 * t - 1;
  const double shoulder = 7 * std::clamp(shoulderRaw, 0.0, 1.0);
  const double topRadius = 22 * std::clamp(topRaw, 0.0, 1.0);
  const double w = read(*width_, reading);
  double effective = w;
  // Keeps the body from being narrower than the housing as the shoulders go: for a 200-point
  // housing the floor is 193 at t = 0.25 and 200 from t = 0.5. A zero width is exempt, so an empty
  // island stays empty.
  if (t > 0 && w > 0) effective = std::max(w, std::max(hous.width - 14, 0.0) + 2 * (7 - shoulder));
  const double bodyH = read(*height_, reading);
  double leanL = 0, leanR = 0, extra = 0;
  if (withLean) {
    leanL = read(*leanLeft_, reading);
    leanR = read(*leanRight_, reading);
    extra = read(*leanHeight_, reading) + read(*dip_, reading);
  }
  const double top = 6 * t;
  double glowLevel = read(*glow_, reading);
  if (breathingWanted()) {
    const double s = std::sin(0.55 * std::numbers::pi * now);
    // The squared sine swings the glow between 62% and 100% of its level, about every 1.8 seconds.
    glowLevel *= 0.62 + 0.38 * s * s;
  }
  IslandFrame f;
  f.width = w;
  // Lean and dip stretch height only; bodyHeight and isEmpty ignore them, so a kick cannot make an
  // empty island appear.
  f.height = std::max(bodyH + extra, 8.0);
  f.bodyHeight = std::max(bodyH, 0.0);
  // As an island the radius is at least half the housing's height: 16 for a 32-point housing.
  f.radius = std::max(std::max(read(*radius_, reading), 0.0), hous.height / 2 * t);
  f.leanLeft = leanL;
  f.leanRight = leanR;
  f.xl = -effective / 2 - leanL;
  f.xr = effective / 2 + leanR;
  f.housingHeight = hous.height;
  f.isEmpty = effective <= 0 || bodyH <= 0;
  for (auto side : allIslandSides) {
    const auto& springs = sides_[index(side)];
    const double gap = read(*springs.gap, reading);
    auto& e = f.sides[index(side)];
    e.side = side;
    e.gap = gap;
    e.radius = read(*springs.radius, reading);
    // Measured from the leaned edges, so the circles travel with the body.
    e.centre = {side == IslandSide::left ? f.xl - gap : f.xr + gap, hous.height / 2 + top};
  }
  // Centred midway between the leaned edges, 86% of their span wide, starting 18 points above the
  // bottom.
  f.glow = {glowColor_, glowLevel, f.isEmpty ? 0 : (f.xr - f.xl) * 0.86, (leanR - leanL) / 2, f.height + top - 18};
  f.sweep = sweep;
  f.top = top;
  f.topRadius = topRadius;
  f.shoulder = shoulder;
  return f;
}

// Reads the springs directly instead of the published frame. The edge arithmetic mirrors frameAt
// and must change with it, or hits on side circles would miss what is drawn.
IslandModel::Extent IslandModel::drawnExtent() const {
  const double t = islandModelClamp01(shape_->value());
  const double shoulder = 7 * std::clamp(1 - 2 * t, 0.0, 1.0);
  const double w = width_->value();
  double effective = w;
  if (t > 0 && w > 0) effective = std::max(w, restingWidth() + 2 * (7 - shoulder));
  return {-effective / 2 - leanLeft_->value(), effective / 2 + leanRight_->value(),
          6 * t + height_->value() + leanHeight_->value() + dip_->value()};
}

std::optional<IslandSide> IslandModel::sideCircle(ui::Point p, double slop) const {
  if (width_->value() <= 0 || height_->value() <= 0) return std::nullopt;
  const auto extent = drawnExtent();
  const double cy = 6 * islandModelClamp01(shape_->value()) + housing.peek().height / 2;
  for (auto side : allIslandSides) {
    const auto& s = sides_[index(side)];
    const double r = s.radius->value();
    // Circles under 4 points, such as those just emerging or nearly retracted, cannot be hit.
    if (r < 4) continue;
    const double cx = side == IslandSide::left ? extent.left - s.gap->value() : extent.right + s.gap->value();
    // Slop widens the target: radius 10 with slop 4 accepts points less than 14 from the centre.
    // If both circles match, the left one wins.
    if (std::hypot(p.x - cx, p.y - cy) < slop + r) return side;
  }
  return std::nullopt;
}

bool IslandModel::isRestingOnHousing() const {
  const auto& h = housing.peek();
  // Looks at targets, so it is true as soon as the island heads home, before it arrives. After a
  // housing change it turns false until the new measures are presented.
  return width_->target() == restingWidth() && height_->target() == h.height && radius_->target() == h.radius;
}

std::function<bool()> IslandModel::reduceMotionProbe(const std::weak_ptr<IslandModel>& model,
                                                     std::function<bool()> systemSetting) {
  return [model, systemSetting = std::move(systemSetting)] {
    if (auto m = model.lock()) return m->reduceMotion();
    return systemSetting ? systemSetting() : false;
  };
}

}  // namespace halvo
