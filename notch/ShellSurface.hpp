#pragma once
// What the notch shell shows: the closed face at some depth, a page, a widget's screen,
// an agent card, a first-run step, a notice, a legacy module, the snap picker or the
// camera check. The shell director chooses among them; the panel model answers its own
// choice for each state.
#include <optional>
#include <string>

#include "notch/ClosedLayout.hpp"
#include "notch/NotchTab.hpp"
#include "notch/WidgetKind.hpp"

namespace halvo {

namespace ClosedFace {
enum class Depth { closed, peek, dropBay };
}

// The open panel's surface: the page stage, or one module full size.
enum class PanelSurface { home, module };

struct ShellSurface {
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

}  // namespace halvo
