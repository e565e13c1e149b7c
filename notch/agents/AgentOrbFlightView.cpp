/*
 * Draws an orb travelling from another orb's frame to its own while its layout stays put. The
 * modifier keeps one flyer per view and feeds it frames; the first usable frame registers the orb
 * with the flight model, which may answer with a source to fly from. The motion loop then drives
 * `progress`, from which both the drawn transform and the frame reported back to the model are
 * computed. That report lets the next flight start where this orb is seen, even halfway through
 * its own.
 */
#include "notch/agents/AgentOrbFlightView.hpp"

#include <algorithm>
#include <cmath>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "kit/style/Palette.hpp"
#include "notch/SharedFlight.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
double mix(double a, double b, double p) { return a + (b - a) * p; }
}  // namespace

// Each edge and side is blended linearly: from x 100 to x 300 at progress 0.25 gives 150. Progress
// isn't clamped, so a value above 1 carries the frame past its target.
Rect AgentOrbFlightState::currentFrame() const {
  const auto& a = from.get();
  const auto& b = to.get();
  if (!isFlying.get() || !a) return b;
  const double p = progress.get();
  return {mix(a->minX(), b.minX(), p), mix(a->minY(), b.minY(), p), mix(a->width(), b.width(), p),
          mix(a->height(), b.height(), p)};
}

AgentOrbFlightState::Transform AgentOrbFlightState::offsetAndScale() const {
  const auto& a = from.get();
  const auto& b = to.get();
  // A side that is zero, negative or NaN gives the identity transform, which avoids dividing by
  // zero and drawing the orb at no size.
  if (!isFlying.get() || !a || !(b.width() > 0) || !(b.height() > 0) || !(a->width() > 0) || !(a->height() > 0))
    return {};
  const double p = progress.get();
  const double w = a->width() / b.width(), h = a->height() / b.height();
  // For an orb 18 wide at x 100 flying to one 20 wide at x 140, progress 0 gives dx -40 and scale
  // 0.9; progress 0.5 gives dx -20 and scale 0.95, which is 19 points wide. At 1 nothing is moved
  // or scaled.
  return {(a->minX() - b.minX()) * (1 - p), (a->minY() - b.minY()) * (1 - p), w + (1 - w) * p, h + (1 - h) * p};
}

AgentOrbFlyer::AgentOrbFlyer(std::string owner, AgentOrbFlight::Stage stage, platform::Uuid mount)
    : owner_(std::move(owner)), stage_(stage), mount_(mount) {}

void AgentOrbFlyer::writeFrame() {
  if (auto f = flight_.lock()) f->updateFrame(mount_, state_->currentFrame());
}

void AgentOrbFlyer::frameChanged(Rect frame, const std::shared_ptr<AgentOrbFlight>& flight,
                                 const std::shared_ptr<MotionLoop>& loop, bool closedPane, bool leaving,
                                 std::function<bool()> reduceMotion) {
  // An orb in a departing pane must not land, since arriving would hide the orb that is meant to
  // take over.
  if (!(frame.width() > 0) || !(frame.height() > 0) || leaving) return;
  // Landing happens once per flyer: the loop and model taken here serve its later flights too,
  // even if later calls pass others.
  if (!state_->landed) {
    state_->landed = true;
    loop_ = loop;
    flight_ = flight;
    reduceMotion_ = reduceMotion && reduceMotion();
    state_->to.set(frame);
    const auto surface = closedPane ? AgentOrbFlight::Surface::closedFace : AgentOrbFlight::Surface::card;
    std::weak_ptr<AgentOrbFlyer> weak = weak_from_this();
    const auto source = flight ? flight->arrive(mount_, owner_, stage_, surface, frame,
                                                [weak](Rect from, AgentOrbFlight::Stage s) {
                                                  if (auto self = weak.lock()) self->flyBack(from, s);
                                                })
                               : std::nullopt;
    // The source is already hidden by now. With no loop, or with equal frames, this orb simply
    // stands in its place.
    if (source && loop && source->frame != frame) startFlight(source->frame, source->stage);
  } else {
    auto model = flight_.lock();
    // A hidden orb keeps its last target, which `flyBack` needs as its destination.
    if (model && model->isHidden(mount_)) return;
    const double natural = stage_ == AgentOrbFlight::Stage::wings ? wingsSize : bandSize;
    // After landing, only frames of the orb's resting size move the target: a wings orb reported
    // at 18 by 18 is accepted, one at 17 by 17 is dropped. A new target accepted mid-flight bends
    // the flight towards it.
    if (std::abs(frame.width() - natural) >= 0.001 || std::abs(frame.height() - natural) >= 0.001) return;
    state_->to.set(frame);
  }
  writeFrame();
}

