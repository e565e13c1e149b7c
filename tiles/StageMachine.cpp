/*
 * Decides what the stage shows as intents arrive: the live module, the one on its way out, the
 * grid and the card. Each apply compares the new intent with the last, changes that state at once
 * and returns a plan with the motion and the delays for the drops. Outgoing things stay in the
 * state until they are dropped, so the caller has to run the planned drops. The ZoomTransition
 * helpers supply the poses, motions and rectangles for these changes.
 */
#include "tiles/StageMachine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Log.hpp"

namespace halvo {

namespace ZoomTransition {

Pose Pose::entering(const Entrance& e, bool reduceMotion) {
  switch (e.kind) {
    case Entrance::Kind::zoom: return reduceMotion ? Pose{1, 0, 0, 1} : Pose{0, 0.7, 0, 1};
    case Entrance::Kind::dock: return reduceMotion ? Pose{1, 0, 0, 1} : Pose{1, 0, 6, 0.985};
    case Entrance::Kind::settled: return rest();
  }
  return rest();
}

Pose Pose::leaving(const Exit& e, bool reduceMotion) {
  switch (e.kind) {
    case Exit::Kind::zoom: return reduceMotion ? Pose{1, 0, 0, 1} : Pose{0, 0.5, 0, 1};
    case Exit::Kind::fade: return reduceMotion ? Pose{1, 0, 0, 1} : Pose{1, 0, 6, 0.985};
    // Swap ignores reduceMotion because its pose is already the one the other exits fall back to.
    case Exit::Kind::swap: return Pose{1, 0, 0, 1};
  }
  return rest();
}

std::optional<Motion> entranceMotion(const Entrance& e) {
  switch (e.kind) {
    case Entrance::Kind::zoom: return StageMachine::zoomIn();
    case Entrance::Kind::dock: return StageMachine::dockEntrance();
    case Entrance::Kind::settled: return std::nullopt;
  }
  return std::nullopt;
}

Motion exitMotion(const Exit& e) {
  switch (e.kind) {
    case Exit::Kind::zoom: return StageMachine::zoomOut();
    case Exit::Kind::fade: return StageMachine::fade();
    case Exit::Kind::swap: return {0, 0, 1, 1, 0.12, 0};
  }
  return StageMachine::fade();
}

namespace {
std::string rectText(platform::Rect r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", r.minX(), r.minY(), r.width(), r.height());
  return buf;
}
}  // namespace

// Without a seat there is no origin, even when one is claimed, and apply then docks the module
// instead of zooming it.
std::optional<platform::Rect> origin(std::optional<platform::Rect> claimed, std::optional<platform::Rect> seat) {
  if (!seat) return std::nullopt;
  if (!claimed) return seat;
  if (claimed->intersects(*seat)) return claimed;
  platform::Log::line("Halvo: the zoom origin " + rectText(*claimed) + " misses the seat " + rectText(*seat) +
                      "; zooming from the seat as drawn");
  return seat;
}

platform::Rect clipRect(platform::Rect a, platform::Rect b, double progress) {
  // NaN has to be caught first, since clamp would let it through into the rectangle. Clamping
  // stops an overshooting animation at either end: halfway from x 100, width 200 to x 0, width 700
  // gives x 50, width 450.
  const double t = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
  return {a.minX() + t * (b.minX() - a.minX()), a.minY() + t * (b.minY() - a.minY()),
          a.width() + t * (b.width() - a.width()), a.height() + t * (b.height() - a.height())};
}

}  // namespace ZoomTransition

using ZoomTransition::Entrance;
using ZoomTransition::Exit;

StageMachine::StageMachine(const Intent& first) : intent(first) {
  if (first.surface == StageSurface::module) {
    // A stage that starts on a module shows it settled, with no entrance to play and no grid
    // beneath it.
    live = Presentation{platform::Uuid::random(), first.tab, first.modeID, Entrance::settled()};
    gridShown = false;
    cardShown = false;
  } else {
    gridShown = !first.cardOpen;
    cardShown = first.cardOpen;
  }
}

StageMachine::Plan StageMachine::apply(const Intent& next, std::optional<platform::Rect> origin,
                                       const std::function<std::optional<platform::Rect>(NotchTab)>& frameOf,
                                       bool reduceMotion) {
  const Intent old = intent;
  intent = next;
  std::optional<StageMotion> motion;
  if (next.surface == StageSurface::module) {
    // The same tab keeps its presentation, with the id and modeID it opened under, and asks for no
    // motion.
    if (!(live && live->tab == next.tab)) {
      Entrance entrance = Entrance::dock();
      if (live) {
        // One module replacing another swaps out the old one while the new one docks; zooming is
        // kept for opening with no live module, from somewhere other than the open card.
        leaving = Leaving{*live, Exit::swap()};
      } else if (!(old.surface == StageSurface::home && old.cardOpen) && origin) {
        entrance = Entrance::zoom(*origin);
      }
      live = Presentation{platform::Uuid::random(), next.tab, next.modeID, entrance};
      cardShown = false;
      if (gridShown) {
        // A zoom replaces a grid exit already under way, while a dock lets it run on. Either way
        // gridShown stays true until dropGrid.
        if (entrance.kind == Entrance::Kind::zoom)
          gridExit = GridExit::underZoom({next.tab, entrance.origin.midX()});
        else if (!gridExit)
          gridExit = GridExit::fade();
      }
      motion = ZoomTransition::entranceMotion(entrance);
    }
  } else {
    bool closedModule = false;
    if (live) {
      closedModule = true;
      std::optional<platform::Rect> f;
      // Zooming back needs the mode the module opened under, no card and a known tile frame; if
      // one is lacking, the module fades.
      if (live->modeID == next.modeID && !next.cardOpen && frameOf) f = frameOf(live->tab);
      const Exit exitWay = f ? Exit::zoom(*f) : Exit::fade();
      leaving = Leaving{*live, exitWay};
      motion = ZoomTransition::exitMotion(exitWay);
      // Only a grid already dropped gets a new entrance. One still on its way out is kept, and its
      // exit is cancelled below.
      if (!gridShown && !next.cardOpen)
        gridEntrance = f ? StageEntrance::zoomedOut({live->tab, f->midX()}) : StageEntrance::recascade();
      live.reset();
    } else if (old.surface == StageSurface::home && old.cardOpen) {
      if (!next.cardOpen) {
        if (!gridShown) gridEntrance = StageEntrance::recascade();
        motion = fade();
      }
    }
    cardShown = next.cardOpen;
    if (!next.cardOpen) {
      if (old.surface == StageSurface::module || old.cardOpen) ++zoomOuts;
      gridShown = true;
      gridExit.reset();
    } else if (gridShown && !gridExit) {
      gridExit = GridExit::fade();
      // The motion chosen for a closing module takes precedence over the card's grid fade.
      if (!closedModule) motion = cardGridFade();
    }
  }
  Plan plan;
  plan.motion = motion;
  // This also covers a module left over from an earlier call, whose full delay is planned again.
  if (leaving) {
    if (reduceMotion) {
      plan.dropLeavingAfter = 0.12;
    } else {
      switch (leaving->exit.kind) {
        case Exit::Kind::zoom: plan.dropLeavingAfter = 0.30; break;
        case Exit::Kind::fade: plan.dropLeavingAfter = 0.18; break;
        case Exit::Kind::swap: plan.dropLeavingAfter = 0.14; break;
      }
    }
  }
  // Opening a module by zoom from the grid gives 0.34, or 0.12 under reduced motion.
  if (gridExit) plan.dropGridAfter = reduceMotion ? 0.12 : gridExit->kind == GridExit::Kind::fade ? 0.14 : 0.34;
  return plan;
}

std::vector<StageMachine::Presentation> StageMachine::shown() const {
  std::vector<Presentation> out;
  if (leaving) out.push_back(leaving->presentation);
  if (live) out.push_back(*live);
  return out;
}

std::optional<ZoomTransition::Exit> StageMachine::exit(const platform::Uuid& id) const {
  if (leaving && leaving->presentation.id == id) return leaving->exit;
  return std::nullopt;
}

void StageMachine::dropGrid() {
  // A return to the grid clears gridExit, so a drop that arrives late does nothing and the grid
  // stays.
  if (!gridExit) return;
  gridShown = false;
  gridExit.reset();
}

}  // namespace halvo
