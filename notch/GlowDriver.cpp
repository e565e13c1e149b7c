/*
 * Puts a plan's glow on the island and runs at most one keeper job on the island's motion loop to
 * hold it there. apply compares owner and depth with the previous call to tell a new arrival from
 * an update. The job reads applied_ on each tick, so an update reaches a running keeper without a
 * restart.
 */
#include "notch/GlowDriver.hpp"

#include <algorithm>
#include <cmath>

namespace halvo {

GlowDriver::~GlowDriver() { arrival_.reset(); }

void GlowDriver::put(const ClosedGlow& g, IslandModel* island) {
  if (!island) return;
  if (g.level > 0)
    island->setGlow(g.level, g.breathes, g.tint.value);
  else
    island->setGlow(0, false);
}

void GlowDriver::cancelKeeper() {
  // The job is cancelled on the loop that took it, which need not be the loop of the island passed
  // now.
  if (arrival_)
    if (auto loop = arrivalLoop_.lock()) loop->cancel(arrival_);
  arrival_.reset();
}

void GlowDriver::apply(const ClosedGlow& plan, const std::string& owner, ClosedFace::Depth depth,
                       const std::shared_ptr<IslandModel>& island) {
  using D = ClosedFace::Depth;
  if (depth != D::closed) {
    cancelKeeper();
    applied_ = plan;
    put(applied_, island.get());
    startArrival(island, false);
    // Recording a depth other than closed makes the next closed plan with a level an arrival, even
    // for the same owner.
    lastOwner_ = owner;
    lastDepth_ = depth;
    return;
  }
  if (plan.level <= 0) {
    cancelKeeper();
    applied_ = ClosedGlow::off();
    put(applied_, island.get());
  } else if (lastOwner_ && *lastOwner_ == owner && lastDepth_ == D::closed) {
    // The same owner while closed: only a glow still kept (and going off) or a holding
    // one follows the plan; one that already went off stays off.
    if ((arrival_ && arrivalGoesOff_) || plan.holds) {
      // The keeper's clock runs on: a plan changed 1.0 s after lighting still goes off 0.4 s
      // later.
      applied_ = plan;
      put(applied_, island.get());
    }
  } else {
    applied_ = plan;
    put(applied_, island.get());
    cancelKeeper();
    startArrival(island, !plan.holds);
  }
  lastOwner_ = owner;
  lastDepth_ = D::closed;
}

// Callers cancel the earlier keeper first, since overwriting arrival_ stops nothing and the old
// job would later clear the new one's pointer.
void GlowDriver::startArrival(const std::shared_ptr<IslandModel>& island, bool goesOff) {
  if (!island || !island->loop()) return;
  auto loop = island->loop();
  const double start = loop->driver().now();
  arrivalLoop_ = loop;
  arrivalGoesOff_ = goesOff;
  std::weak_ptr<GlowDriver> weakSelf = weak_from_this();
  std::weak_ptr<IslandModel> weakIsland = island;
  auto job = std::make_shared<MotionJob>(
      [weakSelf, weakIsland, start, goesOff](double t, double) {
        auto self = weakSelf.lock();
        if (!self) return false;
        if (auto i = weakIsland.lock()) {
          // With a level of 1.2 the wanted target is 1.0: 0.9995 is left alone, 0.998 is put back.
          const double want = std::clamp(self->applied_.level, 0.0, 1.0);
          if (std::abs(i->glowSpring().target() - want) >= kDrift) put(self->applied_, i.get());
        }
        if (t - start >= kArrivalHold) {
          self->arrival_.reset();
          if (goesOff) {
            self->applied_ = ClosedGlow::off();
            put(self->applied_, weakIsland.lock().get());
          }
          return false;
        }
        return true;
      },
      FrameRate::ambient);
  arrival_ = loop->add(job);
  loop->wake();
}

void GlowDriver::forget() {
  cancelKeeper();
  lastOwner_.reset();
  lastDepth_.reset();
}

void GlowDriver::reset(const std::shared_ptr<IslandModel>& island) {
  forget();
  applied_ = ClosedGlow::off();
  put(applied_, island.get());
}

}  // namespace halvo
