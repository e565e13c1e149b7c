#pragma once
// What the notch shell shows: the closed face at some depth, a page, a widget's screen,
// an agent card, a first-run step, a notice, a legacy module, the snap picker or the
// camera check. The shell director chooses among them; the panel model answers its own
// choice for each state.
#include <memory>
#include <optional>
#include <string>

#include "kit/IslandModel.hpp"

#include "notch/ClosedLayout.hpp"
#include "notch/NotchTab.hpp"
#include "notch/WidgetKind.hpp"

namespace halvo {

namespace ui {
class View;
class Ctx;
}  // namespace ui
struct ShellEnvironment;
class ActivityFaceTable;
struct NotchGeometry;
class ShellDirector;

// The closed notch's face: the pane the rules pick for its layout at its depth, with
// the drops, actions and arrival lights that live on the closed notch.
struct ClosedFace {
  // How far the closed notch is out: the pointer on it (peek), a file dragged over it.
  enum class Depth { closed, peek, dropBay };
  ClosedLayout layout;
  Depth depth = Depth::closed;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const ClosedFace&) const = default;
  // The corner radius of a housing taken from the notch's measures, in points.
  static constexpr double kNotchRadius = 10;
  // The housing of a face with no island to read it from: the notch's own measures.
  static IslandHousing notchHousing(const NotchGeometry& geometry);
  // A face is born for one kind of pane, measured (peeks, the glance, the drop bay) or
  // not (wings, the bare housing), and never turns into the other kind: while the other
  // kind is wanted it keeps drawing its last pane and its change handlers do nothing.
  ui::View body(ui::Ctx& ctx) const;
};

// The closed surface's faces. When the rules want the other kind of pane a new face is
// born for it; the one before keeps its last pane, fading out and taking no pointer,
// until its leaving is over.
struct ClosedFaceStack {
  static constexpr double kLeavingSeconds = 0.45;  // the leaving look's spring, settled
  ClosedLayout layout;
  ClosedFace::Depth depth = ClosedFace::Depth::closed;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const ClosedFaceStack&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The open panel's surface: the page stage, or one module full size.
enum class PanelSurface { home, module };

// Which optional tiles the drop bay offers beside its fixed ones.
struct DropBayTiles {
  bool send = false;  // Drop reaches friends
  bool keep = false;  // a Cloud account keeps files from the bay
  bool operator==(const DropBayTiles&) const = default;
};

struct ShellSurface {
  // How tall a surface is: fixed, or its content's measured height up to a ceiling.
  struct Height {
    enum class Kind { declared, measured };
    Kind kind = Kind::declared;
    double value = 0;  // the height (declared) or the ceiling (measured)
    static Height declared(double h) { return {Kind::declared, h}; }
    static Height measured(double ceiling) { return {Kind::measured, ceiling}; }
    bool isMeasured() const { return kind == Kind::measured; }
    bool operator==(const Height&) const = default;
  };
  // The island's size rule for a surface: width, height and lower corner radius (points).
  struct Target {
    double width = 0;
    Height height;
    double radius = 0;
    bool operator==(const Target&) const = default;
  };
  // A screen's own width and radius, or a peek's.
  struct ScreenShape {
    double width = 0;
    double radius = 0;
    bool operator==(const ScreenShape&) const = default;
  };
  using BayTiles = DropBayTiles;

  enum class Kind { closed, page, screen, card, firstRun, notice, legacyOpen, snap, cameraCheck };
  Kind kind = Kind::closed;
  ClosedLayout layout;                             // closed
  ClosedFace::Depth depth = ClosedFace::Depth::closed;  // closed
  std::string id;                                  // page id, approval id, notice kind
  std::string cardKind;                            // card
  int step = 0;                                    // firstRun
  std::optional<WidgetKind> widget;                // screen
  PanelSurface surface = PanelSurface::home;       // legacyOpen
  NotchTab tab = NotchTab::nowPlaying;             // legacyOpen
  bool operator==(const ShellSurface&) const = default;

  static ShellSurface closed(ClosedLayout layout, ClosedFace::Depth depth) {
    ShellSurface s;
    s.layout = std::move(layout);
    s.depth = depth;
    return s;
  }
  static ShellSurface page(std::string id) { return make(Kind::page, std::move(id)); }
  static ShellSurface screen(WidgetKind kind) {
    auto s = make(Kind::screen);
    s.widget = kind;
    return s;
  }
  static ShellSurface card(std::string approvalID, std::string kind) {
    auto s = make(Kind::card, std::move(approvalID));
    s.cardKind = std::move(kind);
    return s;
  }
  static ShellSurface firstRun(int step) {
    auto s = make(Kind::firstRun);
    s.step = step;
    return s;
  }
  static ShellSurface notice(std::string kind) { return make(Kind::notice, std::move(kind)); }
  static ShellSurface legacyOpen(PanelSurface surface, NotchTab tab) {
    auto s = make(Kind::legacyOpen);
    s.surface = surface;
    s.tab = tab;
    return s;
  }
  static ShellSurface snap() { return make(Kind::snap); }
  static ShellSurface cameraCheck() { return make(Kind::cameraCheck); }

  bool isClosedAt(ClosedFace::Depth d) const { return kind == Kind::closed && depth == d; }
  bool isClosed() const { return kind == Kind::closed; }
  // The identity of a presentation: all pages share one, the closed island keeps one
  // across layouts and depths, a card keeps its approval's.
  std::string key() const;
  // The size rule of this surface. `faces` measures the closed wings and peeks of the
  // features' records; `screenShape` applies only to a screen of the kind it was published
  // for (the caller checks); `bay` says which bay tiles are offered.
  Target target(const IslandHousing& housing, const ActivityFaceTable& faces, double legacyHeight,
                std::optional<ScreenShape> screenShape = std::nullopt, BayTiles bay = {}) const;
  // The width a widget's screen takes when it publishes no shape of its own.
  static double screenWidth(WidgetKind kind);
  // A tall page's height, in points: the tallest module panel plus room for the meeting
  // row, never under the page floor.
  static constexpr double kPageFloorPt = 622;
  static constexpr double kPageOverModulePt = 50;
  static double tallPageHeight();
  // A short text of the surface, for log lines.
  std::string description() const;

 private:
  static ShellSurface make(Kind k, std::string id = {}) {
    ShellSurface s;
    s.kind = k;
    s.id = std::move(id);
    return s;
  }
};

// A measured content height, tagged with the key of the surface it belongs to.
struct SurfaceMeasurement {
  std::string key;
  double height = 0;
  bool operator==(const SurfaceMeasurement&) const = default;
  // The measuring background's report: none for a height that is not finite or below 0.
  static std::optional<SurfaceMeasurement> of(std::string key, double height);
};

}  // namespace halvo
