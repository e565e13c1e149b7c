/*
 * Makes an element appear to glide from a remembered place to its own. The body attaches a frame
 * listener that calls measure; the first valid measurement looks up an origin and may start a
 * flight, and later ones only move the target. The flight advances one progress value, from which
 * drawTransform derives the drawing and currentFrame the place to remember. The state and the
 * island are held weakly by the callbacks, so a flight ends quietly when its element goes.
 */
#include "notch/SharedFlight.hpp"

#include <algorithm>
#include <cmath>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "kit/style/Palette.hpp"
#include "notch/ClosedFaceMemory.hpp"

namespace halvo {

using namespace ui;

namespace {

double clamped(double p) { return std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0); }
double mix(double a, double b, double p) { return a + p * (b - a); }
std::string sideName(IslandSide s) { return s == IslandSide::left ? "left" : "right"; }

}  // namespace

SpringConfig SharedFlight::springAfter(std::optional<double> priorArea, double area) {
  // A prior area of 1000 against 900 gives the settling spring; against 999.5 it does not, because
  // 999 is not above 999.5.
  if (priorArea && *priorArea - 1 > area) return {0.46, 0.84};
  return {0.5, 0.72};
}

// The order of the list is the priority: the first origin with a remembered place wins, and one
// without a place is passed over.
std::optional<Rect> ClosedFaceMemory::origin(const std::string& element, const std::string& paneKey,
                                             const std::vector<SharedFlight::Origin>& from,
                                             const IslandModel* island) const {
  auto placeIn = [&](const std::string& key) -> std::optional<Rect> {
    auto p = places.find(key);
    if (p == places.end()) return std::nullopt;
    auto e = p->second.find(element);
    if (e == p->second.end()) return std::nullopt;
    return e->second;
  };
  using K = SharedFlight::Origin::Kind;
  for (const auto& o : from) {
    std::optional<Rect> hit;
    switch (o.kind) {
      case K::pane:
        // A pane origin naming the current pane is skipped; samePane is the way to ask for that
        // one.
        if (o.key != paneKey) hit = placeIn(o.key);
        break;
      case K::samePane: hit = placeIn(paneKey); break;
      case K::circle: {
        if (!island) break;
        const auto frame = island->frame.peek();
        // A bubble that is too small to show the element yields no place, even if one was
        // remembered from when it was larger.
        if (frame.side(o.side).radius < SharedFlight::kShowingRadius) break;
        hit = placeIn("bubble:" + sideName(o.side));
        break;
      }
    }
    if (hit) return hit;
  }
  return std::nullopt;
}

Rect SharedFlightState::currentFrame() const {
  const auto& a = from.get();
  const auto& b = to.get();
  if (!a) return b;
  const double p = clamped(progress.get());
  // With from at x 100, width 20, and to at x 40, width 80, a progress of 0.25 gives x 85 and
  // width 35.
  return {mix(a->minX(), b.minX(), p), mix(a->minY(), b.minY(), p), mix(a->width(), b.width(), p),
          mix(a->height(), b.height(), p)};
}

SharedFlightState::Transform SharedFlightState::drawTransform() const {
  const auto& a = from.get();
  const auto& b = to.get();
  // Without an origin, or with an empty frame on either end, the element is drawn untransformed.
  // This also keeps the divisions below from dividing by zero.
  if (!a || !(b.width() > 0) || !(b.height() > 0) || !(a->width() > 0) || !(a->height() > 0)) return {};
  const double p = clamped(progress.get());
  const double dx = a->minX() - b.minX(), dy = a->minY() - b.minY();
  const double sx = a->width() / b.width(), sy = a->height() / b.height();
  // Must agree with currentFrame. For the same numbers, dx is 45 and sx 0.4375, so the drawing
  // starts at 40 + 45 = 85 and is 80 × 0.4375 = 35 wide. That holds only because the body scales
  // about the top left corner before it offsets.
  return {mix(dx, 0, p), mix(dy, 0, p), mix(sx, 1, p), mix(sy, 1, p)};
}

