/*
 * Each draw condenses the director's surface and the pending flight into a cue, and a changed cue
 * or surface runs one step that records the height, gives a waiting flight its destination and
 * launches it when ready. Drawing is separate: the body places the plate between the flight's two
 * rectangles by the current progress and fades it once landed. Director and flights are shared
 * objects, and the event handlers hold them weakly and do nothing once either is gone.
 */
#include "notch/PlateFlightLayer.hpp"

#include <algorithm>

#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/SharedFlight.hpp"
#include "pager/WidgetAccent.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

// A screen surface that names no widget counts as other, so a screen surface always carries a
// kind.
PlateSurface PlateFlightLayer::plateSurface(const ShellSurface& s) {
  if (s.kind == ShellSurface::Kind::page) return PlateSurface::page();
  if (s.kind == ShellSurface::Kind::screen && s.widget) return PlateSurface::screen(*s.widget);
  return PlateSurface::other();
}

// Waiting means a flight exists but has no destination yet; without a flight it is false.
PlateFlightLayer::Cue PlateFlightLayer::cue(const ShellDirector& d, const PlateFlights& fl) {
  const auto& f = fl.flight.peek();
  return Cue{d.surface().key(), d.presentedHeight(), f.has_value() && !f->to, fl.isReady()};
}

void PlateFlightLayer::announce(PlateFlights& fl, const ShellSurface& from, const ShellSurface& to,
                                const PlateSeat& seat) {
  fl.announce(plateSurface(from), plateSurface(to), seat);
}

// For a screen 400 wide presented 300 high, the card starts at x = -200 + 14 = -186 and is 372
// wide and 300 - 57 = 243 high. A height under 57 gives an empty card, not a negative one.
platform::Rect PlateFlightLayer::screenCard(WidgetKind kind, double presentedHeight) {
  const double w = ShellSurface::screenWidth(kind);
  return {-w / 2 + 14, 43, w - 28, std::max(0.0, presentedHeight - 43 - 14)};
}

// The order matters: the destination is set before readiness is asked, so one step can both land
// and launch a flight.
void PlateFlightLayer::cueStep(const Cue& c, ShellDirector& d, PlateFlights& fl,
                               const std::function<bool()>& reduceMotion) {
  if (c.height) fl.heights[c.key] = *c.height;
  if (c.waiting) {
    const auto& f = fl.flight.peek();
    const auto& s = d.surface();
    // The codes screen never takes a plate; a screen of another kind lands nothing.
    if (f && c.height && s.kind == ShellSurface::Kind::screen && s.widget == f->kind && f->kind != WidgetKind::codes)
      fl.setDestination(screenCard(f->kind, *c.height));
  }
  // Asked of the flights again instead of read from the cue, which was taken before the
  // destination above was set.
  if (fl.isReady()) fl.launch(*d.island(), reduceMotion);
}

// A width going from 100 to 300 is 150 at progress 0.25. Progress is not clamped, so 1.1 gives
// 320; the sizes are kept from going below zero, because a shrinking plate pushed far enough past
// its end would otherwise turn negative.
std::optional<platform::Rect> PlateFlightLayer::rectAt(const PlateFlight& f, double p) {
  if (!f.to) return std::nullopt;
  auto mix = [p](double a, double b) { return a + (b - a) * p; };
  const auto& a = f.from;
  const auto& b = *f.to;
  return platform::Rect{mix(a.minX(), b.minX()), mix(a.minY(), b.minY()), std::max(0.0, mix(a.width(), b.width())),
                        std::max(0.0, mix(a.height(), b.height()))};
}

View PlateFlightLayer::body(Ctx& ctx) const {
  auto dir = director;
  auto fl = flights;
  auto where = seat;
  const auto& flight = fl->flight.get();
  const double progress = fl->progress.get();
  const bool landed = fl->landed.get();
  const ShellSurface surface = dir->surface();
  (void)dir->target();
  (void)dir->measurement();
  const Cue now = cue(*dir, *fl);
  const bool reduce = ctx.env(env::reduceMotion);
  const auto fallback = flightReduceMotionFallback(ctx);

  View plate = EmptyView();
  if (flight)
    if (const auto r = rectAt(*flight, progress)) {
      // The fade follows the landed flag alone; the plate's position comes from progress on each
      // draw.
      const auto fade = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
      // The plate wears its kind's ground: weather's sky gradient, the standard card's
      // colour for every other kind.
      const auto ground = accent(flight->kind, fl->weatherDay(flight->kind), accentHour(ctx.clock().wallNow()));
      plate = Shape::roundedRect(WidgetCard::kRadius, true)
                  .fill(ground.paint(ctx.env(kitenv::lookStyle)))
                  .frame(r->width(), r->height())
                  .opacity(landed ? 0 : 1)
                  .animation(fade, landed)
                  .offset(r->minX(), r->minY());
    }
  // The reader fills the layer; the plate's x is from the panel's centre line.
  View reader = GeometryReader([plate](const GeometryProxy& g) {
    // In a layer 400 wide, a plate at x = -186 is drawn 200 - 186 = 14 from the left edge.
    return plate.offset(g.size.width / 2, 0).frame(g.size.width, g.size.height, Alignment::topLeading());
  });
  std::weak_ptr<ShellDirector> weakDir = dir;
  std::weak_ptr<PlateFlights> weakFlights = fl;
  return reader.allowsHitTesting(false)
      .onAppear([weakDir, weakFlights, where, fallback] {
        auto d = weakDir.lock();
        auto f = weakFlights.lock();
        if (!d || !f) return;
        // The hook sits in the director, so it holds the flights weakly and does not prolong their
        // life.
        d->willPresent = [weakFlights, where](const ShellSurface& from, const ShellSurface& to) {
          if (auto held = weakFlights.lock()) announce(*held, from, to, where);
        };
        // The first step runs here, so a flight already waiting when the layer appears need not
        // depend on a later change.
        cueStep(cue(*d, *f), *d, *f, fallback);
      })
      .onDisappear([weakDir] {
        // This clears whatever hook is set, so a director can serve one such layer at a time.
        if (auto d = weakDir.lock()) d->willPresent = nullptr;
      })
      .onChange(now, std::function<void(const Cue&, const Cue&)>([weakDir, weakFlights, fallback](const Cue&,
                                                                                                 const Cue& next) {
                  auto d = weakDir.lock();
                  auto f = weakFlights.lock();
                  if (d && f) cueStep(next, *d, *f, fallback);
                }))
      .onChange(surface, std::function<void(const ShellSurface&, const ShellSurface&)>(
                             [weakDir, weakFlights, where, fallback](const ShellSurface& from, const ShellSurface& to) {
                               auto f = weakFlights.lock();
                               if (!f) return;
                               // The flights hear of the switch first; the cue below is then taken
                               // afresh, since this call may alter the flight and the cue drawn
                               // with the body would be out of date.
                               f->surfaceChanged(plateSurface(from), plateSurface(to), where);
                               // A flight that departs with both ends known goes at once.
                               if (auto d = weakDir.lock()) cueStep(cue(*d, *f), *d, *f, fallback);
                             }));
}

}  // namespace halvo