void AgentOrbFlyer::flyBack(Rect from, AgentOrbFlight::Stage fromStage) {
  // The model has already made this orb visible, so returning here leaves it showing at its own
  // place.
  if (loop_.expired() || from == state_->to.peek()) return;
  startFlight(from, fromStage);
}

void AgentOrbFlyer::startFlight(Rect from, AgentOrbFlight::Stage fromStage) {
  auto loop = loop_.lock();
  if (!loop) return;
  // Into the wings from a band settles a little faster and firmer.
  const bool intoWings = fromStage == AgentOrbFlight::Stage::band && stage_ == AgentOrbFlight::Stage::wings;
  const double response = intoWings ? 0.46 : 0.5;
  const double damping = intoWings ? 0.84 : 0.72;
  state_->from.set(from);
  // Progress is reset before `isFlying` is raised; otherwise the end value of an earlier flight
  // could be read as the start of this one. The frame is then written at once, so the model has
  // the starting point before the loop's first step.
  state_->progress.set(0);
  state_->isFlying.set(true);
  writeFrame();
  // The loop's callbacks hold weak references, so a running flight doesn't keep a removed orb's
  // state or the model alive.
  std::weak_ptr<AgentOrbFlightState> weakState = state_;
  std::weak_ptr<AgentOrbFlight> weakFlight = flight_;
  const auto mount = mount_;
  loop->animateProgress(
      response, damping, [reduce = reduceMotion_] { return reduce; },
      [weakState, weakFlight, mount](double p) {
        auto s = weakState.lock();
        if (!s) return;
        s->progress.set(p);
        if (auto f = weakFlight.lock()) f->updateFrame(mount, s->currentFrame());
      },
      [weakState] {
        if (auto s = weakState.lock()) s->isFlying.set(false);
      });
}

View AgentOrbFlightModifier::body(Ctx& ctx, View content) const {
  auto island = ctx.env(shellenv::islandModel);
  auto flight = AgentOrbFlight::flight(island);
  // Without an island the lookup gives a fresh model each time: keep the first one.
  auto held = ctx.object<std::shared_ptr<AgentOrbFlight>>("orbFlightModel", [flight] {
    return new std::shared_ptr<AgentOrbFlight>(flight);
  });
  if (island) *held = flight;
  auto model = *held;
  // The flyer has to persist between renders because the model's records are keyed by its mount; a
  // new mount would count as another orb arriving.
  auto flyer = ctx.object<AgentOrbFlyer>("orbFlyer", [this] {
    return mount ? new AgentOrbFlyer(owner, stage, *mount) : new AgentOrbFlyer(owner, stage);
  });
  const auto t = flyer->state()->offsetAndScale();
  const bool hidden = model->isHidden(flyer->mount());
  const bool closedPane = ctx.env(shellenv::sharedFlight).has_value();
  const bool leaving = ctx.env(shellenv::closedPaneLeaving);
  const auto reduce = flightReduceMotionFallback(ctx);
  std::weak_ptr<AgentOrbFlyer> weakFlyer = flyer;
  std::weak_ptr<AgentOrbFlight> weakModel = model;
  std::weak_ptr<IslandModel> weakIsland = island;
  const auto mounted = flyer->mount();
  // Scaling about the top-leading corner leaves that corner in place, so the offset is just the
  // distance between the two corners. Hiding uses opacity, which keeps the orb's space in the
  // layout, and has its animation turned off so that the two orbs swap without a fade.
  return content.scaleEffect(t.sx, t.sy, UnitPoint::topLeading())
      .offset(t.dx, t.dy)
      .opacity(hidden ? 0 : 1)
      .animation(std::nullopt, hidden)
      .background(View(Palette::clear).allowsHitTesting(false).onFrame(
          [weakFlyer, weakModel, weakIsland, closedPane, leaving, reduce](Rect f) {
            auto self = weakFlyer.lock();
            auto m = weakModel.lock();
            if (!self || !m) return;
            auto isl = weakIsland.lock();
            self->frameChanged(f, m, isl ? isl->loop() : nullptr, closedPane, leaving,
                               IslandModel::reduceMotionProbe(weakIsland, reduce));
          }))
      .onDisappear([weakModel, mounted] {
        // Releases any orb this one was standing in for, and starts the grace period in which a
        // successor can still fly from here.
        if (auto m = weakModel.lock()) m->depart(mounted);
      });
}

}  // namespace halvo
