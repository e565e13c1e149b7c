#pragma once
// What the open panel's stage shows: the grid of tiles, a module zoomed open from its tile,
// or a card; how each of them enters and leaves, and when one that has finished leaving is
// dropped. A plain value: the stage view feeds it every change of the panel's intent,
// commits it inside the motion it answers and runs the two drops it asks for.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pager/NotchTab.hpp"
#include "platform/Geometry.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

enum class StageSurface { home, module };

// The tile a zoom goes into or comes out of.
struct ZoomFocus {
  NotchTab tab = NotchTab::nowPlaying;
  double originMidX = 0;
  bool operator==(const ZoomFocus&) const = default;
};

// How the grid's tiles come in when the grid is shown again.
struct StageEntrance {
  enum class Kind { zoomedOut, open, recascade };
  Kind kind = Kind::open;
  ZoomFocus focus;  // for zoomedOut
  static StageEntrance zoomedOut(ZoomFocus f) { return {Kind::zoomedOut, f}; }
  static StageEntrance open() { return {}; }
  static StageEntrance recascade() { return {Kind::recascade, {}}; }
  bool operator==(const StageEntrance& o) const { return kind == o.kind && (kind != Kind::zoomedOut || focus == o.focus); }
};

namespace ZoomTransition {

struct Entrance {
  enum class Kind { zoom, dock, settled };
  Kind kind = Kind::settled;
  platform::Rect origin;  // for zoom
  static Entrance zoom(platform::Rect r) { return {Kind::zoom, r}; }
  static Entrance dock() { return {Kind::dock, {}}; }
  static Entrance settled() { return {}; }
  bool operator==(const Entrance& o) const { return kind == o.kind && (kind != Kind::zoom || origin == o.origin); }
};

struct Exit {
  enum class Kind { zoom, fade, swap };
  Kind kind = Kind::fade;
  platform::Rect target;  // for zoom
  static Exit zoom(platform::Rect r) { return {Kind::zoom, r}; }
  static Exit fade() { return {}; }
  static Exit swap() { return {Kind::swap, {}}; }
  bool operator==(const Exit& o) const { return kind == o.kind && (kind != Kind::zoom || target == o.target); }
};

// The look of a zoomed module: clip 0 is the anchor rectangle, 1 the whole module.
struct Pose {
  double clip = 1, opacity = 1, rise = 0, scale = 1;
  bool operator==(const Pose&) const = default;
  static Pose rest() { return {}; }
  static Pose entering(const Entrance& e, bool reduceMotion);
  static Pose leaving(const Exit& e, bool reduceMotion);
};

// The motion of a move; none for a settled entrance.
struct Motion {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1, duration = 0, delay = 0;
  bool operator==(const Motion&) const = default;
};
std::optional<Motion> entranceMotion(const Entrance& e);
Motion exitMotion(const Exit& e);

// The zoom origin from the rectangle the panel was given and the asked tab's seat.
std::optional<platform::Rect> origin(std::optional<platform::Rect> claimed, std::optional<platform::Rect> seat);
platform::Rect clipRect(platform::Rect anchor, platform::Rect bounds, double progress);

}  // namespace ZoomTransition

using StageMotion = ZoomTransition::Motion;

struct StageMachine {
  struct Intent {
    StageSurface surface = StageSurface::home;
    NotchTab tab = NotchTab::nowPlaying;
    bool cardOpen = false;
    std::string modeID;
    bool operator==(const Intent&) const = default;
  };
  struct GridExit {
    enum class Kind { underZoom, fade };
    Kind kind = Kind::fade;
    ZoomFocus focus;  // for underZoom
    static GridExit underZoom(ZoomFocus f) { return {Kind::underZoom, f}; }
    static GridExit fade() { return {}; }
    bool operator==(const GridExit& o) const { return kind == o.kind && (kind != Kind::underZoom || focus == o.focus); }
  };
  struct Presentation {
    platform::Uuid id;
    NotchTab tab = NotchTab::nowPlaying;
    std::string modeID;
    ZoomTransition::Entrance entrance;
    bool operator==(const Presentation&) const = default;
  };
  struct Leaving {
    Presentation presentation;
    ZoomTransition::Exit exit;
    bool operator==(const Leaving&) const = default;
  };
  struct Plan {
    std::optional<StageMotion> motion;
    std::optional<double> dropLeavingAfter;
    std::optional<double> dropGridAfter;
    bool operator==(const Plan&) const = default;
  };

  Intent intent;
  std::optional<Presentation> live;
  std::optional<Leaving> leaving;
  bool gridShown = true;
  std::optional<GridExit> gridExit;
  StageEntrance gridEntrance;
  bool cardShown = false;
  std::int64_t zoomOuts = 0;
  bool operator==(const StageMachine&) const = default;

  StageMachine() = default;
  explicit StageMachine(const Intent& first);

  Plan apply(const Intent& next, std::optional<platform::Rect> origin,
             const std::function<std::optional<platform::Rect>(NotchTab)>& frameOf, bool reduceMotion);
  std::vector<Presentation> shown() const;
  std::optional<ZoomTransition::Exit> exit(const platform::Uuid& id) const;
  void dropLeaving() { leaving.reset(); }
  void dropGrid();

  // The motions of the stage's moves.
  static StageMotion zoomIn() { return {0.2, 0.9, 0.25, 1.0, 0.32, 0}; }
  static StageMotion dockEntrance() { return {0.2, 0.8, 0.2, 1.0, 0.22, 0.06}; }
  static StageMotion zoomOut() { return {0.2, 0.9, 0.25, 1.0, 0.28, 0}; }
  static StageMotion fade() { return {0.4, 0.0, 0.6, 1.0, 0.16, 0}; }
  static StageMotion cardGridFade() { return {0, 0, 1, 1, 0.12, 0}; }
};

}  // namespace halvo