void SharedElement::measure(SharedFlightState& state, const std::shared_ptr<SharedFlightState>& owner, const Rect& f,
                            const std::string& id, bool flies, const std::optional<SharedFlight::Context>& context,
                            bool leaving, const std::shared_ptr<IslandModel>& island,
                            std::function<bool()> reduceMotion) {
  // A leaving pane records nothing, so the last place it showed stays available to the next one.
  if (!context || leaving || !(f.width() > 0) || !(f.height() > 0)) return;
  auto memory = ClosedFaceMemory::memory(island);
  const std::string pane = context->pane;
  if (state.landed) {
    // A flight under way keeps its origin and progress and simply heads for the new target.
    state.to.set(f);
  } else {
    state.landed = true;
    std::optional<Rect> origin;
    // Looked up before the remember call at the end, which would otherwise overwrite the place a
    // samePane origin is looking for.
    if (flies && island) origin = memory->origin(id, pane, context->from, island.get());
    if (origin && *origin != f && island && island->loop()) {
      state.from.set(*origin);
      state.to.set(f);
      state.progress.set(0);
      std::weak_ptr<SharedFlightState> weak = owner;
      std::weak_ptr<ClosedFaceMemory> weakMemory = memory;
      island->loop()->animateProgress(
          context->spring.response, context->spring.damping,
          IslandModel::reduceMotionProbe(island, std::move(reduceMotion)),
          [weak, weakMemory, id, pane](double p) {
            auto s = weak.lock();
            if (!s) return;
            s->progress.set(p);
            if (auto m = weakMemory.lock()) m->remember(s->currentFrame(), id, pane);
          });
    } else {
      state.to.set(f);
    }
  }
  // Stores the place as drawn, which at the start of a flight is the origin, so a pane that
  // replaces this one mid-flight picks up from there.
  memory->remember(state.currentFrame(), id, pane);
}

View SharedElement::body(Ctx& ctx, View content) const {
  auto state = ctx.object<SharedFlightState>("flight", [] { return new SharedFlightState(); });
  const auto& context = ctx.env(shellenv::sharedFlight);
  const bool leaving = ctx.env(shellenv::closedPaneLeaving);
  const auto t = context ? state->drawTransform() : SharedFlightState::Transform{};
  // A leaving element vanishes at once: its opacity drops to 0 with animation turned off for that
  // change.
  View drawn = content.scaleEffect(t.sx, t.sy, UnitPoint::topLeading())
                   .offset(t.dx, t.dy)
                   .opacity(leaving ? 0 : 1)
                   .animation(std::nullopt, leaving);
  if (!context) return drawn;
  auto island = ctx.env(shellenv::islandModel);
  const auto reduce = flightReduceMotionFallback(ctx);
  std::weak_ptr<SharedFlightState> weak = state;
  std::weak_ptr<IslandModel> weakIsland = island;
  const auto c = context;
  const std::string element = id;
  const bool fly = flies;
  return drawn.background(View(Palette::clear).allowsHitTesting(false).onFrame(
      [weak, weakIsland, c, element, fly, leaving, reduce](Rect f) {
        if (auto s = weak.lock()) measure(*s, s, f, element, fly, c, leaving, weakIsland.lock(), reduce);
      }));
}

// The first form asks the system at each call and treats an empty function as false; the second
// keeps the value read when this ran.
std::function<bool()> flightReduceMotionFallback(Ctx& ctx) {
  if (auto live = ctx.env(shellenv::systemReduceMotion)) return [live] { return *live && (*live)(); };
  return [reduce = ctx.env(env::reduceMotion)] { return reduce; };
}

View sharedElement(const View& content, std::string id, bool flies) {
  return content.modifier(SharedElement{std::move(id), flies});
}

}  // namespace halvo
